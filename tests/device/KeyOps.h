// One key under test through the device API and its real transport, with
// the simulated key behind it, and the checks every manager shares: each
// operation's result as the manager maps it, and the key's state afterwards
// as its JSON dump tells it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "JsonValue.h"
#include "Simulator.h"
#include "device/DevApi.h"
#include "device/DevHandleMap.h"

class KeyUnderTest {
  public:
    virtual ~KeyUnderTest() = default;
    virtual uint32_t Handle() = 0;
    virtual keysim::Simulator& Sim() = 0;
    virtual std::string KeyName() = 0;
    keysim::SimKey& Key() { return *Sim().Key(KeyName()); }
    // A line of the simulator's control language about this key: "%k" in
    // it stands for the key's name. Its answer.
    std::string Control(const std::string& line);
    // The key loses power and comes back; the handle is opened again.
    virtual void Replug() = 0;
    // The manager type the connect chose.
    uint8_t Type() { return Manager().GetDevManagerType(); }
    IDevManager& Manager() { return *DevHandleMap::Instance().Find(Handle())->manager; }
    DevRecord* Record() { return DevHandleMap::Instance().Find(Handle())->rec; }
    // The key's FIDO state, as the simulator dumps it.
    std::string Fido();
    // Runs op while the key waits for a touch, and touches it.
    uint32_t Touched(const std::function<uint32_t()>& op);
};

// Set, change and verify the PIN, down to blocked; the permission tokens.
void CheckPinOperations(KeyUnderTest& k);

// FIDO reset of a key with a PIN: too late after power-up, not touched
// (when the key waits for a touch: a card on a reader is present by being
// there), and touched, which wipes the PIN.
void CheckReset(KeyUnderTest& k, bool waitsForTouch);
// The applet resets: with the PIV applet's default key, with another key,
// and with an applet that keeps refusing the default key.
void CheckAppletReset(KeyUnderTest& k);

// List and delete passkeys (PIN 1234): no RP, one with a 255-byte id, 25
// RPs; a wrong PIN; ids no record holds.
void CheckCredentials(KeyUnderTest& k);
// authenticatorConfig and the vendor items the manager serves (PIN 1234).
void CheckConfig(KeyUnderTest& k);

// Runs every operation the manager serves once (the key starts without a
// PIN and with the item-07 secret "open sesame"; the reset at the end is
// touched when the key waits for a touch) and hands back the secrets they
// carried: the PINs, their hashes and the tokens, as upper-case hex, the
// way a hex dump would show them.
std::vector<std::string> RunEveryOperation(KeyUnderTest& k, bool waitsForTouch);
// The log ring's text after RunEveryOperation: the exchanges are there, the
// secret ones as header and length; no secret and no body of an exchange
// that carries one (a clientPIN request behind its command byte, a token
// reply behind its status byte) shows, nor an item-07 challenge beside its
// answer.
void CheckLogKeepsSecrets(const std::string& text, const std::vector<std::string>& secrets);
