#include "app/dialogs/CPasskeyDetail.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/DialogTemplate.h"
#include "ui/ElidingLineEdit.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

void Colour(QWidget* widget, COLORREF text) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tw::ToQColor(text));
    palette.setColor(QPalette::Text, tw::ToQColor(text));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
}

QPlainTextEdit* AddHexBox(QWidget* dialog, int id, const QRect& rect) {
    auto* box = tw::AddControl<QPlainTextEdit>(dialog, id, rect);
    box->setReadOnly(true);
    // Hexadecimal has no words: wrap anywhere.
    box->setWordWrapMode(QTextOption::WrapAnywhere);
    return box;
}

// Lines `text` takes in `width` pixels, wrapped anywhere, as a plain-text box
// lays it out.
int WrappedLines(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

// Gives `box` the height of its whole text, at most `maxLines` lines; a
// longer text scrolls, and the box still shows whole lines only.
void FitHexBox(QPlainTextEdit* box, int maxLines) {
    const int frame = box->frameWidth();
    const qreal margin = box->document()->documentMargin();
    const qreal textWidth = box->width() - 2 * frame - 2 * margin;
    int lines = WrappedLines(box->toPlainText(), box->font(), textWidth);
    if (lines > maxLines) {
        lines = maxLines;
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } else {
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The box stacks its lines one line-spacing apart, below and above its
    // margin, and scrolls unless one pixel more than that is left.
    const qreal linesHeight = lines * QFontMetricsF(box->font()).lineSpacing();
    box->resize(box->width(),
                static_cast<int>(std::ceil(linesHeight + 2 * margin)) + 2 * frame + 1);
}

}  // namespace

QByteArray CredentialField(const uint8_t (&field)[CRED_FIELD_CAPACITY], uint32_t length) {
    const uint32_t n = length < CRED_FIELD_CAPACITY ? length : CRED_FIELD_CAPACITY;
    return QByteArray(reinterpret_cast<const char*>(field), static_cast<int>(n));
}

CPasskeyDetail::CPasskeyDetail(QWidget* parent) : CSkinDialog(kTemplateId, parent) {
    m_btnOk = tw::AddControl<CButtonEx>(this, kIdOk, tw::TemplateRect(167, 132, 78, 20), "OK");
    m_stcTitle =
        tw::AddControl<CXColorStatic>(this, kIdTitle, tw::TemplateRect(6, 6, 120, 16), "Details");
    const struct {
        int id, y;
        const char* text;
    } labels[] = {{kIdRpLabel, 32, "RP ID:"},
                  {kIdDisplayNameLabel, 50, "Display Name:"},
                  {kIdUserNameLabel, 66, "User Name:"},
                  {kIdUserIdLabel, 83, "User ID:"},
                  {kIdCredIdLabel, 105, "Credential ID:"}};
    for (int i = 0; i < 5; ++i) {
        m_labels[i] =
            tw::AddControl<QLabel>(this, labels[i].id, tw::TemplateRect(1, labels[i].y, 74, 14));
        m_labels[i]->setText(QString::fromLatin1(labels[i].text));
    }
    // Names longer than their box are cut with "…" and show whole as a
    // tooltip; the whole name is still there to select and copy.
    m_edtRp = tw::AddControl<ElidingLineEdit>(this, kIdRp, tw::TemplateRect(85, 32, 193, 14));
    m_edtDisplayName =
        tw::AddControl<ElidingLineEdit>(this, kIdDisplayName, tw::TemplateRect(85, 49, 193, 14));
    m_edtUserName =
        tw::AddControl<ElidingLineEdit>(this, kIdUserName, tw::TemplateRect(85, 66, 193, 14));
    m_edtUserId = AddHexBox(this, kIdUserId, tw::TemplateRect(84, 82, 197, 21));
    m_edtCredId = AddHexBox(this, kIdCredId, tw::TemplateRect(84, 105, 197, 24));
    for (QLineEdit* edit : {m_edtRp, m_edtDisplayName, m_edtUserName}) {
        edit->setReadOnly(true);
        edit->setFrame(false);
    }
    // A relying party is a domain: its end (the site) says most, so a long
    // one is cut in the middle.
    m_edtRp->SetElideMode(Qt::ElideMiddle);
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
    m_strUserId = QString::fromLatin1(CredentialField(r.userId, r.userIdLen).toHex().toUpper());
    m_strCredId = QString::fromLatin1(CredentialField(r.credId, r.credIdLen).toHex().toUpper());
}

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
    for (QLineEdit* edit : {m_edtRp, m_edtDisplayName, m_edtUserName}) edit->setCursorPosition(0);
    LayOut();
    return true;
}

void CPasskeyDetail::LayOut() {
    // The labels keep the title's margin from the dialog's side and end a
    // little before the boxes.
    const int left = m_stcTitle->x();
    const int labelRight = m_edtRp->x() - 4;
    const QList<QWidget*> boxes = {m_edtRp, m_edtDisplayName, m_edtUserName, m_edtUserId,
                                   m_edtCredId};
    // The template's gaps between the two hexadecimal boxes, before the
    // button and below it.
    const int boxGap = tw::TemplateRect(0, 103, 1, 2).height();
    const int buttonGap = tw::TemplateRect(0, 129, 1, 3).height();
    const int bottomGap = tw::TemplateRect(0, 152, 1, 15).height();

    FitHexBox(m_edtUserId, kMaxHexLines);
    FitHexBox(m_edtCredId, kMaxHexLines);
    m_edtCredId->move(m_edtCredId->x(),
                      std::max(m_edtCredId->y(), m_edtUserId->geometry().bottom() + 1 + boxGap));
    const int buttonTop = m_edtCredId->geometry().bottom() + 1 + buttonGap;
    m_btnOk->move(m_btnOk->x(), buttonTop);
    resize(width(), buttonTop + m_btnOk->height() + bottomGap);

    for (int i = 0; i < 5; ++i) {
        // Beside the box's first line: single-line boxes centre their text,
        // the hexadecimal ones start it below their frame and margin.
        QRect line = boxes[i]->geometry();
        if (auto* hex = qobject_cast<QPlainTextEdit*>(boxes[i])) {
            const int inset =
                hex->frameWidth() + static_cast<int>(hex->document()->documentMargin());
            line = QRect(line.left(), line.top() + inset, line.width(),
                         QFontMetrics(hex->font()).height());
        }
        m_labels[i]->setGeometry(left, line.top(), labelRight - left, line.height());
        m_labels[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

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
