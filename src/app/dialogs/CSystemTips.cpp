/*
 * Shows the notice for a key whose FIDO interface the user may not open. The constructor shifts
 * every template control down by kCaptionHeight through BelowCaption, so they sit under the band
 * that holds the title. OnInitDialog sizes the dialog to the template plus that band, sets fonts,
 * takes the warning icon from the style and fills in the two fixed texts. OnPaint draws the steps
 * picture inside the picture frame's rectangle, and Report returns the title, both texts and the
 * button caption.
 */
#include "app/dialogs/CSystemTips.h"

#include <QStyle>

#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"

namespace {

// A template rectangle placed below the caption band.
QRect BelowCaption(int x, int y, int width, int height) {
    // Example: BelowCaption(327, 220, 56, 18) is the template's rectangle for the OK button moved
    // down by 32 pixels.
    return tw::TemplateRect(x, y, width, height).translated(0, CSystemTips::kCaptionHeight);
}

}  // namespace

// On this system the FIDO interface is refused when the user may not open
// the key's hidraw node; the udev rule of the README gives the logged-in user
// that access.
const QString& CSystemTips::HeadlineText() {
    // Built once on the first call and returned by reference. The dialog and anything else that
    // calls it share the same text.
    static const QString text = QStringLiteral(
        u"FIDO Function Limited \u2013 Access to the Key Required\n"
        u"Your user account may not open the key's FIDO interface (/dev/hidraw). OTP "
        u"functions remain available. To manage FIDO credentials, give your user access to "
        u"the key and restart Varnel Manager.\n");
    return text;
}

const QString& CSystemTips::StepsText() {
    static const QString text = QStringLiteral(
        "To do so:\n\n"
        "1. Close the Varnel Manager software if it's currently running.\n"
        "2. Add the udev rule of README.md (\"Using a real key\"), which gives the logged-in "
        "user read and write access to the key's hidraw device, and reload the rules.\n"
        "3. Unplug the key, plug it in again and start Varnel Manager.");
    return text;
}

CSystemTips::CSystemTips(QWidget* parent) : MessageDialogBase(kTemplateId, parent) {
    // Made directly rather than through AddControl, so it has no template id. It sits in the band,
    // not below it.
    m_stcTitle = new CXColorStatic(this, QStringLiteral("Warning"));
    // The top margin of the other messages' titles (5 template units).
    m_stcTitle->setGeometry(12, tw::TemplateRect(0, 5, 1, 1).top(), 300, 26);
    // Takes the standard IDOK id and is the default button.
    m_btnOk = tw::AddControl<CButtonEx>(this, IDOK, BelowCaption(327, 220, 56, 18), "OK");
    m_btnOk->SetDefault(true);
    m_stcHeadline = tw::AddControl<CXColorStatic>(this, kIdHeadline, BelowCaption(48, 8, 401, 41));
    m_stcIcon = tw::AddControl<CXColorStatic>(this, kIdIcon, BelowCaption(15, 9, 21, 20));
    m_stcSteps = tw::AddControl<CXColorStatic>(this, kIdSteps, BelowCaption(49, 52, 400, 54));
    // Its rectangle is used only by OnPaint, as the place for the picture.
    m_stcPictureFrame = tw::AddControl<CXColorStatic>(
        this, kIdPictureFrame, BelowCaption(48, 112, 216, 96), QString(), SS_CENTERIMAGE);
    m_stcSpare = tw::AddControl<CXColorStatic>(this, kIdSpare, BelowCaption(309, 116, 73, 13));
    // Unlike the two-button question, this dialog keeps the standard keys.
    SetStandardKeys(true);
    ShowCloseBox(true);
}

bool CSystemTips::OnInitDialog() {
    // The template's height plus the band, so the shifted controls still fit above the bottom
    // edge.
    const QSize size(tw::TemplateRect(0, 0, 457, 243).size() + QSize(0, kCaptionHeight));
    PlaceCentred(size);

    m_stcTitle->SetFontSize(15);
    m_stcTitle->SetTextColor(RGB(100, 100, 100));
    m_btnOk->SetColorStyle(0);
    m_btnOk->SetFontSize(13);

    m_stcHeadline->SetFontSize(13);
    m_stcSteps->SetFontSize(11);
    m_stcSpare->SetFontSize(11);
    // The icon comes from the current style, not from a bitmap.
    m_stcIcon->SetIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_stcHeadline->SetWindowText(HeadlineText());
    m_stcSteps->SetWindowText(StepsText());
    return true;
}

void CSystemTips::OnPaint(QPainter& dc) {
    // The steps picture fitted to the frame's width, the frame drawn over it.
    const QRect frame = m_stcPictureFrame->geometry();
    CImageOperation().DrawBitmapFitWidth(&dc, frame, bmp::kStepsPicture);
    dc.setPen(Qt::black);
    dc.setBrush(Qt::NoBrush);
    // With a one-pixel pen, drawRect covers one pixel more than the rectangle in each direction.
    // Shrinking the rectangle by one keeps the border on the frame's own last column and row.
    dc.drawRect(frame.adjusted(0, 0, -1, -1));
}

// The headline and the steps are reported as two separate texts, with a single button.
tw::MessageReport CSystemTips::Report() const {
    return {QStringLiteral("CSystemTips"),
            m_stcTitle->GetWindowText(),
            m_stcHeadline->GetWindowText(),
            m_stcSteps->GetWindowText(),
            {m_btnOk->text()}};
}
