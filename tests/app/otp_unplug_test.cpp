// The key pulled while each of the OTP pages' dialogs is open (or while a
// TOTP code waits for the key's button): what is open closes, the window goes
// back to the product page, the call the dialog was about is never made, and
// no call reaches the key after the pull.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cctype>
#include <string>

#include "OtpFixture.h"
#include "UiTestSupport.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CAdvanceSet.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/pages/OtpAccountCache.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CButtonEx.h"
#include "ui/ControlId.h"

namespace {

using W = CTokenWardenDlg;
using P = CTOTPProcess;

class OtpUnplug;

struct UnplugCase {
    const char* label;
    const char* settings;     // the key's, at the plug
    const char* neverCalled;  // the call the dialog was about (null: none)
    // Opens the dialog and pulls the key inside it; returns once the click
    // that opened it has.
    void (OtpUnplug::*pullInside)();
    // What else holds once the window noticed (null: nothing more).
    void (OtpUnplug::*afterwards)();
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.label;
}

class OtpUnplug : public OtpFixture, public ::testing::WithParamInterface<UnplugCase> {
  public:
    // HOTP page: the configuration dialog, the key pulled at its overwrite
    // question.
    void InsideHotpConfiguration() {
        ClickControl(window.get(), W::kIdTileHotp);
        ASSERT_TRUE(tw::GetDlgItem<CButtonEx>(window->Hotp(), OTPProcess::kIdDelete)->isEnabled());
        answer = [this](const tw::MessageReport& report) {
            EXPECT_EQ(report.text,
                      "Overwrite?\nHOTP is already configured.do you want to overwrite the "
                      "existing configuration?");
            Pull();
            return 0;  // left open: the removal closes it
        };
        WhenOpen<OTPConfigure>([](OTPConfigure& configure) {
            Type(tw::GetDlgItem<QLineEdit>(&configure, OTPConfigure::kIdSecret), kRfcBase32);
            Click(&configure, OTPConfigure::kIdWrite);
        });
        Click(window->Hotp(), OTPProcess::kIdConfigure);
    }

    // Settings page: the tip of the OTP switch.
    void InsideSettingsTip() {
        ClickControl(window.get(), W::kIdTileSettings);
        answer = [this](const tw::MessageReport&) {
            Pull();
            return 0;
        };
        Click(window->Settings(), SettingProcess::kIdOtpBox);
    }
    void SettingsUnsaved() {
        EXPECT_FALSE(window->Settings()->OtpOn());
        EXPECT_EQ(counted.KeyCalls(), 0);
    }

    // TOTP page: a code that waits for the key's button.
    void DuringTotpCodeFetch() {
        ASSERT_NO_FATAL_FAILURE(StartCodeWaitingForTheButton());
        ASSERT_TRUE(window->Totp()->IsCodeFetchRunning());
        Pull();
    }
    void FetchEndedAndCacheCleared() {
        EXPECT_TRUE(WaitUntil([&] { return !window->Totp()->IsCodeFetchRunning(); }, 5000));
        CacheCleared();
        uitest::Settle();
    }

    // TOTP page: the add dialog, the key pulled inside its advanced settings.
    void InsideTotpAddDialogs() {
        KeyAccount(std::string("name=x issuer=Y secret=") + kRfcHex);
        ShowTotp();
        ASSERT_EQ(g_OtpAccounts.count, 1u);
        bool advancedOpen = false;
        WhenOpen<CAddAcount>([&](CAddAcount& add) {
            Type(tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdName), "n");
            Type(tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdSecret), kRfcBase32);
            WhenOpen<CAdvanceSet>([&](CAdvanceSet&) {
                advancedOpen = true;
                Pull();
            });
            Click(&add, CAddAcount::kIdAdvanced);
        });
        Click(window->Totp(), P::kIdAdd);
        EXPECT_TRUE(advancedOpen);
    }
    void AddDialogsClosed() {
        EXPECT_EQ(window->Totp()->Dialogs().Count(), 0);
        CacheCleared();
        EXPECT_EQ(g_bDevBusy, 0u);
    }

    // TOTP page: the question before a delete.
    void InsideTotpDeleteQuestion() {
        for (int i = 1; i <= 7; ++i)
            KeyAccount("name=acc" + std::to_string(i) + " issuer=P secret=" + kRfcHex);
        ShowTotp();
        Click(window->Totp(), P::kIdCard1);
        answer = [this](const tw::MessageReport&) {
            Pull();
            return 0;  // left open: the removal closes it
        };
        Click(window->Totp(), P::kIdDelete);
    }

    void CacheCleared() {
        EXPECT_TRUE(WaitUntil([] { return g_OtpAccounts.count == 0; }));
    }

    // The key's calls when it was pulled.
    int callsAtPull = -1;

  private:
    void Pull() {
        callsAtPull = counted.KeyCalls();
        EXPECT_EQ(Ctl("unplug k"), "ok");
    }
};

const UnplugCase kCases[] = {
    {"HOTP configuration and its question", "hotpConfigured=1", "OTPWriteHotpSeed",
     &OtpUnplug::InsideHotpConfiguration, nullptr},
    {"settings tip", "disabledIf=2", nullptr, &OtpUnplug::InsideSettingsTip,
     &OtpUnplug::SettingsUnsaved},
    {"TOTP code fetch", "", nullptr, &OtpUnplug::DuringTotpCodeFetch,
     &OtpUnplug::FetchEndedAndCacheCleared},
    {"TOTP add dialogs", "", "OTPAddAccount", &OtpUnplug::InsideTotpAddDialogs,
     &OtpUnplug::AddDialogsClosed},
    {"TOTP delete question", "", "OTPDeleteAccount", &OtpUnplug::InsideTotpDeleteQuestion,
     &OtpUnplug::CacheCleared},
};

TEST_P(OtpUnplug, WhatIsOpenClosesAndNoCallFollows) {
    const UnplugCase& c = GetParam();
    PlugAndOpen(c.settings);
    (this->*c.pullInside)();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitDisconnected());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (c.afterwards) (this->*c.afterwards)();
    EXPECT_EQ(window->CurrentPage(), W::kPageProduct);
    if (c.neverCalled) {
        EXPECT_EQ(counted.Count(c.neverCalled), 0);
    }
    EXPECT_EQ(counted.KeyCalls(), callsAtPull);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, OtpUnplug, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UnplugCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
