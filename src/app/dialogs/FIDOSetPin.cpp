/*
 * Runs the set-PIN and change-PIN dialogs through one base class. Each subclass passes the base a
 * Layout of ids, captions, rows and underline positions. The base builds the controls from that
 * Layout, handles Enter and shows refusals. OnConfirm checks the new PIN against the confirmation,
 * then lets TakeCurrentPin take the current PIN, and ends the dialog only if both succeed. done
 * wipes every edit, and wipes the secrets unless the result is IDOK.
 */
#include "app/dialogs/FIDOSetPin.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextLayout>
#include <cmath>

#include "app/common/PinRules.h"
#include "app/monitor/ProcessGlobals.h"
#include "ui/CButtonEx.h"
#include "ui/CHyperlinkStatic.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

constexpr COLORREF kLabelGrey = 0x7A7A7A;
constexpr COLORREF kLinkBlue = RGB(0, 0, 255);

// Unlike the passkey dialog's colouring, this leaves the Window role alone.
void ColourText(QWidget* widget, COLORREF color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tw::ToQColor(color));
    palette.setColor(QPalette::Text, tw::ToQColor(color));
    palette.setColor(QPalette::Base, Qt::white);
    widget->setPalette(palette);
}

}  // namespace

// The Layout is moved into m_layout, and every control is placed from it.
PinDialogBase::PinDialogBase(UINT templateId, Layout layout, QWidget* parent)
    : CSkinDialog(templateId, parent), m_layout(std::move(layout)) {
    const Layout& l = m_layout;
    m_btnBack = tw::AddControl<CButtonEx>(this, l.idBack, QRect(15, 12, 75, 28), "< Back");
    m_btnConfirm =
        tw::AddControl<CButtonEx>(this, l.idConfirm, QRect(300, 280, 105, 40), l.confirmCaption);
    m_stcHeading =
        tw::AddControl<CXColorStatic>(this, kIdHeading, QRect(20, 50, 330, 30), l.heading);
    // Only the change dialog has a current-PIN row. Without one, these controls are not created,
    // and the loops below skip them.
    if (l.idCurrentLabel != 0) {
        m_stcCurrent = tw::AddControl<CXColorStatic>(this, l.idCurrentLabel, QRect(20, 90, 125, 30),
                                                     "Current PIN");
        m_edtCurrent = tw::AddControl<QLineEdit>(this, l.idCurrentEdit, QRect(150, 90, 200, 20));
    }
    // A 40-pixel label, which the set layout uses, is 120 wide. Otherwise the label is 125 wide.
    m_stcNew = tw::AddControl<CXColorStatic>(
        this, kIdNewLabel, QRect(20, l.newY, l.labelHeight == 40 ? 120 : 125, l.labelHeight),
        "New PIN");
    m_edtNew = tw::AddControl<QLineEdit>(this, kIdNewEdit, QRect(150, l.newY, 200, 20));
    m_stcConfirm = tw::AddControl<CXColorStatic>(
        this, kIdConfirmLabel,
        QRect(20, l.confirmY, l.labelHeight == 40 ? 120 : 125, l.labelHeight), "Confirm PIN");
    m_edtConfirm = tw::AddControl<QLineEdit>(this, kIdConfirmEdit, QRect(150, l.confirmY, 200, 20));
    m_stcMessage = tw::AddControl<QLabel>(this, kIdMessage, QRect(150, l.messageY, 230, 70));
    // Made directly, so its id is set afterwards.
    m_lnkRules = new CHyperlinkStatic(QStringLiteral("PIN rules"), this);
    tw::SetDlgCtrlID(m_lnkRules, kIdRulesLink);
    m_lnkRules->setGeometry(305, l.messageY + 15, 80, 25);

    for (QLineEdit* edit : {m_edtCurrent, m_edtNew, m_edtConfirm}) {
        if (!edit) continue;
        ConfigurePinEdit(edit);
        edit->setFrame(false);
    }
    connect(m_btnBack, &CButtonEx::clicked, this, [this] { OnCancel(); });
    connect(m_btnConfirm, &CButtonEx::clicked, this, [this] { OnConfirm(); });
    // Escape cancels; Enter is ours (PreTranslateMessage).
    SetStandardKeys(true);
}

bool PinDialogBase::OnInitDialog() {
    PlaceAtParent(260, 130, QSize(450, 350));
    m_btnBack->SetColorStyle(3);
    m_btnBack->SetFontSize(15);
    m_btnConfirm->SetColorStyle(0);
    m_btnConfirm->SetFontSize(16);
    m_btnConfirm->SetWindowText(m_layout.confirmCaption);
    m_stcHeading->SetFontSize(16);
    m_stcHeading->SetTextColor(kLabelGrey);
    for (CXColorStatic* label : {m_stcCurrent, m_stcNew, m_stcConfirm}) {
        if (!label) continue;
        label->SetFontSize(14);
        label->SetTextColor(kLabelGrey);
    }
    const QFont editFont = tw::MakePointFont(m_layout.editFace, 12);
    for (QLineEdit* edit : {m_edtCurrent, m_edtNew, m_edtConfirm}) {
        if (!edit) continue;
        edit->setFont(editFont);
        ColourText(edit, kLabelGrey);
    }
    ConfigurePinRefusalLabel(m_stcMessage);
    m_lnkRules->SetLinkFont(m_stcMessage->font());
    ColourText(m_lnkRules, kLinkBlue);
    m_lnkRules->hide();
    (m_edtCurrent ? m_edtCurrent : m_edtNew)->setFocus();
    return true;
}

void PinDialogBase::OnPaint(QPainter& dc) {
    dc.setPen(QPen(tw::ToQColor(kLabelGrey), 1));
    // Each underline spans the 200-pixel width of the edits, from x 150 to 350.
    for (int y : m_layout.underlines) dc.drawLine(150, y, 350, y);
}

bool PinDialogBase::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Only from the PIN edits and the confirm button: Enter on "< Back"
        // confirms nothing.
        if (target == m_edtCurrent || target == m_edtNew || target == m_edtConfirm ||
            target == m_btnConfirm)
            OnConfirm();
        // Enter is consumed even where it does nothing. Every other key goes to the base.
        return true;
    }
    return CSkinDialog::PreTranslateMessage(event, target);
}

void PinDialogBase::OnConfirm() {
    // Hides any link left over from an earlier refusal.
    m_lnkRules->hide();
    QString pin = m_edtNew->text();
    QString confirm = m_edtConfirm->text();
    // The minimum length and complexity come from process globals. m_newPin is passed to receive
    // the accepted PIN.
    const PinCheck check =
        CheckNewPin(pin, confirm, g_u4MinPinLen, g_u4ComplexPinStatus, &m_newPin);
    WipeString(pin);
    WipeString(confirm);
    if (check.verdict != PinVerdict::kAccepted) {
        ShowRefusal(PinCheckText(check), check.verdict == PinVerdict::kTooSimple);
        return;
    }
    // The current PIN is taken only after the new one passes. If that fails, the new PIN already
    // stored is wiped, and the refusal uses the too-long wording.
    if (!TakeCurrentPin()) {
        m_newPin.Wipe();
        ShowRefusal(PinCheckText({PinVerdict::kTooLong, 0}), false);
        return;
    }
    EndDialog(IDOK);
}

void PinDialogBase::ShowRefusal(const QString& text, bool withLink) {
    m_stcMessage->setText(text);
    if (withLink) PlaceRulesLink();
    m_lnkRules->setVisible(withLink);
}

void PinDialogBase::PlaceRulesLink() {
    // The message's lines as the label wraps them: at words, in its width,
    // one line-spacing apart.
    const QFontMetrics metrics(m_stcMessage->font());
    const QRect box = m_stcMessage->geometry();
    int lastTop = 0;
    int lastWidth = 0;
    int top = 0;
    // Each paragraph is laid out separately. top keeps counting line spacings across paragraphs,
    // so lastTop is measured from the label's top.
    for (const QString& paragraph : m_stcMessage->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, m_stcMessage->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(box.width());
            lastTop = top;
            lastWidth = static_cast<int>(std::ceil(line.naturalTextWidth()));
            top += metrics.lineSpacing();
        }
        layout.endLayout();
    }
    // Two pixels of slack beyond the text's advance.
    const int linkWidth = metrics.horizontalAdvance(m_lnkRules->text()) + 2;
    int x = box.left() + lastWidth + metrics.horizontalAdvance(QLatin1Char(' '));
    int y = box.top() + lastTop;
    // Within the dialog's content, which ends with the confirm button.
    if (x + linkWidth > m_btnConfirm->geometry().right() + 1) {
        x = box.left();
        y += metrics.lineSpacing();
    }
    m_lnkRules->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lnkRules->setGeometry(x, y, linkWidth, metrics.height());
}

QString PinDialogBase::MessageText() const {
    return m_stcMessage->text();
}

bool PinDialogBase::IsRulesLinkShown() const {
    return m_lnkRules->isVisible();
}

void PinDialogBase::done(int result) {
    for (QLineEdit* edit : {m_edtCurrent, m_edtNew, m_edtConfirm}) WipeEdit(edit);
    // On IDOK the new PIN is kept for the caller.
    if (result != IDOK) m_newPin.Wipe();
    CSkinDialog::done(result);
}

PinDialogBase::Layout FIDOSetPin::SetPinLayout() {
    Layout l;
    l.idBack = kIdBack;
    l.idConfirm = kIdSetPin;
    l.heading = l.confirmCaption = QStringLiteral("Set PIN");
    l.editFace = QStringLiteral(u"微软雅黑");
    l.newY = 110;
    l.confirmY = 155;
    l.labelHeight = 40;
    l.messageY = 185;
    // Each underline lies just below an edit: the set layout's edits end at rows 129 and 174.
    l.underlines = {135, 180};
    return l;
}

FIDOSetPin::FIDOSetPin(QWidget* parent) : PinDialogBase(kTemplateId, SetPinLayout(), parent) {}

PinDialogBase::Layout FIDOChangePin::ChangePinLayout() {
    Layout l;
    l.idBack = kIdBack;
    l.idConfirm = kIdChange;
    l.idCurrentLabel = kIdCurrentLabel;
    l.idCurrentEdit = kIdCurrentEdit;
    l.heading = l.confirmCaption = QStringLiteral("Change PIN");
    l.editFace = QStringLiteral("Tahoma");
    l.newY = 130;
    l.confirmY = 175;
    l.labelHeight = 30;
    l.messageY = 203;
    l.underlines = {112, 153, 198};
    return l;
}

FIDOChangePin::FIDOChangePin(QWidget* parent)
    : PinDialogBase(kTemplateId, ChangePinLayout(), parent) {}

// Only a kOk conversion counts. The local copy of the text is wiped either way.
bool FIDOChangePin::TakeCurrentPin() {
    QString current = m_edtCurrent->text();
    const bool ok = m_currentPin.Assign(current) == Utf8Secret::Result::kOk;
    WipeString(current);
    return ok;
}

void FIDOChangePin::done(int result) {
    // The current PIN is wiped before the base wipes the edits and the new PIN.
    if (result != IDOK) m_currentPin.Wipe();
    PinDialogBase::done(result);
}
