#include "app/dialogs/CFPConfirm.h"

#include <QCloseEvent>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "app/common/AppMessages.h"
#include "app/common/KeyTurn.h"
#include "app/common/TextConvert.h"
#include "app/common/UserWaitCall.h"
#include "app/dialogs/EnrolmentEnd.h"
#include "app/monitor/DeviceApiTable.h"
#include "app/monitor/ProcessGlobals.h"
#include "device/DevTypes.h"
#include "platform/WindowMessage.h"
#include "runtime/KaLog.h"
#include "ui/BitmapIds.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiFont.h"

namespace {

constexpr COLORREF kGrey = 0x646464;
// Status words of a user-presence wait that ended early.
constexpr uint32_t kCancelledLow = 0x6FF8;
constexpr uint32_t kTimedOutLow = 0x6FF9;

const QString kTouchSensor = QStringLiteral("Please touch the fingerprint sensor!");

}  // namespace

// What the operation's worker ends with, carried by its WM_FP_FINISHED.
struct CFPConfirm::Outcome {
    uint32_t result = kResultNone;
    uint32_t keyResult = 0;  // the device call's own
    bool refused = false;    // an enrolment the key refused (see Refused())
    FpVerifyState token;     // a successful verification's; wiped with every copy
};

// What the dialog and its workers share. It outlives the dialog for as long
// as a worker holds it; the workers reach the dialog only through its handle.
struct CFPConfirm::Job {
    int mode = 0;
    uint32_t handle = 0;
    std::shared_ptr<const DeviceApiTable> api;
    tw::WindowHandle dialog;
    int8_t templateIndex = -1;
    char name[256] = {};
    Utf8Secret pin;
    FpVerifyState tokenIn;
    bool noAuth = false;
    bool ctap21Bio = false;

    // The operation's call to the key, cancelled first on every way out.
    UserWaitCall call;
    // The call did something with the key (it did not end in its wait for
    // the key's lock, nor before it began).
    std::atomic<bool> reachedKey{false};
    // The enrolment runs (the poll worker polls while it does).
    std::atomic<bool> running{false};
    // The operation's worker has posted its last word (or ended without one).
    std::atomic<bool> done{false};
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;  // guarded by lock

    // Sleeps `ms` unless the dialog stops the job first; false when stopped.
    bool Sleep(int ms) {
        std::unique_lock<std::mutex> guard(lock);
        return !wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stop; });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
        }
        running = false;
        wake.notify_all();
    }
    // Makes the operation's call, unless it was cancelled first (false). A
    // cancel ends its wait for the key's lock, and while another program
    // holds the key the dialog says so.
    template <typename F>
    bool CallKey(uint32_t* result, F&& operation) {
        const bool made = call.Run([&] {
            const ScopedKeyHeldNotice notice(
                [this](bool held) { Progress(kProgressHeldElsewhere, held ? 1 : 0); });
            *result = operation();
        });
        if (made && *result != DEV_ERR_STOPPED) reachedKey = true;
        return made;
    }
    void Progress(int code, uint32_t count) const {
        tw::PostWindowMessage(dialog, WM_FP_PROGRESS, static_cast<WPARAM>(code),
                              static_cast<LPARAM>(count));
    }
    void Finished(int lingerMs, Outcome outcome) {
        tw::PostWindowMessage(
            dialog, tw::WindowMessage::Carrying(WM_FP_FINISHED, static_cast<WPARAM>(lingerMs),
                                                std::move(outcome)));
        done = true;
    }
};

CFPConfirm::CFPConfirm(int mode, int templateIndex, const QString& name, QWidget* parent)
    : BackdropDialog(kTemplateId, parent),
      m_nMode(mode),
      m_nTemplateIndex(templateIndex),
      m_strName(name),
      m_nPicture(bmp::kTouchVerify) {
    m_stcTitle = tw::AddControl<CXColorStatic>(this, kIdTitle, QRect(15, 12, 220, 24));
    m_picture = new QWidget(this);
    tw::SetDlgCtrlID(m_picture, kIdPicture);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_stcPrompt = tw::AddControl<CXColorStatic>(this, kIdPrompt, QRect(10, 240, 310, 30));
    m_lingerTimer.setSingleShot(true);
    connect(&m_lingerTimer, &QTimer::timeout, this, [this] {
        StopWorkers(false);
        EndDialog(IDOK);
    });
    tw::InstallMessageHandler(this,
                              [this](tw::WindowMessage& message) { return OnMessage(message); });
}

CFPConfirm::~CFPConfirm() {
    // A dialog destroyed while it runs still stops and joins its workers.
    StopWorkers(!m_bClosing && m_u4Generation == g_u4DevGeneration.load());
}

bool CFPConfirm::OnInitDialog() {
    PlaceAtParent(300, 170, QSize(330, 288));
    switch (m_nMode) {
        case kModeVerify:
            m_strTitle = QStringLiteral("Verify Fingerprint");
            m_strPrompt = kTouchSensor;
            break;
        case kModeAdd:
            m_strTitle = QStringLiteral("Add fingerprint");
            m_strPrompt = kTouchSensor;
            break;
        case kModeReset:
            m_strTitle = QStringLiteral("Reset");
            m_strPrompt = QStringLiteral("Please press the button!");
            break;
        case kModeSetPin:
            m_strTitle = QStringLiteral("Set PIN");
            m_strPrompt = kTouchSensor;
            break;
        default:
            break;
    }
    m_stcTitle->SetFontSize(10);
    m_stcTitle->SetTextColor(kGrey);
    m_stcTitle->SetWindowText(m_strTitle);
    // Room for the two-line prompt of a failed verification.
    m_stcPrompt->setGeometry(10, 236, 310, 44);
    m_stcPrompt->SetFont(tw::MakeFont(QStringLiteral("Tahoma"), 18, tw::FW_NORMAL));
    m_stcPrompt->SetTextColor(kGrey);
    // Centred under the centred picture.
    m_stcPrompt->ModifyStyle(SS_LEFT | SS_RIGHT, SS_CENTER);
    m_picture->setGeometry(90, 30, 128, 203);
    ShowPrompt(m_strPrompt);
    StartWorkers();
    return true;
}

void CFPConfirm::StartWorkers() {
    m_u4Generation = g_u4DevGeneration.load();
    auto job = std::make_shared<Job>();
    job->mode = m_nMode;
    job->handle = g_hDevice.load();
    job->api = CurrentDeviceApi();
    job->dialog = tw::WindowHandle(this);
    job->templateIndex = static_cast<int8_t>(m_nTemplateIndex);
    uint32_t nameLength = sizeof(job->name);
    if (WideToUtf8(m_strName, job->name, &nameLength) != 0) job->name[0] = '\0';
    job->pin = m_pin;
    m_pin.Wipe();
    job->tokenIn = m_tokenIn;
    job->ctap21Bio = g_blkDevInfo.m_u1Ctap21Bio == 1;
    // A CTAP 2.1 key with neither PIN nor fingerprint enrols without a token.
    job->noAuth = g_blkDevInfo.m_u1PinSet == 0 && g_blkDevInfo.FpList.count == 0 && job->ctap21Bio;
    m_job = job;

    switch (m_nMode) {
        case kModeVerify:
            m_operation.Start([job] { RunVerify(job); });
            break;
        case kModeAdd:
            job->running = true;
            m_operation.Start([job] { RunEnrol(job); });
            m_poll.Start([job] { RunEnrolPoll(job); });
            break;
        case kModeReset:
            m_operation.Start([job] {
                Outcome outcome;
                if (!job->CallKey(&outcome.result,
                                  [&] { return job->api->FidoReset(job->handle); }))
                    return;
                KA_LOG(LOG_LEVEL_ERROR, "ThreadReset leave, u4Result=%d",
                       static_cast<int>(outcome.result));
                job->Finished(0, std::move(outcome));
            });
            break;
        case kModeSetPin:
            m_operation.Start([job] {
                Outcome outcome;
                const bool made = job->CallKey(&outcome.result, [&] {
                    return job->api->FidoSetPin(job->handle, job->pin.data(), job->pin.size());
                });
                job->pin.Wipe();
                if (made) job->Finished(0, std::move(outcome));
            });
            break;
        default:
            break;
    }
}

void CFPConfirm::RunVerify(const std::shared_ptr<Job>& job) {
    FpVerifyState token;
    uint32_t tokenLength = 0;
    uint32_t retries = 0;
    uint32_t r = 0;
    if (!job->CallKey(&r, [&] {
            return job->api->FidoFpVerify(job->handle, token.token, &tokenLength, &retries);
        }))
        return;
    if ((r & 0xFFFF) == kCancelledLow || r == DEV_ERR_STOPPED) {
        // Cancelled on the key: no word, and the dialog stays until closed.
        job->done = true;
        return;
    }
    Outcome outcome;
    if (r == 0) {
        token.length = tokenLength <= FpVerifyState::kTokenCapacity ? tokenLength : 0;
        outcome.token = token;
        outcome.result = 0;
        job->Progress(CFPConfirm::kProgressDone, 0);
    } else {
        outcome.result = 1;
        if ((r & 0xFFFF) == kTimedOutLow)
            job->Progress(CFPConfirm::kProgressBad, 0);
        else if (r == DEV_ERR_FP_MISMATCH)
            job->Progress(CFPConfirm::kProgressStep, retries);
        else
            job->Progress(CFPConfirm::kProgressOther, 0);
    }
    job->Finished(CFPConfirm::kLingerMs, std::move(outcome));
}

void CFPConfirm::RunEnrol(const std::shared_ptr<Job>& job) {
    KA_LOG(LOG_LEVEL_ERROR, ">>>>>>>ThreadDoAddFp, enter");
    uint32_t r = 0;
    if (!job->CallKey(&r, [&] {
            return job->noAuth ? job->api->FidoFpEnrollNoAuth(job->handle)
                               : job->api->FidoFpEnroll(job->handle, job->templateIndex, job->name,
                                                        job->tokenIn.token, job->tokenIn.length);
        }))
        return;
    job->running = false;
    job->wake.notify_all();
    Outcome outcome;
    outcome.result = r == 0 ? 0 : kResultNone;
    outcome.keyResult = r;
    // An enrolment the key could not make at all (a refusal the program
    // knows, the key gone, a failed exchange) ends the dialog at once, and
    // its page tells the user; any other answer is a finger the key would
    // not take.
    const EnrolmentEnd end = ReadEnrolmentResult(r, job->ctap21Bio);
    if (end == EnrolmentEnd::kRefused) {
        outcome.refused = true;
        job->Finished(0, std::move(outcome));
    } else {
        job->Progress(end == EnrolmentEnd::kDone             ? kProgressDone
                      : end == EnrolmentEnd::kFingerRejected ? kProgressBad
                                                             : kProgressOther,
                      0);
        job->Finished(kLingerMs, std::move(outcome));
    }
    KA_LOG(LOG_LEVEL_ERROR, ">>>>>>>ThreadDoAddFp, leave");
}

// Turns the key's progress into steps: samples captured (CTAP 2.1), or the
// channel's status byte while a finger is on the sensor (the maker's dialect).
void CFPConfirm::RunEnrolPoll(const std::shared_ptr<Job>& job) {
    KA_LOG(LOG_LEVEL_ERROR, ">>>>>>>>>>>>>ThreadDoCheckFpState enter");
    if (!job->Sleep(1000)) return;
    uint8_t previous = 0;
    uint32_t counter = 1;
    bool fingerDown = false;
    while (job->running) {
        if (!job->Sleep(100) || !job->running) return;
        uint8_t state = 0;
        job->api->FidoFpGetEnrollState(job->handle, &state);
        KA_LOG(LOG_LEVEL_TRACE, ">>>>>>>FidoFpGetEnrollState, u1State = %02X", state);
        if (job->ctap21Bio) {
            // Samples captured so far.
            if (state == 0 || state == previous) continue;
            if (state > 4) return;
            previous = state;
            job->Progress(kProgressStep, state);
            if (!job->Sleep(800) || !job->running) return;
            job->Progress(kProgressStep, 0);
            continue;
        }
        // The maker's dialect: the channel's status byte.
        if ((state & 0xF0) == 0xE0) continue;
        if ((state & 0x0F) == 0 && counter > 4) return;
        if ((state & 0x0F) == 1) return;
        if ((state & 0xF0) == 0x80) {
            if (counter > 4) return;
            if (!fingerDown) {
                job->Progress(kProgressStep, counter);
                fingerDown = true;
                ++counter;
            }
        } else if (state == 0x04) {
            job->Progress(kProgressStep, 0);
            fingerDown = false;
        }
        if (counter > 4) return;
    }
}

LRESULT CFPConfirm::OnMessage(tw::WindowMessage& message) {
    if (m_bClosing) return 0;
    if (message.message() == WM_FP_PROGRESS)
        OnFpProgress(static_cast<int>(message.wParam()), static_cast<uint32_t>(message.lParam()));
    if (message.message() == WM_FP_FINISHED) {
        if (const Outcome* outcome = message.Value<Outcome>())
            OnFinished(static_cast<int>(message.wParam()), *outcome);
    }
    return 0;
}

void CFPConfirm::OnFpProgress(int code, uint32_t count) {
    // A step polled just before the enrolment's end comes after its last word.
    if (m_bFinal) return;
    if (code == kProgressHeldElsewhere) {
        ShowHeldElsewhere(count != 0);
        return;
    }
    // The key has the operation: a step of it replaces the notice.
    m_bHeldShown = false;
    if (m_nMode == kModeVerify) {
        m_bFinal = true;
        switch (code) {
            case kProgressDone:
                m_nPicture = bmp::kTouchDone;
                ShowPrompt(QStringLiteral("Fingerprint Verified!"));
                break;
            case kProgressStep:
                m_nPicture = bmp::kTouchFailed;
                ShowPrompt(QStringLiteral("Fingerprint is incorrect.\nYou have %1 times left.")
                               .arg(count));
                break;
            case kProgressBad:
                m_nPicture = bmp::kTouchFailed;
                ShowPrompt(QStringLiteral("Time out!"));
                break;
            default:
                m_nPicture = bmp::kTouchFailed;
                ShowPrompt(QStringLiteral("Operation failed!"));
                break;
        }
    } else if (m_nMode == kModeAdd) {
        switch (code) {
            case kProgressDone:
                m_bFinal = true;
                m_nPicture = bmp::kTouchDone;
                ShowPrompt(QStringLiteral("All Set!"));
                break;
            case kProgressStep:
                if (count == 1) {
                    m_nPicture = bmp::kTouchOne;
                    ShowPrompt(QStringLiteral("Great,touch the sensor 3 more times!"));
                } else if (count == 2) {
                    m_nPicture = bmp::kTouchTwo;
                    ShowPrompt(QStringLiteral("Great,touch the sensor 2 more times!"));
                } else if (count == 3) {
                    m_nPicture = bmp::kTouchThree;
                    ShowPrompt(QStringLiteral("Great,touch the sensor 1 more time!"));
                } else {
                    if (count >= 4) m_nPicture = bmp::kTouchThree;
                    ShowPrompt(kTouchSensor);
                }
                break;
            case kProgressBad:
                m_bFinal = true;
                m_nPicture = bmp::kTouchFailed;
                ShowPrompt(QStringLiteral("Fingerprint is incorrect!"));
                break;
            case kProgressOther:
                m_bFinal = true;
                m_nPicture = bmp::kTouchFailed;
                ShowPrompt(QStringLiteral("Time out!"));
                break;
            default:
                break;
        }
    }
    update();
}

void CFPConfirm::OnFinished(int lingerMs, const Outcome& outcome) {
    m_u4Result = outcome.result;
    m_u4KeyResult = outcome.keyResult;
    m_bRefused = outcome.refused;
    if (m_u4Result == 0) m_tokenOut = outcome.token;
    if (lingerMs <= 0) {
        StopWorkers(false);
        EndDialog(IDOK);
        return;
    }
    m_lingerTimer.start(lingerMs);
}

void CFPConfirm::ShowHeldElsewhere(bool held) {
    if (held == m_bHeldShown) return;
    m_bHeldShown = held;
    if (held) {
        m_strPromptBeforeHeld = m_strPrompt;
        ShowPrompt(KeyTurn::HeldElsewhereLine());
    } else {
        ShowPrompt(m_strPromptBeforeHeld);
    }
}

void CFPConfirm::ShowPrompt(const QString& prompt) {
    m_strPrompt = prompt;
    m_stcPrompt->SetWindowText(prompt);
    emit promptChanged(prompt);
}

void CFPConfirm::OnPaint(QPainter& dc) {
    CImageOperation().DrawBitmapFitWidth(&dc, m_picture->geometry(), m_nPicture);
}

void CFPConfirm::OnCancel() {
    if (m_bClosing) return;
    if (m_job && (m_job->done || m_bFinal)) {
        // The operation has ended (after its last step only its outcome is
        // still to come): the outcome stands, only the wait is cut short.
        WaitThreadExit(m_operation);
        tw::RunQueuedMessages(this);
        if (m_bClosing) return;  // the outcome ended the dialog itself
        StopWorkers(false);
        EndDialog(IDOK);
        return;
    }
    // The key is told to stop waiting only while it is still the key the
    // operation started on: after a removal no device call follows.
    StopWorkers(m_u4Generation == g_u4DevGeneration.load());
    m_u4Result = kResultNone;
    // Joined: whether the operation reached the key is known now.
    m_bCancelled = m_job && !m_job->reachedKey;
    EndDialog(IDCANCEL);
}

void CFPConfirm::StopWorkers(bool cancelOnKey) {
    m_bClosing = true;
    m_lingerTimer.stop();
    if (!m_job) return;
    const std::shared_ptr<Job> job = m_job;
    // First of all: an operation that has not reached the key never will.
    const bool inCall = job->call.Cancel();
    job->Stop();
    if (cancelOnKey && inCall) {
        const uint32_t mode = m_nMode == kModeVerify ? 1 : 2;
        m_cancel.Start([job, mode] {
            job->call.CancelOnKeyUntilEnded([&] { job->api->FidoCancel(job->handle, mode); });
        });
    }
    WaitThreadExit(m_operation);
    WaitThreadExit(m_poll);
    WaitThreadExit(m_cancel);
}

void CFPConfirm::closeEvent(QCloseEvent* event) {
    // Alt+F4 and the like: only the close box (or the page) ends the wait.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    BackdropDialog::closeEvent(event);
}
