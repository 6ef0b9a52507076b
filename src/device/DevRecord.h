// One open device: what the driver and its channels know about it. The
// record's address is the device's identity for as long as it is open.
#pragma once
#include <cstdint>
#include <memory>

#include "device/DevTypes.h"
#include "device/ExchangeLog.h"
#include "device/hid/HidDevice.h"

// Channel id of a CTAPHID record before an INIT has given it one.
constexpr uint32_t CTAPHID_BROADCAST_CID = 0xFFFFFFFF;
// The active PC/SC protocol of a card on T=0, which takes short APDUs only.
constexpr uint32_t DEV_PROTOCOL_T0 = 1;

struct DevRecord {
    uint32_t kind = 0;                      // DevKind
    uint32_t fido21 = 0;                    // 0 not known, 1 FIDO_2_1 listed, 2 not listed
    long context = 0;                       // PC/SC SCARDCONTEXT (a long in pcsc-lite)
    long card = 0;                          // PC/SC SCARDHANDLE
    uint32_t protocol = 0;                  // active PC/SC protocol: 1 T=0, otherwise T=1
    std::unique_ptr<hid::IHidDevice> file;  // open HID device
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint32_t cid = CTAPHID_BROADCAST_CID;
    uint32_t readPending = 0;
    uint32_t inputReportLen = 0;
    uint32_t outputReportLen = 0;
    char path[DEV_PATH_CAPACITY] = {};
    // How the running exchange may be logged; set by the driver under the
    // device lock for the length of one exchange.
    ExchangeLog log;
};
