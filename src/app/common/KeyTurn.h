// The one rule for every user action that needs the key, on every page: the
// action takes the key (the busy flag) at its start and keeps it to its end,
// or, while other work holds it (a code waiting for the key's button, the
// passkey list being read), gives up at once and tells the user why. The UI
// thread never waits for the key: a call it makes waits for the key's lock
// only briefly (kUiKeyLockWaitMs), and a key that another program keeps
// past that is told the same way, by KeyHeldElsewhere. An action waits so
// once: after one wait has run out, its later calls give up at once.
#pragma once
#include <cstdint>
#include <utility>

#include "app/monitor/ProcessGlobals.h"
#include "device/KeyLockWait.h"

class OpenDialogs;
class QString;
class QWidget;

// How long a call to the key from the UI thread waits for the key's lock
// while another program holds it (set once for the UI thread by the window).
constexpr uint32_t kUiKeyLockWaitMs = 1000;

class KeyTurn {
  public:
    // Takes the key; when it is held, shows the one message saying why over
    // `parent`, noted among `open`, and holds nothing.
    KeyTurn(QWidget* parent, OpenDialogs& open);
    KeyTurn(const KeyTurn&) = delete;
    KeyTurn& operator=(const KeyTurn&) = delete;

    // False: the action gave up; it must not touch the key.
    explicit operator bool() const { return m_busy.owned(); }

    // For work the action starts that goes on by itself (a worker's call to
    // the key): it keeps the key, for `why`, until its guard ends.
    DevBusyGuard HandOver(DevBusyReason why = DevBusyReason::kCodeTouch) {
        return m_busy.HandOver(why);
    }

    // The message's text while the flag is held for `why`.
    static QString BusyText(DevBusyReason why);
    // The message's text when another program holds the key's lock.
    static QString HeldElsewhereText();
    // Its first line: what a worker's dialog or page shows while the work
    // waits for the key (it goes on by itself once the key is free).
    static QString HeldElsewhereLine();

  private:
    // The action's calls wait for the key's lock once between them.
    const KeyLockAction m_action;
    DevBusyGuard m_busy;
};

// A call to the key answered that another program holds the key
// (DEV_ERR_KEY_LOCK_HELD): shows the one message saying so over `parent`,
// noted among `open`, and answers true; the caller then ends its action
// there, leaving the page as it was. Any other result: false, nothing shown.
bool KeyHeldElsewhere(QWidget* parent, OpenDialogs& open, uint32_t result);
