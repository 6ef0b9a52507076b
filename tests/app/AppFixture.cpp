/*
 * Gives each test a private temporary folder, a keysim process serving simulated keys there over
 * sockets, and a message observer that records and answers dialogs. Tests plug keys through Ctl,
 * build the real window with OpenWindow, then wait on the process globals that show a connection.
 * TearDown destroys the window first, then the observer, then stops and reaps keysim and deletes
 * the folder.
 */
#include "AppFixture.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <cstdlib>

#include "../pcsc/PcscSocket.h"
#include "UiTestSupport.h"
#include "UnixSocket.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/window/CTokenWardenDlg.h"
#include "platform/WindowMessage.h"
#include "ui/ControlId.h"

extern char** environ;

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env) {
    // The strings hold the storage that the char pointers in argv and envp point into, so they
    // must live until posix_spawn returns.
    std::vector<std::string> argStore = {program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    envStore.insert(envStore.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // A nonzero result from posix_spawn means failure; -1 is returned so that SetUp's ASSERT_GT
    // stops the test.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

namespace {

void RemoveTree(const std::string& path) {
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string child = path + "/" + name;
            struct stat st {};
            // lstat rather than stat, so a symbolic link to a directory is unlinked and not
            // followed.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    // Runs even when the folder could not be opened; rmdir then fails on a folder that still holds
    // entries.
    rmdir(path.c_str());
}

}  // namespace

void AppFixture::SetUp() {
    uitest::EnsureApp();
    char tmpl[] = "/tmp/tw-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work = tmpl;
    dir = work + "/keys";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // Set before the spawn, so keysim receives it through the copied environment.
    setenv("TW_KEYSIM_DIR", dir.c_str(), 1);
    // No PC/SC service here: the reader list is empty.
    pcsctest::UsePcscd("");
    keysim = SpawnProgram(TW_KEYSIM, {"serve", "--dir", dir, "--control", work + "/keys.ctl"});
    ASSERT_GT(keysim, 0);
    // Serving once it answers (the socket file comes before the listening).
    ASSERT_TRUE(WaitUntil([&] { return Ctl("dump").rfind("{", 0) == 0; }, 10000));
    m_observer = std::make_unique<tw::ScopedMessageObserver>(
        [this](QDialog&, const tw::MessageReport& report) {
            // Every report is recorded before the test's answer decides how the dialog is closed.
            messages.push_back(report);
            return answer(report);
        });
}

void AppFixture::TearDown() {
    // The order matters: the window goes while the observer still exists, and keysim is stopped
    // only after both.
    window.reset();
    m_observer.reset();
    if (keysim > 0) {
        kill(keysim, SIGTERM);
        int status = 0;
        // waitpid reaps the child, so each test leaves no zombie process behind.
        waitpid(keysim, &status, 0);
    }
    RemoveTree(work);
}

std::string AppFixture::Ctl(const std::string& line) {
    return ::keysim::AskControl(work + "/keys.ctl", line);
}

void AppFixture::Plug(const std::string& name, const std::string& model,
                      const std::string& settings) {
    ASSERT_EQ(Ctl("plug " + name + " " + model + " " + settings), "ok");
}

std::string AppFixture::PathOf(const std::string& name, const std::string& pid, int iface) const {
    char head[64];
    // For pid "0403" and interface 1, this gives "hid#vid_3a5b&pid_0403&mi_01#sim:" followed by
    // the folder and "/3a5b-0403-01-" plus the name and ".sock".
    std::snprintf(head, sizeof(head), "hid#vid_3a5b&pid_%s&mi_%02x#sim:", pid.c_str(), iface);
    char file[32];
    std::snprintf(file, sizeof(file), "3a5b-%s-%02x-", pid.c_str(), iface);
    return head + dir + "/" + file + name + ".sock";
}

void AppFixture::OpenWindow() {
    {
        // The device threads start here and keep the counted table; the
        // pages call through whatever table the test has in place.
        const ScopedDeviceApi counted(api.Table());
        window = std::make_unique<CTokenWardenDlg>(nullptr);
        window->Create();
    }
    window->show();
    uitest::Settle();
}

bool AppFixture::WaitUntil(const std::function<bool()>& pred, int ms) {
    return tw::WaitProcessingEvents(pred, ms);
}

bool AppFixture::WaitConnected(int ms) {
    return WaitUntil([] { return g_hDevice != 0; }, ms);
}

bool AppFixture::WaitDisconnected(int ms) {
    // A disconnect needs both a zero device handle and a cleared path length, not just the handle.
    return WaitUntil([] { return g_hDevice == 0 && g_blkDevInfo.m_u4DevPathLen == 0; }, ms);
}

QWidget* AppFixture::Control(QWidget* dialog, int id) {
    // Searches direct children only, so a control with the same id inside a nested widget is not
    // returned.
    return dialog->findChild<QWidget*>(tw::ControlObjectName(id), Qt::FindDirectChildrenOnly);
}

void AppFixture::ClickControl(QWidget* dialog, int id) {
    QWidget* control = Control(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

int AppFixture::MessagesWith(const QString& text) const {
    int n = 0;
    for (const auto& m : messages)
        if (m.text == text) ++n;
    return n;
}
