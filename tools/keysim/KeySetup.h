// A key's memory over its life: filled from its model when it is made,
// and taken over at each power-up (plug and replug).
#pragma once
#include "KeyState.h"

namespace keysim {

// Fills a fresh key's memory from its model.
void SetUpFromModel(KeyState& state);

// A power-up: the key runs with the settings written before it, and
// forgets what lives only while it is powered.
void PowerUp(KeyState& state);

}  // namespace keysim
