// The OTP applet, HOTP slot, interface settings and fingerprints over the
// key's life: filled from its model when it is made, taken over at each
// power-up (plug and replug).
#pragma once
#include "KeyState.h"

namespace keysim {

// Fills a fresh key's OTP applet, HOTP slot, settings and fingerprints
// from its model.
void LoadKeyApplets(KeyState& state);

// A power-up: the key runs with the settings written before it, and
// forgets what of these lives only while it is powered.
void PowerUpKeyApplets(KeyState& state);

}  // namespace keysim
