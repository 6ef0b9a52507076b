// The offscreen tour's walk through the program: the main pages, then every
// dialog and message in turn, each in the state a user brings it to, over
// simulated keys of several kinds (with and without a PIN, 0, 4 and 13
// accounts, a fingerprint sensor). The tour writes a screenshot of each
// state; the layout test checks each one. Both walk the states here, so the
// test checks what the screenshots show.
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class CTokenWardenDlg;
class QWidget;

namespace tour {

// One line to the simulated key's control socket; its answer ("ok", JSON or
// "error ...").
using KeyControl = std::function<std::string(const std::string& line)>;
// A control socket at `path`, one connection a line.
KeyControl SocketControl(const std::string& path);

// A state reached: its name (the screenshot's file name without ".png") and
// what is on top: the dialog or message open, else the main window.
using Visitor = std::function<void(const QString& name, QWidget* shown)>;

struct WalkResult {
    QStringList visited;
    // The step that never came about (empty when the walk went through).
    QString stuck;
    bool ok() const { return stuck.isEmpty(); }
};

// The main pages whose tiles are on, with the key attached now (waiting up
// to `waitMs` for one): "1-product" to "6-totp".
WalkResult WalkPages(CTokenWardenDlg& window, const Visitor& visit, int waitMs);

// The main pages (with the key attached at the start, else the demo key the
// walk plugs itself), then every dialog and message over keys the walk plugs
// and unplugs through `control`; it ends with no key attached. Each step
// gets `stepMs` to come about.
WalkResult WalkAll(CTokenWardenDlg& window, const KeyControl& control, const Visitor& visit,
                   int stepMs = 20000);

// The demo key scripts/run plugs (model and settings, as `plug NAME` takes
// them) and its accounts (as `account NAME` takes them).
extern const char* const kDemoKey;
extern const char* const kDemoAccounts[4];

}  // namespace tour
