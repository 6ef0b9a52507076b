// The TOTP page end to end: the real window, a simulated key in its own
// process, and one injected clock for the page and for the time the key is
// told. Codes are checked against the tables of RFC 6238 (SHA-1 secret
// "12345678901234567890", 8 digits) and RFC 4226.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "KeyLockHolder.h"
#include "OtpFixture.h"
#include "UiTestSupport.h"
#include "app/common/KeyTurn.h"
#include "app/common/WorkerThread.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CAdvanceSet.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/OtpAccountCache.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CButtonEx.h"
#include "ui/CMyComboBoxExt.h"
#include "ui/ControlId.h"

namespace {

using P = CTOTPProcess;
using A = CAddAcount;

const QString kInvalidSeed = QStringLiteral("Invalid seed format!");

class TotpPage : public OtpFixture {
  protected:
    CTOTPProcess* Page() { return window->Totp(); }
    QString Code(int card) { return Page()->CardCodeText(card); }
    bool Shown(int id) {
        QWidget* w = tw::GetDlgItem(Page(), id);
        return w && w->isVisible();
    }
    int VisibleCards() {
        int n = 0;
        for (int k = 1; k <= P::kCards; ++k) n += Page()->IsCardVisible(k) ? 1 : 0;
        return n;
    }
    QString CardLabel(int card) {
        const OtpAccountRecord* r = Page()->CardRecord(card);
        return r ? otp::AccountLabel(*r) : QString();
    }
    QString PressNotice() {
        auto* notice = tw::GetDlgItem<CButtonEx>(Page(), P::kIdPress);
        return notice && notice->isVisible() ? notice->text() : QString();
    }
    // At `t`, a TOTP account behind the key's button (8 digits, RFC 6238's
    // secret) on the page, whose card is double-clicked: its code waits for
    // the button.
    void AskForAButtonCodeAt(int64_t t) {
        SetTime(t);
        PlugAndOpen();
        KeyAccount(std::string("name=t issuer=B digits=8 button=1 secret=") + kRfcHex);
        ShowTotp();
        ASSERT_EQ(Code(1), "**** ****");
        DoubleClick(Page(), P::kIdCard1);
        ASSERT_TRUE(WaitUntil([&] { return counted.Count("OTPRefreshToken") == 1; }));
    }
    // Seven accounts of issuer "P", named acc1 to acc7.
    void SevenAccounts() {
        for (int i = 1; i <= 7; ++i)
            KeyAccount("name=acc" + std::to_string(i) + " issuer=P secret=" + kRfcHex);
    }
};

TEST_F(TotpPage, AnAccountAddedWithTheRfcSecretShowsTheRfcCodeAndBadSecretsAreRefused) {
    PlugAndOpen();
    SetTime(1111111111);  // 29 s left in the period: the code of this period
    ShowTotp();
    EXPECT_EQ(Page()->EmptyText(), "No accounts");
    EXPECT_EQ(Page()->UsageText(), "0/50 used");
    EXPECT_EQ(VisibleCards(), 0);

    QString boxAfterPaste;
    WhenOpen<CAddAcount>([&](CAddAcount& add) {
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdIssuer), "RFC");
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdName), "sha1");
        auto* secret = tw::GetDlgItem<QLineEdit>(&add, A::kIdSecret);
        // The untouched box holds its hint, which is no secret.
        EXPECT_TRUE(add.IsSecretPlaceholder());
        Click(&add, A::kIdAdd);
        // Not Base32 ('1' is outside the alphabet).
        Type(secret, "GEZ1GNBV");
        Click(&add, A::kIdAdd);
        // Longer than any secret (513 characters of Base32).
        secret->setText(QString(513, QLatin1Char('A')));
        Click(&add, A::kIdAdd);
        // Hexadecimal of odd length.
        Click(&add, A::kIdHexFormat);
        secret->clear();
        Type(secret, "ABC");
        Click(&add, A::kIdAdd);
        Click(&add, A::kIdHexFormat);
        // Lower case in groups, as secrets are shown: the blanks go at once.
        secret->clear();
        Type(secret, QString::fromLatin1(kRfcBase32)
                         .toLower()
                         .replace(QRegularExpression("(.{4})"), "\\1 "));
        boxAfterPaste = secret->text();
        WhenOpen<CAdvanceSet>([](CAdvanceSet& advanced) {
            tw::GetDlgItem<CMyComboBoxExt>(&advanced, CAdvanceSet::kIdDigits)->setCurrentIndex(1);
            QTest::mouseClick(&advanced, Qt::LeftButton, Qt::NoModifier,
                              advanced.CloseBoxRect().center());
        });
        Click(&add, A::kIdAdvanced);
        EXPECT_EQ(add.m_nDigits, 8u);
        Click(&add, A::kIdAdd);
    });
    Click(Page(), P::kIdAdd);

    EXPECT_EQ(boxAfterPaste, QString::fromLatin1(kRfcBase32).toLower());
    EXPECT_EQ(MessageTexts(),
              QStringList({kInvalidSeed, kInvalidSeed, kInvalidSeed, kInvalidSeed}));
    for (const auto& m : messages) EXPECT_EQ(m.title, "Error");
    EXPECT_EQ(counted.Count("OTPAddAccount"), 1);
    ASSERT_EQ(VisibleCards(), 1);
    EXPECT_EQ(CardLabel(1), "RFC(sha1)");
    EXPECT_EQ(Code(1), "1405 0471");  // RFC 6238, T = 1111111111
    EXPECT_EQ(Page()->UsageText(), "1/50 used");
    EXPECT_EQ(Page()->EmptyText(), "");
    const QJsonArray accounts = KeyAccounts();
    ASSERT_EQ(accounts.size(), 1);
    const QJsonObject account = accounts.first().toObject();
    EXPECT_EQ(account.value("name").toString(), "sha1");
    EXPECT_EQ(account.value("issuer").toString(), "RFC");
    EXPECT_EQ(account.value("digits").toInt(), 8);
    EXPECT_EQ(account.value("period").toInt(), 30);
}

// How the advanced settings end decides what the account gets: OK (the
// corner picture) takes the boxes; a close request from the window manager
// changes nothing, whatever the boxes showed (HOTP shows period 1).
TEST_F(TotpPage, TheAdvancedSettingsChangeTheAccountOnlyWhenTheyEndWithOk) {
    struct Session {
        int type, algorithm, period, digits;  // item indexes
        bool ok;                              // else a close request
    };
    struct Case {
        const char* name;
        std::vector<Session> sessions;
        bool wantTotp;
        const char* wantAlgorithm;
        int wantPeriod, wantDigits;
    };
    const Case cases[] = {
        {"closed-hotp", {{0, 0, 0, 0, false}}, true, "sha1", 30, 6},
        {"closed-all", {{1, 1, 1, 1, false}}, true, "sha1", 30, 6},
        {"ok-hotp", {{0, 1, 1, 1, true}}, false, "sha256", 1, 8},
        {"ok-then-closed-hotp", {{1, 1, 1, 1, true}, {0, 0, 0, 0, false}}, true, "sha256", 60, 8},
    };
    PlugAndOpen();
    ShowTotp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WhenOpen<CAddAcount>([&](CAddAcount& add) {
            Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdName), c.name);
            Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdSecret), kRfcBase32);
            for (const Session& s : c.sessions) {
                WhenOpen<CAdvanceSet>([&s](CAdvanceSet& advanced) {
                    const auto box = [&](int id) {
                        return tw::GetDlgItem<CMyComboBoxExt>(&advanced, id);
                    };
                    box(CAdvanceSet::kIdType)->setCurrentIndex(s.type);
                    box(CAdvanceSet::kIdAlgorithm)->setCurrentIndex(s.algorithm);
                    box(CAdvanceSet::kIdPeriod)->setCurrentIndex(s.period);
                    box(CAdvanceSet::kIdDigits)->setCurrentIndex(s.digits);
                    if (s.ok)
                        QTest::mouseClick(&advanced, Qt::LeftButton, Qt::NoModifier,
                                          advanced.CloseBoxRect().center());
                    else
                        CloseRequest(&advanced);
                });
                Click(&add, A::kIdAdvanced);
                EXPECT_TRUE(add.isVisible());
            }
            Click(&add, A::kIdAdd);
        });
        Click(Page(), P::kIdAdd);
        QJsonObject added;
        for (const QJsonValue& a : KeyAccounts())
            if (a.toObject().value("name").toString() == c.name) added = a.toObject();
        ASSERT_FALSE(added.isEmpty());
        EXPECT_EQ(added.value("totp").toBool(), c.wantTotp);
        EXPECT_EQ(added.value("algorithm").toString(), c.wantAlgorithm);
        EXPECT_EQ(added.value("period").toInt(), c.wantPeriod);
        EXPECT_EQ(added.value("digits").toInt(), c.wantDigits);
    }
    EXPECT_TRUE(messages.empty());

    // A close request on the add dialog itself adds nothing.
    const int adds = counted.Count("OTPAddAccount");
    WhenOpen<CAddAcount>([&](CAddAcount& add) {
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdName), "closed");
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdSecret), kRfcBase32);
        CloseRequest(&add);
    });
    Click(Page(), P::kIdAdd);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(counted.Count("OTPAddAccount"), adds);
    EXPECT_EQ(KeyAccounts().size(), 4);
    EXPECT_EQ(VisibleCards(), 4);
    EXPECT_EQ(g_bDevBusy, 0u);
}

TEST_F(TotpPage, ASecondAccountOfTheSameNameAndIssuerAsksBeforeOverwriting) {
    SetTime(1111111111);
    PlugAndOpen();
    KeyAccount(std::string("name=alice issuer=Acme digits=8 secret=") + kRfcHex);
    ShowTotp();
    ASSERT_EQ(Code(1), "1405 0471");
    // RFC 6238's SHA-256 secret, its Base32 padding included.
    const auto fill = [](CAddAcount& add, const char* issuer) {
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdIssuer), issuer);
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdName), "alice");
        Type(tw::GetDlgItem<QLineEdit>(&add, A::kIdSecret),
             "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====");
        add.m_nAlgorithm = 2;
        add.m_nDigits = 8;
    };
    int addsWhileRefused = -1;
    WhenOpen<CAddAcount>([&](CAddAcount& add) {
        fill(add, "Acme");
        Answer({IDCANCEL});  // "no": the dialog stays, nothing is sent
        Click(&add, A::kIdAdd);
        addsWhileRefused = counted.Count("OTPAddAccount");
        EXPECT_TRUE(add.isVisible());
        Answer({IDOK});
        Click(&add, A::kIdAdd);
    });
    Click(Page(), P::kIdAdd);
    EXPECT_EQ(addsWhileRefused, 0);
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages)
        EXPECT_EQ(m.text, "An account with this name already exist,do you want to overwrite it?");
    EXPECT_EQ(VisibleCards(), 1);
    EXPECT_EQ(KeyAccounts().size(), 1);
    EXPECT_EQ(Code(1), "6706 2674");  // RFC 6238, SHA-256, T = 1111111111

    // The same name under another issuer is another account: no question.
    messages.clear();
    WhenOpen<CAddAcount>([&](CAddAcount& add) {
        fill(add, "Other");
        Click(&add, A::kIdAdd);
    });
    Click(Page(), P::kIdAdd);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(VisibleCards(), 2);
}

TEST_F(TotpPage, CodesChangeWhenTheirPeriodBeginsOnceAPeriodWhateverTheTicks) {
    SetTime(2222222170);
    PlugAndOpen();
    KeyAccount(std::string("name=a30 issuer=T period=30 digits=8 secret=") + kRfcHex);
    KeyAccount(std::string("name=b60 issuer=T period=60 digits=8 secret=") + kRfcHex);
    ShowTotp();
    ASSERT_EQ(CardLabel(1), "T(a30)");
    ASSERT_EQ(CardLabel(2), "T(b60)");
    // The 60-second account's counter is t / 60 = 37037036: RFC 6238's code
    // for T = 1111111109.
    EXPECT_EQ(Code(2), "0708 1804");
    const QString first30 = Code(1);
    const int listings = counted.Count("OTPEnumAccount");

    SetTime(2222222189);
    Tick();
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings);
    EXPECT_EQ(Page()->CountdownAngle(1), 29 * 12);
    EXPECT_EQ(Page()->CountdownAngle(2), 29 * 6);  // half as fast

    // The tick of second 190 never comes: the next one still starts the period.
    SetTime(2222222191);
    Tick();
    Tick();  // a doubled tick refreshes nothing more
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings + 1);
    const QString second30 = Code(1);
    EXPECT_NE(second30, first30);
    EXPECT_EQ(Code(2), "0708 1804");  // not a minute boundary
    EXPECT_EQ(Page()->CountdownAngle(1), 12);

    // The minute: both change; the 60-second counter is now 37037037.
    SetTime(2222222220);
    Tick();
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings + 2);
    EXPECT_EQ(Code(2), "1405 0471");  // RFC 6238, T = 1111111111
    EXPECT_NE(Code(1), second30);
    EXPECT_EQ(Page()->CountdownAngle(1), 0);
    EXPECT_EQ(Page()->CountdownAngle(2), 0);
}

TEST_F(TotpPage, RefreshesThatFindTheKeyBusyOrThePageHiddenWaitAndRunOnce) {
    SetTime(2222222170);
    PlugAndOpen();
    KeyAccount(std::string("name=a30 issuer=T period=30 digits=8 secret=") + kRfcHex);
    ShowTotp();
    const int listings = counted.Count("OTPEnumAccount");
    // While the add dialog holds the key, a period begins: the refresh waits.
    int listingsWhileOpen = -1;
    WhenOpen<CAddAcount>([&](CAddAcount& add) {
        SetTime(2222222191);
        Tick();
        uitest::Settle();
        listingsWhileOpen = counted.Count("OTPEnumAccount");
        Click(&add, A::kIdBack);
    });
    Click(Page(), P::kIdAdd);
    EXPECT_EQ(listingsWhileOpen, listings);
    EXPECT_TRUE(WaitUntil([&] { return counted.Count("OTPEnumAccount") == listings + 1; }));

    // Hidden, a half minute and then a minute leave one refresh of every
    // account for the next showing.
    SetTime(2222222225);
    Tick();
    ASSERT_EQ(counted.Count("OTPEnumAccount"), listings + 2);
    ClickControl(window.get(), CTokenWardenDlg::kIdTileProduct);
    SetTime(2222222255);
    Tick();
    EXPECT_EQ(Page()->PendingReload(), P::kReloadCodes30);
    SetTime(2222222285);
    Tick();
    EXPECT_EQ(Page()->PendingReload(), P::kReloadCodesAll);
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings + 2);
    ShowTotp();
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings + 3);
    EXPECT_EQ(Page()->PendingReload(), -1);
}

TEST_F(TotpPage, SevenAccountsTakeTwoViewsAndDeletingTheLastReturnsToTheFirst) {
    PlugAndOpen();
    SevenAccounts();
    ShowTotp();
    EXPECT_EQ(VisibleCards(), 6);
    EXPECT_EQ(Page()->UsageText(), "7/50 used");
    EXPECT_EQ(tw::GetDlgItem(Page(), P::kIdCard1)->toolTip(), "P(acc1)");
    EXPECT_EQ(tw::GetDlgItem(Page(), P::kIdAdd)->toolTip(), "Add account");
    EXPECT_EQ(tw::GetDlgItem(Page(), P::kIdCopy)->toolTip(), "Copy OTP");
    EXPECT_EQ(tw::GetDlgItem(Page(), P::kIdDelete)->toolTip(), "Delete account");
    auto* next = tw::GetDlgItem<CButtonEx>(Page(), P::kIdNextPage);
    EXPECT_TRUE(next->isEnabled());
    // Before the first view there is nothing: the index stays at 0.
    Click(Page(), P::kIdPrevPage);
    EXPECT_EQ(Page()->PageIndex(), 0);
    Click(Page(), P::kIdNextPage);
    EXPECT_EQ(Page()->PageIndex(), 1);
    EXPECT_EQ(VisibleCards(), 1);
    EXPECT_EQ(CardLabel(1), "P(acc7)");
    EXPECT_FALSE(next->isEnabled());

    Click(Page(), P::kIdCard1);
    EXPECT_EQ(Page()->SelectedCard(), 1);
    EXPECT_TRUE(Shown(P::kIdDelete));
    Click(Page(), P::kIdDelete);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "You will delete this account,continue?");
    EXPECT_EQ(Page()->PageIndex(), 0);
    EXPECT_EQ(VisibleCards(), 6);
    EXPECT_EQ(Page()->SelectedCard(), 0);
    EXPECT_EQ(Page()->UsageText(), "6/50 used");
    QStringList names;
    for (const QJsonValue& a : KeyAccounts()) names << a.toObject().value("name").toString();
    names.sort();
    EXPECT_EQ(names, QStringList({"acc1", "acc2", "acc3", "acc4", "acc5", "acc6"}));
}

// The delete holds the key from its click on: a read of the list asked for
// while its question is open waits for it, so the cards cannot change under
// the question; the account asked about goes, and the list is read after.
TEST_F(TotpPage, DeleteRemovesTheAccountAskedAboutAndAReadMeanwhileWaitsForIt) {
    PlugAndOpen();
    SevenAccounts();
    ShowTotp();
    Click(Page(), P::kIdCard1 + 1);  // acc2
    ASSERT_EQ(CardLabel(2), "P(acc2)");
    // While the question is open another program adds an account that sorts
    // first, and the page is asked to read the list again.
    const int listings = counted.Count("OTPEnumAccount");
    answer = [&](const tw::MessageReport&) {
        KeyAccount(std::string("name=acc0 issuer=P secret=") + kRfcHex);
        Page()->ReloadAccounts(P::kReloadFull);
        EXPECT_EQ(counted.Count("OTPEnumAccount"), listings);
        EXPECT_EQ(CardLabel(2), "P(acc2)");
        EXPECT_EQ(Page()->SelectedCard(), 2);
        return IDOK;
    };
    Click(Page(), P::kIdDelete);
    QStringList names;
    for (const QJsonValue& a : KeyAccounts()) names << a.toObject().value("name").toString();
    EXPECT_FALSE(names.contains("acc2"));
    EXPECT_TRUE(names.contains("acc1"));
    EXPECT_EQ(names.size(), 7);
    // Then the read that waited: acc0 first, acc1 second.
    ASSERT_TRUE(WaitUntil([&] { return CardLabel(1) == "P(acc0)"; }));
    EXPECT_EQ(CardLabel(2), "P(acc1)");
    EXPECT_EQ(g_OtpAccounts.count, 7u);
}

TEST_F(TotpPage, OnlyASuccessfulAddEndsInTheListAndAFullListTakesNoNewAccount) {
    PlugAndOpen("otpCapacity=150");
    ShowTotp();
    // Ended with OK without an add: nothing is taken.
    WhenOpen<CAddAcount>([](CAddAcount& add) {
        EXPECT_EQ(add.m_nResult, CAddAcount::kNoResult);
        add.done(IDOK);
    });
    Click(Page(), P::kIdAdd);
    EXPECT_EQ(VisibleCards(), 0);
    EXPECT_EQ(Page()->EmptyText(), "No accounts");

    for (int i = 0; i < 100; ++i)
        KeyAccount("name=a" + std::to_string(i) + " issuer=F secret=" + kRfcHex);
    Page()->ReloadAccounts(P::kReloadFull);
    ASSERT_EQ(g_OtpAccounts.count, 100u);
    EXPECT_EQ(Page()->UsageText(), "100/150 used");
    const auto add = [&](const char* name) {
        WhenOpen<CAddAcount>([name](CAddAcount& dialog) {
            Type(tw::GetDlgItem<QLineEdit>(&dialog, A::kIdIssuer), "F");
            Type(tw::GetDlgItem<QLineEdit>(&dialog, A::kIdName), name);
            Type(tw::GetDlgItem<QLineEdit>(&dialog, A::kIdSecret), kRfcBase32);
            Click(&dialog, A::kIdAdd);
            if (dialog.isVisible()) Click(&dialog, A::kIdBack);
        });
        Click(Page(), P::kIdAdd);
    };
    add("new");
    EXPECT_EQ(MessageTexts(), QStringList({"Add account failed!"}));
    EXPECT_EQ(counted.Count("OTPAddAccount"), 0);
    EXPECT_EQ(g_OtpAccounts.count, 100u);
    // Replacing one of them still works.
    messages.clear();
    add("a7");
    EXPECT_EQ(
        MessageTexts(),
        QStringList({"An account with this name already exist,do you want to overwrite it?"}));
    EXPECT_EQ(counted.Count("OTPAddAccount"), 1);
    EXPECT_EQ(g_OtpAccounts.count, 100u);
    EXPECT_EQ(KeyAccounts().size(), 100);
}

TEST_F(TotpPage, QuickFindFindsByPartOfNameOrIssuerAndClearingShowsEverything) {
    PlugAndOpen();
    for (const char* a : {"name=alice issuer=GitHub", "name=bob issuer=Acme",
                          "name=hub-admin issuer=Mail", "name=carol issuer=Zed"})
        KeyAccount(std::string(a) + " secret=" + kRfcHex);
    ShowTotp();
    auto* search = tw::GetDlgItem<QLineEdit>(Page(), P::kIdSearch);
    EXPECT_EQ(search->text(), "Quick Find");
    // The box is the search frame's light blue-grey to its right end, not a
    // white strip inside the frame.
    const QImage box = uitest::Grab(search);
    ASSERT_FALSE(box.isNull());
    EXPECT_EQ(box.pixelColor(box.width() - 3, box.height() / 2), QColor(243, 246, 251));
    Type(search, "hub");
    EXPECT_EQ(Page()->ViewMode(), P::kViewSearch);
    EXPECT_EQ(VisibleCards(), 2);
    EXPECT_EQ(CardLabel(1), "GitHub(alice)");
    EXPECT_EQ(CardLabel(2), "Mail(hub-admin)");
    search->clear();
    Type(search, "ACM");  // the issuer, in another case
    EXPECT_EQ(VisibleCards(), 1);
    EXPECT_EQ(CardLabel(1), "Acme(bob)");
    search->clear();
    Type(search, "zzz");
    EXPECT_EQ(VisibleCards(), 0);
    EXPECT_EQ(Page()->EmptyText(), "No accounts found");
    search->clear();
    EXPECT_EQ(Page()->ViewMode(), P::kViewAll);
    EXPECT_EQ(Page()->PageIndex(), 0);
    EXPECT_EQ(VisibleCards(), 4);
    EXPECT_EQ(Page()->EmptyText(), "");
}

TEST_F(TotpPage, TheSecondClickAndTheCopyButtonPutTheCodeOnTheClipboard) {
    SetTime(1111111111);
    PlugAndOpen();
    KeyAccount(std::string("name=sha1 issuer=RFC digits=8 secret=") + kRfcHex);
    ShowTotp();
    ASSERT_EQ(Code(1), "1405 0471");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    Click(Page(), P::kIdCard1);  // selects only
    EXPECT_EQ(clipboard->text(), "before");
    Click(Page(), P::kIdCard1);
    EXPECT_EQ(clipboard->text(), "14050471");
    EXPECT_TRUE(WaitUntil([&] { return Shown(P::kIdCopied); }, 2000));
    clipboard->setText("before");
    Click(Page(), P::kIdCopy);
    EXPECT_EQ(clipboard->text(), "14050471");

    // A period of 0 from a key has no countdown, and drawing it divides by nothing.
    g_OtpAccounts.records[0].period = 0;
    EXPECT_EQ(Page()->CountdownAngle(1), -1);
    EXPECT_FALSE(uitest::Grab(Page()).isNull());
}

TEST_F(TotpPage, AButtonCodeAppearsAfterAPressAndTimesOutWithoutOne) {
    PlugAndOpen();
    KeyAccount(std::string("name=h issuer=B totp=0 button=1 counter=0 secret=") + kRfcHex);
    ShowTotp();
    EXPECT_EQ(Code(1), "*** ***");
    DoubleClick(Page(), P::kIdCard1);
    EXPECT_EQ(PressNotice(), "Press the button for code");
    // The key waits for its button: press it.
    ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Code(1) == "755 224"; }, 10000));  // RFC 4226, count 0
    EXPECT_EQ(PressNotice(), "");
    // Shown for five seconds, then masked again.
    for (int i = 0; i < 6; ++i) Tick();
    Page()->OnTimer(P::kTimerCountdown);
    EXPECT_EQ(Code(1), "*** ***");
    EXPECT_STREQ(g_OtpAccounts.records[0].code, "");

    ASSERT_EQ(Ctl("timeout k 300"), "ok");
    DoubleClick(Page(), P::kIdCard1);
    ASSERT_TRUE(WaitUntil([&] { return PressNotice() == "Time out"; }, 10000));
    EXPECT_EQ(Code(1), "*** ***");
    EXPECT_TRUE(WaitUntil([&] { return PressNotice().isEmpty(); }, 3000));
}

TEST_F(TotpPage, AButtonTimeCodeComesAfterThePressForTheTimeOfTheDoubleClick) {
    SetTime(1111111111);  // 29 s left in the period
    PlugAndOpen();
    KeyAccount(std::string("name=t issuer=B digits=8 button=1 secret=") + kRfcHex);
    ShowTotp();
    EXPECT_EQ(Code(1), "**** ****");
    DoubleClick(Page(), P::kIdCard1);
    EXPECT_EQ(PressNotice(), "Press the button for code");
    ASSERT_TRUE(WaitUntil([&] { return counted.Count("OTPRefreshToken") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Code(1) == "1405 0471"; }, 10000));  // RFC 6238 SHA-1
    EXPECT_EQ(PressNotice(), "");
}

TEST_F(TotpPage, AFetchedCodeGoesToTheAccountItWasAskedForWhateverTheCardsShowThen) {
    PlugAndOpen();
    // Two accounts of one name, told apart by their issuers.
    KeyAccount(std::string("name=h issuer=B totp=0 button=1 secret=") + kRfcHex);
    KeyAccount(std::string("name=h issuer=C totp=0 button=1 secret=") + kRfcHex);
    ShowTotp();
    ASSERT_EQ(CardLabel(2), "C(h)");
    DoubleClick(Page(), P::kIdCard1 + 1);
    ASSERT_TRUE(WaitUntil([&] { return counted.Count("OTPRefreshTouchToken") == 1; }));
    // While the key waits, the search leaves B(h) alone in the first card.
    auto* search = tw::GetDlgItem<QLineEdit>(Page(), P::kIdSearch);
    Type(search, "B(");
    ASSERT_EQ(VisibleCards(), 1);
    ASSERT_EQ(CardLabel(1), "B(h)");
    ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }));
    ASSERT_TRUE(WaitUntil([&] { return !Page()->IsCodeFetchRunning(); }));
    EXPECT_EQ(Code(1), "*** ***");
    search->clear();
    EXPECT_EQ(Code(1), "*** ***");
    EXPECT_EQ(Code(2), "755 224");
}

TEST_F(TotpPage, ClosingWhileACodeWaitsForTheButtonCancelsTheWaitAndJoinsTheWorker) {
    PlugAndOpen();
    ASSERT_NO_FATAL_FAILURE(StartCodeWaitingForTheButton(60000));
    window->close();
    EXPECT_TRUE(window->IsShutDown());
    EXPECT_GE(counted.Count("FidoCancel"), 1);
    EXPECT_FALSE(Page()->IsCodeFetchRunning());
}

TEST_F(TotpPage, EndingAButtonWaitBeforeItsWorkerRunsCallsNothingOnTheKey) {
    PlugAndOpen();
    KeyAccount(std::string("name=h issuer=B totp=0 button=1 secret=") + kRfcHex);
    ShowTotp();
    const int calls = counted.KeyCalls();
    {
        WorkerStartHold hold;
        DoubleClick(Page(), P::kIdCard1);
        ASSERT_TRUE(WaitUntil([&] { return hold.Waiting() == 1; }));
        ASSERT_TRUE(Page()->IsCodeFetchRunning());
        // The worker goes once the page waits for it.
        QTimer::singleShot(0, [&] { hold.Release(); });
        Page()->ResetView();
    }
    EXPECT_FALSE(Page()->IsCodeFetchRunning());
    // Neither the code nor a cancel was asked of the key, which never waited.
    EXPECT_EQ(counted.KeyCalls(), calls);
    EXPECT_EQ(counted.Count("FidoCancel"), 0);
    const QJsonObject key = Dump();
    EXPECT_EQ(key["cancels"].toInt(), 0);
    EXPECT_FALSE(key["waitingTouch"].toBool());
    EXPECT_EQ(Code(1), "*** ***");
}

// A code is never shown or copied past its period. When its refresh cannot
// run at once (a code waits for the key's button and holds the key, or the
// page is hidden), the card shows it masked, without a countdown, and
// neither a click nor the copy button copies it; the new code comes as soon
// as the key is free (or the page shown), without waiting for another tick.
// RFC 6238 (SHA-1, 8 digits): counter 37037036 gives 07081804, 37037037
// gives 14050471; for 60 seconds those counters are a minute long.
enum class Blocker { kButtonWait, kHidden };
struct PastCodeCase {
    const char* label;
    uint32_t period;
    int64_t before, boundary;
    Blocker blocker;
};
std::ostream& operator<<(std::ostream& out, const PastCodeCase& c) {
    return out << c.label;
}

class TotpPastCode : public TotpPage, public testing::WithParamInterface<PastCodeCase> {
  protected:
    int CardOf(const QString& label) {
        for (int k = 1; k <= P::kCards; ++k)
            if (CardLabel(k) == label) return k;
        return 0;
    }
    void Select(int card) {
        if (Page()->SelectedCard() != card) Click(Page(), P::kIdCard1 + card - 1);
        ASSERT_EQ(Page()->SelectedCard(), card);
    }
};

TEST_P(TotpPastCode, ACodeIsMaskedOnceItsPeriodEndsUntilTheNewOneIsRead) {
    const PastCodeCase& c = GetParam();
    const bool waiting = c.blocker == Blocker::kButtonWait;
    SetTime(c.before);
    PlugAndOpen();
    KeyAccount("name=x issuer=T digits=8 period=" + std::to_string(c.period) +
               " secret=" + kRfcHex);
    if (waiting)
        ASSERT_NO_FATAL_FAILURE(StartCodeWaitingForTheButton());
    else
        ShowTotp();
    const int card = CardOf("T(x)");
    ASSERT_NE(card, 0);
    ASSERT_EQ(Code(card), "0708 1804");
    ASSERT_GE(Page()->CountdownAngle(card), 0);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (waiting)
        ASSERT_NO_FATAL_FAILURE(Select(card));
    else
        ClickControl(window.get(), CTokenWardenDlg::kIdTileProduct);
    const int listings = counted.Count("OTPEnumAccount");

    // The period ends: even before the page's next tick, the code is not copied.
    SetTime(c.boundary);
    if (waiting) {
        clipboard->setText("before");
        Click(Page(), P::kIdCopy);
        EXPECT_EQ(clipboard->text(), "before");
    }
    Tick();
    EXPECT_EQ(Code(card), "**** ****");
    EXPECT_EQ(Page()->CountdownAngle(card), -1);
    // Gone from the page, not just hidden.
    EXPECT_EQ(otp::CodeLength(*Page()->CardRecord(card)), 0u);
    // Later in the new period, still no refresh can run: still masked.
    SetTime(c.boundary + 3);
    Tick();
    EXPECT_EQ(Code(card), "**** ****");
    EXPECT_EQ(Page()->CountdownAngle(card), -1);
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings);
    if (waiting) {
        // Neither the second click on the card nor the copy button copies.
        clipboard->setText("before");
        Click(Page(), P::kIdCard1 + card - 1);
        Click(Page(), P::kIdCopy);
        EXPECT_EQ(clipboard->text(), "before");
        // The button is pressed: the key is free, and the new code is read
        // at once.
        ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }));
        ASSERT_TRUE(WaitUntil([&] { return Code(card) == "1405 0471"; }));
    } else {
        ShowTotp();
        EXPECT_EQ(Code(card), "1405 0471");
    }
    EXPECT_EQ(counted.Count("OTPEnumAccount"), listings + 1);
    EXPECT_EQ(Page()->CountdownAngle(card), 3 * static_cast<int>(360 / c.period));
    ASSERT_NO_FATAL_FAILURE(Select(card));
    Click(Page(), P::kIdCopy);
    EXPECT_EQ(clipboard->text(), "14050471");
}

INSTANTIATE_TEST_SUITE_P(Periods, TotpPastCode,
                         testing::Values(PastCodeCase{"30 s, key waits for a button", 30,
                                                      1111111105, 1111111110, Blocker::kButtonWait},
                                         PastCodeCase{"60 s, key waits for a button", 60,
                                                      2222222215, 2222222220, Blocker::kButtonWait},
                                         PastCodeCase{"30 s, page hidden", 30, 1111111105,
                                                      1111111110, Blocker::kHidden},
                                         PastCodeCase{"60 s, page hidden", 60, 2222222215,
                                                      2222222220, Blocker::kHidden}),
                         [](const testing::TestParamInfo<PastCodeCase>& info) {
                             return std::string(info.param.period == 30 ? "Period30" : "Period60") +
                                    (info.param.blocker == Blocker::kButtonWait ? "ButtonWait"
                                                                                : "Hidden");
                         });

// A code that needs the key's button is of the time its fetch began (or of
// the next period, when it began in the last seconds): pressed after the
// period ended, it arrives past and is not shown, and the card asks for the
// button again; one of the next period is shown through the boundary.
struct PressedCodeCase {
    const char* label;
    int64_t askedAt, pressedAt;
    const char* shown;
};
std::ostream& operator<<(std::ostream& out, const PressedCodeCase& c) {
    return out << c.label;
}

class TotpPressedCode : public TotpPage, public testing::WithParamInterface<PressedCodeCase> {};

TEST_P(TotpPressedCode, ACodePressedForAfterItsPeriodIsNotShown) {
    const PressedCodeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(AskForAButtonCodeAt(c.askedAt));
    SetTime(c.pressedAt);
    ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }));
    ASSERT_TRUE(WaitUntil([&] { return !Page()->IsCodeFetchRunning(); }));
    EXPECT_EQ(Code(1), c.shown);
    const bool past = QString(c.shown).startsWith('*');
    EXPECT_EQ(Page()->CountdownAngle(1) < 0, past);
    if (!past) return;
    // The card waits for the button again; a new press brings this period's code.
    DoubleClick(Page(), P::kIdCard1);
    EXPECT_EQ(PressNotice(), "Press the button for code");
    ASSERT_TRUE(WaitUntil([&] { return counted.Count("OTPRefreshToken") == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }));
    ASSERT_TRUE(WaitUntil([&] { return Code(1) == "1405 0471"; }));
    EXPECT_GE(Page()->CountdownAngle(1), 0);
}

INSTANTIATE_TEST_SUITE_P(Presses, TotpPressedCode,
                         testing::Values(PressedCodeCase{"asked 10 s before the end", 1111111100,
                                                         1111111112, "**** ****"},
                                         PressedCodeCase{
                                             "asked 3 s before the end: the next period's",
                                             1111111107, 1111111112, "1405 0471"}),
                         [](const testing::TestParamInfo<PressedCodeCase>& info) {
                             return std::string(info.index == 0 ? "AskedTenSecondsBeforeTheEnd"
                                                                : "AskedInTheLastSeconds");
                         });

// A refresh that comes after a press brought this period's code leaves it:
// the key lists no code for an account behind its button, and the code the
// press fetched holds until its period ends. Whether the refresh runs at once
// or was put off while the key was taken (as a period's refresh is while a
// press is awaited) and runs once it is free.
struct RefreshAfterPressCase {
    const char* label;
    int mode;
    bool putOff;
};
std::ostream& operator<<(std::ostream& out, const RefreshAfterPressCase& c) {
    return out << c.label;
}

class TotpRefreshAfterPress : public TotpPage,
                              public testing::WithParamInterface<RefreshAfterPressCase> {};

TEST_P(TotpRefreshAfterPress, ARefreshKeepsTheCodeAPressFetchedForThisPeriod) {
    const RefreshAfterPressCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(AskForAButtonCodeAt(1111111111));
    ASSERT_TRUE(WaitUntil([&] { return Ctl("press k") == "ok"; }));
    ASSERT_TRUE(WaitUntil([&] { return !Page()->IsCodeFetchRunning() && g_bDevBusy == 0; }));
    ASSERT_EQ(Code(1), "1405 0471");

    const int listings = counted.Count("OTPEnumAccount");
    if (c.putOff) {
        const DevBusyGuard taken;
        ASSERT_TRUE(taken.owned());
        EXPECT_EQ(Page()->ReloadAccounts(c.mode), 0u);
        EXPECT_EQ(counted.Count("OTPEnumAccount"), listings);
    } else {
        EXPECT_EQ(Page()->ReloadAccounts(c.mode), 0u);
    }
    ASSERT_TRUE(WaitUntil([&] { return counted.Count("OTPEnumAccount") == listings + 1; }));
    uitest::Settle();
    EXPECT_EQ(Code(1), "1405 0471");
    EXPECT_GE(Page()->CountdownAngle(1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refreshes, TotpRefreshAfterPress,
    testing::Values(RefreshAfterPressCase{"ThirtySecondCodesAtOnce", P::kReloadCodes30, false},
                    RefreshAfterPressCase{"EveryCodeAtOnce", P::kReloadCodesAll, false},
                    RefreshAfterPressCase{"ThirtySecondCodesPutOff", P::kReloadCodes30, true},
                    RefreshAfterPressCase{"EveryCodePutOff", P::kReloadCodesAll, true}),
    [](const testing::TestParamInfo<RefreshAfterPressCase>& info) {
        return std::string(info.param.label);
    });

// A period's refresh that meets another program's hold on the key's lock
// waits for it once, as long as the UI thread's bound; the page then tries
// again without waiting, so the codes come back within about a second of the
// other program letting go, and no later try holds the window up.
TEST_F(TotpPage, ARefreshThatMetAHeldKeyBringsTheCodesBackSoonAfterWithoutWaitingAgain) {
    using Clock = std::chrono::steady_clock;
    SetTime(1111111100);
    PlugAndOpen();
    KeyAccount(std::string("name=a issuer=B digits=8 secret=") + kRfcHex);
    ShowTotp();
    ASSERT_EQ(Code(1), "0708 1804");  // RFC 6238, T = 1111111109

    // How long each listing kept the UI thread.
    const auto listings = std::make_shared<std::vector<Clock::duration>>();
    const auto started = std::make_shared<Clock::time_point>();
    const auto onUiThread = [] { return QThread::currentThread() == qApp->thread(); };
    counted.beforeCall = [started, onUiThread](const std::string& name) {
        if (name == "OTPEnumAccount" && onUiThread()) *started = Clock::now();
    };
    counted.afterCall = [listings, started, onUiThread](const std::string& name) {
        if (name == "OTPEnumAccount" && onUiThread()) listings->push_back(Clock::now() - *started);
    };

    KeyLockHolder holder;
    ASSERT_TRUE(holder.Hold(PathOf("k", "f801", 1), 60));
    SetTime(1111111111);  // a period begins: its refresh meets the hold
    Tick();
    // The refresh waited for the bound (tries may have followed meanwhile).
    ASSERT_FALSE(listings->empty());
    EXPECT_GE(listings->front(), std::chrono::milliseconds(kUiKeyLockWaitMs * 9 / 10));
    EXPECT_EQ(Code(1), "**** ****");
    // Tries while the key stays held find it so.
    ASSERT_TRUE(WaitUntil([&] { return listings->size() >= 3; }, 5000));
    EXPECT_EQ(Code(1), "**** ****");

    ASSERT_TRUE(holder.LetGo());
    const Clock::time_point freed = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return Code(1) == "1405 0471"; }, 5000));
    EXPECT_LT(Clock::now() - freed, std::chrono::milliseconds(2000));
    // Not one try after the first waited for the key.
    for (size_t i = 1; i < listings->size(); ++i)
        EXPECT_LT(listings->at(i), std::chrono::milliseconds(kUiKeyLockWaitMs * 3 / 4)) << i;
}

}  // namespace
