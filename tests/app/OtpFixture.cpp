/*
 * Counts the page calls and runs the OTP pages in a test. Wrap replaces each listed table entry
 * with a wrapper that counts it, flags UI-thread calls made without the busy flag, and runs
 * optional hooks before and after. SetUp installs a fake host time, the wrapped table and a queue
 * of message answers. TearDown checks the unguarded count before unwinding in reverse. The helpers
 * drive dialogs with real input events and catch modal dialogs with a polling timer.
 */
#include "OtpFixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "PageCalls.h"
#include "UiTestSupport.h"
#include "app/pages/CTOTPProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "device/DevConvert.h"
#include "ui/ControlId.h"

namespace {

// Read both by the device layer, through FakeHostTime, and by the TOTP page, through the clock
// PlugAndOpen sets. SetTime therefore moves both.
std::atomic<int64_t> g_now{1111111111};

uint32_t FakeHostTime() {
    // Truncated to 32 bits.
    return static_cast<uint32_t>(g_now.load());
}

template <typename R, typename... A>
std::function<R(A...)> Counted(std::function<R(A...)> real, const char* name,
                               std::function<void(const char*)> hit,
                               std::function<void(const char*)> after) {
    return [real, name, hit, after](A... args) {
        hit(name);
        // The result is kept in a `const R`, so only calls that return a value can be wrapped.
        const R result = real(args...);
        after(name);
        return result;
    };
}

}  // namespace

DeviceApiTable CountingPageCalls::Wrap(const DeviceApiTable& real) {
    // The hooks are read at call time through `this`, so a test may set beforeCall or afterCall
    // after Wrap.
    auto hit = [this](const char* name) {
        Hit(name);
        if (beforeCall) beforeCall(name);
    };
    auto after = [this](const char* name) {
        if (afterCall) afterCall(name);
    };
    DeviceApiTable t = real;
// The stringized field name becomes the counting key; TW_FIDO_PAGE_CALLS applies the same macro to
// a further list of entries.
#define TW_COUNTED(name) t.name = Counted(real.name, #name, hit, after);
    TW_COUNTED(OTPEnumAccount)
    TW_COUNTED(OTPGetUsage)
    TW_COUNTED(OTPAddAccount)
    TW_COUNTED(OTPDeleteAccount)
    TW_COUNTED(OTPRefreshToken)
    TW_COUNTED(OTPRefreshTouchToken)
    TW_COUNTED(OTPGenerateSeed)
    TW_COUNTED(OTPWriteHotpSeed)
    TW_COUNTED(OTPDeleteHotpSeed)
    TW_COUNTED(FidoSetInterfaces)
    TW_COUNTED(FidoEnableAutoEnter)
    TW_COUNTED(FidoSetNumericKeypad)
    TW_COUNTED(FidoCancel)
    TW_FIDO_PAGE_CALLS(TW_COUNTED)
#undef TW_COUNTED
    return t;
}

void CountingPageCalls::Hit(const char* name) {
    const bool unguardedUi = IsUnguardedUiCall();
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_calls[name];
    if (unguardedUi) ++m_unguardedUi;
}

int CountingPageCalls::Count(const std::string& name) {
    std::lock_guard<std::mutex> guard(m_lock);
    // operator[] adds a zero entry for an unknown name; the count returned is 0, and KeyCalls is
    // unaffected.
    return m_calls[name];
}

int CountingPageCalls::UnguardedUiCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_unguardedUi;
}

int CountingPageCalls::KeyCalls() {
    std::lock_guard<std::mutex> guard(m_lock);
    int n = 0;
    for (const auto& [name, count] : m_calls)
        if (name != "FidoCancel") n += count;
    return n;
}

void OtpFixture::SetUp() {
    AppFixture::SetUp();
    g_now = 1111111111;
    SetHostTimeSource(FakeHostTime);
    m_counting = std::make_unique<ScopedDeviceApi>(counted.Wrap(DeviceApiTable::Real()));
    answer = [this](const tw::MessageReport&) {
        // With the queue empty, every message gets 1, its first button.
        if (m_answers.empty()) return 1;
        const int code = m_answers.front();
        m_answers.erase(m_answers.begin());
        return code;
    };
}

void OtpFixture::TearDown() {
    // Every call the UI thread made held the busy flag.
    EXPECT_EQ(counted.UnguardedUiCalls(), 0);
    // The counted table and the fake time stay installed until the app is torn down, so calls made
    // during that teardown still go through them.
    AppFixture::TearDown();
    m_counting.reset();
    SetHostTimeSource(nullptr);
}

void OtpFixture::PlugAndOpen(const std::string& settings, const std::string& model) {
    Plug("k", model, "pid=0xF801 iface=1 " + settings);
    OpenWindow();
    window->Totp()->SetClock([] { return g_now.load(); });
    ASSERT_TRUE(WaitConnected());
    uitest::Settle();
}

void OtpFixture::SetTime(int64_t t) {
    g_now = t;
}

void OtpFixture::Tick() {
    // Drives the one-second timer handler directly, at the injected time, instead of waiting a
    // real second.
    window->Totp()->OnTimer(CTOTPProcess::kTimerSecond);
    uitest::Settle();
}

void OtpFixture::KeyAccount(const std::string& args) {
    ASSERT_EQ(Ctl("account k " + args), "ok") << args;
}

void OtpFixture::ShowTotp() {
    ClickControl(window.get(), CTokenWardenDlg::kIdTileTotp);
    ASSERT_EQ(window->CurrentPage(), CTokenWardenDlg::kPageTotp);
    uitest::Settle();
}

void OtpFixture::StartCodeWaitingForTheButton(int keyWaitMs) {
    KeyAccount(std::string("name=h issuer=B totp=0 button=1 secret=") + kRfcHex);
    ASSERT_EQ(Ctl("timeout k " + std::to_string(keyWaitMs)), "ok");
    ShowTotp();
    // Runs on the calling worker. It captures its own copy of the shared flag, not the fixture.
    counted.afterCall = [answered = codeAnswered](const std::string& name) {
        if (name == "OTPRefreshTouchToken") *answered = true;
    };
    DoubleClick(window->Totp(), CTOTPProcess::kIdCard1);
    // Counting happens before the real call, so this returns while the touch-token call is still
    // waiting on the key.
    ASSERT_TRUE(WaitUntil([&] { return counted.Count("OTPRefreshTouchToken") == 1; }));
}

QJsonObject OtpFixture::Dump() {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(Ctl("dump")));
    // The dump lists the keys; this fixture plugs one.
    const QJsonArray keys = doc.object().value(QStringLiteral("keys")).toArray();
    // Invalid JSON or an empty key list gives an empty object.
    return keys.isEmpty() ? QJsonObject() : keys.first().toObject();
}

QJsonArray OtpFixture::KeyAccounts() {
    return Dump()
        .value(QStringLiteral("otp"))
        .toObject()
        .value(QStringLiteral("accounts"))
        .toArray();
}

void OtpFixture::WhenOpenDialog(const std::function<void(QDialog&)>& actions,
                                const char* className) {
    // A parentless timer every 5 ms. It stops and deletes itself at the first visible active modal
    // dialog whose class name matches exactly. Because it fires from within that dialog's modal
    // loop, `actions` run while the dialog is open.
    auto* poll = new QTimer();
    poll->setInterval(5);
    const QString wanted = QString::fromLatin1(className);
    QObject::connect(poll, &QTimer::timeout, [poll, actions, wanted] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() ||
            QString::fromLatin1(dialog->metaObject()->className()) != wanted)
            return;
        poll->stop();
        poll->deleteLater();
        uitest::Settle();
        actions(*dialog);
    });
    poll->start();
}

void OtpFixture::Type(QLineEdit* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    QWidget* top = edit->window();
    // The window is activated and the edit focused before typing, so focus-dependent handling sees
    // the edit as the active input.
    top->activateWindow();
    QApplication::setActiveWindow(top);
    edit->setFocus(Qt::MouseFocusReason);
    uitest::Settle();
    QTest::keyClicks(edit, text);
}

void OtpFixture::Click(QWidget* dialog, int id) {
    QWidget* control = tw::GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

void OtpFixture::DoubleClick(QWidget* dialog, int id) {
    QWidget* control = tw::GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    QTest::mouseDClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}

void OtpFixture::CloseRequest(QWidget* dialog) {
    ASSERT_NE(dialog, nullptr);
    QWindow* window = dialog->windowHandle();
    ASSERT_NE(window, nullptr);
    // The platform window turns it into the close event a window manager's
    // request brings.
    window->close();
}

void OtpFixture::TypeAny(QLineEdit* edit, const QString& text) {
    // Typing an empty string only activates and focuses the edit.
    Type(edit, QString());
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void OtpFixture::Answer(std::vector<int> codes) {
    // Replaces any answers still queued.
    m_answers = std::move(codes);
}

QStringList OtpFixture::MessageTexts() const {
    QStringList texts;
    for (const auto& m : messages) texts << m.text;
    return texts;
}
