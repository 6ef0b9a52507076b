// Control verbs that act on one key's user and memory:
//   finger NAME good|bad|none   a known finger, an unknown one, or none
//                               (the waiting command times out now)
//   account NAME name=.. issuer=.. secret=HEX [totp=0|1] [sha256=0|1]
//                [period=30] [digits=6] [button=0|1] [counter=N]
//                               puts an account into the OTP applet
//                               (%HH in texts for any byte)
//   fingerprint NAME ID [NAME]  puts an enrolled fingerprint on the key
#pragma once
#include <istream>
#include <string>

#include "SimKey.h"

namespace keysim {

// False when the verb is not one of these.
bool RunKeyVerb(SimKey& key, const std::string& verb, std::istream& args, std::string* reply);

}  // namespace keysim
