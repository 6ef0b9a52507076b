// Control verbs that act on one key's user and memory:
//   finger NAME good|bad|none   a known finger, an unknown one, or none
//                               (the waiting command times out now)
//   lift NAME                   the finger a sensor holding fingers keeps
//   account NAME name=.. issuer=.. secret=HEX [totp=0|1] [sha256=0|1]
//                [period=30] [digits=6] [button=0|1] [counter=N]
//                               puts an account into the OTP applet
//                               (%HH in texts for any byte)
//   fingerprint NAME ID [NAME]  puts an enrolled fingerprint on the key
#pragma once
#include <string>
#include <vector>

#include "SimKey.h"

namespace keysim {

// The answer line of one of these verbs, with the words after the key.
std::string RunKeyVerb(SimKey& key, const std::string& verb, const std::vector<std::string>& args);

}  // namespace keysim
