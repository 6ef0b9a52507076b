// The OTP pages end to end: the real window against a simulated key process,
// with one injected clock for the TOTP page and for the time the device layer
// sends the key, every page call counted, and helpers that act inside the
// pages' own modal dialogs.
#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "AppFixture.h"
#include "app/monitor/DeviceApiTable.h"

class QDialog;
class QLineEdit;

// The calls the pages make (the OTP pages', the FIDO and fingerprint pages'),
// counted by name around the real ones.
class CountingPageCalls {
  public:
    // `real` with its page calls counted.
    DeviceApiTable Wrap(const DeviceApiTable& real);
    int Count(const std::string& name);
    // Every call that talks to the key (a cancel of a running one aside).
    int KeyCalls();
    // Calls made on the UI thread while nothing held the busy flag: a page
    // action that reached the key without taking it.
    int UnguardedUiCalls();
    // Runs after each real call returns, with the call's name (on the
    // calling thread): a test may make the key misbehave from then on.
    std::function<void(const std::string&)> afterCall;
    // The same, just before each real call.
    std::function<void(const std::string&)> beforeCall;

  private:
    void Hit(const char* name);
    std::mutex m_lock;
    std::map<std::string, int> m_calls;
    int m_unguardedUi = 0;
};

class OtpFixture : public AppFixture {
  public:
    // RFC 6238's SHA-1 secret "12345678901234567890": Base32 and hex.
    static constexpr const char* kRfcBase32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    static constexpr const char* kRfcHex = "3132333435363738393031323334353637383930";
    // Focuses `edit` in its (active) window and types `text`.
    static void Type(QLineEdit* edit, const QString& text);
    // Clicks control `id` of `dialog`, wherever it sits among its children.
    static void Click(QWidget* dialog, int id);
    static void DoubleClick(QWidget* dialog, int id);

  protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs key "k" (a CTAPHID key with the OTP applet, of `model`) and opens
    // the window.
    void PlugAndOpen(const std::string& settings = "", const std::string& model = "fido21");
    // The injected time, for the page and the key alike.
    static void SetTime(int64_t t);
    // One tick of the page's one-second timer (at the injected time).
    void Tick();
    // Puts an account straight into the key's applet.
    void KeyAccount(const std::string& args);
    // Shows the TOTP page (its tile), which reads the accounts.
    void ShowTotp();
    // A code that waits for the key's button: an HOTP account that needs it
    // goes on the key, whose wait lasts `keyWaitMs`, and its card (the TOTP
    // page's first) is double-clicked. Returns once the key waits; its answer
    // sets `codeAnswered`.
    void StartCodeWaitingForTheButton(int keyWaitMs = 20000);
    // The key's state.
    QJsonObject Dump();
    QJsonArray KeyAccounts();

    // Runs `actions` on the next modal dialog of type T once it is on screen
    // (inside its modal loop), then lets the caller's click return.
    template <typename T>
    void WhenOpen(const std::function<void(T&)>& actions) {
        WhenOpenDialog(
            [actions](QDialog& d) {
                if (auto* t = qobject_cast<T*>(&d)) actions(*t);
            },
            T::staticMetaObject.className());
    }
    void WhenOpenDialog(const std::function<void(QDialog&)>& actions, const char* className);
    // Asks `dialog`'s window to close as the window manager does (Alt+F4,
    // a frame's close button): a close request from the platform.
    static void CloseRequest(QWidget* dialog);
    // Focuses `edit` and types `text` character by character, as an input
    // method delivers text (any character, not only Latin-1).
    static void TypeAny(QLineEdit* edit, const QString& text);
    // Answers the next message dialogs in order (1 first button, 2 second).
    void Answer(std::vector<int> codes);
    QStringList MessageTexts() const;

    CountingPageCalls counted;
    // Set on the worker when the key answers the code that waits for its
    // button (shared: it outlives a test that stops early).
    const std::shared_ptr<std::atomic<bool>> codeAnswered =
        std::make_shared<std::atomic<bool>>(false);

  private:
    std::unique_ptr<ScopedDeviceApi> m_counting;
    std::vector<int> m_answers;
};
