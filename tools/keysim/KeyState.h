// Everything a simulated key remembers. Commands read and change it; the
// control side dumps it for assertions.
#pragma once
#include <cstdint>

#include "KeyModel.h"

namespace keysim {

struct KeyState {
    KeyModel model;
    uint64_t touches = 0;
};

}  // namespace keysim
