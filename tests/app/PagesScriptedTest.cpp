// The FIDO and fingerprint pages on their own against a scripted key, for
// what a simulated key cannot be made to do at the right moment: a list read
// for a key that has gone meanwhile, a device-information read that fails
// after a reset or after a set PIN refused, a fingerprint list that cannot
// be read again after a change, a made-up fingerprint entry replaced by the
// key's own, an enrolment the key refused, a verification that lapses, and a
// fingerprint match that comes without a token.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "PageCalls.h"
#include "PageDriver.h"
#include "UiTestSupport.h"
#include "app/common/MessageObserver.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "device/DevTypes.h"
#include "ui/CMyListCtrl.h"

namespace {

class ScriptedPage : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::EnsureApp();
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
        g_blkDevInfo.m_u4DevPathLen = 10;
        g_blkDevInfo.m_u1PinSet = 1;
        g_hDevice = 7;
    }
    void TearDown() override {
        // Every call the UI thread made held the busy flag itself.
        EXPECT_EQ(*unguardedUi, 0);
        g_hDevice = 0;
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
    }
    // The page calls of a test, each one the UI thread makes without the
    // busy flag in its own hands counted into unguardedUi.
    DeviceApiTable Checked(DeviceApiTable calls) {
        return CountingUnguardedUiCalls(std::move(calls), unguardedUi);
    }
    const std::shared_ptr<std::atomic<int>> unguardedUi = std::make_shared<std::atomic<int>>(0);
    using Listed = std::vector<std::pair<uint8_t, std::string>>;
    // `list` holds the fingerprints `listed` ({template id, name}).
    static void Fill(FpList* list, const Listed& listed) {
        std::memset(list, 0, sizeof(*list));
        for (const auto& [id, name] : listed) {
            FpEntry& e = list->entries[list->count++];
            e.templateId = id;
            std::strcpy(e.name, name.c_str());
        }
    }
    // A key with a sensor and fingerprints, in one dialect, whose list the
    // page has read as `listed`.
    static void SensorKey(bool ctap21, const Listed& listed) {
        g_blkDevInfo.m_u1FpSensor = 1;
        g_blkDevInfo.m_u1FpEnrolled = 1;
        g_blkDevInfo.m_u1Ctap21Bio = ctap21 ? 1 : 0;
        Fill(&g_blkDevInfo.FpList, listed);
    }

    // A token of the key's, as a PIN check gives it.
    static FpVerifyState AToken() {
        FpVerifyState token;
        const uint8_t bytes[32] = {1};
        token.Set(bytes, sizeof(bytes));
        return token;
    }

    std::unique_ptr<QWidget> host{uitest::MakeHost(500, 450)};
    std::vector<tw::MessageReport> messages;
    tw::ScopedMessageObserver observer{[this](QDialog&, const tw::MessageReport& r) {
        messages.push_back(r);
        return IDOK;
    }};
};

TEST_F(ScriptedPage, APasskeyListReadForAKeyThatHasGoneIsDropped) {
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    DeviceApiTable calls;
    calls.FidoVerifyPin = [](uint32_t, const char*, uint32_t, uint8_t*, uint32_t*) { return 0u; };
    calls.FidoEnumCredentials = [&](uint32_t, const char*, uint32_t, CredentialList* out,
                                    const std::atomic<bool>*) {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, [&] { return release; });
        release = false;
        out->count = 1;
        out->remaining = 9;
        std::memcpy(out->records[0].rpId, "example.com", 11);
        out->records[0].rpIdLen = 11;
        return 0u;
    };
    const ScopedDeviceApi scope(Checked(std::move(calls)));
    FidoProcess page(host.get());
    page.Create();
    page.show();
    auto letGo = [&] {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        wake.notify_all();
    };
    for (const bool keyLeft : {true, false}) {
        UiScript script;
        script.Do("passkeys", [&] { PressLater(&page, FidoProcess::kIdPasskeys); })
            .Step(
                "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; },
                [] { EnterPin("1234"); })
            .Step(
                "reading", [&] { return page.IsEnumerating(); },
                [&] {
                    if (keyLeft) ++g_u4DevGeneration;  // another key (or none) from here on
                    letGo();
                })
            .Step("read", [&] { return !page.IsEnumerating(); });
        ASSERT_TRUE(script.Run()) << script.Stuck();
        EXPECT_EQ(page.Credentials().count, keyLeft ? 0u : 1u) << keyLeft;
        EXPECT_EQ(page.List()->GetItemCount(), keyLeft ? 0 : 1) << keyLeft;
    }
    EXPECT_EQ(page.UsageText(), "1/10 used");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ScriptedPage, AResetWhoseReReadFailsKeepsTheKeyWithoutItsPin) {
    DeviceApiTable calls;
    calls.FidoReset = [](uint32_t) { return 0u; };
    calls.FidoGetDevInfo = [](uint32_t, DevInfoBlock*) { return 5u; };
    const ScopedDeviceApi scope(Checked(std::move(calls)));
    std::memcpy(g_blkDevInfo.m_szDevSn, "SN-1", 4);
    g_blkDevInfo.m_u4DevSnLen = 4;
    g_blkDevInfo.m_u1FpSensor = 1;
    g_blkDevInfo.m_u1FpEnrolled = 1;
    g_blkDevInfo.FpList.count = 2;
    FidoProcess page(host.get());
    page.Create();
    page.show();
    ASSERT_EQ(page.PinFlag(), 1);
    UiScript script;
    script.Do("reset", [&] { PressLater(&page, FidoProcess::kIdReset); }).Step("reset", [&] {
        return messages.size() == 2 && Modal<QDialog>() == nullptr;
    });
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_EQ(messages[1].text, "Reset device successfully!");
    // Still this key: its path and serial stay; what the reset erased goes.
    EXPECT_EQ(g_blkDevInfo.m_u4DevPathLen, 10u);
    EXPECT_EQ(std::string(g_blkDevInfo.m_szDevSn, 4), "SN-1");
    EXPECT_EQ(g_blkDevInfo.m_u1PinSet, 0);
    EXPECT_EQ(g_blkDevInfo.m_u1FpEnrolled, 0);
    EXPECT_EQ(g_blkDevInfo.FpList.count, 0);
    EXPECT_EQ(page.PinFlag(), 0);
}

// Set PIN refused because the key has a PIN already: the key is read again
// and the page follows what it says; a read that fails leaves the key's
// refusal to decide.
TEST_F(ScriptedPage, ASetPinRefusedForAPinAlreadySetReadsTheKeyAgain) {
    struct Case {
        const char* label;
        uint32_t readResult;
        uint8_t readPinSet;
        QString text;
        int pinFlag;
    } const cases[] = {
        {"read: a PIN", 0, 1, "PIN has already been set!\nPlease use Change PIN instead.", 1},
        {"read: no PIN", 0, 0, "Set PIN failed!", 0},
        {"read fails", 5, 0, "PIN has already been set!\nPlease use Change PIN instead.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        std::memset(&g_blkDevInfo, 0, sizeof(g_blkDevInfo));
        g_blkDevInfo.m_u4DevPathLen = 10;
        g_bFpListStale = 0;
        std::atomic<int> reads{0};
        DeviceApiTable calls;
        calls.FidoSetPin = [](uint32_t, const char*, uint32_t) { return DEV_ERR_PIN_ALREADY_SET; };
        calls.FidoGetDevInfo = [&](uint32_t, DevInfoBlock* out) {
            ++reads;
            out->m_u4DevPathLen = 10;
            out->m_u1PinSet = c.readPinSet;
            return c.readResult;
        };
        const ScopedDeviceApi scope(Checked(std::move(calls)));
        FidoProcess page(host.get());
        page.Create();
        page.show();
        ASSERT_EQ(page.PinFlag(), 0);
        UiScript script;
        script.Do("set PIN", [&] { PressLater(&page, FidoProcess::kIdPin); })
            .Step(
                "set-PIN dialog", [] { return Modal<FIDOSetPin>() != nullptr; },
                [] {
                    auto* dialog = Modal<FIDOSetPin>();
                    TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdNewEdit), "Mine-pin-22");
                    TypeInto(Item<QLineEdit>(dialog, FIDOSetPin::kIdConfirmEdit), "Mine-pin-22");
                    PressLater(dialog, FIDOSetPin::kIdSetPin);
                })
            .Step("told", [&] { return messages.size() == 1 && Modal<QDialog>() == nullptr; });
        ASSERT_TRUE(script.Run()) << script.Stuck();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(page.PinFlag(), c.pinFlag);
        EXPECT_EQ(g_blkDevInfo.m_u1PinSet, c.pinFlag);
        EXPECT_EQ(g_blkDevInfo.m_u4DevPathLen, 10u);  // still the key
    }
}

TEST_F(ScriptedPage, AMadeUpFingerprintEntryIsReplacedByTheKeysOwnBeforeItsIdIsUsed) {
    std::atomic<qint64> now{0};
    std::atomic<int> renamedId{-1};
    DeviceApiTable calls;
    calls.FidoFpGetInfo = [](uint32_t, uint32_t*, uint32_t* retries, uint32_t* flag) {
        *retries = 5;
        *flag = 0;
        return 0u;
    };
    // The enrolment takes longer than the verification lives.
    calls.FidoFpEnroll = [&](uint32_t, int8_t, const char*, const uint8_t*, uint32_t) {
        now += 30000;
        return 0u;
    };
    calls.FidoFpGetEnrollState = [](uint32_t, uint8_t* state) {
        *state = 0;
        return 0u;
    };
    calls.FidoVerifyPin = [](uint32_t, const char*, uint32_t, uint8_t* token, uint32_t* length) {
        std::memset(token, 0x5A, 32);
        *length = 32;
        return 0u;
    };
    calls.FidoFpEnum = [](uint32_t, FpList* out, const uint8_t*, uint32_t length) {
        if (length == 0) return 0x6982u;
        out->count = 1;
        out->entries[0].templateId = 9;
        std::strcpy(out->entries[0].name, "FromKey");
        return 0u;
    };
    calls.FidoFpRename = [&](uint32_t, uint8_t id, const char*, const uint8_t*, uint32_t) {
        renamedId = id;
        return 0u;
    };
    const ScopedDeviceApi scope(Checked(std::move(calls)));
    g_blkDevInfo.m_u1FpSensor = 1;
    FPProcess page(host.get());
    page.Verification().SetClock([&] { return now.load(); });
    page.Create();
    page.show();
    page.Verification().Set(AToken());
    page.ShowListView();

    UiScript script;
    script.Do("add", [&] { PressLater(&page, FPProcess::kIdAdd); })
        .Step(
            "name", [] { return Modal<CFPAddAlias>() != nullptr; },
            [] {
                auto* alias = Modal<CFPAddAlias>();
                PressLater(alias, CFPAddAlias::kIdNext);
            })
        .Step(
            "enrolled",
            [&] { return Modal<QDialog>() == nullptr && page.List()->GetItemCount() == 1; },
            [&] {
                // Written by the page: the key's list could not be read without a token.
                EXPECT_EQ(page.List()->GetItemText(0, 0), "Fingerprint 1");
                EXPECT_EQ(g_blkDevInfo.FpList.entries[0].templateId, 0);
                QTest::mouseDClick(page.List(), Qt::LeftButton, {}, page.NameRect(0).center());
                page.RenameEdit()->setText("Thumb");
                Later([&] { QTest::keyClick(page.RenameEdit(), Qt::Key_Return); });
            })
        .Step(
            "choice", [] { return Modal<CVerifyOpion>() != nullptr; },
            [] {
                auto* choice = Modal<CVerifyOpion>();
                PressLater(choice, CVerifyOpion::kIdPinOption);
            })
        .Step(
            "PIN asked", [] { return Modal<CVerifyPIN>() != nullptr; },
            [&] {
                // The edit loses the focus while its own rename runs: no second
                // request, the edit stays with the name being written.
                QFocusEvent lost(QEvent::FocusOut, Qt::MouseFocusReason);
                QApplication::sendEvent(page.RenameEdit(), &lost);
                EXPECT_TRUE(page.RenameEdit()->isVisible());
                EXPECT_EQ(page.RenameEdit()->text(), "Thumb");
                EnterPin("1234");
            })
        .Step("renamed", [&] { return renamedId >= 0 && Modal<QDialog>() == nullptr; });
    ASSERT_TRUE(script.Run()) << script.Stuck();
    EXPECT_EQ(renamedId, 9);
    EXPECT_EQ(page.List()->GetItemText(0, 0), "FromKey");
    EXPECT_EQ(g_bDevBusy, 0u);
}

// A change the key made, then a list that cannot be read again: the page
// keeps the last list (with the change it knows of) and says so, and a key
// that still has fingerprints is not taken for one without.
TEST_F(ScriptedPage, AListThatCannotBeReadAfterAChangeKeepsTheLastOne) {
    enum Change { kRename, kDelete, kAdd };
    struct Case {
        const char* label;
        Change change;
        QStringList before;  // names, template ids 3, 7, ...
        int row;
        QStringList after;
    } const cases[] = {
        {"rename", kRename, {"Left", "Right"}, 1, {"Left", "Index"}},
        {"delete", kDelete, {"Left", "Right"}, 0, {"Right"}},
        {"delete the last", kDelete, {"Left"}, 0, {}},
        // The maker's commands enrol at the index the page gives.
        {"add", kAdd, {"Left", "Right"}, 0, {"Left", "Right", "Fingerprint 3"}},
    };
    std::atomic<int> enumerations{0};
    DeviceApiTable calls;
    calls.FidoFpRename = [](uint32_t, uint8_t, const char*, const uint8_t*, uint32_t) {
        return 0u;
    };
    calls.FidoFpDelete = [](uint32_t, uint8_t, const uint8_t*, uint32_t) { return 0u; };
    calls.FidoFpEnroll = [](uint32_t, int8_t, const char*, const uint8_t*, uint32_t) { return 0u; };
    calls.FidoFpGetEnrollState = [](uint32_t, uint8_t* state) {
        *state = 0;
        return 0u;
    };
    // The fault: the key's list cannot be read.
    calls.FidoFpEnum = [&](uint32_t, FpList*, const uint8_t*, uint32_t) {
        ++enumerations;
        return 0x6F00u | DEV_ERR_CARD_SW;
    };
    const ScopedDeviceApi scope(Checked(std::move(calls)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        enumerations = 0;
        g_blkDevInfo.m_u1FpSensor = 1;
        g_blkDevInfo.m_u1FpEnrolled = 1;
        std::memset(&g_blkDevInfo.FpList, 0, sizeof(g_blkDevInfo.FpList));
        for (int i = 0; i < c.before.size(); ++i) {
            FpEntry& e = g_blkDevInfo.FpList.entries[i];
            e.templateId = static_cast<uint8_t>(3 + 4 * i);
            std::strcpy(e.name, c.before[i].toUtf8().constData());
        }
        g_blkDevInfo.FpList.count = static_cast<uint8_t>(c.before.size());
        FPProcess page(host.get());
        page.Create();
        page.show();
        page.Verification().Set(AToken());
        page.ShowListView();
        ASSERT_EQ(page.List()->GetItemCount(), c.before.size());

        UiScript script;
        if (c.change == kRename) {
            script.Do("rename", [&] {
                QTest::mouseDClick(page.List(), Qt::LeftButton, {}, page.NameRect(c.row).center());
                page.RenameEdit()->setText("Index");
                Later([&] { QTest::keyClick(page.RenameEdit(), Qt::Key_Return); });
            });
        } else if (c.change == kDelete) {
            script.Do("delete", [&] {
                const QPoint at = page.MarkRect(c.row).center();
                Later([&page, at] { ClickOn(page.List(), at); });
            });
        } else {
            script.Do("add", [&] { PressLater(&page, FPProcess::kIdAdd); })
                .Step(
                    "name", [] { return Modal<CFPAddAlias>() != nullptr; },
                    [] {
                        auto* alias = Modal<CFPAddAlias>();
                        PressLater(alias, CFPAddAlias::kIdNext);
                    });
        }
        script.Step("told", [&] {
            return Modal<QDialog>() == nullptr && !messages.empty() &&
                   messages.back().text == "Operation failed!";
        });
        ASSERT_TRUE(script.Run()) << script.Stuck();
        EXPECT_EQ(enumerations, 1);
        EXPECT_EQ(messages.back().title, "Error");
        QStringList rows;
        for (int row = 0; row < page.List()->GetItemCount(); ++row)
            rows << page.List()->GetItemText(row, FPProcess::kColumnName);
        EXPECT_EQ(rows, c.after);
        EXPECT_EQ(g_blkDevInfo.FpList.count, c.after.size());
        EXPECT_EQ(g_blkDevInfo.m_u1FpEnrolled, c.after.isEmpty() ? 0 : 1);
        EXPECT_EQ(g_bDevBusy, 0u);
    }
}

// An enrolment that ends without a fingerprint, in both dialects: a finger
// the sensor did not take and a time-out are the touch dialog's to tell; any
// refusal of the key's own ends the dialog, the page says "Operation
// failed!" and reads the key's list again (where the slot it chose turns out
// to be taken), and a refusal for want of a verification also clears the
// page's, so the next change asks for one.
TEST_F(ScriptedPage, ARefusedEnrolmentIsToldAndTheListReadAgain) {
    struct Case {
        const char* label;
        bool ctap21;
        uint32_t result;
        QString prompt;  // the dialog's last word; empty: none of its own
        bool refused;
        bool verificationKept;
    } const cases[] = {
        {"maker's: finger not taken", false, DEV_ERR_FP_MISMATCH, "Fingerprint is incorrect!",
         false, true},
        {"maker's: time-out", false, DEV_ERR_CARD_SW | 0x6FF9, "Time out!", false, true},
        {"maker's: slot in use", false, DEV_ERR_CARD_SW | 0x6A89, "", true, true},
        {"maker's: not verified", false, DEV_ERR_CARD_SW | 0x6982, "", true, false},
        {"maker's: full", false, DEV_ERR_CARD_SW | 0x6A84, "", true, true},
        {"maker's: transport", false, DEV_ERR_FRAME, "", true, true},
        {"CTAP 2.1: finger not taken", true, DEV_ERR_FP_MISMATCH, "Fingerprint is incorrect!",
         false, true},
        {"CTAP 2.1: refused", true, DEV_ERR_KEY_REFUSED, "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        std::mutex lock;
        std::condition_variable wake;
        bool release = false;
        std::atomic<int> enrolIndex{-2};
        std::atomic<int> enumerations{0};
        DeviceApiTable calls;
        calls.FidoFpGetInfo = [](uint32_t, uint32_t*, uint32_t* retries, uint32_t* flag) {
            *retries = 5;
            *flag = 0;
            return 0u;
        };
        // The key answers once the test watches the dialog.
        calls.FidoFpEnroll = [&](uint32_t, int8_t index, const char*, const uint8_t*, uint32_t) {
            enrolIndex = index;
            std::unique_lock<std::mutex> guard(lock);
            wake.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
            return c.result;
        };
        calls.FidoFpGetEnrollState = [](uint32_t, uint8_t* state) {
            *state = 0;
            return 0u;
        };
        // The key's list: another program enrolled "Other" at 0 meanwhile.
        calls.FidoFpEnum = [&](uint32_t, FpList* out, const uint8_t*, uint32_t) {
            ++enumerations;
            Fill(out, {{3, "Left"}, {0, "Other"}});
            return 0u;
        };
        const ScopedDeviceApi scope(Checked(std::move(calls)));
        SensorKey(c.ctap21, {{3, "Left"}});
        FPProcess page(host.get());
        page.Create();
        page.show();
        // What each dialect's verification holds: a token, or a bare match.
        page.Verification().Set(FingerprintProof(c.ctap21 ? AToken() : FpVerifyState(), c.ctap21));
        page.ShowListView();

        QStringList prompts;
        UiScript script;
        script.Do("add", [&] { PressLater(&page, FPProcess::kIdAdd); });
        if (!c.ctap21)
            script.Step(
                "name", [] { return Modal<CFPAddAlias>() != nullptr; },
                [] { PressLater(Modal<CFPAddAlias>(), CFPAddAlias::kIdNext); });
        script
            .Step(
                "touch dialog", [] { return Modal<CFPConfirm>() != nullptr; },
                [&] {
                    auto* touch = Modal<CFPConfirm>();
                    prompts << touch->Prompt();
                    QObject::connect(touch, &CFPConfirm::promptChanged,
                                     [&](const QString& p) { prompts << p; });
                    std::lock_guard<std::mutex> guard(lock);
                    release = true;
                    wake.notify_all();
                })
            .Step("ended",
                  [&] { return Modal<QDialog>() == nullptr && (!c.refused || !messages.empty()); });
        ASSERT_TRUE(script.Run()) << script.Stuck();

        QStringList shown = {"Please touch the fingerprint sensor!"};
        if (!c.prompt.isEmpty()) shown << c.prompt;
        EXPECT_EQ(prompts, shown);
        if (!c.ctap21) {
            EXPECT_EQ(enrolIndex, 0);  // the first slot free in the page's list
        }
        EXPECT_EQ(page.Verification().empty(), !c.verificationKept);
        EXPECT_EQ(g_bDevBusy, 0u);
        if (!c.refused) {
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
            EXPECT_EQ(enumerations, 0);
            EXPECT_EQ(page.List()->GetItemCount(), 1);
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_EQ(messages[0].text, "Operation failed!");
        EXPECT_EQ(enumerations, 1);
        ASSERT_EQ(page.List()->GetItemCount(), 2);
        EXPECT_EQ(page.List()->GetItemText(1, FPProcess::kColumnName), "Other");
    }
}

// A change that fails extends no verification: 20 s after the PIN check a
// delete, a rename and an add each fail for a reason other than the
// verification (a failed exchange, a time-out), and the verification still
// lapses 25 s after the check; a change that failed for want of a
// verification is told and clears it at once, so that the next change asks
// for a new one.
TEST_F(ScriptedPage, AChangeThatFailsExtendsNoVerification) {
    enum Change { kRename, kDelete, kAdd };
    struct Case {
        const char* label;
        Change change;
        uint32_t result;
        const char* told;  // the page's message, or none
        bool cleared;
    } const cases[] = {
        {"rename, exchange failed", kRename, DEV_ERR_FRAME, "Change alias failed!", false},
        {"delete, exchange failed", kDelete, DEV_ERR_FRAME, "Delete fingerprint failed!", false},
        {"add, time-out", kAdd, DEV_ERR_CARD_SW | 0x6FF9, nullptr, false},
        {"delete, not verified", kDelete, DEV_ERR_CARD_SW | 0x6982, "Delete fingerprint failed!",
         true},
    };
    std::atomic<qint64> now{0};
    std::atomic<uint32_t> result{0};
    DeviceApiTable calls;
    calls.FidoFpRename = [&](uint32_t, uint8_t, const char*, const uint8_t*, uint32_t) {
        return result.load();
    };
    calls.FidoFpDelete = [&](uint32_t, uint8_t, const uint8_t*, uint32_t) { return result.load(); };
    calls.FidoFpEnroll = [&](uint32_t, int8_t, const char*, const uint8_t*, uint32_t) {
        return result.load();
    };
    calls.FidoFpGetInfo = [](uint32_t, uint32_t*, uint32_t* retries, uint32_t* flag) {
        *retries = 5;
        *flag = 0;
        return 0u;
    };
    calls.FidoFpGetEnrollState = [](uint32_t, uint8_t* state) {
        *state = 0;
        return 0u;
    };
    const ScopedDeviceApi scope(std::move(calls));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        messages.clear();
        result = c.result;
        SensorKey(false, {{3, "Left"}, {7, "Right"}});
        FPProcess page(host.get());
        page.Verification().SetClock([&] { return now.load(); });
        page.Create();
        page.show();
        now = 0;
        page.Verification().Set(AToken());
        page.ShowListView();
        now = 20000;

        UiScript script;
        if (c.change == kRename) {
            script.Do("rename", [&] {
                QTest::mouseDClick(page.List(), Qt::LeftButton, {}, page.NameRect(1).center());
                page.RenameEdit()->setText("Index");
                Later([&] { QTest::keyClick(page.RenameEdit(), Qt::Key_Return); });
            });
        } else if (c.change == kDelete) {
            script.Do("delete", [&] {
                const QPoint at = page.MarkRect(0).center();
                Later([&page, at] { ClickOn(page.List(), at); });
            });
        } else {
            script.Do("add", [&] { PressLater(&page, FPProcess::kIdAdd); })
                .Step(
                    "name", [] { return Modal<CFPAddAlias>() != nullptr; },
                    [] { PressLater(Modal<CFPAddAlias>(), CFPAddAlias::kIdNext); })
                .Step("touch dialog", [] { return Modal<CFPConfirm>() != nullptr; });
        }
        script.Step("failed", [&] {
            return Modal<QDialog>() == nullptr &&
                   (c.told == nullptr || (!messages.empty() && messages.back().text == c.told));
        });
        ASSERT_TRUE(script.Run()) << script.Stuck();
        if (c.cleared) {
            EXPECT_TRUE(page.Verification().empty());
            EXPECT_EQ(g_bDevBusy, 0u);
            continue;
        }
        now = 24999;
        EXPECT_FALSE(page.Verification().empty());
        now = 25000;
        EXPECT_TRUE(page.Verification().empty());
        EXPECT_EQ(g_bDevBusy, 0u);
    }
}

// A finger the key matched, with no token in the answer: on a key with the
// maker's fingerprint commands (which never give one) the user is verified,
// the key's list is read and a fingerprint deleted without a token; a key
// with CTAP 2.1 biometrics that answers so has proved nothing. Both ways to
// a fingerprint check: the verify button and the verification that
// "Continue" asks for before the list is loaded.
enum class FingerPath { kVerifyButton, kContinue };
struct FingerMatchCase {
    const char* name;
    bool ctap21;
    FingerPath path;
};
void PrintTo(const FingerMatchCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptedFingerMatch : public ScriptedPage,
                            public ::testing::WithParamInterface<FingerMatchCase> {};

TEST_P(ScriptedFingerMatch, VerifiesOnlyWhereTheKeyGivesNoToken) {
    const FingerMatchCase& c = GetParam();
    // The key's fingerprints: "Left" (3) and "Right" (7).
    std::mutex lock;
    Listed onKey = {{3, "Left"}, {7, "Right"}};
    std::atomic<int> deletedId{-1};
    std::atomic<int> tokenLengthSeen{-1};
    DeviceApiTable calls;
    calls.FidoFpGetInfo = [](uint32_t, uint32_t*, uint32_t* retries, uint32_t* flag) {
        *retries = 5;
        *flag = 0;
        return 0u;
    };
    // The finger matches; no token comes back.
    calls.FidoFpVerify = [](uint32_t, uint8_t*, uint32_t*, uint32_t* retries) {
        *retries = 5;
        return 0u;
    };
    calls.FidoFpEnum = [&, ctap21 = c.ctap21](uint32_t, FpList* out, const uint8_t*,
                                              uint32_t length) {
        tokenLengthSeen = static_cast<int>(length);
        if (ctap21 && length == 0) return 1u;  // enumerateEnrollments needs a token
        std::lock_guard<std::mutex> guard(lock);
        Fill(out, onKey);
        return 0u;
    };
    calls.FidoFpDelete = [&, ctap21 = c.ctap21](uint32_t, uint8_t id, const uint8_t*,
                                                uint32_t length) {
        if (ctap21 && length == 0) return 1u;
        std::lock_guard<std::mutex> guard(lock);
        onKey.erase(std::remove_if(onKey.begin(), onKey.end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    onKey.end());
        deletedId = id;
        return 0u;
    };
    const ScopedDeviceApi scope(Checked(std::move(calls)));
    // The verify button: listed before, by a verification that has lapsed
    // since.
    SensorKey(c.ctap21, c.path == FingerPath::kVerifyButton ? onKey : Listed{});
    FPProcess page(host.get());
    page.Create();
    page.show();
    if (c.path == FingerPath::kVerifyButton) page.ShowListView();
    ASSERT_TRUE(page.Verification().empty());

    UiScript script;
    if (c.path == FingerPath::kVerifyButton) {
        script.Do("verify", [&] { PressLater(&page, FPProcess::kIdVerify); });
    } else {
        script.Do("continue", [&] { PressLater(&page, FPProcess::kIdContinue); })
            .Step(
                "choice", [] { return Modal<CVerifyOpion>() != nullptr; },
                [] {
                    auto* choice = Modal<CVerifyOpion>();
                    PressLater(choice, CVerifyOpion::kIdFingerprintOption);
                });
    }
    script.Step("verified on the key", [] {
        auto* touch = Modal<CFPConfirm>();
        return touch && touch->Prompt() == "Fingerprint Verified!";
    });
    script.Step("closed", [] { return Modal<QDialog>() == nullptr; });
    ASSERT_TRUE(script.Run()) << script.Stuck();

    if (c.ctap21) {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_EQ(messages[0].text, "Device verify failed!");
        EXPECT_TRUE(page.Verification().empty());
        EXPECT_EQ(page.View(), c.path == FingerPath::kVerifyButton ? FPProcess::kViewList
                                                                   : FPProcess::kViewNotice);
        EXPECT_EQ(deletedId, -1);
        EXPECT_EQ(g_bDevBusy, 0u);
        return;
    }
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    EXPECT_FALSE(page.Verification().empty());
    EXPECT_EQ(page.View(), FPProcess::kViewList);
    ASSERT_EQ(page.List()->GetItemCount(), 2);
    EXPECT_EQ(page.List()->GetItemText(0, FPProcess::kColumnName), "Left");
    EXPECT_EQ(page.List()->GetItemText(1, FPProcess::kColumnName), "Right");

    // A change within the verification's life asks nothing more: the
    // key takes it without a token and is listed again.
    UiScript change;
    change
        .Do("delete",
            [&] {
                const QPoint at = page.MarkRect(0).center();
                Later([&page, at] { ClickOn(page.List(), at); });
            })
        .Step("deleted",
              [&] { return Modal<QDialog>() == nullptr && page.List()->GetItemCount() == 1; });
    ASSERT_TRUE(change.Run()) << change.Stuck();
    EXPECT_EQ(deletedId, 3);
    EXPECT_EQ(tokenLengthSeen, 0);
    EXPECT_EQ(page.List()->GetItemText(0, FPProcess::kColumnName), "Right");
    ASSERT_EQ(messages.size(), 1u);  // the delete question only
    EXPECT_EQ(messages[0].text, "\nDo you want to delete \"Left\"?");
    EXPECT_EQ(g_bDevBusy, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    DialectsAndPaths, ScriptedFingerMatch,
    ::testing::Values(FingerMatchCase{"MakersCommandsVerifyButton", false,
                                      FingerPath::kVerifyButton},
                      FingerMatchCase{"MakersCommandsContinue", false, FingerPath::kContinue},
                      FingerMatchCase{"Ctap21BioVerifyButton", true, FingerPath::kVerifyButton},
                      FingerMatchCase{"Ctap21BioContinue", true, FingerPath::kContinue}),
    [](const ::testing::TestParamInfo<FingerMatchCase>& info) {
        return std::string(info.param.name);
    });

// The check the page fixtures make of every call to the key: a call from the
// UI thread counts unless the UI thread holds the busy flag itself, whoever
// else holds it (a worker it was handed to, another thread); a worker's own
// calls never count.
TEST(UnguardedUiCalls, CountEveryUiCallWithoutTheFlagInItsOwnHands) {
    uitest::EnsureApp();
    const auto unguarded = std::make_shared<std::atomic<int>>(0);
    DeviceApiTable calls;
    calls.FidoFpGetInfo = [](uint32_t, uint32_t*, uint32_t*, uint32_t*) { return 0u; };
    const DeviceApiTable checked = CountingUnguardedUiCalls(std::move(calls), unguarded);
    auto call = [&] { checked.FidoFpGetInfo(7, nullptr, nullptr, nullptr); };
    auto counted = [&](const std::function<void()>& around) {
        *unguarded = 0;
        around();
        return *unguarded != 0;
    };
    EXPECT_TRUE(counted(call)) << "nobody holds the flag";
    EXPECT_FALSE(counted([&] {
        const DevBusyGuard mine;
        call();
    })) << "the UI thread holds it";
    EXPECT_TRUE(counted([&] {
        DevBusyGuard taken;
        const DevBusyGuard worker = taken.HandOver(DevBusyReason::kPasskeysRead);
        call();
    })) << "a worker holds it";
    EXPECT_TRUE(counted([&] {
        std::mutex lock;
        std::condition_variable wake;
        int step = 0;
        std::thread other([&] {
            const DevBusyGuard theirs;
            std::unique_lock<std::mutex> guard(lock);
            step = 1;
            wake.notify_all();
            wake.wait(guard, [&] { return step == 2; });
        });
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return step == 1; });
        }
        call();
        {
            std::lock_guard<std::mutex> guard(lock);
            step = 2;
        }
        wake.notify_all();
        other.join();
    })) << "another thread holds it";
    EXPECT_FALSE(counted([&] { std::thread(call).join(); })) << "a worker's own call";
    EXPECT_EQ(g_bDevBusy, 0u);
}

TEST(FpVerificationLifetime, LapsesTwentyFiveSecondsAfterItsLastUse) {
    uitest::EnsureApp();
    qint64 now = 1000;
    FpVerification verification;
    verification.SetClock([&] { return now; });
    FpVerifyState token;
    const uint8_t bytes[16] = {7};
    token.Set(bytes, sizeof(bytes));
    verification.Set(token);
    now += 24999;
    EXPECT_EQ(verification.Use().length, 16u);  // used: the period starts again
    now += 24999;
    EXPECT_FALSE(verification.empty());
    now += 1;
    EXPECT_TRUE(verification.empty());
    EXPECT_EQ(verification.Use().length, 0u);
    // The UI timer wipes it too, without anyone asking: the test looks with
    // the clock held back, so that its looking does not lapse it, for as
    // long as a loaded machine takes to run the timer.
    verification.Set(token);
    now += 25000;
    const qint64 lapsed = now;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            now = 0;
            const bool wiped = verification.empty();
            now = lapsed;
            return wiped;
        },
        10000));
}

// A use whose operation failed extends nothing: the period is the one
// before it, and may have ended meanwhile; a use that succeeded stands, and
// a new verification is not undone by an older use's failure.
TEST(FpVerificationLifetime, AFailedUseExtendsNothing) {
    uitest::EnsureApp();
    qint64 now = 1000;
    FpVerification verification;
    verification.SetClock([&] { return now; });
    FpVerifyState token;
    const uint8_t bytes[32] = {3};
    token.Set(bytes, sizeof(bytes));
    verification.Set(token);
    now += 20000;
    EXPECT_EQ(verification.Use().length, 32u);  // succeeded: 25 s from here
    now += 20000;
    EXPECT_EQ(verification.Use().length, 32u);  // fails, 20 s after the last success
    verification.UseFailed();
    now += 4999;
    EXPECT_FALSE(verification.empty());
    now += 1;
    EXPECT_TRUE(verification.empty());
    // Failed after its period ended: gone at once.
    verification.Set(token);
    now += 24000;
    verification.Use();
    now += 2000;
    verification.UseFailed();
    EXPECT_TRUE(verification.empty());
    // A verification set after the use stays whole.
    verification.Set(token);
    now += 24000;
    verification.Use();
    verification.Set(token);
    now += 2000;
    verification.UseFailed();
    now += 22999;
    EXPECT_FALSE(verification.empty());
}

// The page's own read of its list (after a change, once the key is free)
// takes the token without using it: it extends nothing, and its failure
// does not undo the use of the change before it.
TEST(FpVerificationLifetime, ThePagesOwnReadExtendsNothingAndUndoesNoUse) {
    uitest::EnsureApp();
    qint64 now = 1000;
    FpVerification verification;
    verification.SetClock([&] { return now; });
    FpVerifyState token;
    const uint8_t bytes[16] = {5};
    token.Set(bytes, sizeof(bytes));
    verification.Set(token);
    now += 20000;
    EXPECT_EQ(verification.Use().length, 16u);  // a change that worked: 25 s from here
    now += 10000;
    EXPECT_EQ(verification.Current().length, 16u);  // the page's own read
    verification.UseFailed();                       // which failed
    now += 14999;
    EXPECT_FALSE(verification.empty());
    now += 1;
    EXPECT_TRUE(verification.empty());
    EXPECT_EQ(verification.Current().length, 0u);
}

// A match without a token verifies only on a key that gives none, and
// lapses 25 s after the match: the key honours it for a fixed time from the
// match, so using it extends nothing.
TEST(FpVerificationLifetime, AMatchWithoutATokenLapsesTwentyFiveSecondsAfterTheMatch) {
    uitest::EnsureApp();
    FpVerifyState none;
    FpVerifyState token;
    const uint8_t bytes[32] = {9};
    token.Set(bytes, sizeof(bytes));
    struct Case {
        const char* label;
        const FpVerifyState& given;
        bool ctap21;
        bool verified;
        uint32_t length;
    } const cases[] = {
        {"maker's commands, no token", none, false, true, 0},
        {"CTAP 2.1, no token", none, true, false, 0},
        {"maker's commands, a token", token, false, true, 32},
        {"CTAP 2.1, a token", token, true, true, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FpVerifyState proof = FingerprintProof(c.given, c.ctap21);
        EXPECT_EQ(!proof.empty(), c.verified);
        EXPECT_EQ(proof.length, c.length);
    }

    qint64 now = 1000;
    FpVerification verification;
    verification.SetClock([&] { return now; });
    verification.Set(FingerprintProof(none, false));
    now += 20000;
    EXPECT_FALSE(verification.Use().empty());  // used: the match stays 20 s old
    EXPECT_EQ(verification.Use().length, 0u);  // and no token to hand on
    now += 4999;
    EXPECT_FALSE(verification.empty());
    now += 1;
    EXPECT_TRUE(verification.empty());
    // The UI timer wipes it too, without anyone asking.
    verification.Set(FingerprintProof(none, false));
    now += 25000;
    QTest::qWait(3 * FpVerification::kTickMs);
    verification.SetClock([] { return qint64(0); });
    EXPECT_TRUE(verification.empty());
}

// What tells the page that the key refused for want of a verification, in
// each dialect, and what does not.
TEST(FpVerificationLifetime, ARefusalForWantOfAVerificationIsToldApart) {
    const struct {
        const char* label;
        uint32_t result;
        bool ctap21;
        bool wanted;
    } cases[] = {
        {"maker's: security status not satisfied", DEV_ERR_CARD_SW | 0x6982, false, true},
        {"maker's: slot in use", DEV_ERR_CARD_SW | 0x6A89, false, false},
        {"maker's: not found", DEV_ERR_CARD_SW | 0x6A83, false, false},
        {"maker's: locked", DEV_ERR_CARD_SW | 0x6983, false, false},
        {"maker's: time-out", DEV_ERR_CARD_SW | 0x6FF9, false, false},
        {"maker's: a CTAP status", 0x33, false, false},
        {"CTAP 2.1: token no longer valid", 0x33, true, true},
        {"CTAP 2.1: token required", 0x36, true, true},
        {"CTAP 2.1: any refusal", DEV_ERR_KEY_REFUSED, true, false},
        {"CTAP 2.1: a status word", DEV_ERR_CARD_SW | 0x6982, true, false},
        {"transport", DEV_ERR_FRAME, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusedForWantOfVerification(c.result, c.ctap21), c.wanted) << c.label;
}

}  // namespace
