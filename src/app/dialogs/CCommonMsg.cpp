/*
 * Shows a one-button message dialog with a title, a wrapped message, a picture and an OK button.
 * The constructor places the controls in template units. OnInitDialog then resizes and styles them
 * in pixels and shows the title and text stored by the setters, so those setters must run before
 * DoModal. OnPaint draws the error mark or the tip picture inside the icon frame's rectangle.
 * ShowCommonMsg wraps that order of calls for a page.
 */
#include "app/dialogs/CCommonMsg.h"

#include <QPointer>

#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"

namespace {

constexpr COLORREF kTextGrey = RGB(100, 100, 100);

}  // namespace

CCommonMsg::CCommonMsg(QWidget* parent) : MessageDialogBase(kTemplateId, parent) {
    m_btnOk = tw::AddControl<CButtonEx>(this, kIdButton, tw::TemplateRect(145, 71, 59, 21), "yes");
    // The title keeps the top margin of the question's title (5 units): at 0
    // it would touch the dialog's top edge.
    m_stcTitle =
        tw::AddControl<CXColorStatic>(this, kIdTitle, tw::TemplateRect(4, 5, 128, 18), "main");
    m_stcText =
        tw::AddControl<CXColorStatic>(this, kIdText, tw::TemplateRect(59, 38, 166, 21), "detail");
    m_stcIconFrame =
        tw::AddControl<CXColorStatic>(this, kIdIconFrame, tw::TemplateRect(16, 31, 24, 21));
    connect(m_btnOk, &CButtonEx::clicked, this, [this] { OnOK(); });
}

bool CCommonMsg::OnInitDialog() {
    PlaceCentred(QSize(413, 216));

    // This pixel geometry replaces the button's template rectangle; of all the controls, only the
    // title keeps its template placement.
    m_btnOk->setGeometry(245, 150, 95, 35);
    m_btnOk->SetColorStyle(0);
    m_btnOk->SetFontSize(15);
    m_btnOk->SetWindowText(QStringLiteral("OK"));
    m_btnOk->show();

    m_stcTitle->SetFontSize(15);
    m_stcTitle->SetTextColor(kTextGrey);
    m_stcTitle->SetWindowText(m_strTitle);

    m_stcText->setGeometry(80, 35, 300, 100);
    m_stcText->SetFontSize(14);
    m_stcText->SetTextColor(kTextGrey);
    m_stcText->SetWindowText(m_strText);

    // Only the value 1 gives the small 34×33 frame. Any other value, 0 or otherwise, gives the
    // 69×57 frame of the tip picture.
    m_stcIconFrame->setGeometry(m_nErrorLayout == 1 ? QRect(25, 35, 34, 33)
                                                    : QRect(10, 30, 69, 57));
    return true;
}

void CCommonMsg::OnPaint(QPainter& dc) {
    // The picture follows the same test as the frame in OnInitDialog, so the bitmap always matches
    // the frame it was sized for.
    CImageOperation().DrawBitmapFitWidth(&dc, m_stcIconFrame->geometry(),
                                         m_nErrorLayout == 1 ? bmp::kErrorMark : bmp::kTipPicture);
}

tw::MessageReport CCommonMsg::Report() const {
    // The button list holds only the OK button's text, and the third field is always empty.
    return {QStringLiteral("CCommonMsg"),
            m_stcTitle->GetWindowText(),
            m_stcText->GetWindowText(),
            QString(),
            {m_btnOk->text()}};
}

int ShowCommonMsg(QWidget* parent, const QString& title, const QString& text, int errorLayout,
                  QPointer<QDialog>* openDialog) {
    CCommonMsg message(parent);
    message.SetTitle(title);
    message.SetText(text);
    message.SetErrorLayout(errorLayout);
    // openDialog points at the stack object only during the modal run and is cleared before the
    // function returns.
    if (openDialog) *openDialog = &message;
    const int result = message.DoModal();
    if (openDialog) *openDialog = nullptr;
    return result;
}
