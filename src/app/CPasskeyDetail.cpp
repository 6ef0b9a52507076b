/*
 * Shows one passkey read-only. The constructor lays out the labels, three one-line boxes and two
 * wrapping hex boxes. SetCredential turns a record's bounded byte fields into text, and
 * OnInitDialog copies that text into the boxes and styles the controls. SetCredential only stores
 * strings, so its values appear only if it runs before OnInitDialog. FieldText reads back what a
 * value box shows, by control id.
 */
#include "app/CPasskeyDetail.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

// Sets both WindowText and Text, so the same call colours a label and an edit box, and gives both
// a white background.
void Colour(QWidget* widget, COLORREF text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tw::ToQColor(text));
    palette.setColor(QPalette::Text, tw::ToQColor(text));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
}

// A read-only multi-line box for the id fields, whose hex text can run longer than one line.
QPlainTextEdit* AddHexBox(QWidget* dialog, int id, const QRect& rect) {
    auto* box = tw::AddControl<QPlainTextEdit>(dialog, id, rect);
    box->setReadOnly(true);
    // Hexadecimal has no words: wrap anywhere.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    return box;
}

}  // namespace

// Clamps the stored length to the array's capacity, so a record whose length field is larger
// yields at most CRED_FIELD_CAPACITY bytes and nothing past the array is read; a length of 0 gives
// an empty array.
QByteArray CredentialField(const uint8_t (&field)[CRED_FIELD_CAPACITY], uint32_t length) {
    const uint32_t n = length < CRED_FIELD_CAPACITY ? length : CRED_FIELD_CAPACITY;
    return QByteArray(reinterpret_cast<const char*>(field), static_cast<int>(n));
}

CPasskeyDetail::CPasskeyDetail(QWidget* parent) : CSkinDialog(kTemplateId, parent) {
    m_btnOk = tw::AddControl<CButtonEx>(this, kIdOk, tw::TemplateRect(167, 132, 78, 20), "OK");
    m_stcTitle =
        tw::AddControl<CXColorStatic>(this, kIdTitle, tw::TemplateRect(6, 6, 120, 16), "Details");
    // Each label's control id, top edge in template units and text; the five rows line up with the
    // value boxes made below.
    const struct {
        int id, y;
        const char* text;
    } labels[] = {{kIdRpLabel, 32, "RP ID:"},
                  {kIdDisplayNameLabel, 50, "Display Name:"},
                  {kIdUserNameLabel, 66, "User Name:"},
                  {kIdUserIdLabel, 83, "User ID:"},
                  {kIdCredIdLabel, 105, "Credential ID:"}};
    // Five passes, one for each entry of the table above.
    for (int i = 0; i < 5; ++i) {
        m_labels[i] =
            tw::AddControl<QLabel>(this, labels[i].id, tw::TemplateRect(1, labels[i].y, 74, 14));
        m_labels[i]->setText(QString::fromLatin1(labels[i].text));
    }
    m_edtRp = tw::AddControl<QLineEdit>(this, kIdRp, tw::TemplateRect(85, 32, 193, 14));
    m_edtDisplayName =
        tw::AddControl<QLineEdit>(this, kIdDisplayName, tw::TemplateRect(85, 49, 193, 14));
    m_edtUserName = tw::AddControl<QLineEdit>(this, kIdUserName, tw::TemplateRect(85, 66, 193, 14));
    m_edtUserId = AddHexBox(this, kIdUserId, tw::TemplateRect(84, 82, 197, 21));
    m_edtCredId = AddHexBox(this, kIdCredId, tw::TemplateRect(84, 105, 197, 24));
    // The three one-line values are read-only and frameless, so they read as plain text.
    for (QLineEdit* edit : {m_edtRp, m_edtDisplayName, m_edtUserName}) {
        edit->setReadOnly(true);
        edit->setFrame(false);
    }
    // The template's size, in pixels.
    resize(tw::TemplateRect(0, 0, 302, 167).size());
    connect(m_btnOk, &CButtonEx::clicked, this, [this] { OnOK(); });
}

void CPasskeyDetail::SetCredential(const CredentialRecord& r) {
    // Names arrive as UTF-8 and are shown as such; bytes that are not UTF-8
    // show as replacement characters, never as anything read past the field.
    m_strRpId = QString::fromUtf8(CredentialField(r.rpId, r.rpIdLen));
    m_strDisplayName = QString::fromUtf8(CredentialField(r.displayName, r.displayNameLen));
    m_strUserName = QString::fromUtf8(CredentialField(r.userName, r.userNameLen));
    // User and credential ids are raw bytes, shown as upper-case hex: the bytes 0x0a 0xff become
    // "0AFF".
    m_strUserId = QString::fromLatin1(CredentialField(r.userId, r.userIdLen).toHex().toUpper());
    m_strCredId = QString::fromLatin1(CredentialField(r.credId, r.credIdLen).toHex().toUpper());
}

// Copies the strings SetCredential stored into the boxes, then sets fonts and colours; the boxes
// get no text anywhere else.
bool CPasskeyDetail::OnInitDialog() {
    PlaceAtParent(250, 150);
    m_btnOk->SetColorStyle(0);
    m_btnOk->SetFontSize(15);
    m_btnOk->SetWindowText(QStringLiteral("OK"));
    m_btnOk->show();
    m_stcTitle->SetFontSize(16);
    m_stcTitle->SetTextColor(RGB(100, 100, 100));
    const QFont labelFont = tw::MakeFont(QStringLiteral("Tahoma"), 16, tw::FW_BOLD);
    const QFont valueFont = tw::MakeFont(QStringLiteral("Tahoma"), 16, tw::FW_NORMAL);
    for (QLabel* label : m_labels) {
        label->setFont(labelFont);
        Colour(label, RGB(80, 80, 80));
    }
    m_edtUserId->setPlainText(m_strUserId);
    m_edtCredId->setPlainText(m_strCredId);
    m_edtRp->setText(m_strRpId);
    m_edtDisplayName->setText(m_strDisplayName);
    m_edtUserName->setText(m_strUserName);
    for (QWidget* box : std::initializer_list<QWidget*>{m_edtUserId, m_edtCredId, m_edtRp,
                                                        m_edtDisplayName, m_edtUserName}) {
        box->setFont(valueFont);
        Colour(box, RGB(100, 100, 100));
    }
    // Back to the first character, so a name longer than its box shows its start.
    for (QLineEdit* edit : {m_edtRp, m_edtDisplayName, m_edtUserName}) edit->setCursorPosition(0);
    return true;
}

// What a value box shows now, by control id; any id that is not one of the five value boxes gives
// an empty string.
QString CPasskeyDetail::FieldText(int id) const {
    switch (id) {
        case kIdRp:
            return m_edtRp->text();
        case kIdDisplayName:
            return m_edtDisplayName->text();
        case kIdUserName:
            return m_edtUserName->text();
        case kIdUserId:
            return m_edtUserId->toPlainText();
        case kIdCredId:
            return m_edtCredId->toPlainText();
        default:
            return QString();
    }
}
