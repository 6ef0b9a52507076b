// The dialog of every operation that waits for the user's touch: verifying a
// fingerprint (mode 1), enrolling one with touch-by-touch progress (mode 2),
// resetting the key (mode 4) and setting the PIN on a key with enrolled
// fingerprints (mode 5). Workers make the device calls; they share with the
// dialog only a job that outlives it (atomics, a lock, the window handle),
// and report through posted messages that carry their steps and outcome as
// values, so a late worker never touches a closed dialog. Every way out (the
// close box, the page closing it when the key goes, the end of the
// operation) cancels the operation's call before anything else (a worker
// that has not called the key yet never does), stops the workers and joins
// them while events keep flowing; none is ever killed.
#pragma once
#include <QTimer>
#include <memory>

#include "app/common/PinSecret.h"
#include "app/common/WorkerThread.h"
#include "app/dialogs/BackdropDialog.h"
#include "app/pages/FpVerification.h"
#include "platform/WinTypes.h"

class CXColorStatic;
namespace tw {
class WindowMessage;
}

class CFPConfirm : public BackdropDialog {
    Q_OBJECT
  public:
    static constexpr UINT kTemplateId = 117;
    enum : int { kIdTitle = 1068, kIdPrompt = 1070, kIdPicture = 1077 };
    enum Mode : int { kModeVerify = 1, kModeAdd = 2, kModeReset = 4, kModeSetPin = 5 };
    // Progress codes of WM_FP_PROGRESS. kProgressHeldElsewhere: the
    // operation waits for a key another program holds (count 1), or no
    // longer does (count 0).
    enum : int {
        kProgressDone = 0,
        kProgressStep = 1,
        kProgressBad = 2,
        kProgressOther = 3,
        kProgressHeldElsewhere = 4,
    };
    // The result before the operation ends, and after a cancel.
    static constexpr uint32_t kResultNone = 0xFFFFFFFF;
    // How long the last word stays before the dialog closes itself.
    static constexpr int kLingerMs = 1500;

    // `name`: the fingerprint's name in mode 2.
    CFPConfirm(int mode, int templateIndex, const QString& name, QWidget* parent);
    ~CFPConfirm() override;

    // Before DoModal: the PIN of mode 5, the verification of mode 2.
    void SetPin(const Utf8Secret& pin) { m_pin = pin; }
    void SetToken(const FpVerifyState& token) { m_tokenIn = token; }
    // Replaced by the mode's own texts when the dialog opens.
    void SetTitle(const QString& title) { m_strTitle = title; }
    void SetPrompt(const QString& prompt) { m_strPrompt = prompt; }
    // Kept, not drawn.
    void SetImage(UINT image) { m_nImage = image; }

    // 0 success; the device result in modes 4 and 5; 1 after a failed
    // verification; kResultNone after a cancel or a failed enrolment.
    uint32_t Result() const { return m_u4Result; }
    // Closed before the operation reached the key (it had not begun, or it
    // still waited for a key another program held): nothing was done, and
    // nothing failed.
    bool Cancelled() const { return m_bCancelled; }
    // The enrolment could not be made at all (a refusal the program knows,
    // the key gone, a failed exchange; see EnrolmentEnd.h): the dialog ended
    // without a word, for its page to say what follows. KeyResult() is what
    // the enrolment call gave.
    bool Refused() const { return m_bRefused; }
    uint32_t KeyResult() const { return m_u4KeyResult; }
    // The token of a successful verification.
    const FpVerifyState& Token() const { return m_tokenOut; }

    QString Title() const { return m_strTitle; }
    QString Prompt() const { return m_strPrompt; }
    UINT Picture() const { return m_nPicture; }

  signals:
    // Each prompt the dialog shows, as it shows it.
    void promptChanged(const QString& prompt);

  protected:
    bool OnInitDialog() override;
    void OnPaint(QPainter& dc) override;
    void OnCancel() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Job;
    struct Outcome;
    void StartWorkers();
    static void RunVerify(const std::shared_ptr<Job>& job);
    static void RunEnrol(const std::shared_ptr<Job>& job);
    static void RunEnrolPoll(const std::shared_ptr<Job>& job);
    LRESULT OnMessage(tw::WindowMessage& message);
    void OnFpProgress(int code, uint32_t count);
    void OnFinished(int lingerMs, const Outcome& outcome);
    // Tells the workers to stop (and the key to stop waiting, when asked),
    // then waits for every one of them.
    void StopWorkers(bool cancelOnKey);
    void ShowPrompt(const QString& prompt);
    // Says that another program holds the key (true), or puts back what the
    // dialog said before (false).
    void ShowHeldElsewhere(bool held);

    int m_nMode;
    int m_nTemplateIndex;
    QString m_strName;
    Utf8Secret m_pin;
    FpVerifyState m_tokenIn;
    FpVerifyState m_tokenOut;
    QString m_strTitle;
    QString m_strPrompt;
    UINT m_nImage = 0;
    UINT m_nPicture;
    uint32_t m_u4Result = kResultNone;
    uint32_t m_u4KeyResult = 0;
    bool m_bRefused = false;
    bool m_bCancelled = false;
    // The prompt a notice that another program holds the key stands in for.
    QString m_strPromptBeforeHeld;
    bool m_bHeldShown = false;
    uint32_t m_u4Generation = 0;
    // The operation's last word has arrived: later steps are stale.
    bool m_bFinal = false;
    bool m_bClosing = false;

    CXColorStatic* m_stcTitle;
    CXColorStatic* m_stcPrompt;
    QWidget* m_picture;
    QTimer m_lingerTimer;

    std::shared_ptr<Job> m_job;
    WorkerThread m_operation;  // verify, enrol, reset or set PIN
    WorkerThread m_poll;       // the enrolment's progress
    WorkerThread m_cancel;
};
