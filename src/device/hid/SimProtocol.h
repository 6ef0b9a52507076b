// The wire protocol between the HID layer's simulated back-end and the
// simulated key (tools/keysim keeps its own copy of these values: it is
// independent test equipment).
//
// A key is a SOCK_SEQPACKET Unix socket named VVVV-PPPP-II-<label>.sock
// (vendor id, product id, interface number in lower-case hex) in the folder
// that TW_KEYSIM_DIR names. Removing the socket is unplugging the key.
// The first message on a connection chooses its role:
//   'D' data: the host sends output reports (report id + 64 bytes), the key
//       sends input reports (64 bytes, no report id) to every data
//       connection, as a HID device does to every open handle; a connection
//       keeps at most 63 unread, as a hidraw handle does, and loses the
//       reports that come meanwhile.
//   'C' control: request/reply. 'S' + report: set feature report;
//       'G' + report id: get feature report. Every reply is a 4-byte
//       little-endian status (a system error code, 0 success), then for 'G'
//       the report (report id + 64 bytes).
#pragma once

namespace hid {

constexpr const char kSimDirEnv[] = "TW_KEYSIM_DIR";
constexpr char kSimRoleData = 'D';
constexpr char kSimRoleControl = 'C';
constexpr char kSimOpSetFeature = 'S';
constexpr char kSimOpGetFeature = 'G';

}  // namespace hid
