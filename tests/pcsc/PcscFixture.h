// A private pcscd with one vpcd reader for one test, clients pointed at it,
// and a simulator to put the key into the reader as a card.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "Simulator.h"

class PcscFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a card of the model into the reader and waits until pcscd sees it.
    void InsertCard(const std::string& name, const std::string& model = "fido21",
                    std::vector<uint8_t> atr = {});
    void RemoveCard(const std::string& name);
    // Waits (with SCardGetStatusChange) until the reader has a card or not.
    bool WaitForCard(bool present);

    std::string dir;
    uint16_t port = 0;
    pid_t pcscd = -1;
    std::unique_ptr<keysim::Simulator> sim;
    const std::string reader = "Brovantix FIDO2 Security Key(0015) 00 00";
};
