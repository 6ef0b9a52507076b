// The simulator's command language, one line per command:
//   plug NAME [MODEL] [KEY=VALUE]...
//                          attach a key (models: fido20, fido21, fido21-bio,
//                          feature20, feature21); settings as DevInfoModel.h
//                          lists them (serial=, appearance=, firmware=1.2.3,
//                          pinSet=1, complexPin=1, minPin=6, ...)
//   card NAME MODEL PORT [ATR] [KEY=VALUE]...
//                          put a key as a card into the vpcd reader on PORT
//   unplug NAME            remove it
//   press NAME             touch its button
//   replug NAME            unplug and plug again, keeping its memory
//   finger, account        see KeyVerbs.h
//   fault NAME KEY=VALUE.. busy, delay, delayMs, foreignCid, foreignNonce,
//                          short, silent, featureErrors, resend, badMark, badSeq,
//                          cardChunk (bytes before 61xx), cardShort, forceSw (hex
//                          status word, once)
//                          (counts; -1 for ever), nextCid (hex)
//   timeout NAME MS        how long a touch is waited for
//   deny NAME [on|off]     opening the key's interface fails with access
//                          denied (a device node without permission)
//   dump                   the state of every key as JSON
// Each command answers one line: "ok", "error <why>" or the JSON.
#pragma once
#include <string>

#include "Simulator.h"

namespace keysim {

std::string RunControlCommand(Simulator& sim, const std::string& line);

// Serves the command language on a Unix stream socket until "quit" or
// until stop becomes true.
bool ServeControl(Simulator& sim, const std::string& socketPath, const volatile bool* stop,
                  std::string* error);

}  // namespace keysim
