/*
 * Offers two option buttons, PIN and fingerprint. Clicking either one stores its choice and ends
 * the dialog with IDOK. The caller reads Choice() afterwards.
 */
#include "app/dialogs/CVerifyOpion.h"

#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"

CVerifyOpion::CVerifyOpion(QWidget* parent) : BackdropDialog(kTemplateId, parent) {
    m_stcTitle =
        tw::AddControl<CXColorStatic>(this, kIdTitle, tw::TemplateRect(6, 8, 116, 19), "Static");
    // These template rectangles are replaced in OnInitDialog once the dialog's width is known.
    m_btnPin = tw::AddControl<CButtonEx>(this, kIdPinOption, tw::TemplateRect(0, 35, 200, 41));
    m_btnFingerprint =
        tw::AddControl<CButtonEx>(this, kIdFingerprintOption, tw::TemplateRect(0, 78, 200, 41));
    connect(m_btnPin, &CButtonEx::clicked, this, [this] { Choose(kChoicePin); });
    connect(m_btnFingerprint, &CButtonEx::clicked, this, [this] { Choose(kChoiceFingerprint); });
}

bool CVerifyOpion::OnInitDialog() {
    PlaceAtParent(300, 170, QSize(313, 276));
    m_stcTitle->SetFontSize(14);
    m_stcTitle->SetTextColor(RGB(50, 50, 50));
    m_stcTitle->SetWindowText(QStringLiteral("Verification Options"));
    // The options span the dialog inside its 1-pixel edge.
    m_btnPin->setGeometry(1, 70, width() - 2, 75);
    // Each option is drawn from a hover bitmap and a normal bitmap, both given with white.
    m_btnPin->SetBitmaps(bmp::kOptionPinHover, RGB(255, 255, 255), bmp::kOptionPin,
                         RGB(255, 255, 255));
    m_btnPin->SetEnabled(1);
    m_btnFingerprint->setGeometry(1, 150, width() - 2, 75);
    m_btnFingerprint->SetBitmaps(bmp::kOptionFingerprintHover, RGB(255, 255, 255),
                                 bmp::kOptionFingerprint, RGB(255, 255, 255));
    m_btnFingerprint->SetEnabled(1);
    return true;
}

void CVerifyOpion::Choose(int choice) {
    // Stored before EndDialog so it is readable when the modal loop returns. Any other way of
    // closing leaves kChoiceNone.
    m_nChoice = choice;
    EndDialog(IDOK);
}
