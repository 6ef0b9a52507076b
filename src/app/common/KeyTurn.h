// The one rule for every user action that needs the key, on every page: the
// action takes the key (the busy flag) at its start and keeps it to its end,
// or, while other work holds it (a code waiting for the key's button), gives
// up at once and tells the user why. The UI thread never waits for the key.
#pragma once
#include <utility>

#include "app/monitor/ProcessGlobals.h"

class OpenDialogs;
class QWidget;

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
    // the key): it keeps the key until its guard ends.
    DevBusyGuard HandOver() { return std::move(m_busy); }

  private:
    DevBusyGuard m_busy;
};
