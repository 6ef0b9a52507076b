// A private folder of simulated keys for one test, with the HID layer
// pointed at it, and helpers to talk to a key through the driver.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Simulator.h"
#include "device/Driver.h"

class SimFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs a key of the model and returns its device path.
    std::string Plug(const std::string& name, const std::string& model = "fido21");
    keysim::SimKey& Key(const std::string& name) { return *sim->Key(name); }
    // Polls until pred holds or about five seconds pass.
    static bool WaitFor(const std::function<bool()>& pred);

    std::string dir;
    std::unique_ptr<keysim::Simulator> sim;
};

// The pass-through APDU that carries CTAP2 getInfo.
extern const std::vector<uint8_t> kGetInfoApdu;
// An APDU of exactly n bytes (n >= 5) for an instruction the key does not know.
std::vector<uint8_t> ApduOfSize(size_t n);
std::vector<uint8_t> RawFrame(uint32_t cid, uint8_t cmd, const std::vector<uint8_t>& data);
// Raw-mode INIT through the driver; returns the new channel id (0 on failure).
uint32_t RawInit(Driver& driver, DevRecord* rec);
// One exchange; reply resized to what came back.
uint32_t Exchange(Driver& driver, DevRecord* rec, const std::vector<uint8_t>& cmd,
                  std::vector<uint8_t>* reply, uint32_t capacity = 8192);
void SetRaw(Driver& driver, DevRecord* rec, bool raw);
