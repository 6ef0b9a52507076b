// The offscreen tour's states, checked for layout: the real window and its
// dialogs against a simulated key process, walked by the same code that
// writes the screenshots (tools/apptour/TourWalk). In every state no control
// lies outside its parent, no text (of a label, a button or a read-only
// edit) needs more room than its control has unless the control elides it,
// and every message stands inside the main window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AppFixture.h"
#include "ScreenPicture.h"
#include "TourWalk.h"
#include "app/dialogs/MessageDialogBase.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"

namespace {

// Controls whose rectangle, as the layout gives it, reaches past their page
// while their text stays well inside: checked for the text instead.
const std::set<std::string> kWideLabels = {
    "id1012",  // the product page's model name: 360 wide at x 190 of 500
    "id1028",  // the settings page's "CCID (Smart Card)": 300 wide at x 230 of 500
};

// The control's text and how it lays it out.
struct TextBox {
    QString text;
    QFont font;
    bool wraps = false;
    // The room the control gives its text, when not all of it.
    QSize room;
};

// Where a line edit draws its text: inside its frame and margins, and two
// pixels in from each side.
QSize LineEditRoom(QLineEdit* edit) {
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.lineWidth = edit->hasFrame()
                          ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit)
                          : 0;
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, edit)
                               .marginsRemoved(edit->textMargins());
    return QSize(contents.width() - 4, contents.height());
}

bool TextOf(QWidget* control, TextBox* box) {
    if (auto* label = qobject_cast<CXColorStatic*>(control)) {
        *box = {label->GetWindowText(), label->CurrentFont(),
                (label->Style() & SS_CENTERIMAGE) == 0, QSize()};
        return true;
    }
    if (auto* button = qobject_cast<CButtonEx*>(control)) {
        if (button->IsBitmapMode()) return false;
        *box = {button->text(), button->font(), false, QSize()};
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(control)) {
        *box = {label->text(), label->font(), label->wordWrap(), QSize()};
        return true;
    }
    // A read-only edit shows a value the user cannot shorten.
    if (auto* edit = qobject_cast<QLineEdit*>(control); edit && edit->isReadOnly()) {
        *box = {edit->text(), edit->font(), false, LineEditRoom(edit)};
        return true;
    }
    return false;
}

// The room the text needs beyond what the control has: empty when it fits.
QString Overflow(QWidget* control, const TextBox& box) {
    if (box.text.isEmpty()) return QString();
    const QFontMetrics metrics(box.font);
    const QSize room = box.room.isValid() ? box.room : control->size();
    if (auto* check = qobject_cast<QCheckBox*>(control)) {
        // The box and its caption.
        const int need = check->sizeHint().width();
        return need > room.width()
                   ? QStringLiteral("needs %1 px wide, has %2").arg(need).arg(room.width())
                   : QString();
    }
    if (!box.wraps) {
        QString line = box.text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const int width = metrics.horizontalAdvance(line);
        if (width > room.width())
            return QStringLiteral("needs %1 px wide, has %2").arg(width).arg(room.width());
        if (metrics.height() > room.height())
            return QStringLiteral("needs %1 px high, has %2")
                .arg(metrics.height())
                .arg(room.height());
        return QString();
    }
    // Wrapped at the control's width, paragraph by paragraph, as it draws.
    int lines = 0;
    int widest = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    for (const QString& paragraph : box.text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, box.font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room.width());
            widest = std::max(widest, static_cast<int>(std::ceil(line.naturalTextWidth())));
            ++lines;
        }
        layout.endLayout();
    }
    if (widest > room.width())
        return QStringLiteral("a word needs %1 px wide, has %2").arg(widest).arg(room.width());
    const int height = lines * metrics.height();
    if (height > room.height())
        return QStringLiteral("%1 lines need %2 px high, has %3")
            .arg(lines)
            .arg(height)
            .arg(room.height());
    return QString();
}

// The widest line of the text, left-aligned.
int TextWidth(const TextBox& box) {
    const QFontMetrics metrics(box.font);
    int widest = 0;
    for (const QString& line : box.text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QImage Render(QWidget* control) {
    QImage image(control->size(), QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    control->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Whether the control shortens a text it has no room for (with "…" or in
// any other way), rather than cutting it off: drawn with room to spare, a
// control that only cuts shows the same pixels where its own rectangle was.
bool Elides(QWidget* control, bool wraps) {
    const QImage tight = Render(control);
    const QSize size = control->size();
    const int extra = 2000;
    control->resize(wraps ? QSize(size.width(), size.height() + extra)
                          : QSize(size.width() + extra, size.height()));
    const QImage roomy = Render(control);
    control->resize(size);
    // A centred or right-aligned line moves with the extra room.
    const QRect inner = QRect(QPoint(), size).adjusted(4, 4, -4, -4);
    for (const int shift : {0, extra / 2 - 1, extra / 2, extra / 2 + 1, extra}) {
        if (wraps && shift != 0) break;
        bool same = true;
        for (int y = inner.top(); same && y <= inner.bottom(); ++y)
            for (int x = inner.left(); same && x <= inner.right(); ++x)
                same = tight.pixel(x, y) == roomy.pixel(x + shift, y);
        if (same) return false;
    }
    return true;
}

QString Describe(QWidget* control) {
    TextBox box;
    const QString text = TextOf(control, &box) ? box.text.simplified().left(40) : QString();
    return QStringLiteral("%1 (%2%3)")
        .arg(control->objectName(), QString::fromLatin1(control->metaObject()->className()),
             text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text));
}

// Every finding in `shown` (the dialog on top, or the main window), as
// "state|control|check" with what was seen.
void CheckState(const QString& state, QWidget* shown, QWidget* window,
                std::map<std::string, std::string>* findings) {
    const auto note = [&](const QString& control, const char* check, const QString& seen) {
        (*findings)
            [QStringLiteral("%1|%2|%3").arg(state, control, QLatin1String(check)).toStdString()] =
                seen.toStdString();
    };
    for (QWidget* control : shown->findChildren<QWidget*>()) {
        // The program's controls carry their ids; the rest is their insides.
        if (!control->objectName().startsWith(QLatin1String("id")) || !control->isVisibleTo(shown))
            continue;
        QWidget* parent = control->parentWidget();
        TextBox box;
        const bool hasText = TextOf(control, &box);
        QRect occupied = control->geometry();
        if (hasText && kWideLabels.count(control->objectName().toStdString()))
            occupied.setWidth(TextWidth(box));
        if (!parent->rect().contains(occupied))
            note(control->objectName(), "inside its parent",
                 QStringLiteral("%1 at %2,%3 %4x%5 in a %6x%7 parent")
                     .arg(Describe(control))
                     .arg(control->x())
                     .arg(control->y())
                     .arg(control->width())
                     .arg(control->height())
                     .arg(parent->width())
                     .arg(parent->height()));
        if (!hasText) continue;
        const QString overflow = Overflow(control, box);
        if (!overflow.isEmpty() && !Elides(control, box.wraps))
            note(control->objectName(), "text fits",
                 QStringLiteral("%1: %2").arg(Describe(control), overflow));
    }
    if (qobject_cast<MessageDialogBase*>(shown) != nullptr) {
        const QRect main(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect message(shown->mapToGlobal(QPoint(0, 0)), shown->size());
        if (!main.contains(message))
            note(QString::fromLatin1(shown->metaObject()->className()), "inside the main window",
                 QStringLiteral("at %1,%2 %3x%4 over the window at %5,%6 %7x%8")
                     .arg(message.x())
                     .arg(message.y())
                     .arg(message.width())
                     .arg(message.height())
                     .arg(main.x())
                     .arg(main.y())
                     .arg(main.width())
                     .arg(main.height()));
    }
}

// The README's pictures (scripts/readme-pictures), by the tour's state they
// show.
const std::map<QString, QString> kReadmePictures = {
    {QStringLiteral("1-product"), QStringLiteral("main-window.png")},
    {QStringLiteral("fp-touch-add-2"), QStringLiteral("fingerprint-enrolment.png")},
};

class LayoutTour : public AppFixture {};

TEST_F(LayoutTour, EveryStateOfTheTourFits) {
    const tour::WindowStack stack;
    OpenWindow();
    std::map<std::string, std::string> findings;
    int readmePictures = 0;
    const tour::WalkResult walk = tour::WalkAll(
        *window, [this](const std::string& line) { return Ctl(line); },
        [&](const QString& state, QWidget* shown) {
            CheckState(state, shown, window.get(), &findings);
            // The README shows the program as it is.
            const auto readme = kReadmePictures.find(state);
            if (readme == kReadmePictures.end()) return;
            ++readmePictures;
            const QImage now =
                tour::ScreenPicture(*window, stack).toImage().convertToFormat(QImage::Format_RGB32);
            const QImage pictured = QImage(TW_SOURCE_DIR "/docs/screenshots/" + readme->second)
                                        .convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(now == pictured) << "docs/screenshots/" << readme->second.toStdString()
                                         << " is not what the tour shows at " << state.toStdString()
                                         << ": run scripts/readme-pictures";
        });
    EXPECT_EQ(readmePictures, 2);
    ASSERT_TRUE(walk.ok()) << "the walk stopped at: " << walk.stuck.toStdString();
    // The walk saw every kind of state it promises.
    for (const char* state : {"2-fido",
                              "pin-change-pin",
                              "pin-verify-pin",
                              "pin-passkey-details",
                              "pin-touch-reset",
                              "pin-verify-options",
                              "pin-touch-verify",
                              "fp-fingerprint-name",
                              "fp-touch-add-1",
                              "pin-hotp-configure",
                              "pin-hotp-configure-invalid",
                              "pin-add-account",
                              "pin-advanced-settings",
                              "pin-add-account-invalid",
                              "pin-reset-question",
                              "nopin-set-pin",
                              "nopin-touch-set-pin",
                              "nopin-passkeys-refused",
                              "many-totp",
                              "nopin-totp-empty",
                              "admin-notice",
                              "about",
                              "no-key"})
        EXPECT_TRUE(walk.visited.contains(QString::fromLatin1(state))) << state;

    for (const auto& [finding, seen] : findings) ADD_FAILURE() << finding << ": " << seen;
}

}  // namespace
