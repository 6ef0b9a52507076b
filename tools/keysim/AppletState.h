// The smart-card applets beside FIDO that the applet reset touches
// (OpenPGP and PIV), reached inside the card OS's service mode.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace keysim {

enum class Applet : uint8_t { None, OpenPgp, Piv };

struct OpenPgpState {
    std::vector<uint8_t> adminPin;
    int adminRetries = 3;
    bool terminated = false;
    uint64_t resets = 0;  // times the applet came back from termination
};

struct PivState {
    std::vector<uint8_t> managementKey;  // three-key 3DES, 24 bytes
    std::vector<uint8_t> pin, puk;       // padded with FF to 8 bytes
    int pinRetries = 3;
    int pukRetries = 3;
    std::vector<uint8_t> challenge;  // of the last witness request; empty: none
    bool authenticated = false;      // the management key was shown
    std::map<std::vector<uint8_t>, std::vector<uint8_t>> objects;  // by tag
    uint64_t resets = 0;                                           // applet resets (FB)
    uint64_t finished = 0;                                         // personalisations ended (EE)
};

struct AppletState {
    bool serviceMode = false;  // the card OS's mode for the applet reset
    Applet selected = Applet::None;
    OpenPgpState openPgp;
    PivState piv;
};

// The PIV default management key a host proves it knows before an applet
// reset.
std::vector<uint8_t> PivDefaultManagementKey();
// Factory state of both applets (the PIV key as given, or the default).
void FactoryApplets(AppletState* a, const std::vector<uint8_t>& pivKey);

}  // namespace keysim
