// The TOTP page's and the add-account dialog's failure records carry the
// fixed line numbers that tools reading the log ring match on, whatever line
// of our source logs them. Each case makes one page call fail the way a key
// pulled from under the page does (the device threads held, so that the
// window notices only afterwards) and reads the record from a ring, as a
// reader of the log does.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <cctype>
#include <functional>

#include "OtpFixture.h"
#include "RingCapture.h"
#include "UiTestSupport.h"
#include "app/dialogs/CAddAcount.h"
#include "app/pages/CTOTPProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/ControlId.h"

namespace {

using P = CTOTPProcess;
using A = CAddAcount;

class TotpLogLines;

struct LogLineCase {
    const char* label;
    const char* source;
    uint32_t line;
    const char* text;    // the record's text starts with it
    bool holdThreads;    // false: the window is to notice the pulled key
    const char* search;  // typed into the quick find first (null: all accounts)
    std::function<void(TotpLogLines&)> act;
};

void PrintTo(const LogLineCase& c, std::ostream* os) {
    *os << c.label;
}

class TotpLogLines : public OtpFixture, public ::testing::WithParamInterface<LogLineCase> {
  public:
    P* Page() { return window->Totp(); }
    void Pull() { ASSERT_EQ(Ctl("unplug k"), "ok"); }
    // The key goes once the page's call `name` returned.
    void PullAfter(const char* name) {
        counted.afterCall = [this, name](const std::string& call) {
            if (call == name) Ctl("unplug k");
        };
    }
    void Reload(int mode) { Page()->ReloadAccounts(mode); }
    // Deletes the first card's account, the key pulled while the question is
    // open (`pullAtQuestion`) or by then as set up.
    void DeleteFirst(bool pullAtQuestion) {
        Click(Page(), P::kIdCard1);
        answer = [this, pullAtQuestion](const tw::MessageReport&) {
            if (pullAtQuestion) Ctl("unplug k");
            return 1;  // the first button: delete
        };
        Click(Page(), P::kIdDelete);
    }
    // Adds an account in the dialog; `inside` runs before the click on Add.
    void Add(const std::function<void()>& inside) {
        WhenOpen<CAddAcount>([inside](CAddAcount& add) {
            Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdName), "n");
            Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdSecret), kRfcBase32);
            inside();
            Click(&add, A::kIdAdd);
            if (add.isVisible()) Click(&add, A::kIdBack);
        });
        Click(Page(), P::kIdAdd);
    }
    // Double-clicks card `card` and waits for the fetch to end.
    void Fetch(int card) {
        DoubleClick(Page(), P::kIdCard1 + card - 1);
        ASSERT_TRUE(WaitUntil([&] { return !Page()->IsCodeFetchRunning(); }));
    }
};

const char kFailure[] = "u4Result = ";

// The first card is an HOTP account, the second a TOTP account; both wait
// for the key's button.
const LogLineCase kCases[] = {
    {"key gone", "TOTPProcess", 314, "TOTP type init function called", false, nullptr,
     [](TotpLogLines& t) { t.Pull(); }},
    {"full load, listing", "TOTPProcess", 347, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.Pull();
         t.Reload(P::kReloadFull);
     }},
    {"full load, usage", "TOTPProcess", 350, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.PullAfter("OTPEnumAccount");
         t.Reload(P::kReloadFull);
     }},
    {"30-second codes, listing", "TOTPProcess", 375, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.Pull();
         t.Reload(P::kReloadCodes30);
     }},
    {"30-second codes, usage", "TOTPProcess", 378, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.PullAfter("OTPEnumAccount");
         t.Reload(P::kReloadCodes30);
     }},
    {"all codes, listing", "TOTPProcess", 424, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.Pull();
         t.Reload(P::kReloadCodesAll);
     }},
    {"all codes, usage", "TOTPProcess", 426, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.PullAfter("OTPEnumAccount");
         t.Reload(P::kReloadCodesAll);
     }},
    {"delete", "TOTPProcess", 1191, kFailure, true, nullptr,
     [](TotpLogLines& t) { t.DeleteFirst(true); }},
    {"delete, search view", "TOTPProcess", 1183, kFailure, true, "H(",
     [](TotpLogLines& t) { t.DeleteFirst(true); }},
    {"usage after a delete", "TOTPProcess", 1200, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.PullAfter("OTPDeleteAccount");
         t.DeleteFirst(false);
     }},
    {"usage after an add", "TOTPProcess", 2216, kFailure, true, nullptr,
     [](TotpLogLines& t) { t.Add([&t] { t.PullAfter("OTPAddAccount"); }); }},
    {"add refused", "AddAcount", 457, kFailure, true, nullptr,
     [](TotpLogLines& t) { t.Add([&t] { t.Pull(); }); }},
    {"HOTP code", "TOTPProcess", 2386, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.Pull();
         t.Fetch(1);
     }},
    {"HOTP code, search view", "TOTPProcess", 2363, kFailure, true, "H(",
     [](TotpLogLines& t) {
         t.Pull();
         t.Fetch(1);
     }},
    {"TOTP code", "TOTPProcess", 2461, kFailure, true, nullptr,
     [](TotpLogLines& t) {
         t.Pull();
         t.Fetch(2);
     }},
    {"TOTP code, search view", "TOTPProcess", 2431, kFailure, true, "T(",
     [](TotpLogLines& t) {
         t.Pull();
         t.Fetch(1);
     }},
};

TEST_P(TotpLogLines, TheFailureRecordCarriesItsFixedLine) {
    const LogLineCase& c = GetParam();
    PlugAndOpen();
    KeyAccount(std::string("name=h issuer=H totp=0 button=1 secret=") + kRfcHex);
    KeyAccount(std::string("name=t issuer=T button=1 secret=") + kRfcHex);
    ShowTotp();
    ASSERT_TRUE(Page()->IsCardVisible(2));
    if (c.search != nullptr) {
        Type(tw::GetDlgItem<QLineEdit>(Page(), P::kIdSearch), c.search);
        ASSERT_EQ(Page()->ViewMode(), P::kViewSearch);
    }
    RingCapture ring("totp-lines");
    ASSERT_TRUE(ring.Ok());
    {
        std::unique_lock<std::shared_mutex> held;
        if (c.holdThreads) held = api.HoldDeviceThreads();
        c.act(*this);
        counted.afterCall = nullptr;
        std::vector<RingCapture::Entry> mine;
        const auto logged = [&] {
            mine.clear();
            for (const RingCapture::Entry& e : ring.Records())
                if (e.source == c.source) mine.push_back(e);
            return !mine.empty();
        };
        // At once, or (the pulled key) once the window noticed.
        EXPECT_TRUE(WaitUntil(logged));
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].line, c.line);
        EXPECT_EQ(mine[0].text.rfind(c.text, 0), 0u) << mine[0].text;
    }
    // The window notices the pulled key now.
    EXPECT_TRUE(WaitDisconnected());
}

INSTANTIATE_TEST_SUITE_P(Failures, TotpLogLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LogLineCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name + std::to_string(info.param.line);
                         });

}  // namespace
