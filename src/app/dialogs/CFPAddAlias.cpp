/*
 * Asks for a fingerprint's display name before it is enrolled. The constructor places the controls
 * in pixel rectangles and wires Next and Cancel. OnInitDialog styles the controls, caps the edit
 * at kMaxNameBytes of UTF-8 and proposes a name one past the current count. showEvent moves the
 * caret to the end of that proposal. Only OnNext copies the edit's text into m_strName, so Name()
 * stays empty after Cancel or the close box.
 */
#include "app/dialogs/CFPAddAlias.h"

#include <QLineEdit>
#include <QTimer>

#include "app/common/Utf8ByteLimit.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

CFPAddAlias::CFPAddAlias(int count, QWidget* parent)
    : BackdropDialog(kTemplateId, parent), m_nCount(count) {
    m_btnNext = tw::AddControl<CButtonEx>(this, kIdNext, QRect(72, 165, 95, 35), "Next");
    m_btnCancel = tw::AddControl<CButtonEx>(this, kIdCancel, QRect(202, 165, 95, 35), "Cancel");
    m_stcTitle = tw::AddControl<CXColorStatic>(this, kIdTitle, QRect(15, 12, 220, 24));
    m_stcNotice = tw::AddControl<CXColorStatic>(this, kIdNotice, QRect(10, 55, 300, 30));
    m_stcLabel = tw::AddControl<CXColorStatic>(this, kIdLabel, QRect(10, 110, 120, 30));
    m_edtName = tw::AddControl<QLineEdit>(this, kIdName, QRect(140, 110, 180, 30));
    connect(m_btnNext, &CButtonEx::clicked, this, [this] { OnNext(); });
    connect(m_btnCancel, &CButtonEx::clicked, this, [this] { OnCancel(); });
}

bool CFPAddAlias::OnInitDialog() {
    PlaceAtParent(300, 170, QSize(369, 239));
    m_btnNext->SetColorStyle(0);
    m_btnNext->SetFontSize(15);
    m_btnCancel->SetColorStyle(4);
    m_btnCancel->SetFontSize(15);
    m_stcTitle->SetFontSize(15);
    m_stcTitle->SetTextColor(0x323232);
    m_stcTitle->SetWindowText(QStringLiteral("Add fingerprint"));
    m_stcNotice->SetFontSize(15);
    m_stcNotice->SetTextColor(0x969696);
    m_stcNotice->SetWindowText(QStringLiteral("You are trying to add Fingerprint!"));
    m_stcLabel->SetFontSize(15);
    m_stcLabel->SetTextColor(0x323232);
    m_stcLabel->SetWindowText(QStringLiteral("Display Name"));
    // This needs the edit's geometry, which the constructor has already set; the label's vertical
    // centre is moved to line up with the edit's.
    m_stcLabel->CentreVerticallyOn(m_edtName->geometry());

    m_edtName->setFont(tw::MakePointFont(QStringLiteral("Tahoma"), 13));
    QPalette palette = m_edtName->palette();
    palette.setColor(QPalette::Text, tw::ToQColor(0xFAB432));
    palette.setColor(QPalette::Base, tw::ToQColor(0xFAF4E5));
    m_edtName->setPalette(palette);
    m_edtName->setFrame(false);
    LimitUtf8Bytes(m_edtName, kMaxNameBytes);
    // With count 2 the proposal is "Fingerprint 3".
    m_edtName->setText(QStringLiteral("Fingerprint %1").arg(m_nCount + 1));
    m_edtName->setFocus();
    return true;
}

void CFPAddAlias::showEvent(QShowEvent* event) {
    BackdropDialog::showEvent(event);
    // The dialog selects the whole text when it gives the edit the focus on
    // showing; the caret goes to the end of the proposal instead.
    QTimer::singleShot(0, m_edtName, [edit = m_edtName] {
        edit->deselect();
        edit->end(false);
    });
}

void CFPAddAlias::OnNext() {
    // The text is read at the moment of the click, so whatever the user last typed is what Name()
    // returns.
    m_strName = m_edtName->text();
    EndDialog(IDOK);
}
