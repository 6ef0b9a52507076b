/*
 * Builds the two-button question dialog. The constructor makes every control from template
 * rectangles and wires the first button to OnOK and the second to OnCancel. SetText, SetTitle,
 * SetButtons and SetShowIcon only store values, so they must be called before OnInitDialog, which
 * applies them: it places the text, colours the title and dresses both buttons. OnPaint draws the
 * error mark, and Report reads back what the controls show.
 */
#include "app/dialogs/CPostMsg.h"

#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"

namespace {

constexpr COLORREF kTextGrey = RGB(100, 100, 100);
constexpr COLORREF kTitleBlue = RGB(0, 162, 233);
const QRect kIconRect(QPoint(20, 60), QPoint(53, 92));  // (20, 60) to (54, 93)

}  // namespace

CPostMsg::CPostMsg(QWidget* parent) : MessageDialogBase(kTemplateId, parent) {
    m_stcTitle =
        tw::AddControl<CXColorStatic>(this, kIdTitle, tw::TemplateRect(12, 5, 140, 18), "Static");
    m_stcText =
        tw::AddControl<CXColorStatic>(this, kIdText, tw::TemplateRect(47, 28, 200, 41), "Static");
    m_stcSpare1 = tw::AddControl<CXColorStatic>(this, kIdSpare1, tw::TemplateRect(37, 95, 26, 9));
    m_stcSpare2 = tw::AddControl<CXColorStatic>(this, kIdSpare2, tw::TemplateRect(15, 87, 26, 8));
    m_stcIconFrame =
        tw::AddControl<CXColorStatic>(this, kIdIconFrame, tw::TemplateRect(16, 37, 25, 23));
    m_btnFirst = tw::AddControl<CButtonEx>(this, kIdFirst, tw::TemplateRect(68, 95, 70, 22), "OK");
    // The first button is the default one.
    m_btnFirst->SetDefault(true);
    m_btnSecond =
        tw::AddControl<CButtonEx>(this, kIdSecond, tw::TemplateRect(152, 95, 69, 22), "Cancel");
    connect(m_btnFirst, &CButtonEx::clicked, this, [this] { OnOK(); });
    connect(m_btnSecond, &CButtonEx::clicked, this, [this] { OnCancel(); });
}

void CPostMsg::SetText(const QString& line1, const QString& line2, const QString& line3) {
    m_strLines[0] = line1;
    m_strLines[1] = line2;
    m_strLines[2] = line3;
}

void CPostMsg::SetButtons(const QString& first, const QString& second) {
    m_strFirst = first;
    m_strSecond = second;
}

bool CPostMsg::OnInitDialog() {
    PlaceCentred(QSize(380, 202));

    m_stcTitle->SetFontSize(15);
    // With the mark the title is grey; without it the title takes the blue.
    m_stcTitle->SetTextColor(m_bShowIcon ? kTextGrey : kTitleBlue);
    m_stcTitle->SetWindowText(m_strTitle);

    // The text leaves room for the mark when it is shown. Both rectangles end at x = 370 (70 +
    // 300, 20 + 350), inside the 380-pixel-wide dialog.
    m_stcText->setGeometry(m_bShowIcon ? QRect(70, 50, 300, 100) : QRect(20, 50, 350, 100));
    m_stcText->SetFontSize(13);
    m_stcText->SetTextColor(kTextGrey);
    m_stcText->SetWindowText(m_strLines[0]);

    struct Dress {
        CButtonEx* button;
        QRect where;
        int style;
        const QString& caption;
    };
    // Both buttons get the same size, font and row. They differ only in place, colour style and
    // caption, which come from the stored members.
    for (const Dress& d : {Dress{m_btnFirst, QRect(140, 140, 95, 35), 0, m_strFirst},
                           Dress{m_btnSecond, QRect(250, 140, 95, 35), 4, m_strSecond}}) {
        d.button->setGeometry(d.where);
        d.button->SetColorStyle(d.style);
        d.button->SetFontSize(15);
        d.button->SetWindowText(d.caption);
        d.button->show();
    }
    return true;
}

void CPostMsg::OnPaint(QPainter& dc) {
    // Any nonzero m_bShowIcon draws the mark, not only 1.
    if (m_bShowIcon) CImageOperation().DrawBitmapFitWidth(&dc, kIconRect, bmp::kErrorMark);
}

// Reads the controls rather than the members, so it reflects only what OnInitDialog has applied.
// Before that, it gives the constructor's placeholder texts. The third text part is left empty.
tw::MessageReport CPostMsg::Report() const {
    return {QStringLiteral("CPostMsg"),
            m_stcTitle->GetWindowText(),
            m_stcText->GetWindowText(),
            QString(),
            {m_btnFirst->text(), m_btnSecond->text()}};
}
