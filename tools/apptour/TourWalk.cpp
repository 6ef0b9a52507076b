/*
 * Drives the token window through a scripted sequence of user actions and hands each state it
 * reaches to a visitor. Walk builds StepScript scenes from Do actions and Step conditions. Clicks
 * are posted through the event loop, and conditions poll the top modal widget, the window's
 * current page or the simulator. Run plugs simulated keys with text commands sent through a
 * KeyControl, runs the scenes for each key and unplugs between them. The first scene that gets
 * stuck records its step, and every later scene then returns false at once. WalkPages walks only
 * the main pages with no control, while WalkAll keeps messages open for the whole walk.
 */
#include "TourWalk.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <memory>

#include "StepScript.h"
#include "UnixSocket.h"
#include "app/common/AppMessages.h"
#include "app/common/MessageObserver.h"
#include "app/dialogs/CAboutDlg.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CAdvanceSet.h"
#include "app/dialogs/CCommonMsg.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CFPConfirm.h"
#include "app/dialogs/CPasskeyDetail.h"
#include "app/dialogs/CPostMsg.h"
#include "app/dialogs/CSystemTips.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/CTOTPProcess.h"
#include "app/pages/FPProcess.h"
#include "app/pages/FidoProcess.h"
#include "app/pages/OTPProcess.h"
#include "app/pages/OtpAccountCache.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "platform/WindowMessage.h"
#include "ui/CMyListCtrl.h"
#include "ui/ControlId.h"

namespace tour {

// Sent unchanged after "plug tour ", so it must stay in the model-then-settings form the plug
// command takes; Run plugs it only when the simulator reports no key at the start.
const char* const kDemoKey =
    "fido21-bio pid=0xF801 iface=1 serial=DEMO-0001 pinSet=1 appearance=0x86011000 "
    "firmware=1.1.18";
// Four entries, the count TotpWithAccounts waits for in g_OtpAccounts; Plug appends kSecret to
// each before sending it.
const char* const kDemoAccounts[4] = {
    "issuer=GitHub name=demo@example.com",
    "issuer=Mail name=demo period=60",
    "issuer=Bank name=demo digits=8",
    "issuer=VPN name=demo totp=0 button=1",
};

namespace {

// RFC 6238's test secret, for every account the walk puts on a key.
constexpr const char* kSecret = "secret=3132333435363738393031323334353637383930";
// The key the walk plugs for each scene.
constexpr const char* kKey = "tour";
// The PIN of keys plugged with pinSet=1.
const QString kPin = QStringLiteral("1234");
// A relying party longer than the places that show it.
const QString kLongRpId = QStringLiteral("accounts.a-rather-long-domain-name.example.org");

// An empty KeyControl for WalkPages. It lives at namespace scope because Walk keeps only a
// reference to its control, and Ctl answers "error" on it without sending anything.
KeyControl g_none;

// ---- acting as the user

void Click(QWidget* control, QPoint at = QPoint(-1, -1)) {
    // A missing control is ignored, so a click on a wrong id shows up later as the step that waits
    // for its effect getting stuck, not as a crash.
    if (control == nullptr) return;
    // A negative x means no point was given, so the centre is used: for a 100x30 control, rect()
    // is (0,0) to (99,29), so the click lands at (49,14).
    if (at.x() < 0) at = control->rect().center();
    const QPointF local(at);
    const QPointF global = control->mapToGlobal(local);
    // The press carries the left button as held; the release carries no buttons, as a real release
    // does.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // sendEvent delivers at once, so a slot that runs a modal dialog keeps this call from
    // returning until the dialog closes.
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
}

// The pointer moved over `control` to `at`, no button held.
void Hover(QWidget* control, QPoint at) {
    // No null check here: the only caller passes the passkey list it already holds.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), control->mapToGlobal(QPointF(at)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &move);
}

// Finds any descendant by the object name tw::ControlObjectName gives the id. A null parent, as
// Top() gives with no dialog open, yields null, which Click and Type then ignore.
QWidget* Control(QWidget* parent, int id) {
    return parent != nullptr ? parent->findChild<QWidget*>(tw::ControlObjectName(id)) : nullptr;
}

// A click from the event loop once the step has returned: the click may
// open a modal dialog, and a step never blocks.
void ClickLater(QWidget* parent, int id, QPoint at = QPoint(-1, -1)) {
    // The control is looked up now, but only the click is deferred. QPointer turns null if the
    // widget is deleted before the timer fires, so a dialog that closed in between gets no click.
    QPointer<QWidget> target = Control(parent, id);
    // A zero-time single shot runs on the next pass of the event loop, after the current step has
    // returned to StepScript.
    QTimer::singleShot(0, qApp, [target, at] {
        if (target) Click(target, at);
    });
}

void Type(QWidget* parent, int id, const QString& text) {
    // qobject_cast gives null for anything but a QLineEdit, so a wrong id types nothing. setText
    // emits textChanged but not textEdited, and focus is set first as a user would.
    if (auto* edit = qobject_cast<QLineEdit*>(Control(parent, id))) {
        edit->setFocus();
        edit->setText(text);
    }
}

// Null when no modal dialog or message is open; every condition here that looks at dialogs goes
// through this.
QWidget* Top() {
    return QApplication::activeModalWidget();
}

template <typename T>
T* Open() {
    // Null both when nothing modal is open and when the top modal widget is of another type.
    return qobject_cast<T*>(Top());
}

template <typename T>
std::function<bool()> Opened() {
    // Returns a predicate rather than a value, so the check is made again each time the step is
    // polled.
    return [] { return Open<T>() != nullptr; };
}

std::function<bool()> Closed() {
    return [] { return Top() == nullptr; };
}

// The message on top says `text`.
std::function<bool()> Says(const QString& text) {
    return [text] {
        // A substring match on the message's reported text, so the expected text may be only part
        // of a longer message.
        if (auto* message = Open<CCommonMsg>()) return message->Report().text.contains(text);
        return false;
    };
}

// The touch dialog's prompt is `prompt`.
std::function<bool()> Prompts(const QString& prompt) {
    return [prompt] {
        auto* touch = Open<CFPConfirm>();
        // An exact match, unlike Says: each enrolment prompt must be the whole text.
        return touch != nullptr && touch->Prompt() == prompt;
    };
}

bool Connected() {
    // The window's device handle, read atomically; nonzero once the window has opened a key.
    return g_hDevice.load() != 0;
}

// ---- the walk

class Walk {
  public:
    // Keeps references only; the window, control and visitor must outlive the Walk, as they do in
    // WalkPages and WalkAll.
    Walk(CTokenWardenDlg& window, const KeyControl& control, const Visitor& visit, int stepMs)
        : m_window(window), m_control(control), m_visit(visit), m_stepMs(stepMs) {}

    const WalkResult& Result() const { return m_result; }

    // Runs the script built by `scene`; false (and the step recorded) when
    // a step never came about.
    bool Scene(const std::function<void(StepScript&)>& scene, int ms) {
        // Once a scene is stuck, every later scene is skipped, so stuck keeps the first failure.
        if (!m_result.ok()) return false;
        StepScript script;
        scene(script);
        if (script.Run(ms)) return true;
        // The name of the step that did not come about is what callers see in WalkResult.stuck.
        m_result.stuck = QString::fromStdString(script.Stuck());
        return false;
    }

    // A state worth a look: once `until` holds (and paints have settled),
    // the visitor sees what is on top.
    // `wanted`, asked at the look, may still pass the state by.
    void Shot(
        StepScript& s, const QString& name, std::function<bool()> until,
        std::function<bool()> wanted = [] { return true; }) {
        // Shared because both lambdas are stored in the script and outlive this call, and the look
        // step must read the time the reach step wrote.
        auto since = std::make_shared<qint64>(0);
        // The reach step stamps the moment its condition first holds.
        s.Step(("reach " + name).toStdString(), std::move(until),
               [since] { *since = QDateTime::currentMSecsSinceEpoch(); });
        // The look waits 150 ms after the reach, so paints have settled before the visitor sees
        // the widget; wanted is asked only then.
        s.Step(("look at " + name).toStdString(),
               [since] { return QDateTime::currentMSecsSinceEpoch() - *since >= 150; },
               [this, name, wanted] {
                   if (!wanted()) return;
                   // With no modal dialog open, the visitor is given the main window itself.
                   QWidget* shown = Top() != nullptr ? Top() : &m_window;
                   m_result.visited << name;
                   m_visit(name, shown);
               });
    }

    // Unlike the loop in Pages, this waits for the page to show with no fallback, so the tile must
    // be on or the scene gets stuck.
    void ShowPage(StepScript& s, int tile, int page) {
        s.Do("show page", [this, tile] { ClickLater(&m_window, tile); });
        s.Step("page shown", [this, page] { return m_window.CurrentPage() == page; });
    }

    // An empty KeyControl converts to false, and the answer is "error", the same prefix a failing
    // control gives.
    std::string Ctl(const std::string& line) { return m_control ? m_control(line) : "error"; }

    // Plugs the scene's key with `settings` and `accounts`, then waits for
    // the window to show it.
    bool Plug(const std::string& settings, const std::vector<std::string>& accounts) {
        bool ok = Ctl(std::string("plug ") + kKey + " " + settings) == "ok";
        for (const std::string& account : accounts)
            ok = ok && Ctl(std::string("account ") + kKey + " " + account + " " + kSecret) == "ok";
        if (!ok) {
            // Set directly rather than through Scene, naming the settings the simulator refused.
            m_result.stuck = QStringLiteral("plug %1").arg(QString::fromStdString(settings));
            return false;
        }
        // Waits for the window to open the key, then a further 500 ms before the next scene
        // starts.
        return Scene(
            [](StepScript& s) {
                s.Step("key connected", Connected);
                // Let the pages take in the key's state.
                auto since = std::make_shared<qint64>(0);
                s.Do("connected", [since] { *since = QDateTime::currentMSecsSinceEpoch(); });
                s.Step("settled",
                       [since] { return QDateTime::currentMSecsSinceEpoch() - *since >= 500; });
            },
            m_stepMs);
    }

    // Whether the scene's key waits for its button.
    bool KeyWaitsForTouch() {
        // Reads the simulator's JSON dump, with a keys array whose entries carry name and
        // waitingTouch. Unparsable JSON or no key named "tour" gives false, so the step that asks
        // keeps polling.
        const QJsonObject dump =
            QJsonDocument::fromJson(QByteArray::fromStdString(Ctl("dump"))).object();
        for (const QJsonValue key : dump.value(QStringLiteral("keys")).toArray())
            if (key.toObject().value(QStringLiteral("name")).toString() == QLatin1String(kKey))
                return key.toObject().value(QStringLiteral("waitingTouch")).toBool();
        return false;
    }

    // Unplugs every key the simulator has and waits for the window to see it.
    bool UnplugAll() {
        // Each key named in the dump is unplugged, whatever the answers. With no keys and nothing
        // connected, the wait passes at once.
        const QJsonObject dump =
            QJsonDocument::fromJson(QByteArray::fromStdString(Ctl("dump"))).object();
        for (const QJsonValue key : dump.value(QStringLiteral("keys")).toArray())
            Ctl("unplug " + key.toObject().value(QStringLiteral("name")).toString().toStdString());
        return Scene([](StepScript& s) { s.Step("key gone", [] { return !Connected(); }); },
                     m_stepMs);
    }

    void Pages(StepScript& s) {
        // The product page needs no click: it is on show when the walk starts.
        Shot(s, QStringLiteral("1-product"), [] { return true; });
        const struct {
            int tile;
            int page;
            const char* name;
        } pages[] = {
            {CTokenWardenDlg::kIdTileFido, CTokenWardenDlg::kPageFido, "2-fido"},
            {CTokenWardenDlg::kIdTileHotp, CTokenWardenDlg::kPageHotp, "3-hotp"},
            {CTokenWardenDlg::kIdTileFingerprint, CTokenWardenDlg::kPageFingerprint,
             "4-fingerprints"},
            {CTokenWardenDlg::kIdTileSettings, CTokenWardenDlg::kPageSettings, "5-settings"},
            {CTokenWardenDlg::kIdTileTotp, CTokenWardenDlg::kPageTotp, "6-totp"},
        };
        for (const auto& page : pages) {
            // The tile is copied into the lambda because the loop's element is gone by the time
            // the script runs.
            s.Do("show page", [this, tile = page.tile] { ClickLater(&m_window, tile); });
            auto since = std::make_shared<qint64>(0);
            s.Do("clicked", [since] { *since = QDateTime::currentMSecsSinceEpoch(); });
            // Only pages whose tile is on open.
            const auto shown = [this, page = page.page] { return m_window.CurrentPage() == page; };
            Shot(
                s, QString::fromLatin1(page.name),
                [since, shown] {
                    return shown() || QDateTime::currentMSecsSinceEpoch() - *since >= 300;
                },
                shown);
        }
    }

    // ---- a key with a PIN, a fingerprint, passkeys, a HOTP seed, 4 accounts

    void FidoWithPin(StepScript& s) {
        // The page object is taken now and captured; the steps run later, against the same object.
        FidoProcess* fido = m_window.Fido();
        ShowPage(s, CTokenWardenDlg::kIdTileFido, CTokenWardenDlg::kPageFido);
        // With pinSet=1 the PIN button opens the change dialog, which is shot and then left with
        // Back.
        s.Do("change PIN", [fido] { ClickLater(fido, FidoProcess::kIdPin); });
        Shot(s, QStringLiteral("pin-change-pin"), Opened<FIDOChangePin>());
        s.Do("back", [] { ClickLater(Top(), FIDOChangePin::kIdBack); });
        s.Step("closed", Closed());

        s.Do("passkeys", [fido] { ClickLater(fido, FidoProcess::kIdPasskeys); });
        Shot(s, QStringLiteral("pin-verify-pin"), Opened<CVerifyPIN>());
        // The PIN is typed synchronously; only the OK click waits for the event loop, since it may
        // start work that opens dialogs.
        s.Do("PIN", [] {
            Type(Top(), CVerifyPIN::kIdEdit, kPin);
            ClickLater(Top(), CVerifyPIN::kIdOk);
        });
        // Waits for the PIN dialog to close and the list to show the three passkeys Run seeded,
        // then moves the pointer over the first row's text.
        s.Step(
            "listed", [fido] { return Top() == nullptr && fido->List()->GetItemCount() == 3; },
            [fido] {
                // The pointer over the first passkey.
                CMyListCtrl1* list = fido->List();
                Hover(list, list->GetSubItemRect(0, FidoProcess::kColumnText).center());
            });
        // The hover is taken as registered once the list's m_nOnColnum reads 0.
        Shot(s, QStringLiteral("pin-passkeys"), [fido] { return fido->List()->m_nOnColnum == 0; });
        s.Do("the passkey with the long names", [fido] {
            CMyListCtrl1* list = fido->List();
            // Each row whose text starts with the long relying party gets a click at the centre of
            // its text cell, sent to the list control by id.
            for (int row = 0; row < list->GetItemCount(); ++row)
                if (list->GetItemText(row, FidoProcess::kColumnText).startsWith(kLongRpId))
                    ClickLater(fido, FidoProcess::kIdList,
                               list->GetSubItemRect(row, FidoProcess::kColumnText).center());
        });
        Shot(s, QStringLiteral("pin-passkey-details"), Opened<CPasskeyDetail>());
        s.Do("OK", [] { ClickLater(Top(), CPasskeyDetail::kIdOk); });
        s.Step("closed", Closed());
        s.Do("back", [fido] { ClickLater(fido, FidoProcess::kIdBack); });
        s.Step("main view", [fido] { return fido->View() == FidoProcess::kViewMain; });

        s.Do("reset", [fido] { ClickLater(fido, FidoProcess::kIdReset); });
        // The reset asks first; kIdFirst goes on to the touch dialog.
        Shot(s, QStringLiteral("pin-reset-question"), Opened<CPostMsg>());
        s.Do("go on", [] { ClickLater(Top(), CPostMsg::kIdFirst); });
        Shot(s, QStringLiteral("pin-touch-reset"), Opened<CFPConfirm>());
        // Closed once the key asks for the touch: a reset closed before it
        // reached the key (another program holding it) is no failure.
        s.Step("the key waits for the touch", [this] { return KeyWaitsForTouch(); });
        // The timer's context is the dialog, so if it is deleted before the timer fires, the click
        // is not sent. The click lands on the close box's centre.
        s.Do("close box", [] {
            auto* touch = Open<CFPConfirm>();
            QTimer::singleShot(0, touch, [touch] { Click(touch, touch->CloseBoxRect().center()); });
        });
        // Closing the touch dialog while the key waits ends in the reset-failed message.
        Shot(s, QStringLiteral("pin-reset-failed"), Says(QStringLiteral("Reset device failed!")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("closed", Closed());
    }

    // A wrong finger is shown first, then a right one, each starting from the Continue button.
    void FingerprintsWithPin(StepScript& s) {
        FPProcess* fp = m_window.Fingerprint();
        ShowPage(s, CTokenWardenDlg::kIdTileFingerprint, CTokenWardenDlg::kPageFingerprint);
        Shot(s, QStringLiteral("pin-fingerprints-notice"),
             [fp] { return fp->View() == FPProcess::kViewNotice; });
        s.Do("continue", [fp] { ClickLater(fp, FPProcess::kIdContinue); });
        Shot(s, QStringLiteral("pin-verify-options"), Opened<CVerifyOpion>());
        s.Do("fingerprint", [] { ClickLater(Top(), CVerifyOpion::kIdFingerprintOption); });
        Shot(s, QStringLiteral("pin-touch-verify"), Opened<CFPConfirm>());
        Finger(s, "bad");
        // A substring check for "incorrect" in the touch dialog's prompt.
        Shot(s, QStringLiteral("pin-touch-verify-failed"), [] {
            return Open<CFPConfirm>() && Open<CFPConfirm>()->Prompt().contains("incorrect");
        });
        Shot(s, QStringLiteral("pin-verify-failed"), Says(QStringLiteral("Device verify failed!")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("closed", Closed());

        s.Do("continue", [fp] { ClickLater(fp, FPProcess::kIdContinue); });
        // The action runs once the options dialog is open, choosing the fingerprint without a shot
        // this time.
        s.Step("options", Opened<CVerifyOpion>(),
               [] { ClickLater(Top(), CVerifyOpion::kIdFingerprintOption); });
        s.Step("touch dialog", Opened<CFPConfirm>());
        Finger(s, "good");
        Shot(s, QStringLiteral("pin-touch-verified"),
             Prompts(QStringLiteral("Fingerprint Verified!")));
        // The walk ends on the list view, with no dialog left open.
        Shot(s, QStringLiteral("pin-fingerprints-list"),
             [fp] { return Top() == nullptr && fp->View() == FPProcess::kViewList; });
    }

    // The maker's dialect names a fingerprint before it enrols it.
    void FingerprintEnrolment(StepScript& s) {
        FPProcess* fp = m_window.Fingerprint();
        ShowPage(s, CTokenWardenDlg::kIdTileFingerprint, CTokenWardenDlg::kPageFingerprint);
        s.Do("continue", [fp] { ClickLater(fp, FPProcess::kIdContinue); });
        // This time verification goes by PIN, so the list opens without any fingerprint touches.
        s.Step("options", Opened<CVerifyOpion>(),
               [] { ClickLater(Top(), CVerifyOpion::kIdPinOption); });
        s.Step("PIN", Opened<CVerifyPIN>(), [] {
            Type(Top(), CVerifyPIN::kIdEdit, kPin);
            ClickLater(Top(), CVerifyPIN::kIdOk);
        });
        s.Step("list", [fp] { return Top() == nullptr && fp->View() == FPProcess::kViewList; });
        s.Do("add", [fp] { ClickLater(fp, FPProcess::kIdAdd); });
        Shot(s, QStringLiteral("fp-fingerprint-name"), Opened<CFPAddAlias>());
        s.Do("next", [] { ClickLater(Top(), CFPAddAlias::kIdNext); });
        Shot(s, QStringLiteral("fp-touch-add"), Opened<CFPConfirm>());
        // Each good touch is expected to give the next prompt. Touch 1 gives "3 more times", touch
        // 2 "2 more times", touch 3 "1 more time", and the fourth, after the loop, gives "All
        // Set!"
        const char* const steps[] = {"Great,touch the sensor 3 more times!",
                                     "Great,touch the sensor 2 more times!",
                                     "Great,touch the sensor 1 more time!"};
        // Numbers the shots fp-touch-add-1 to fp-touch-add-3.
        int n = 1;
        for (const char* step : steps) {
            Finger(s, "good");
            Shot(s, QStringLiteral("fp-touch-add-%1").arg(n++), Prompts(QString::fromLatin1(step)));
        }
        Finger(s, "good");
        Shot(s, QStringLiteral("fp-touch-add-done"), Prompts(QStringLiteral("All Set!")));
        s.Step("closed", Closed());
    }

    // A finger on the sensor once the key waits for one.
    void Finger(StepScript& s, const std::string& which) {
        // The command is sent again at each poll until the simulator answers "ok", so the step
        // also serves as the wait for the key.
        s.Step("finger " + which,
               [this, which] { return Ctl(std::string("finger ") + kKey + " " + which) == "ok"; });
    }

    void HotpWithSeed(StepScript& s) {
        OTPProcess* hotp = m_window.Hotp();
        ShowPage(s, CTokenWardenDlg::kIdTileHotp, CTokenWardenDlg::kPageHotp);
        s.Do("configure", [hotp] { ClickLater(hotp, OTPProcess::kIdConfigure); });
        Shot(s, QStringLiteral("pin-hotp-configure"), Opened<OTPConfigure>());
        // A seed that is not valid gives the invalid-format message, and the configure dialog
        // stays open under it.
        s.Do("a bad seed", [] {
            Type(Top(), OTPConfigure::kIdSecret, QStringLiteral("not a seed!"));
            ClickLater(Top(), OTPConfigure::kIdWrite);
        });
        Shot(s, QStringLiteral("pin-hotp-configure-invalid"),
             Says(QStringLiteral("Invalid seed format!")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        // A valid seed on a key plugged with hotpConfigured=1 brings the overwrite question,
        // answered with kIdSecond to stop.
        s.Step("back in the dialog", Opened<OTPConfigure>(), [] {
            Type(Top(), OTPConfigure::kIdSecret,
                 QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"));
            ClickLater(Top(), OTPConfigure::kIdWrite);
        });
        Shot(s, QStringLiteral("pin-hotp-overwrite-question"), Opened<CPostMsg>());
        s.Do("stop", [] { ClickLater(Top(), CPostMsg::kIdSecond); });
        s.Step("back in the dialog", Opened<OTPConfigure>(),
               [] { ClickLater(Top(), OTPConfigure::kIdBack); });
        s.Step("closed", Closed());
        // The delete question is shot, then cancelled, so the seed stays for later scenes.
        s.Do("delete", [hotp] { ClickLater(hotp, OTPProcess::kIdDelete); });
        Shot(s, QStringLiteral("pin-hotp-delete-question"), Opened<CPostMsg>());
        s.Do("cancel", [] { ClickLater(Top(), CPostMsg::kIdSecond); });
        s.Step("closed", Closed());
    }

    void TotpWithAccounts(StepScript& s) {
        CTOTPProcess* totp = m_window.Totp();
        ShowPage(s, CTokenWardenDlg::kIdTileTotp, CTokenWardenDlg::kPageTotp);
        // Waits until the window has read the four accounts Plug wrote.
        s.Step("accounts read", [] { return g_OtpAccounts.count == 4; });
        s.Do("add", [totp] { ClickLater(totp, CTOTPProcess::kIdAdd); });
        Shot(s, QStringLiteral("pin-add-account"), Opened<CAddAcount>());
        s.Do("advanced", [] { ClickLater(Top(), CAddAcount::kIdAdvanced); });
        Shot(s, QStringLiteral("pin-advanced-settings"), Opened<CAdvanceSet>());
        // Rejected from the event loop with the dialog as the timer's context, so the step returns
        // before the add-account dialog takes over again.
        s.Do("close", [] {
            auto* advanced = Open<CAdvanceSet>();
            QTimer::singleShot(0, advanced, [advanced] { advanced->reject(); });
        });
        // Back in the add-account dialog, a name and a bad secret are entered to bring up the
        // invalid-format message.
        s.Step("back in add account", Opened<CAddAcount>(), [] {
            Type(Top(), CAddAcount::kIdName, QStringLiteral("tour"));
            Type(Top(), CAddAcount::kIdSecret, QStringLiteral("not a seed!"));
            ClickLater(Top(), CAddAcount::kIdAdd);
        });
        Shot(s, QStringLiteral("pin-add-account-invalid"),
             Says(QStringLiteral("Invalid seed format!")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("back in add account", Opened<CAddAcount>(),
               [] { ClickLater(Top(), CAddAcount::kIdBack); });
        s.Step("closed", Closed());
        // Selects the first card, then asks to delete it; the question is shot and cancelled.
        s.Do("first card", [totp] { ClickLater(totp, CTOTPProcess::kIdCard1); });
        s.Do("delete", [totp] { ClickLater(totp, CTOTPProcess::kIdDelete); });
        Shot(s, QStringLiteral("pin-totp-delete-question"), Opened<CPostMsg>());
        s.Do("cancel", [] { ClickLater(Top(), CPostMsg::kIdSecond); });
        s.Step("closed", Closed());
    }

    void SettingsTips(StepScript& s) {
        SettingProcess* settings = m_window.Settings();
        ShowPage(s, CTokenWardenDlg::kIdTileSettings, CTokenWardenDlg::kPageSettings);
        // Off first when it is on: the tips come as it is turned on.
        s.Do("OATH OTP", [settings] { ClickLater(settings, SettingProcess::kIdOtpBox); });
        auto since = std::make_shared<qint64>(0);
        s.Do("clicked", [since] { *since = QDateTime::currentMSecsSinceEpoch(); });
        // Holds when a dialog has appeared (the box was off and is now on), or after 300 ms with
        // none (the box was on and is now off).
        s.Step("tips or off", [since] {
            return Top() != nullptr || QDateTime::currentMSecsSinceEpoch() - *since >= 300;
        });
        // A second click only when nothing opened. For a box that starts on: the first click turns
        // it off, then after 300 ms this click turns it on and the tips appear. For a box that
        // starts off, no second click is made.
        s.Do("OATH OTP again", [settings] {
            if (Top() == nullptr) ClickLater(settings, SettingProcess::kIdOtpBox);
        });
        Shot(s, QStringLiteral("pin-settings-tips"), Opened<CCommonMsg>());
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("closed", Closed());
    }

    // ---- a key without a PIN (complex PIN rules, a fingerprint, no accounts)

    void WithoutPin(StepScript& s) {
        FidoProcess* fido = m_window.Fido();
        ShowPage(s, CTokenWardenDlg::kIdTileFido, CTokenWardenDlg::kPageFido);
        // Shot at once: the page is on show when ShowPage's wait ends.
        Shot(s, QStringLiteral("nopin-fido"), [] { return true; });
        s.Do("passkeys", [fido] { ClickLater(fido, FidoProcess::kIdPasskeys); });
        Shot(s, QStringLiteral("nopin-passkeys-refused"),
             Says(QStringLiteral("Please set PIN first")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("closed", Closed());

        s.Do("set PIN", [fido] { ClickLater(fido, FidoProcess::kIdPin); });
        Shot(s, QStringLiteral("nopin-set-pin"), Opened<FIDOSetPin>());
        // With complexPin=1, "1111" is refused, and the refusal shows as text in the dialog's
        // message label rather than as a separate message.
        s.Do("a PIN the rules refuse", [] {
            Type(Top(), FIDOSetPin::kIdNewEdit, QStringLiteral("1111"));
            Type(Top(), FIDOSetPin::kIdConfirmEdit, QStringLiteral("1111"));
            ClickLater(Top(), FIDOSetPin::kIdSetPin);
        });
        Shot(s, QStringLiteral("nopin-set-pin-refused"), [] {
            auto* message = qobject_cast<QLabel*>(Control(Top(), FIDOSetPin::kIdMessage));
            return message != nullptr && !message->text().isEmpty();
        });
        s.Do("a good PIN, answered late", [this] {
            // The key takes its time, so the touch dialog stays a moment.
            Ctl(std::string("fault ") + kKey + " delay=1 delayMs=2500");
            Type(Top(), FIDOSetPin::kIdNewEdit, QStringLiteral("482915"));
            Type(Top(), FIDOSetPin::kIdConfirmEdit, QStringLiteral("482915"));
            ClickLater(Top(), FIDOSetPin::kIdSetPin);
        });
        Shot(s, QStringLiteral("nopin-touch-set-pin"), Opened<CFPConfirm>());
        Shot(s, QStringLiteral("nopin-set-pin-done"),
             Says(QStringLiteral("Set PIN successfully!")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("closed", Closed());

        ShowPage(s, CTokenWardenDlg::kIdTileTotp, CTokenWardenDlg::kPageTotp);
        // The key was plugged with no accounts, so the count to wait for is zero.
        Shot(s, QStringLiteral("nopin-totp-empty"), [] { return g_OtpAccounts.count == 0; });
    }

    void FingerprintsWithoutPin(StepScript& s) {
        FPProcess* fp = m_window.Fingerprint();
        ShowPage(s, CTokenWardenDlg::kIdTileFingerprint, CTokenWardenDlg::kPageFingerprint);
        s.Do("continue", [fp] { ClickLater(fp, FPProcess::kIdContinue); });
        Shot(s, QStringLiteral("nopin-fingerprints-refused"),
             Says(QStringLiteral("PIN must be set before fingerprint management!")));
        s.Do("OK", [] { ClickLater(Top(), CCommonMsg::kIdButton); });
        s.Step("closed", Closed());
    }

    // ---- 13 accounts: more than one view of cards

    void ManyAccounts(StepScript& s) {
        CTOTPProcess* totp = m_window.Totp();
        ShowPage(s, CTokenWardenDlg::kIdTileTotp, CTokenWardenDlg::kPageTotp);
        // Waits for all 13 accounts before the first shot, then moves to the next view of cards.
        Shot(s, QStringLiteral("many-totp"), [] { return g_OtpAccounts.count == 13; });
        s.Do("next view", [totp] { ClickLater(totp, CTOTPProcess::kIdNextPage); });
        auto since = std::make_shared<qint64>(0);
        s.Do("clicked", [since] { *since = QDateTime::currentMSecsSinceEpoch(); });
        // No state to wait on for the second view, so the shot comes 300 ms after the click.
        Shot(s, QStringLiteral("many-totp-2"),
             [since] { return QDateTime::currentMSecsSinceEpoch() - *since >= 300; });
    }

    // ---- the notice shown when the FIDO interface is refused

    void AdminNotice(StepScript& s) {
        s.Do("refused", [this] {
            // A posted, not sent, window message, so the notice's modal dialog opens from the
            // event loop after this step returns.
            tw::PostWindowMessage(tw::WindowHandle(&m_window), WM_SHOW_ADMIN_TIPS, 0, 0);
        });
        Shot(s, QStringLiteral("admin-notice"), Opened<CSystemTips>());
        // The notice and the about box are both closed through their IDOK control.
        s.Do("OK", [] { ClickLater(Top(), IDOK); });
        s.Step("closed", Closed());
    }

    // The about box, from the window's system menu.
    void AboutBox(StepScript& s) {
        s.Do("about", [this] {
            // Deferred like the clicks, since the system-menu command runs the about box modally.
            QTimer::singleShot(0, &m_window,
                               [this] { m_window.OnSysCommand(CTokenWardenDlg::IDM_ABOUTBOX); });
        });
        Shot(s, QStringLiteral("about"), Opened<CAboutDlg>());
        s.Do("OK", [] { ClickLater(Top(), IDOK); });
        s.Step("closed", Closed());
    }

    void NoKey(StepScript& s) {
        // With every key unplugged, the product page is the state to shoot.
        s.Do("product page", [this] { ClickLater(&m_window, CTokenWardenDlg::kIdTileProduct); });
        Shot(s, QStringLiteral("no-key"),
             [this] { return m_window.CurrentPage() == CTokenWardenDlg::kPageProduct; });
    }

    void Run() {
        // A key the caller plugged shows the pages; else the demo key does.
        const QJsonObject dump =
            QJsonDocument::fromJson(QByteArray::fromStdString(Ctl("dump"))).object();
        if (!dump.value(QStringLiteral("keys")).toArray().isEmpty()) {
            if (!Scene([](StepScript& s) { s.Step("the caller's key", Connected); }, m_stepMs))
                return;
        } else if (!Plug(kDemoKey, std::vector<std::string>(std::begin(kDemoAccounts),
                                                            std::end(kDemoAccounts)))) {
            return;
        }
        // Scene limits scale the step time by roughly how long each scene is: three times for the
        // pages, four for the two long FIDO and fingerprint scenes.
        if (!Scene([this](StepScript& s) { Pages(s); }, m_stepMs * 3)) return;
        if (!Scene([this](StepScript& s) { AboutBox(s); }, m_stepMs)) return;
        if (!UnplugAll()) return;

        // The second key has a PIN, a fingerprint and a HOTP seed, plus the four demo accounts the
        // TOTP scene counts.
        if (!Plug("fido21-bio pid=0xF801 iface=1 serial=TOUR-0001 appearance=0x86011000 pinSet=1 "
                  "fpEnrolled=1 hotpConfigured=1",
                  {kDemoAccounts[0], kDemoAccounts[1], kDemoAccounts[2], kDemoAccounts[3]}))
            return;
        Ctl(std::string("resetwindow ") + kKey + " 3600000");
        // Three passkeys are seeded, the three rows FidoWithPin waits for before it hovers.
        Ctl(std::string("seed ") + kKey + " rp=example.com user=alice display=Alice%20Example");
        Ctl(std::string("seed ") + kKey + " rp=login.example.org user=bob");
        // Names longer than the list's row and the details' boxes.
        Ctl(std::string("seed ") + kKey + " rp=" + kLongRpId.toStdString() +
            " user=carol.with.a.long.name@a-rather-long-domain-name.example.org display=Carol");
        if (!Scene([this](StepScript& s) { FidoWithPin(s); }, m_stepMs * 4)) return;
        if (!Scene([this](StepScript& s) { FingerprintsWithPin(s); }, m_stepMs * 4)) return;
        if (!Scene([this](StepScript& s) { HotpWithSeed(s); }, m_stepMs * 2)) return;
        if (!Scene([this](StepScript& s) { TotpWithAccounts(s); }, m_stepMs * 2)) return;
        if (!Scene([this](StepScript& s) { SettingsTips(s); }, m_stepMs)) return;
        if (!UnplugAll()) return;

        // The maker's fingerprint dialect, each step of an enrolment shown
        // long enough to be seen.
        if (!Plug("fido21-fp pid=0xF801 iface=1 serial=TOUR-0002 appearance=0x86011000 pinSet=1 "
                  "fpEnrolled=1 fingerMs=1500",
                  {}))
            return;
        if (!Scene([this](StepScript& s) { FingerprintEnrolment(s); }, m_stepMs * 3)) return;
        if (!UnplugAll()) return;

        if (!Plug("fido21-bio pid=0xF801 iface=1 serial=TOUR-0003 appearance=0x86011000 "
                  "fpEnrolled=1 complexPin=1",
                  {}))
            return;
        if (!Scene([this](StepScript& s) { FingerprintsWithoutPin(s); }, m_stepMs)) return;
        if (!Scene([this](StepScript& s) { WithoutPin(s); }, m_stepMs * 3)) return;
        if (!UnplugAll()) return;

        std::vector<std::string> many;
        for (int i = 1; i <= 13; ++i)
            many.push_back("issuer=Service%20" + std::to_string(i) + " name=user" +
                           std::to_string(i) + "@example.com");
        if (!Plug("fido21 pid=0xF801 iface=1 serial=TOUR-0004 appearance=0x85030000 pinSet=1",
                  many))
            return;
        if (!Scene([this](StepScript& s) { ManyAccounts(s); }, m_stepMs)) return;
        if (!Scene([this](StepScript& s) { AdminNotice(s); }, m_stepMs)) return;
        if (!UnplugAll()) return;
        // Its result needs no check: it is the last scene, and any stuck step is left in m_result.
        Scene([this](StepScript& s) { NoKey(s); }, m_stepMs);
    }

  private:
    // The window whose pages and dialogs are driven.
    CTokenWardenDlg& m_window;
    // A reference to the caller's control, or to g_none in WalkPages.
    const KeyControl& m_control;
    const Visitor& m_visit;
    // The time limit each scene scales from.
    int m_stepMs;
    // Filled as the walk goes; returned by value when the walk ends.
    WalkResult m_result;
};

// Every message is left open for the walk to look at and answer.
tw::ScopedMessageObserver LeaveMessagesOpen() {
    // Returning 0 for every message leaves it shown, for the walk's own clicks to answer.
    return tw::ScopedMessageObserver([](QDialog&, const tw::MessageReport&) { return 0; });
}

}  // namespace

KeyControl SocketControl(const std::string& path) {
    // The path is copied into the lambda; each line goes out through its own AskControl call.
    return [path](const std::string& line) { return keysim::AskControl(path, line); };
}

WalkResult WalkPages(CTokenWardenDlg& window, const Visitor& visit, int waitMs) {
    // The wait's outcome is not checked: with no key after waitMs, the pages are still walked.
    tw::WaitProcessingEvents(Connected, waitMs);
    // No control, so the walk sends no simulator commands and reads pages only.
    Walk walk(window, g_none, visit, waitMs);
    // The pages scene gets a fixed 60000 ms, whatever waitMs is.
    walk.Scene([&walk](StepScript& s) { walk.Pages(s); }, 60000);
    return walk.Result();
}

WalkResult WalkAll(CTokenWardenDlg& window, const KeyControl& control, const Visitor& visit,
                   int stepMs) {
    // Made before the walk and kept until WalkAll returns, so every message during the walk stays
    // open.
    const auto observer = LeaveMessagesOpen();
    Walk walk(window, control, visit, stepMs);
    walk.Run();
    return walk.Result();
}

}  // namespace tour
