// What a command does: answer now, or wait for the user's touch and answer
// then (or when the host cancels, or when the wait runs out).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "UserWait.h"

namespace keysim {

struct Outcome {
    std::vector<uint8_t> reply;
    bool waitTouch = false;
    std::function<std::vector<uint8_t>()> onTouch;
    std::vector<uint8_t> onCancel;
    std::vector<uint8_t> onTimeout;
    // A wait of its own (steps, status byte, its own replies) in place of
    // the plain wait for a touch above.
    std::shared_ptr<UserWait> wait;

    static Outcome Now(std::vector<uint8_t> reply) {
        Outcome o;
        o.reply = std::move(reply);
        return o;
    }
};

}  // namespace keysim
