/*
 * Lays out four labelled combo boxes, fills them when the dialog is shown and maps the given
 * numbers to their indices. OnOK maps the indices back to numbers, and the caller reads the four
 * fields after an IDOK. Changing the type only enables or disables the period box.
 */
#include "app/dialogs/CAdvanceSet.h"

#include "ui/CMyComboBoxExt.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

constexpr COLORREF kLabelGrey = RGB(180, 180, 180);
constexpr COLORREF kTitleGrey = RGB(120, 120, 120);
constexpr COLORREF kUnderline = RGB(140, 140, 140);
constexpr int kWidth = 300;
constexpr int kHeight = 240;
// Where the dialog sits relative to the add-account dialog.
constexpr int kOffsetX = 75;
// Offset from the parent given to PlaceAtParent, together with the 300 × 240 size.
constexpr int kOffsetY = 55;

}  // namespace

CAdvanceSet::CAdvanceSet(uint32_t type, uint32_t algorithm, uint32_t period, uint32_t digits,
                         QWidget* parent)
    : CSkinDialog(kTemplateId, parent),
      m_nType(type),
      m_nAlgorithm(algorithm),
      m_nPeriod(period),
      m_nDigits(digits) {
    m_stcTitle = tw::AddControl<CXColorStatic>(this, kIdTitle, QRect(20, 15, 200, 24),
                                               QStringLiteral("Advanced Setting"));
    const int labelIds[4] = {kIdTypeLabel, kIdAlgorithmLabel, kIdPeriodLabel, kIdDigitsLabel};
    const char* labelTexts[4] = {"Type", "Algorithm", "Period", "Digits"};
    const int boxIds[4] = {kIdType, kIdAlgorithm, kIdPeriod, kIdDigits};
    CMyComboBoxExt** boxes[4] = {&m_cmbType, &m_cmbAlgorithm, &m_cmbPeriod, &m_cmbDigits};
    for (int i = 0; i < 4; ++i) {
        // Rows sit 40 pixels apart from y 65: the digits row (i = 3) is at y 185, and its label 3
        // pixels lower at 188.
        const int y = 65 + 40 * i;
        m_stcLabels[i] = tw::AddControl<CXColorStatic>(this, labelIds[i], QRect(30, y + 3, 90, 22),
                                                       QString::fromLatin1(labelTexts[i]));
        *boxes[i] = tw::AddControl<CMyComboBoxExt>(this, boxIds[i], QRect(130, y, 140, 26));
    }
    connect(m_cmbType, &QComboBox::currentIndexChanged, this, [this] { OnCbnSelchangeType(); });
}

bool CAdvanceSet::OnInitDialog() {
    PlaceAtParent(kOffsetX, kOffsetY, QSize(kWidth, kHeight));
    ShowCloseBox(true);
    const QFont font = tw::MakePointFont(QStringLiteral("Tahoma"), 11);
    m_stcTitle->SetFont(font);
    m_stcTitle->SetTextColor(kTitleGrey);
    m_stcTitle->SetWindowText(QStringLiteral("Advanced Setting"));
    for (CXColorStatic* label : m_stcLabels) {
        label->SetFont(font);
        label->SetTextColor(kLabelGrey);
        label->SetWindowText(label->TemplateText());
    }
    // Blocks the type box's signals until OnInitDialog returns, so filling and setting it runs no
    // OnCbnSelchangeType; the period box is enabled by hand below instead.
    const QSignalBlocker block(m_cmbType);
    for (const char* item : {"HOTP", "TOTP"}) m_cmbType->AddString(QString::fromLatin1(item));
    for (const char* item : {"SHA1", "SHA256"})
        m_cmbAlgorithm->AddString(QString::fromLatin1(item));
    for (const char* item : {"30s", "60s"}) m_cmbPeriod->AddString(QString::fromLatin1(item));
    for (const char* item : {"6", "8"}) m_cmbDigits->AddString(QString::fromLatin1(item));

    // Any type but 1 shows HOTP, just as any algorithm but 1 shows SHA256 below.
    m_cmbType->setCurrentIndex(m_nType == 1 ? 1 : 0);
    m_cmbPeriod->setEnabled(m_nType == 1);
    m_cmbAlgorithm->setCurrentIndex(m_nAlgorithm != 1 ? 1 : 0);
    // 60s shows only for TOTP with a period other than 30, so 45 also shows 60s and OK would then
    // store 60; HOTP shows 30s, disabled.
    m_cmbPeriod->setCurrentIndex(m_nPeriod != 30 && m_nType == 1 ? 1 : 0);
    m_cmbDigits->setCurrentIndex(m_nDigits != 6 ? 1 : 0);
    return true;
}

void CAdvanceSet::OnCbnSelchangeType() {
    // Only the look: the values change at OK (HOTP's period is 1 there).
    m_cmbPeriod->setEnabled(m_cmbType->currentIndex() == 1);
}

void CAdvanceSet::OnOK() {
    m_nType = m_cmbType->currentIndex() == 1 ? 1 : 0;
    m_nAlgorithm = m_cmbAlgorithm->currentIndex() == 1 ? 2 : 1;
    // HOTP always stores period 1; TOTP stores 60 for the second item and 30 otherwise.
    m_nPeriod = m_nType == 1 ? (m_cmbPeriod->currentIndex() == 1 ? 60 : 30) : 1;
    m_nDigits = m_cmbDigits->currentIndex() == 1 ? 8 : 6;
    EndDialog(IDOK);
}

void CAdvanceSet::OnPaint(QPainter& dc) {
    dc.setPen(QPen(tw::ToQColor(kUnderline), 1));
    for (const QComboBox* box :
         {static_cast<QComboBox*>(m_cmbType), static_cast<QComboBox*>(m_cmbAlgorithm),
          static_cast<QComboBox*>(m_cmbPeriod), static_cast<QComboBox*>(m_cmbDigits)}) {
        const QRect r = box->geometry();
        // An underline 2 pixels below each box, as wide as the box.
        dc.drawLine(r.left(), r.bottom() + 2, r.right(), r.bottom() + 2);
    }
}
