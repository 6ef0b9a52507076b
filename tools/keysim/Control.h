// The simulator's command language, one line per command, one line of
// answer: "ok", "error <why>" or JSON. The verbs (plug, card, unplug, press,
// fault, timeout, txtimeout, replug, uptime, resetwindow, seed, deny, dump, and
// finger, account and fingerprint of KeyVerbs.h) and
// their words are described in tools/keysim/README.md. Words are parsed
// strictly; a line is applied whole or not at all.
#pragma once
#include <string>

#include "Simulator.h"

namespace keysim {

std::string RunControlCommand(Simulator& sim, const std::string& line);

// Serves the command language on a Unix stream socket, one command per
// connection and each connection on its own thread, until "quit" or until
// stop becomes true.
bool ServeControl(Simulator& sim, const std::string& socketPath, const volatile bool* stop,
                  std::string* error);

}  // namespace keysim
