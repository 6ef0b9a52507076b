// The real main window in this process, offscreen, against a simulated key
// served by a separate keysim process on a private folder. Message dialogs
// are read (and answered) through the message observer.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MonitorSupport.h"
#include "app/common/MessageObserver.h"

class CTokenWardenDlg;
class QWidget;

class AppFixture : public ::testing::Test {
  public:
    // Control `id` among the direct children of `dialog`.
    static QWidget* Control(QWidget* dialog, int id);

  protected:
    void SetUp() override;
    void TearDown() override;

    // One line to keysim's control socket; its answer.
    std::string Ctl(const std::string& line);
    // Plugs key `name` of `model` with settings; expects "ok".
    void Plug(const std::string& name, const std::string& model, const std::string& settings);
    // The path the device layer gives the key (its socket in the folder).
    std::string PathOf(const std::string& name, const std::string& pid, int iface) const;

    // Makes, initialises and shows the main window.
    void OpenWindow();
    // Pumps events until pred holds or ms pass.
    static bool WaitUntil(const std::function<bool()>& pred, int ms = 10000);
    // Waits for the window to show a connected key (or none).
    bool WaitConnected(int ms = 10000);
    bool WaitDisconnected(int ms = 10000);
    // Clicks control `id` of `dialog` (the window's tiles, a page's buttons).
    static void ClickControl(QWidget* dialog, int id);
    // How many message dialogs showed `text` so far.
    int MessagesWith(const QString& text) const;

    std::string dir;   // the keys' sockets
    std::string work;  // the test's private folder
    pid_t keysim = -1;
    CountingApi api;
    std::unique_ptr<CTokenWardenDlg> window;
    std::vector<tw::MessageReport> messages;
    // What the observer answers each message dialog (0: leave it open).
    std::function<int(const tw::MessageReport&)> answer = [](const tw::MessageReport&) {
        return 1;  // IDOK
    };

  private:
    std::unique_ptr<tw::ScopedMessageObserver> m_observer;
};

// Runs `program` with `args` and the environment `env` added; returns its pid.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {});
