// The HOTP page with its configuration dialog, and the settings page, end to
// end against a simulated key in its own process: what the key holds after
// each step and the questions asked (a key pulled inside the dialogs:
// otp_unplug_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "OtpFixture.h"
#include "PageCalls.h"
#include "RingCapture.h"
#include "UiTestSupport.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/monitor/DevicePause.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/pages/OtpLogLines.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CButtonEx.h"
#include "ui/ControlId.h"

namespace {

using W = CTokenWardenDlg;
using C = OTPConfigure;
using S = SettingProcess;

// What an action that needs the key says while a code waits for its button.
const QString kKeyBusy =
    QStringLiteral("The key is waiting for a touch for a code.\nTouch it or wait, then try again.");
const QString kOverwrite = QStringLiteral(
    "Overwrite?\nHOTP is already configured.do you want to overwrite the existing "
    "configuration?");

class HotpPage : public OtpFixture {
  protected:
    QJsonObject Hotp() { return Dump().value("hotp").toObject(); }
    // Touches the key with nothing waiting: it types the slot's next code.
    QJsonObject PressAndType() {
        const int before = Hotp().value("typed").toArray().size();
        EXPECT_EQ(Ctl("press k"), "ok");
        const QJsonArray typed = Hotp().value("typed").toArray();
        EXPECT_EQ(typed.size(), before + 1);
        return typed.isEmpty() ? QJsonObject() : typed.last().toObject();
    }
    bool DeleteEnabled() {
        return tw::GetDlgItem<CButtonEx>(window->Hotp(), OTPProcess::kIdDelete)->isEnabled();
    }
};

TEST_F(HotpPage, GenerateThenWriteThenOverwriteOnlyWhenAskedThenDelete) {
    PlugAndOpen();
    ClickControl(window.get(), W::kIdTileHotp);
    ASSERT_EQ(window->CurrentPage(), W::kPageHotp);
    EXPECT_FALSE(DeleteEnabled());
    EXPECT_FALSE(Hotp().value("configured").toBool());

    // Generate, then write with 8 digits and without Auto Enter.
    QString generated;
    WhenOpen<OTPConfigure>([&](OTPConfigure& configure) {
        Click(&configure, C::kIdGenerate);
        generated = tw::GetDlgItem<QLineEdit>(&configure, C::kIdSecret)->text();
        Click(&configure, C::kIdEightDigits);
        Click(&configure, C::kIdAutoEnter);
        Click(&configure, C::kIdWrite);
    });
    Click(window->Hotp(), OTPProcess::kIdConfigure);
    EXPECT_EQ(generated.size(), 56);
    EXPECT_TRUE(generated.endsWith("===="));
    EXPECT_EQ(MessageTexts(), QStringList({"Write secret key successfully!"}));
    EXPECT_TRUE(DeleteEnabled());
    // The key took the seed (sent without its padding) and types its codes
    // with 8 digits; Auto Enter is written off (the key uses it from its next
    // plug).
    QJsonObject hotp = Hotp();
    EXPECT_TRUE(hotp.value("configured").toBool());
    EXPECT_EQ(hotp.value("digits").toInt(), 8);
    EXPECT_FALSE(Dump().value("interfaces").toObject().value("autoEnter").toBool());
    QJsonObject typed = PressAndType();
    EXPECT_EQ(typed.value("code").toString().size(), 8);

    // A second write asks; "Cancel" writes nothing, "Next" writes.
    messages.clear();
    WhenOpen<OTPConfigure>([&](OTPConfigure& configure) {
        Click(&configure, C::kIdHex);
        Type(tw::GetDlgItem<QLineEdit>(&configure, C::kIdSecret), QString::fromLatin1(kRfcHex));
        Answer({IDCANCEL});
        Click(&configure, C::kIdWrite);
        EXPECT_TRUE(configure.isVisible());
        EXPECT_EQ(counted.Count("OTPWriteHotpSeed"), 1);
        Answer({IDOK, IDOK});
        Click(&configure, C::kIdWrite);
    });
    Click(window->Hotp(), OTPProcess::kIdConfigure);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, kOverwrite);
    EXPECT_EQ(messages[0].buttons, QStringList({"Next", "Cancel"}));
    EXPECT_EQ(messages[2].text, "Write secret key successfully!");
    // RFC 4226's seed with 6 digits and Auto Enter: count 0 is 755224.
    EXPECT_EQ(Hotp().value("digits").toInt(), 6);
    EXPECT_TRUE(Dump().value("interfaces").toObject().value("autoEnter").toBool());
    typed = PressAndType();
    EXPECT_EQ(typed.value("code").toString(), "755224");

    // Delete.
    messages.clear();
    Click(window->Hotp(), OTPProcess::kIdDelete);
    EXPECT_EQ(MessageTexts(),
              QStringList({"Warning!\nDelete the secret key of OATH HOTP? This will permanently "
                           "delete the configuration.",
                           "Delete secret key successfully!"}));
    EXPECT_FALSE(Hotp().value("configured").toBool());
    EXPECT_FALSE(DeleteEnabled());
    EXPECT_EQ(g_blkDevInfo.m_u1HotpConfigured, 0);
}

TEST_F(HotpPage, AGeneratedSeedInHexAndBadSeedsOfBothFormats) {
    PlugAndOpen();
    ClickControl(window.get(), W::kIdTileHotp);
    QString hexSeed;
    WhenOpen<OTPConfigure>([&](OTPConfigure& configure) {
        auto* secret = tw::GetDlgItem<QLineEdit>(&configure, C::kIdSecret);
        EXPECT_EQ(secret->text(), "Base32 encoded");
        Click(&configure, C::kIdHex);
        EXPECT_EQ(secret->text(), "Hex string");
        Click(&configure, C::kIdGenerate);
        hexSeed = secret->text();
        // Odd hexadecimal, then a Base32 text with a '9' in it.
        secret->clear();
        Type(secret, "ABC");
        Click(&configure, C::kIdWrite);
        Click(&configure, C::kIdHex);
        secret->clear();
        Type(secret, "GEZDGNB9");
        Click(&configure, C::kIdWrite);
        Click(&configure, C::kIdHex);
        secret->clear();
        Type(secret, hexSeed);
        Click(&configure, C::kIdWrite);
    });
    Click(window->Hotp(), OTPProcess::kIdConfigure);
    EXPECT_EQ(hexSeed.size(), 64);
    EXPECT_EQ(MessageTexts(), QStringList({"Invalid seed format!", "Invalid seed format!",
                                           "Write secret key successfully!"}));
    EXPECT_EQ(counted.Count("OTPWriteHotpSeed"), 1);
    EXPECT_TRUE(Hotp().value("configured").toBool());
    EXPECT_EQ(PressAndType().value("code").toString().size(), 6);

    // The numeric-keypad option (kept hidden on the page).
    messages.clear();
    auto* keypad = tw::GetDlgItem<QCheckBox>(window->Hotp(), OTPProcess::kIdKeypad);
    EXPECT_FALSE(keypad->isVisible());
    keypad->click();
    EXPECT_EQ(MessageTexts(), QStringList({"Set successfully!"}));
    EXPECT_TRUE(Dump().value("interfaces").toObject().value("keypad").toBool());
    EXPECT_EQ(g_blkDevInfo.m_u1NumericKeypad, 1);
}

TEST_F(HotpPage, AnAutoEnterTheKeyRefusesAndARefusedDeleteAreReported) {
    PlugAndOpen();
    ClickControl(window.get(), W::kIdTileHotp);
    // A write the key garbles is reported, and no Auto Enter follows it.
    counted.afterCall = [this](const std::string& name) {
        if (name == "OTPGenerateSeed") {
            EXPECT_EQ(Ctl("fault k short=1"), "ok");
        }
    };
    WhenOpen<OTPConfigure>([&](OTPConfigure& configure) {
        Click(&configure, C::kIdGenerate);
        Click(&configure, C::kIdWrite);
        EXPECT_TRUE(configure.isVisible());
        Click(&configure, C::kIdBack);
    });
    Click(window->Hotp(), OTPProcess::kIdConfigure);
    EXPECT_EQ(MessageTexts(), QStringList({"Write secret key failed!"}));
    EXPECT_EQ(counted.Count("FidoEnableAutoEnter"), 0);
    EXPECT_FALSE(Hotp().value("configured").toBool());
    EXPECT_FALSE(DeleteEnabled());

    // The key garbles its answer to whatever follows the seed's write.
    messages.clear();
    counted.afterCall = [this](const std::string& name) {
        if (name == "OTPWriteHotpSeed") {
            EXPECT_EQ(Ctl("fault k short=1"), "ok");
        }
    };
    WhenOpen<OTPConfigure>([&](OTPConfigure& configure) {
        Type(tw::GetDlgItem<QLineEdit>(&configure, C::kIdSecret), kRfcBase32);
        Click(&configure, C::kIdWrite);
    });
    Click(window->Hotp(), OTPProcess::kIdConfigure);
    EXPECT_EQ(MessageTexts(),
              QStringList({"Write secret key successfully, but Auto Enter could not be set!"}));
    EXPECT_TRUE(Hotp().value("configured").toBool());
    EXPECT_TRUE(DeleteEnabled());

    // The delete's first message is garbled: the slot stays, and the page says so.
    counted.afterCall = nullptr;
    messages.clear();
    answer = [this](const tw::MessageReport& report) {
        if (report.text.startsWith("Warning!")) {
            EXPECT_EQ(Ctl("fault k short=1"), "ok");
        }
        return IDOK;
    };
    Click(window->Hotp(), OTPProcess::kIdDelete);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "Delete secret key failed!");
    EXPECT_EQ(messages[1].title, "Delete config");
    EXPECT_TRUE(Hotp().value("configured").toBool());
    EXPECT_TRUE(DeleteEnabled());
}

// A TOTP card's code waits for the key's button (the key is busy until it is
// pressed or times out): the HOTP page shows at once, each of its actions
// gives up at once with the one message that says why, without a dialog, a
// question or a call, and the window keeps answering events; once the wait
// is over the same actions reach the key (every page's actions:
// key_busy_test.cpp).
TEST_F(HotpPage, WhileATotpCodeWaitsForTheButtonThePageGivesUpAndThenReachesTheKey) {
    PlugAndOpen("hotpConfigured=1");
    ASSERT_NO_FATAL_FAILURE(StartCodeWaitingForTheButton());

    // Whatever configuration dialog opens generates a seed and writes it.
    int configureDialogs = 0;
    QTimer configurator;
    configurator.setInterval(5);
    QObject::connect(&configurator, &QTimer::timeout, [&] {
        auto* configure = qobject_cast<OTPConfigure*>(QApplication::activeModalWidget());
        if (configure == nullptr || !configure->isVisible()) return;
        configurator.stop();
        ++configureDialogs;
        Click(configure, C::kIdGenerate);
        Click(configure, C::kIdWrite);
        if (configure->isVisible()) configure->reject();
        configurator.start();
    });
    configurator.start();
    struct Action {
        const char* name;
        std::function<void()> run;
    };
    auto* keypad = tw::GetDlgItem<QCheckBox>(window->Hotp(), OTPProcess::kIdKeypad);
    const Action actions[] = {
        {"configure", [&] { Click(window->Hotp(), OTPProcess::kIdConfigure); }},
        {"delete", [&] { Click(window->Hotp(), OTPProcess::kIdDelete); }},
        {"keypad", [&] { keypad->click(); }},
    };

    const int calls = counted.KeyCalls();
    ClickControl(window.get(), W::kIdTileHotp);
    ASSERT_EQ(window->CurrentPage(), W::kPageHotp);
    bool timerFired = false;
    bool fetchReturnedAtTimer = true;
    QTimer::singleShot(0, [&] {
        timerFired = true;
        fetchReturnedAtTimer = *codeAnswered;
    });
    ASSERT_TRUE(WaitUntil([&] { return timerFired; }));
    EXPECT_FALSE(fetchReturnedAtTimer);
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        messages.clear();
        action.run();
        EXPECT_FALSE(*codeAnswered);
        EXPECT_EQ(MessageTexts(), QStringList({kKeyBusy}));
        EXPECT_EQ(counted.KeyCalls(), calls);
    }
    messages.clear();
    EXPECT_EQ(configureDialogs, 0);
    EXPECT_FALSE(keypad->isChecked());
    EXPECT_TRUE(DeleteEnabled());
    EXPECT_TRUE(window->Totp()->IsCodeFetchRunning());

    // The button ends the wait; then every action reaches the key.
    ASSERT_EQ(Ctl("press k"), "ok");
    ASSERT_TRUE(
        WaitUntil([&] { return !window->Totp()->IsCodeFetchRunning() && g_bDevBusy == 0; }));
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        const int before = counted.KeyCalls();
        action.run();
        EXPECT_GT(counted.KeyCalls(), before);
    }
    configurator.stop();
    EXPECT_EQ(configureDialogs, 1);
    EXPECT_EQ(MessageTexts(),
              QStringList({kOverwrite, "Write secret key successfully!",
                           "Warning!\nDelete the secret key of OATH HOTP? This "
                           "will permanently delete the configuration.",
                           "Delete secret key successfully!", "Set successfully!"}));
    EXPECT_FALSE(Hotp().value("configured").toBool());
    EXPECT_TRUE(Dump().value("interfaces").toObject().value("keypad").toBool());
    counted.afterCall = nullptr;
}

class SettingsPage : public OtpFixture {
  protected:
    SettingProcess* Page() { return window->Settings(); }
    int Disabled() { return Dump().value("interfaces").toObject().value("disabled").toInt(); }
};

TEST_F(SettingsPage, TheOtpTipComesFirstTogglesSurviveARepaintAndSaveWritesTheMask) {
    PlugAndOpen("ccidSwitch=1 disabledIf=2");  // OTP off, CCID on
    ClickControl(window.get(), W::kIdTileSettings);
    ASSERT_EQ(window->CurrentPage(), W::kPageSettings);
    EXPECT_FALSE(Page()->OtpOn());
    ASSERT_TRUE(Page()->CcidOffered());
    EXPECT_TRUE(Page()->CcidOn());

    Click(Page(), S::kIdOtpBox);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Tips");
    EXPECT_TRUE(messages[0].text.startsWith("Enabling \"OATH OTP\" will turn on HOTP function"));
    EXPECT_TRUE(Page()->OtpOn());
    Click(Page(), S::kIdCcidBox);
    EXPECT_FALSE(Page()->CcidOn());
    // Repaints and the key's state messages leave the user's toggles alone.
    Page()->repaint();
    uitest::Settle();
    EXPECT_TRUE(Page()->OtpOn());
    EXPECT_FALSE(Page()->CcidOn());
    EXPECT_EQ(Disabled(), 2);

    messages.clear();
    Click(Page(), S::kIdSave);
    EXPECT_EQ(MessageTexts(), QStringList({"Set device successfully!"}));
    EXPECT_EQ(messages[0].title, "Set Device");
    EXPECT_EQ(Disabled(), 4);  // FIDO and OTP on, CCID off
    EXPECT_EQ(g_bSettingDevice, 0u);
    // Turning OTP off asks nothing; every switch off still leaves FIDO on.
    messages.clear();
    Click(Page(), S::kIdOtpBox);
    EXPECT_TRUE(messages.empty());
    Click(Page(), S::kIdSave);
    EXPECT_EQ(Disabled(), 6);  // bit 0 (FIDO) is never set
    // The page shows the key's state again when it is shown again.
    ClickControl(window.get(), W::kIdTileProduct);
    ClickControl(window.get(), W::kIdTileSettings);
    EXPECT_FALSE(Page()->OtpOn());
    EXPECT_FALSE(Page()->CcidOn());
}

// An unsaved toggle is the user's until a page change (or the key's state)
// reads the key again: a minimised and restored window, or a click on the
// shown page's own tile, keeps it.
TEST_F(SettingsPage, AnUnsavedToggleSurvivesARestoredWindowAndAPageChangeReadsTheKey) {
    struct Case {
        const char* name;
        std::function<void()> run;
        bool keepsToggle;
    };
    const Case cases[] = {
        {"minimised and restored",
         [&] {
             window->showMinimized();
             uitest::Settle();
             window->showNormal();
             uitest::Settle();
         },
         true},
        {"its tile again", [&] { ClickControl(window.get(), W::kIdTileSettings); }, true},
        {"another page and back",
         [&] {
             ClickControl(window.get(), W::kIdTileProduct);
             ClickControl(window.get(), W::kIdTileSettings);
         },
         false},
    };
    PlugAndOpen("ccidSwitch=1");  // every interface on
    ClickControl(window.get(), W::kIdTileSettings);
    ASSERT_EQ(window->CurrentPage(), W::kPageSettings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Page()->OtpOn());
        ASSERT_TRUE(Page()->CcidOn());
        Click(Page(), S::kIdOtpBox);
        Click(Page(), S::kIdCcidBox);
        ASSERT_FALSE(Page()->OtpOn());
        c.run();
        EXPECT_EQ(window->CurrentPage(), W::kPageSettings);
        EXPECT_TRUE(Page()->isVisible());
        EXPECT_EQ(Page()->OtpOn(), !c.keepsToggle);
        EXPECT_EQ(Page()->CcidOn(), !c.keepsToggle);
        // Back to the key's state for the next case.
        ClickControl(window.get(), W::kIdTileProduct);
        ClickControl(window.get(), W::kIdTileSettings);
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(counted.KeyCalls(), 0);
    EXPECT_EQ(Disabled(), 0);
}

// While a TOTP code waits for the key's button, Save gives up at once and
// says why instead of waiting for the key on the UI thread; once the wait is
// over it writes what the user chose.
TEST_F(SettingsPage, WhileATotpCodeWaitsForTheButtonSaveGivesUpAndThenWrites) {
    PlugAndOpen("ccidSwitch=1");  // every interface on
    ASSERT_NO_FATAL_FAILURE(StartCodeWaitingForTheButton());

    ClickControl(window.get(), W::kIdTileSettings);
    ASSERT_EQ(window->CurrentPage(), W::kPageSettings);
    Click(Page(), S::kIdCcidBox);
    ASSERT_FALSE(Page()->CcidOn());
    const int calls = counted.KeyCalls();
    Click(Page(), S::kIdSave);
    EXPECT_FALSE(*codeAnswered);
    EXPECT_EQ(MessageTexts(), QStringList({kKeyBusy}));
    EXPECT_EQ(messages[0].title, "Tips");
    EXPECT_EQ(counted.KeyCalls(), calls);
    EXPECT_EQ(g_bSettingDevice, 0u);
    EXPECT_FALSE(Page()->CcidOn());  // the user's choice is kept for the next try

    ASSERT_EQ(Ctl("press k"), "ok");
    ASSERT_TRUE(
        WaitUntil([&] { return !window->Totp()->IsCodeFetchRunning() && g_bDevBusy == 0; }));
    messages.clear();
    Click(Page(), S::kIdSave);
    EXPECT_EQ(MessageTexts(), QStringList({"Set device successfully!"}));
    EXPECT_EQ(Disabled(), 4);  // CCID off
}

// Device threads that never stand still: after the page's limit it writes
// nothing and says the save failed.
class NeverParks : public IDevicePause {
  public:
    void RequestPause() override { g_bSettingDevice = 1; }
    bool IsParked() const override { return false; }
    void ReleasePause() override { g_bSettingDevice = 0; }
};

TEST_F(SettingsPage, ThreadsThatDoNotStandStillWithinTheLimitLeaveTheKeyAlone) {
    PlugAndOpen("disabledIf=2");
    ClickControl(window.get(), W::kIdTileSettings);
    NeverParks neverParks;
    Page()->SetDevicePause(&neverParks);
    Click(Page(), S::kIdOtpBox);
    messages.clear();
    Click(Page(), S::kIdSave);
    EXPECT_EQ(MessageTexts(), QStringList({"Set device failed!"}));
    EXPECT_EQ(counted.Count("FidoSetInterfaces"), 0);
    EXPECT_EQ(Disabled(), 2);
    EXPECT_EQ(g_bSettingDevice, 0u);
    Page()->SetDevicePause(nullptr);
}

// A page call that fails is logged by the device layer, once, with its
// operation's name: the HOTP and settings pages and their dialogs do not
// log its code again, and the add-account dialog only in its record with the
// fixed line that tools match on. The key garbles its answer to the call.
class PageFailures : public OtpFixture {
  protected:
    // The key garbles its answer to the page's call `name`.
    void GarbleAnswerTo(const char* name) {
        beforeName = name;
        counted.beforeCall = [this](const std::string& call) {
            if (call != beforeName) return;
            EXPECT_EQ(Ctl("fault k short=1"), "ok");
        };
    }
    std::string beforeName;
};

TEST_F(PageFailures, AFailedCallIsNotLoggedAgainByThePages) {
    PlugAndOpen("ccidSwitch=1 hotpConfigured=1");
    struct Case {
        const char* call;
        std::function<void()> act;
        const char* message;               // what the page says
        const char* keptSource = nullptr;  // the one record with a fixed line
        uint32_t keptLine = 0;
    };
    const auto configure = [this](const std::function<void(OTPConfigure&)>& inside) {
        ClickControl(window.get(), W::kIdTileHotp);
        WhenOpen<OTPConfigure>([inside](OTPConfigure& configure) {
            inside(configure);
            if (configure.isVisible()) Click(&configure, C::kIdBack);
        });
        Click(window->Hotp(), OTPProcess::kIdConfigure);
    };
    const auto write = [&] {
        configure([](OTPConfigure& c) {
            Type(tw::GetDlgItem<QLineEdit>(&c, C::kIdSecret), kRfcBase32);
            Click(&c, C::kIdWrite);
        });
    };
    const Case cases[] = {
        {"OTPDeleteHotpSeed",
         [&] {
             ClickControl(window.get(), W::kIdTileHotp);
             Click(window->Hotp(), OTPProcess::kIdDelete);
         },
         "Delete secret key failed!"},
        {"FidoSetNumericKeypad",
         [&] {
             ClickControl(window.get(), W::kIdTileHotp);
             Click(window->Hotp(), OTPProcess::kIdKeypad);
         },
         "This function cannot be supported!"},
        {"OTPGenerateSeed", [&] { configure([](OTPConfigure& c) { Click(&c, C::kIdGenerate); }); },
         "Generate seed failed!"},
        {"OTPWriteHotpSeed", write, "Write secret key failed!"},
        {"FidoEnableAutoEnter", write,
         "Write secret key successfully, but Auto Enter could not be set!"},
        {"FidoSetInterfaces",
         [&] {
             ClickControl(window.get(), W::kIdTileSettings);
             Click(window->Settings(), S::kIdCcidBox);
             Click(window->Settings(), S::kIdSave);
         },
         "Set device failed!"},
        {"OTPAddAccount",
         [&] {
             ShowTotp();
             WhenOpen<CAddAcount>([](CAddAcount& add) {
                 Type(tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdName), "n");
                 Type(tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdSecret), kRfcBase32);
                 Click(&add, CAddAcount::kIdAdd);
                 if (add.isVisible()) Click(&add, CAddAcount::kIdBack);
             });
             Click(window->Totp(), CTOTPProcess::kIdAdd);
         },
         "Add account failed!", "AddAcount", otplog::kAddAccount},
    };
    RingCapture ring("page-failures");
    ASSERT_TRUE(ring.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        messages.clear();
        const size_t seen = ring.Records().size();
        GarbleAnswerTo(c.call);
        c.act();
        counted.beforeCall = nullptr;
        EXPECT_TRUE(MessageTexts().contains(c.message)) << MessageTexts().join(" | ").toStdString();
        const std::string named = std::string(c.call) + " failed, u4Result = ";
        std::vector<RingCapture::Entry> records;
        EXPECT_TRUE(WaitUntil([&] {
            records = ring.Records();
            return std::any_of(
                records.begin() + static_cast<long>(seen), records.end(),
                [&](const RingCapture::Entry& e) { return e.text.rfind(named, 0) == 0; });
        }));
        int kept = 0;
        for (size_t i = seen; i < records.size(); ++i) {
            const RingCapture::Entry& e = records[i];
            if (!FromThePages(e.source) || e.text.find("u4Result") == std::string::npos) continue;
            const bool fixed =
                c.keptSource != nullptr && e.source == c.keptSource && e.line == c.keptLine;
            kept += fixed ? 1 : 0;
            EXPECT_TRUE(fixed) << e.source << ":" << e.line << " " << e.text;
        }
        EXPECT_EQ(kept, c.keptSource != nullptr ? 1 : 0);
    }
}

}  // namespace
