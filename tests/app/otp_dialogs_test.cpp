// The advanced settings of a new account, on their own: what each choice
// stores, HOTP's fixed period, and that only OK stores anything.
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include "UiTestSupport.h"
#include "app/dialogs/CAdvanceSet.h"
#include "ui/CMyComboBoxExt.h"
#include "ui/ControlId.h"

namespace {

struct Choice {
    int type, algorithm, period, digits;  // item indexes
    uint32_t wantType, wantAlgorithm, wantPeriod, wantDigits;
};

TEST(CAdvanceSet, EachChoiceStoresItsValueAndHotpKeepsPeriodOne) {
    uitest::EnsureApp();
    const Choice choices[] = {
        {1, 0, 0, 0, 1, 1, 30, 6},
        {1, 1, 1, 1, 1, 2, 60, 8},
        {0, 1, 1, 0, 0, 2, 1, 6},  // HOTP: the period box is not read
    };
    for (const Choice& c : choices) {
        CAdvanceSet dialog(1, 1, 30, 6, nullptr);
        bool periodEnabled = true;
        const int result = uitest::RunModal(dialog, [&] {
            const auto box = [&](int id) { return tw::GetDlgItem<CMyComboBoxExt>(&dialog, id); };
            box(CAdvanceSet::kIdType)->setCurrentIndex(c.type);
            box(CAdvanceSet::kIdAlgorithm)->setCurrentIndex(c.algorithm);
            box(CAdvanceSet::kIdPeriod)->setCurrentIndex(c.period);
            box(CAdvanceSet::kIdDigits)->setCurrentIndex(c.digits);
            periodEnabled = box(CAdvanceSet::kIdPeriod)->isEnabled();
            // Enter and Escape do nothing; the corner picture takes the values.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QTest::keyClick(&dialog, Qt::Key_Return);
            QTest::mouseClick(&dialog, Qt::LeftButton, Qt::NoModifier,
                              dialog.CloseBoxRect().center());
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(periodEnabled, c.type == 1);
        EXPECT_EQ(dialog.m_nType, c.wantType);
        EXPECT_EQ(dialog.m_nAlgorithm, c.wantAlgorithm);
        EXPECT_EQ(dialog.m_nPeriod, c.wantPeriod);
        EXPECT_EQ(dialog.m_nDigits, c.wantDigits);
    }
    // Opened for an HOTP account: HOTP chosen, the period box off; OK gives
    // period 1.
    CAdvanceSet hotp(0, 2, 60, 8, nullptr);
    const int result = uitest::RunModal(hotp, [&] {
        EXPECT_EQ(tw::GetDlgItem<CMyComboBoxExt>(&hotp, CAdvanceSet::kIdType)->currentText(),
                  "HOTP");
        EXPECT_FALSE(tw::GetDlgItem<CMyComboBoxExt>(&hotp, CAdvanceSet::kIdPeriod)->isEnabled());
        EXPECT_EQ(tw::GetDlgItem<CMyComboBoxExt>(&hotp, CAdvanceSet::kIdAlgorithm)->currentText(),
                  "SHA256");
        QTest::mouseClick(&hotp, Qt::LeftButton, Qt::NoModifier, hotp.CloseBoxRect().center());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(hotp.m_nType, 0u);
    EXPECT_EQ(hotp.m_nPeriod, 1u);
}

// Ended in any way but OK, the dialog keeps the values it was given, even
// after the type box showed HOTP (whose period is 1).
TEST(CAdvanceSet, EndedWithoutOkItKeepsTheValuesItWasGiven) {
    uitest::EnsureApp();
    for (const bool closeRequest : {true, false}) {
        SCOPED_TRACE(closeRequest ? "close request" : "rejected by its owner");
        CAdvanceSet dialog(1, 1, 60, 6, nullptr);
        const int result = uitest::RunModal(dialog, [&] {
            const auto box = [&](int id) { return tw::GetDlgItem<CMyComboBoxExt>(&dialog, id); };
            box(CAdvanceSet::kIdType)->setCurrentIndex(0);
            box(CAdvanceSet::kIdAlgorithm)->setCurrentIndex(1);
            box(CAdvanceSet::kIdDigits)->setCurrentIndex(1);
            if (closeRequest)
                dialog.windowHandle()->close();
            else
                dialog.reject();
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(dialog.m_nType, 1u);
        EXPECT_EQ(dialog.m_nAlgorithm, 1u);
        EXPECT_EQ(dialog.m_nPeriod, 60u);
        EXPECT_EQ(dialog.m_nDigits, 6u);
    }
}

}  // namespace
