// The seed texts the OTP dialogs take, end to end against a simulated key:
// a-z are upper-cased and nothing else, so a letter whose full upper case is
// ASCII (ß is "SS", ſ is "S", ı is "I", the ligature ﬀ is "FF") is refused
// instead of reaching the key as another seed. One table for the add-account
// dialog and the HOTP configuration.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "OtpFixture.h"
#include "UiTestSupport.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/ControlId.h"

namespace {

const QString kInvalidSeed = QStringLiteral("Invalid seed format!");

struct SeedCase {
    const char* label;
    QString text;
    bool hex;
    int secretLength;  // bytes on the key; 0: refused
};

const SeedCase kSeedCases[] = {
    {"lower-case Base32", QStringLiteral("gezdgnbvgy3tqojq"), false, 10},
    {"lower-case hex", QStringLiteral("3132abcdef"), true, 5},
    {"sharp s", QString::fromUtf8("\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F"), false, 0},
    {"long s", QString(8, QChar(0x017F)), false, 0},
    {"dotless i", QString(8, QChar(0x0131)), false, 0},
    {"ff ligature as hex", QString(1, QChar(0xFB00)), true, 0},
    {"ff ligature in Base32", QStringLiteral("gezdgnbv") + QChar(0xFB00), false, 0},
};

class SeedText : public OtpFixture {};

TEST_F(SeedText, TheAddAccountDialogSendsOnlyAsciiUpperCasedSeeds) {
    PlugAndOpen();
    ShowTotp();
    int n = 0;
    for (const SeedCase& c : kSeedCases) {
        SCOPED_TRACE(c.label);
        const QString name = QStringLiteral("s%1").arg(++n);
        messages.clear();
        const int adds = counted.Count("OTPAddAccount");
        WhenOpen<CAddAcount>([&](CAddAcount& add) {
            Type(tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdName), name);
            if (c.hex) Click(&add, CAddAcount::kIdHexFormat);
            auto* secret = tw::GetDlgItem<QLineEdit>(&add, CAddAcount::kIdSecret);
            TypeAny(secret, c.text);
            EXPECT_EQ(secret->text(), c.text);
            Click(&add, CAddAcount::kIdAdd);
            if (add.isVisible()) Click(&add, CAddAcount::kIdBack);
        });
        Click(window->Totp(), CTOTPProcess::kIdAdd);
        QJsonObject added;
        for (const QJsonValue& a : KeyAccounts())
            if (a.toObject().value("name").toString() == name) added = a.toObject();
        if (c.secretLength == 0) {
            EXPECT_EQ(MessageTexts(), QStringList({kInvalidSeed}));
            EXPECT_EQ(counted.Count("OTPAddAccount"), adds);
            EXPECT_TRUE(added.isEmpty());
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(counted.Count("OTPAddAccount"), adds + 1);
            EXPECT_EQ(added.value("secretLength").toInt(), c.secretLength);
        }
    }
}

TEST_F(SeedText, TheHotpConfigurationWritesOnlyAsciiUpperCasedSeeds) {
    PlugAndOpen();
    ClickControl(window.get(), CTokenWardenDlg::kIdTileHotp);
    ASSERT_EQ(window->CurrentPage(), CTokenWardenDlg::kPageHotp);
    for (const SeedCase& c : kSeedCases) {
        SCOPED_TRACE(c.label);
        // A slot written before is emptied, so a refused seed shows as none.
        if (Dump().value("hotp").toObject().value("configured").toBool()) {
            Click(window->Hotp(), OTPProcess::kIdDelete);
            ASSERT_FALSE(Dump().value("hotp").toObject().value("configured").toBool());
        }
        messages.clear();
        const int writes = counted.Count("OTPWriteHotpSeed");
        WhenOpen<OTPConfigure>([&](OTPConfigure& configure) {
            if (c.hex) Click(&configure, OTPConfigure::kIdHex);
            auto* secret = tw::GetDlgItem<QLineEdit>(&configure, OTPConfigure::kIdSecret);
            TypeAny(secret, c.text);
            EXPECT_EQ(secret->text(), c.text);
            Click(&configure, OTPConfigure::kIdWrite);
            if (configure.isVisible()) Click(&configure, OTPConfigure::kIdBack);
        });
        Click(window->Hotp(), OTPProcess::kIdConfigure);
        const QJsonObject hotp = Dump().value("hotp").toObject();
        if (c.secretLength == 0) {
            EXPECT_EQ(MessageTexts(), QStringList({kInvalidSeed}));
            EXPECT_EQ(counted.Count("OTPWriteHotpSeed"), writes);
            EXPECT_FALSE(hotp.value("configured").toBool());
        } else {
            EXPECT_EQ(MessageTexts(), QStringList({"Write secret key successfully!"}));
            EXPECT_EQ(counted.Count("OTPWriteHotpSeed"), writes + 1);
            EXPECT_EQ(hotp.value("seedLength").toInt(), c.secretLength);
        }
    }
}

}  // namespace
