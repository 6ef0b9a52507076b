/*
 * Builds a DialogHand from the base fixture's `counted` after the base setup, and drops it before
 * the base teardown. The helpers send control lines to the key, show a page by its tile and walk
 * to the fingerprint or passkey list, asserting at each arrival.
 */
#include "PageActionFixture.h"

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CMyListCtrl.h"

using W = CTokenWardenDlg;

void PageActionFixture::SetUp() {
    OtpFixture::SetUp();
    m_hand = std::make_unique<DialogHand>(counted);
}

void PageActionFixture::TearDown() {
    m_hand.reset();
    OtpFixture::TearDown();
}

void PageActionFixture::Key(const std::string& line) {
    ASSERT_EQ(Ctl(line), "ok") << line;
}

void PageActionFixture::ShowPage(int tile) {
    ClickControl(window.get(), tile);
    uitest::Settle();
}

void PageActionFixture::FingerprintList() {
    ShowPage(W::kIdTileFingerprint);
    Hand().Drive(1 << 30);
    Click(window->Fingerprint(), FPProcess::kIdContinue);
    ASSERT_EQ(window->Fingerprint()->View(), FPProcess::kViewList);
    ASSERT_EQ(window->Fingerprint()->List()->GetItemCount(), 1);
}

void PageActionFixture::PasskeyList() {
    Key("seed k rp=example.com user=alice");
    ShowPage(W::kIdTileFido);
    Hand().Drive(1 << 30);
    Click(window->Fido(), FidoProcess::kIdPasskeys);
    // The passkey list fills after the click has returned, so it is waited for; the fingerprint
    // list is checked at once.
    ASSERT_TRUE(WaitUntil([this] { return window->Fido()->List()->GetItemCount() == 1; }));
}
