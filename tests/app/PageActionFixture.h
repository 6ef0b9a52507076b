// The whole window against a simulated key, with a hand in its page dialogs
// (DialogHand): the base of the tests that walk the pages' actions on a key
// another piece of work holds.
#pragma once
#include <memory>
#include <string>

#include "DialogHand.h"
#include "OtpFixture.h"

class CTokenWardenDlg;

class PageActionFixture : public OtpFixture {
  public:
    using AppFixture::WaitUntil;
    CTokenWardenDlg& Window() { return *window; }
    DialogHand& Hand() { return *m_hand; }
    // One line to the key's control; expects "ok".
    void Key(const std::string& line);
    // Shows the page of `tile`.
    void ShowPage(int tile);
    // The fingerprint page's list (one entry), after "Continue" with the PIN.
    void FingerprintList();
    // The FIDO page's passkeys (one, seeded here), after the PIN.
    void PasskeyList();

  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    std::unique_ptr<DialogHand> m_hand;
};
