// The touch dialog against a scripted key: what it shows for each outcome,
// the enrolment's steps, and every way it closes (by the user, by its page
// after the key went away, by itself), with its workers always joined. Also
// the fingerprint name dialog and the passkey details.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "UiTestSupport.h"
#include "app/common/WorkerThread.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CPasskeyDetail.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/DevTypes.h"
#include "platform/WindowMessage.h"
#include "runtime/KaWinError.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/ControlId.h"

namespace {

// A key whose answers the test decides. Enrolment, verification and reset
// wait until the test releases them, the dialog cancels on the key, or the
// key's own time-out (10 s) runs out. Every call is counted.
class ScriptedKey {
  public:
    ScriptedKey() {
        DeviceApiTable calls;
        calls.FidoFpVerify = [this](uint32_t, uint8_t* token, uint32_t* length, uint32_t* retries) {
            ++keyCalls;
            Wait();
            if (verifyResult == 0) {
                std::memset(token, 0xA5, 32);
                *length = 32;
            }
            *retries = retriesLeft;
            return cancels ? 0xE0616FF8u : verifyResult.load();
        };
        calls.FidoFpEnroll = [this](uint32_t, int8_t index, const char* name, const uint8_t*,
                                    uint32_t) {
            ++keyCalls;
            enrolIndex = index;
            enrolName = name;
            Wait();
            const uint32_t r = cancels ? 0xE0616FF8u : enrolResult.load();
            enrolReturned = true;
            return r;
        };
        calls.FidoFpEnrollNoAuth = [this](uint32_t) {
            ++keyCalls;
            Wait();
            return 0u;
        };
        calls.FidoFpGetEnrollState = [this](uint32_t, uint8_t* state) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++polls;
            *state = states.empty() ? 0 : states[std::min(m_next++, states.size() - 1)];
            return 0u;
        };
        calls.FidoReset = [this](uint32_t) {
            ++keyCalls;
            Wait();
            return resetResult.load();
        };
        calls.FidoSetPin = [this](uint32_t, const char* pin, uint32_t length) {
            ++keyCalls;
            pinSeen.assign(pin, length);
            return 0u;
        };
        calls.FidoCancel = [this](uint32_t, uint32_t mode) {
            cancelMode = mode;
            cancelOffUiThread = std::this_thread::get_id() != m_uiThread;
            // A cancel that comes before the key's operation began finds
            // nothing to stop.
            if (++cancels > dropCancels) Release();
            return 0u;
        };
        m_scope = std::make_unique<ScopedDeviceApi>(std::move(calls));
    }

    void Release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_wake.notify_all();
    }

    std::atomic<uint32_t> verifyResult{0}, retriesLeft{0}, enrolResult{0}, resetResult{0};
    std::atomic<int> keyCalls{0}, cancels{0}, polls{0}, dropCancels{0};
    std::atomic<uint32_t> cancelMode{0};
    std::atomic<bool> cancelOffUiThread{false}, enrolReturned{false};
    std::atomic<int> enrolIndex{-2};
    std::string enrolName, pinSeen;
    std::vector<uint8_t> states;  // what the enrolment state reads give, in turn

  private:
    void Wait() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait_for(guard, std::chrono::seconds(10), [this] { return m_released; });
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
    size_t m_next = 0;
    std::thread::id m_uiThread = std::this_thread::get_id();
    std::unique_ptr<ScopedDeviceApi> m_scope;
};

class TouchDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::EnsureApp();
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
        g_blkDevInfo.m_u1PinSet = 1;
        g_hDevice = 7;
    }
    void TearDown() override {
        g_hDevice = 0;
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
        delete host;
    }
    void ClickCloseBox(CFPConfirm& dialog) {
        QTest::mouseClick(&dialog, Qt::LeftButton, {}, dialog.CloseBoxRect().center());
    }
    // Runs `dialog` until its operation waits on the key, then `meanwhile`
    // (when given) and a click on its close box; how the dialog ended.
    int CloseWhileTheKeyWaits(CFPConfirm& dialog, const std::function<void()>& meanwhile = {}) {
        return uitest::RunModal(dialog, [&] {
            ASSERT_TRUE(tw::WaitProcessingEvents([&] { return key.keyCalls == 1; }, 5000));
            if (meanwhile) meanwhile();
            ClickCloseBox(dialog);
        });
    }
    // Pumps events until `prompt` shows (or 5 s pass).
    bool WaitForPrompt(CFPConfirm& dialog, const QString& prompt) {
        return tw::WaitProcessingEvents([&] { return dialog.Prompt() == prompt; }, 5000);
    }
    QWidget* host = uitest::MakeHost(764, 539);
    ScriptedKey key;
};

TEST_F(TouchDialog, VerificationTellsEachOutcome) {
    struct Case {
        uint32_t result, retries;
        QString prompt;
        UINT picture;
        uint32_t dialogResult;
    } cases[] = {
        {0, 0, "Fingerprint Verified!", bmp::kTouchDone, 0},
        {DEV_ERR_FP_MISMATCH, 2, "Fingerprint is incorrect.\nYou have 2 times left.",
         bmp::kTouchFailed, 1},
        {0x6FF9, 0, "Time out!", bmp::kTouchFailed, 1},
        {0xE0616FF9, 0, "Time out!", bmp::kTouchFailed, 1},
        {5, 0, "Operation failed!", bmp::kTouchFailed, 1},
    };
    for (const Case& c : cases) {
        ScriptedKey key;
        key.verifyResult = c.result;
        key.retriesLeft = c.retries;
        key.Release();
        CFPConfirm dialog(CFPConfirm::kModeVerify, 0, QString(), host);
        dialog.SetTitle("ignored");
        const int result = uitest::RunModal(dialog, [&] {
            EXPECT_EQ(dialog.Title(), "Verify Fingerprint");
            ASSERT_TRUE(WaitForPrompt(dialog, c.prompt)) << c.result;
            EXPECT_EQ(dialog.Picture(), c.picture);
            // Closing after the end keeps the operation's result.
            ClickCloseBox(dialog);
        });
        EXPECT_EQ(result, IDOK) << c.result;
        EXPECT_EQ(dialog.Result(), c.dialogResult) << c.result;
        EXPECT_EQ(dialog.Token().length, c.result == 0 ? 32u : 0u);
        EXPECT_EQ(key.cancels, 0);
    }
}

TEST_F(TouchDialog, ClosesItselfAfterTheLastWordAndACancelledWaitStaysOpen) {
    key.Release();
    CFPConfirm done(CFPConfirm::kModeVerify, 0, QString(), host);
    EXPECT_EQ(uitest::RunModal(done, [] {}), IDOK);  // by itself, 1.5 s after its word
    EXPECT_EQ(done.Prompt(), "Fingerprint Verified!");

    // A wait the key reports cancelled leaves the dialog for the user to close.
    key.verifyResult = 0xE0616FF8;
    CFPConfirm cancelled(CFPConfirm::kModeVerify, 0, QString(), host);
    const int result = uitest::RunModal(cancelled, [&] {
        QTest::qWait(CFPConfirm::kLingerMs + 300);
        EXPECT_TRUE(cancelled.isVisible());
        EXPECT_EQ(cancelled.Prompt(), "Please touch the fingerprint sensor!");
        ClickCloseBox(cancelled);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(cancelled.Result(), CFPConfirm::kResultNone);
    EXPECT_EQ(key.cancels, 0);  // it had ended: nothing to cancel
}

TEST_F(TouchDialog, EnrolmentStepsThroughEveryPromptToAllSet) {
    // The maker's dialect: a finger down (0x8n) counts once, a lift (0x04)
    // asks for the next touch; the key answers once the fourth sample is in.
    key.states = {0xE0, 0x80, 0x80, 0x04, 0x80, 0x04, 0x80, 0x04, 0x80};
    g_blkDevInfo.FpList.count = 2;
    CFPConfirm dialog(CFPConfirm::kModeAdd, 5, QString::fromUtf8("Thumb \xC3\xA9"), host);
    FpVerifyState token;
    const uint8_t bytes[16] = {1, 2, 3};
    token.Set(bytes, sizeof(bytes));
    dialog.SetToken(token);
    QStringList prompts;
    QObject::connect(&dialog, &CFPConfirm::promptChanged, [&](const QString& p) { prompts << p; });
    const QString touch = "Please touch the fingerprint sensor!";
    EXPECT_EQ(uitest::RunModal(dialog,
                               [&] {
                                   // The key answers once its fourth sample has shown.
                                   tw::WaitProcessingEvents([&] { return prompts.size() == 8; },
                                                            5000);
                                   key.Release();
                               }),
              IDOK);
    EXPECT_EQ(prompts,
              (QStringList{touch, "Great,touch the sensor 3 more times!", touch,
                           "Great,touch the sensor 2 more times!", touch,
                           "Great,touch the sensor 1 more time!", touch, touch, "All Set!"}));
    EXPECT_EQ(dialog.Picture(), bmp::kTouchDone);
    EXPECT_EQ(dialog.Result(), 0u);
    EXPECT_EQ(key.enrolIndex, 5);
    EXPECT_EQ(key.enrolName, "Thumb \xC3\xA9");
}

// A time-out says so, and so does a finger the key would not take: any
// answer of the key's that is none of the refusals the program knows. An
// enrolment that could not be made at all (the slot in use, the user not
// verified, the key full, the key gone, a failed exchange) ends the dialog
// without a word of its own (its page says what follows), with what the
// enrolment call gave. In each dialect.
TEST_F(TouchDialog, FailedEnrolmentSaysWhy) {
    struct Case {
        const char* label;
        bool ctap21;
        uint32_t result;
        QString prompt;  // empty: the dialog adds none
        bool refused;
    } const cases[] = {
        {"maker's: time-out", false, 0xE0616FF9, "Time out!", false},
        {"maker's: finger not taken", false, DEV_ERR_FP_MISMATCH, "Fingerprint is incorrect!",
         false},
        {"maker's: an unknown status word", false, 0xE0616F00, "Fingerprint is incorrect!", false},
        {"maker's: slot in use", false, 0xE0616A89, "", true},
        {"maker's: not verified", false, 0xE0616982, "", true},
        {"maker's: full", false, 0xE0616A84, "", true},
        {"maker's: key gone", false, KA_ERROR_DEVICE_NOT_CONNECTED, "", true},
        {"maker's: transport", false, DEV_ERR_FRAME, "", true},
        {"maker's: a system code", false, KA_ERROR_GEN_FAILURE, "", true},
        {"CTAP 2.1: time-out", true, SW_USER_TIMEOUT, "Time out!", false},
        {"CTAP 2.1: an unknown status", true, 0x27, "Fingerprint is incorrect!", false},
        {"CTAP 2.1: a vendor's status", true, 0xF2, "Fingerprint is incorrect!", false},
        {"CTAP 2.1: stale token", true, 0x33, "", true},
        {"CTAP 2.1: no token", true, 0x36, "", true},
        {"CTAP 2.1: full", true, 0x17, "", true},
        {"CTAP 2.1: unreadable reply", true, DEV_ERR_BAD_REPLY, "", true},
        {"CTAP 2.1: key gone", true, KA_ERROR_DEVICE_NOT_CONNECTED, "", true},
        {"CTAP 2.1: transport", true, DEV_ERR_FRAME, "", true},
        {"CTAP 2.1: a system code", true, KA_ERROR_GEN_FAILURE, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_blkDevInfo.m_u1Ctap21Bio = c.ctap21 ? 1 : 0;
        ScriptedKey key;
        key.enrolResult = c.result;
        key.Release();
        CFPConfirm dialog(CFPConfirm::kModeAdd, 0, "x", host);
        QStringList prompts;
        QObject::connect(&dialog, &CFPConfirm::promptChanged,
                         [&](const QString& p) { prompts << p; });
        EXPECT_EQ(uitest::RunModal(dialog, [] {}), IDOK);
        const QString touch = "Please touch the fingerprint sensor!";
        const QStringList shown =
            c.prompt.isEmpty() ? QStringList{touch} : QStringList{touch, c.prompt};
        EXPECT_EQ(prompts, shown);
        EXPECT_EQ(dialog.Picture(), c.refused ? bmp::kTouchVerify : bmp::kTouchFailed);
        EXPECT_EQ(dialog.Result(), CFPConfirm::kResultNone);
        EXPECT_EQ(dialog.Refused(), c.refused);
        EXPECT_EQ(dialog.KeyResult(), c.result);
    }
}

TEST_F(TouchDialog, CloseBoxMidEnrolmentCancelsOnTheKeyAndJoinsEveryWorker) {
    key.states = {0xE0};
    CFPConfirm dialog(CFPConfirm::kModeAdd, 0, "x", host);
    const int result = uitest::RunModal(dialog, [&] {
        // The poll worker is at work; the enrolment waits for a finger.
        ASSERT_TRUE(tw::WaitProcessingEvents([&] { return key.polls >= 2; }, 5000));
        ASSERT_EQ(key.keyCalls, 1);
        ClickCloseBox(dialog);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.Result(), CFPConfirm::kResultNone);
    EXPECT_GE(key.cancels, 1);
    EXPECT_EQ(key.cancelMode, 2u);
    EXPECT_TRUE(key.cancelOffUiThread);
    // Joined: the enrolment call has returned, and polling has stopped.
    EXPECT_TRUE(key.enrolReturned);
    const int polls = key.polls;
    QTest::qWait(300);
    EXPECT_EQ(key.polls, polls);
}

TEST_F(TouchDialog, ClosedByItsPageAfterTheKeyWentMakesNoDeviceCall) {
    key.states = {0xE0};
    CFPConfirm dialog(CFPConfirm::kModeAdd, 0, "x", host);
    std::thread transport;
    const int result = uitest::RunModal(dialog, [&] {
        ASSERT_TRUE(tw::WaitProcessingEvents([&] { return key.polls >= 1; }, 5000));
        // The key is gone: its exchange fails on its own a moment later.
        ++g_u4DevGeneration;
        transport = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            key.enrolResult = 0xE0616FFF;
            key.Release();
        });
        dialog.reject();  // what the page's ResetView does
    });
    transport.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(key.cancels, 0);
    EXPECT_TRUE(key.enrolReturned);
    const int polls = key.polls;
    QTest::qWait(300);
    EXPECT_EQ(key.polls, polls);
}

TEST_F(TouchDialog, ResetAndSetPinEndWithTheKeysResult) {
    key.resetResult = DEV_ERR_RESET_NOT_ALLOWED;
    key.Release();
    CFPConfirm reset(CFPConfirm::kModeReset, 0, QString(), host);
    EXPECT_EQ(uitest::RunModal(reset,
                               [&] {
                                   EXPECT_EQ(reset.Title(), "Reset");
                                   EXPECT_EQ(reset.Prompt(), "Please press the button!");
                               }),
              IDOK);
    EXPECT_EQ(reset.Result(), DEV_ERR_RESET_NOT_ALLOWED);

    CFPConfirm setPin(CFPConfirm::kModeSetPin, 0, QString(), host);
    Utf8Secret pin;
    pin.Assign("s3cr3t-pin");
    setPin.SetPin(pin);
    EXPECT_EQ(uitest::RunModal(setPin, [] {}), IDOK);
    EXPECT_EQ(setPin.Title(), "Set PIN");
    EXPECT_EQ(setPin.Result(), 0u);
    EXPECT_EQ(key.pinSeen, "s3cr3t-pin");
}

// The middle of what is drawn (pixels with a dark channel) in rows
// [top, bottom) of `image`; -1 when nothing is.
double InkMiddle(const QImage& image, int top, int bottom) {
    int left = image.width(), right = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::min({c.red(), c.green(), c.blue()}) >= 180) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    return right < 0 ? -1 : (left + right) / 2.0;
}

TEST_F(TouchDialog, PictureAndPromptStandOnTheDialogsMiddleLine) {
    // The reset waits for the key's button, in every mode's first picture.
    CFPConfirm reset(CFPConfirm::kModeReset, 0, QString(), host);
    CloseWhileTheKeyWaits(reset, [&] {
        const QImage shot = reset.grab().toImage();
        const double middle = reset.width() / 2.0;
        EXPECT_NEAR(InkMiddle(shot, 30, 233), middle, 2.0) << "the picture";
        EXPECT_NEAR(InkMiddle(shot, 236, 280), middle, 3.0) << "the prompt";
    });
}

TEST_F(TouchDialog, CancelledResetIsNoSuccess) {
    CFPConfirm reset(CFPConfirm::kModeReset, 0, QString(), host);
    // Closed while the key waits for its button.
    EXPECT_EQ(CloseWhileTheKeyWaits(reset), IDCANCEL);
    EXPECT_GE(key.cancels, 1);
    EXPECT_EQ(key.cancelMode, 2u);
    EXPECT_NE(reset.Result(), 0u);
}

TEST_F(TouchDialog, ClosedBeforeItsWorkerStartsCallsNothingAndClosesAtOnce) {
    for (int mode : {CFPConfirm::kModeVerify, CFPConfirm::kModeAdd, CFPConfirm::kModeReset,
                     CFPConfirm::kModeSetPin}) {
        ScriptedKey key;
        CFPConfirm dialog(mode, 0, "x", host);
        WorkerStartHold hold;
        const int workers = mode == CFPConfirm::kModeAdd ? 2 : 1;
        const int result = uitest::RunModal(dialog, [&] {
            // The workers are made but have not run yet.
            ASSERT_TRUE(tw::WaitProcessingEvents([&] { return hold.Waiting() == workers; }, 5000));
            // They go once the close waits for them.
            QTimer::singleShot(0, [&] { hold.Release(); });
            ClickCloseBox(dialog);
        });
        EXPECT_EQ(result, IDCANCEL) << mode;
        EXPECT_EQ(dialog.Result(), CFPConfirm::kResultNone) << mode;
        // Neither the operation nor a cancel reached the key, and nothing
        // released the key's wait: the close did not wait for the key.
        EXPECT_EQ(key.keyCalls, 0) << mode;
        EXPECT_EQ(key.cancels, 0) << mode;
        EXPECT_EQ(key.polls, 0) << mode;
    }
}

TEST_F(TouchDialog, ACancelThatCameBeforeTheKeysOperationIsRepeated) {
    // The first cancel reaches the key in the instant before its operation
    // starts, and finds nothing to stop.
    key.dropCancels = 1;
    CFPConfirm reset(CFPConfirm::kModeReset, 0, QString(), host);
    EXPECT_EQ(CloseWhileTheKeyWaits(reset), IDCANCEL);
    // The close did not wait for the key's own time-out: a later cancel
    // ended the wait.
    EXPECT_GE(key.cancels, 2);
    EXPECT_NE(reset.Result(), 0u);
}

TEST(FingerprintName, ProposesTheNextNameAndTakesAtMostSixteenCharacters) {
    const std::unique_ptr<QWidget> window(uitest::MakeHost(764, 539));
    QWidget* host = window.get();
    CFPAddAlias next(2, host);
    EXPECT_EQ(uitest::RunModal(
                  next,
                  [&] {
                      EXPECT_EQ(next.size(), QSize(369, 239));
                      auto* edit = tw::GetDlgItem<QLineEdit>(&next, CFPAddAlias::kIdName);
                      EXPECT_EQ(edit->text(), "Fingerprint 3");
                      QTest::keyClicks(edit, "-and-a-long-tail");
                      QTest::mouseClick(tw::GetDlgItem<CButtonEx>(&next, CFPAddAlias::kIdNext),
                                        Qt::LeftButton);
                  }),
              IDOK);
    EXPECT_EQ(next.Name(), "Fingerprint 3-an");
    CFPAddAlias cancel(0, host);
    EXPECT_EQ(uitest::RunModal(cancel,
                               [&] {
                                   QTest::mouseClick(
                                       tw::GetDlgItem<CButtonEx>(&cancel, CFPAddAlias::kIdCancel),
                                       Qt::LeftButton);
                               }),
              IDCANCEL);
}

TEST(PasskeyDetail, ShowsEachFieldWithinItsLength) {
    const std::unique_ptr<QWidget> window(uitest::MakeHost(764, 539));
    QWidget* host = window.get();
    auto record = std::make_unique<CredentialRecord>();
    std::memset(record.get(), 0, sizeof(CredentialRecord));
    std::memset(record->rpId, 'r', sizeof(record->rpId));
    record->rpIdLen = 4000;  // a length past the field reads the field only
    const char user[] = "\xE5\xBC\xA0\xE4\xB8\x89-zhang";
    std::memcpy(record->userName, user, sizeof(user));  // the terminator is not counted
    record->userNameLen = sizeof(user) - 1;
    for (int i = 0; i < 64; ++i) record->credId[i] = static_cast<uint8_t>(0xF0 + i % 16);
    record->credIdLen = 64;
    record->userId[0] = 0x0a;
    record->userId[1] = 0xbc;
    record->userIdLen = 2;
    CPasskeyDetail detail(host);
    detail.SetCredential(*record);
    EXPECT_EQ(uitest::RunModal(detail,
                               [&] {
                                   QTest::mouseClick(
                                       tw::GetDlgItem<CButtonEx>(&detail, CPasskeyDetail::kIdOk),
                                       Qt::LeftButton);
                               }),
              IDOK);
    EXPECT_EQ(detail.FieldText(CPasskeyDetail::kIdRp), QString(256, 'r'));
    EXPECT_EQ(detail.FieldText(CPasskeyDetail::kIdUserName), QString::fromUtf8(user));
    EXPECT_EQ(detail.FieldText(CPasskeyDetail::kIdDisplayName), "");
    EXPECT_EQ(detail.FieldText(CPasskeyDetail::kIdUserId), "0ABC");
    const QString credId = detail.FieldText(CPasskeyDetail::kIdCredId);
    EXPECT_EQ(credId.size(), 128);
    EXPECT_TRUE(credId.startsWith("F0F1F2F3"));
    EXPECT_TRUE(tw::GetDlgItem<QPlainTextEdit>(&detail, CPasskeyDetail::kIdCredId)->isReadOnly());
}

}  // namespace
