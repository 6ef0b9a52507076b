/*
 * Asks for the PIN. OnOK checks its length, converts it into the Utf8Secret m_pin, and wipes the
 * local copy of the text. PreTranslateMessage sends Escape to cancel and Enter to OnOK. done wipes
 * the edit on every ending and keeps m_pin only when the result is IDOK.
 */
#include "app/dialogs/CVerifyPIN.h"

#include <QLabel>
#include <QLineEdit>

#include "app/common/PinRules.h"
#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

CVerifyPIN::CVerifyPIN(QWidget* parent) : BackdropDialog(kTemplateId, parent) {
    m_stcTitle =
        tw::AddControl<CXColorStatic>(this, kIdTitle, tw::TemplateRect(9, 7, 91, 18), "Static");
    m_stcIconFrame =
        tw::AddControl<CXColorStatic>(this, kIdIconFrame, tw::TemplateRect(20, 50, 31, 24));
    m_edtPin = tw::AddControl<QLineEdit>(this, kIdEdit, tw::TemplateRect(63, 54, 108, 14));
    m_btnOk = tw::AddControl<CButtonEx>(this, kIdOk, tw::TemplateRect(83, 116, 66, 21), "Button1");
    m_stcSpare = tw::AddControl<CXColorStatic>(this, kIdSpare, tw::TemplateRect(181, 53, 20, 16));
    // Given in pixels, not template units.
    m_stcMessage = tw::AddControl<QLabel>(this, kIdMessage, QRect(30, 125, 270, 60));
    ConfigurePinEdit(m_edtPin);
    m_edtPin->setFrame(false);
    connect(m_btnOk, &CButtonEx::clicked, this, [this] { OnOK(); });
}

bool CVerifyPIN::OnInitDialog() {
    PlaceAtParent(300, 170, QSize(330, 278));
    m_stcTitle->SetFontSize(14);
    m_stcTitle->SetTextColor(RGB(100, 100, 100));
    m_stcTitle->SetWindowText(QStringLiteral("Verify PIN"));
    // The edit spans x 100 to 259 and y 90 to 111. The polyline in OnPaint, at x 99 and 260 and y
    // 89 and 112, frames it one pixel outside.
    m_edtPin->setGeometry(100, 90, 160, 22);
    m_edtPin->setFont(tw::MakePointFont(QStringLiteral("Tahoma"), 12));
    m_btnOk->setGeometry(120, 200, 95, 35);
    m_btnOk->SetColorStyle(0);
    m_btnOk->SetFontSize(15);
    m_btnOk->SetWindowText(QStringLiteral("OK"));
    m_btnOk->show();
    ConfigurePinRefusalLabel(m_stcMessage);
    m_edtPin->setFocus();
    return true;
}

void CVerifyPIN::OnPaint(QPainter& dc) {
    dc.setPen(QPen(tw::ToQColor(RGB(122, 122, 122)), 1));
    dc.drawPolyline(QPolygon(
        {QPoint(99, 89), QPoint(260, 89), QPoint(260, 112), QPoint(99, 112), QPoint(99, 89)}));
    CImageOperation().DrawBitmapFitWidth(&dc, QRect(QPoint(60, 85), QPoint(90, 116)),
                                         bmp::kPinIcon);
}

void CVerifyPIN::OnOK() {
    QString text = m_edtPin->text();
    const bool longEnough = CodePointCount(text) >= kMinChars;
    // m_pin is assigned only when the PIN is long enough. A short PIN counts as kInvalid and
    // leaves m_pin as it was.
    const Utf8Secret::Result converted =
        longEnough ? m_pin.Assign(text) : Utf8Secret::Result::kInvalid;
    // The local copy is wiped on every outcome, before any return.
    WipeString(text);
    if (converted == Utf8Secret::Result::kOk) {
        EndDialog(IDOK);
        return;
    }
    // A PIN longer than a key takes is never cut to fit: it is refused.
    m_stcMessage->setText(converted == Utf8Secret::Result::kTooLong ? PinTooLongText() : QString());
}

QString CVerifyPIN::MessageText() const {
    return m_stcMessage->text();
}

// Enter is consumed wherever it is pressed but acts only from the edit or the button. Other keys
// go on as usual.
bool CVerifyPIN::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        OnCancel();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (target == m_edtPin || target == m_btnOk) OnOK();
        return true;
    }
    return false;
}

void CVerifyPIN::done(int result) {
    // The edit is emptied even on IDOK. Only m_pin outlives the dialog, and only after an OK.
    WipeEdit(m_edtPin);
    if (result != IDOK) m_pin.Wipe();
    // The base is called last, so the wiping happens before the dialog closes.
    BackdropDialog::done(result);
}
