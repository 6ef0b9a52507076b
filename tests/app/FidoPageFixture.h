// The FIDO and fingerprint pages in the real window against a simulated key
// process: the journey runs as a UiScript, the page device calls are
// counted, and the log ring is read all along; at the end no secret the test
// typed may be in it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "PageDriver.h"
#include "private_ring.h"

class FidoProcess;
class FPProcess;

class PageFixture : public AppFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs key "k" (`model`, `settings`), opens the window and waits for it.
    void Connect(const std::string& model, const std::string& settings);
    // Opens the window (once) and waits for the key plugged already.
    void Open();
    // Shows page `tile` of the window.
    void ShowPage(int tile);
    FidoProcess* Fido() const;
    FPProcess* Fingerprints() const;

    // A field of key "k" in the simulated key's state, as its JSON text.
    std::string KeyField(const std::string& name);
    // python-fido2 on key "k": "N.ACTION=RESULT" lines (fido2_ops.py). The
    // program's device threads wait meanwhile.
    std::string PyFido2(const std::string& actions);
    // The same while the window's device threads stand still: another host
    // on the key behind the program's back.
    std::string PyFido2WhileStill(const std::string& actions);
    // python-fido2 makes a passkey for each "RPID:USER" (touching the key
    // each time); the output of fido2_ops.py.
    std::string MakePasskeys(const std::string& pin, const std::vector<std::string>& users);
    // The key's socket, for independent hosts.
    std::string Socket() const;
    // Waits until the key waits for a touch, then touches it.
    bool PressWhenAsked(int ms = 10000);
    void Unplug();
    // A step's wait: the message `text` was shown `times` times.
    std::function<bool()> Said(const QString& text, int times = 1) {
        return [this, text, times] { return MessagesWith(text) == times; };
    }

    std::unique_ptr<CountingFidoCalls> calls;
    // The window logs to a ring of the test's own, which no other process
    // on the machine writes: a burst of theirs never pushes its records out
    // unread.
    std::unique_ptr<PrivateLogger> log;
    std::unique_ptr<RingWatch> ring;
    // Every secret the test typed: none may reach the log ring.
    std::vector<std::string> typed;
};
