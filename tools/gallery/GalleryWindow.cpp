/*
 * Builds the gallery window: fixed-position sections of buttons in every colour style and state,
 * bitmap buttons, labels and links, combo boxes, two list controls, a sample skinned dialog, and
 * every bitmap resource. The constructor lays out the sections from top to bottom, handing each
 * builder a top coordinate taken from what the earlier builders returned, so no section overlaps
 * another. Each builder adds to m_states one closure for every control that needs a hover, press
 * or selection state. ApplyStates later runs these closures, sending the same synthetic mouse
 * events a user would. Pointers kept in m_buttons, m_bitmapButtons, m_dialogPanel and m_artwork
 * let the accessors find controls and bitmaps in gallery coordinates.
 */
#include "GalleryWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "cximage/CxResource.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/CHyperlinkStatic.h"
#include "ui/CImageOperation.h"
#include "ui/CMyComboBoxExt.h"
#include "ui/CMyListCtrl.h"
#include "ui/CSkinDialog.h"
#include "ui/CXColorStatic.h"

namespace {

constexpr int kWidth = 1500;
constexpr COLORREF kCaption = RGB(100, 100, 100);
const char* const kColumns[] = {"normal", "hover", "pressed", "disabled", "soft-disabled"};

CXColorStatic* Label(QWidget* parent, const QString& text, QRect where, int size = 13,
                     COLORREF color = kCaption, bool bold = false, UINT style = SS_LEFT) {
    auto* label = new CXColorStatic(parent, text, style);
    label->setGeometry(where);
    if (bold) label->SetBold(1);
    label->SetFontSize(size);
    label->SetTextColor(color);
    return label;
}

void Heading(QWidget* parent, const QString& text, int top) {
    Label(parent, text, QRect(20, top, 1000, 26), 18, RGB(50, 50, 50), true);
}

void SendEnter(QWidget* widget) {
    // The enter event uses local point (3,3) and its global equivalent. sendEvent delivers it
    // synchronously, so the widget behaves as if the pointer had entered, with no real mouse.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), widget->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(widget, &enter);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    // A move carries no button. A press or release names the left button as the one that changed,
    // but only a press lists it among the buttons held, as a real click reports.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(at), widget->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A striped ground, to show what a transparent label lets through.
class StripedPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 236, 200));
        // Vertical bands 5 px wide repeat every 12 px; bands that start left of x = 0 are clipped
        // to the widget.
        for (int x = -height(); x < width(); x += 12)
            painter.fillRect(QRect(x, 0, 5, height()), QColor(250, 210, 150));
    }
};

// Every bitmap resource of the program at its own size, each with its id and
// size beneath, drawn the way the windows draw them.
class ArtworkPanel : public QWidget {
  public:
    explicit ArtworkPanel(QWidget* parent) : QWidget(parent) {
        // m_boxes is filled by Layout in this same order, so index i of both vectors refers to the
        // same bitmap.
        for (uint32_t id : CxResourceIds("BITMAP")) m_ids.push_back(id);
        Layout(kWidth - 40);
    }
    int LaidOutHeight() const { return m_height; }
    // Where bitmap `id` is drawn in the panel; null when it is not shown.
    QRect BoxOf(UINT id) const {
        // The search is linear and returns the first match; an id that was never listed gives a
        // null QRect, which BitmapBox passes on unchanged.
        for (size_t i = 0; i < m_ids.size(); ++i)
            if (m_ids[i] == id) return m_boxes[i];
        return QRect();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(226, 230, 238));
        painter.setFont(QFont(font().family(), 8));
        for (size_t i = 0; i < m_ids.size(); ++i) {
            const QRect& box = m_boxes[i];
            painter.fillRect(box.adjusted(-1, -1, 1, 1), QColor(200, 204, 214));
            CImageOperation().DrawBitmapFitWidth(&painter, box, m_ids[i]);
            painter.setPen(QColor(40, 40, 40));
            // The caption is at least 90 px wide even under a narrower bitmap, matching the
            // minimum cell width Layout reserves.
            painter.drawText(QRect(box.left(), box.bottom() + 3, std::max(box.width(), 90), 14),
                             Qt::AlignLeft | Qt::AlignTop,
                             QString("%1  %2x%3").arg(m_ids[i]).arg(box.width()).arg(box.height()));
        }
    }

  private:
    void Layout(int width) {
        int x = 10, y = 10, rowHeight = 0;
        for (UINT id : m_ids) {
            const QSize size = tw::LoadBitmapResource(id).size();
            // Each cell is at least 90 px wide so its caption fits; a 43 px-wide bitmap still
            // takes 90 px, plus a 14 px gap to the next cell.
            const int cellWidth = std::max(size.width(), 90);
            // The cell wraps when it would cross the right margin. The next row starts 26 px below
            // the tallest bitmap of the finished row, leaving room for captions.
            if (x + cellWidth > width - 10) {
                x = 10;
                y += rowHeight + 26;
                rowHeight = 0;
            }
            m_boxes.push_back(QRect(QPoint(x, y), size));
            x += cellWidth + 14;
            rowHeight = std::max(rowHeight, size.height());
        }
        // The height covers the last row plus caption space; with no bitmaps it is 10 + 0 + 30 =
        // 40.
        m_height = y + rowHeight + 30;
    }

    std::vector<UINT> m_ids;
    std::vector<QRect> m_boxes;
    int m_height = 0;
};

// The constructor also uses this size to place the artwork section below the dialog.
constexpr QSize kDialogSize(313, 236);

// A skinned dialog as the small dialogs lay theirs out: a title, option rows
// as wide as the window, a button, the close box. It is drawn into the
// gallery's picture rather than opened as a window of its own.
class SampleDialog : public CSkinDialog {
  public:
    // The dialog is built but never shown; DialogPanel paints a grab of it.
    SampleDialog() : CSkinDialog(111, nullptr) {
        setFixedSize(kDialogSize);
        ShowCloseBox(true);
        Label(this, "Verification Options", QRect(20, 20, 220, 24), 14, RGB(50, 50, 50));
        for (int row = 0; row < 2; ++row) {
            auto* option = new CButtonEx(this);
            option->setGeometry(0, 60 + row * 80, 313, 75);
            const UINT hover = row == 0 ? 222 : 224, normal = row == 0 ? 221 : 223;
            option->SetBitmaps(hover, RGB(255, 255, 255), normal, RGB(255, 255, 255));
        }
        auto* corner = new CButtonEx(this, "OK");
        corner->setGeometry(218, 206, 95, 30);
        corner->SetColorStyle(0);
        corner->SetFontSize(15);
    }
};

class DialogPanel : public QWidget {
  public:
    explicit DialogPanel(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Each repaint renders the hidden dialog into a pixmap at the panel's top-left.
        // BuildDialog sizes the panel to kDialogSize so the whole dialog fits.
        painter.drawPixmap(0, 0, m_dialog.grab());
    }

  private:
    // The dialog is held by value and given no parent, so it is not a child of the gallery.
    SampleDialog m_dialog;
};

}  // namespace

GalleryWindow::GalleryWindow(QWidget* parent) : QWidget(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setFont(QFont(font().family(), 9));

    Label(this, "Interface gallery: every control in every state, every bitmap",
          QRect(20, 10, 900, 30), 22, RGB(42, 152, 213), true);
    BuildButtons(50);
    // BuildLabels returns the y below its last row (774 for top 520). The combo column starts at
    // the same top 520, but at x 760, to the right of the labels.
    int y = BuildLabels(520);
    BuildCombos(760, 520);
    // The combos end near 520 + 36 + 3 × 40 + 26 = 702, so the 760 floor clears them. The labels
    // reach 774, so the lists start at 774.
    const int listsTop = std::max(y, 760);
    y = BuildLists(listsTop);
    BuildDialog(1000, listsTop);
    // The lists end at listsTop + 270 and the dialog at listsTop + 34 + 236 + 20 = listsTop + 290.
    // The artwork takes the lower of the two, here the dialog's end.
    BuildArtwork(std::max(y, listsTop + 34 + kDialogSize.height() + 20));
}

CButtonEx* GalleryWindow::StyleButton(int style, int column) const {
    // The bounds match m_buttons[9][5]; an index out of range yields null instead of reading
    // outside the array.
    return style >= 0 && style < 9 && column >= 0 && column < 5 ? m_buttons[style][column]
                                                                : nullptr;
}

void GalleryWindow::BuildButtons(int top) {
    Heading(this, "Buttons: colour styles", top);
    for (int c = 0; c < 5; ++c)
        Label(this, kColumns[c], QRect(110 + c * 110, top + 32, 100, 18), 12, kCaption, false,
              SS_CENTER);
    for (int style = 0; style < 9; ++style) {
        const int y = top + 55 + style * 45;
        Label(this, QString("style %1").arg(style), QRect(20, y + 8, 80, 20), 13);
        for (int c = 0; c < 5; ++c) {
            auto* button = new CButtonEx(this, "OK");
            button->setGeometry(110 + c * 110, y, 95, 35);
            button->SetColorStyle(style);
            button->SetFontSize(15);
            button->SetWindowText(style == 0 ? "Next" : (style == 4 ? "Cancel" : "Button"));
            // Column 3 is disabled through Qt and column 4 through the button's own SetEnabled(0);
            // these give the "disabled" and "soft-disabled" captions.
            if (c == 3) button->setEnabled(false);
            if (c == 4) button->SetEnabled(0);
            m_buttons[style][c] = button;
            // The hover and pressed columns only take their state when ApplyStates runs. No
            // release is ever sent, so the pressed button stays down; (40,17) lies inside its
            // 95×35 area.
            if (c == 1) m_states.push_back([button] { SendEnter(button); });
            if (c == 2)
                m_states.push_back(
                    [button] { SendMouse(button, QEvent::MouseButtonPress, QPoint(40, 17)); });
        }
    }

    const int left = 700;
    Heading(this, "Buttons: bitmap mode (normal, hover, disabled under the pointer)", top);
    struct Skin {
        const char* name;
        UINT hover, normal;
        QSize size;
    };
    const Skin skins[] = {
        {"set PIN", 184, 168, {193, 45}},        {"change PIN", 228, 227, {193, 45}},
        {"reset", 171, 147, {193, 45}},          {"HOTP delete", 213, 214, {193, 45}},
        {"HOTP configure", 215, 216, {193, 45}}, {"fingerprints", 172, 172, {43, 45}},
        {"verify finger", 173, 173, {43, 45}},   {"hover only", 171, 0, {193, 45}},
    };
    int y = top + 35;
    int row = 0;
    for (const Skin& skin : skins) {
        Label(this, skin.name, QRect(left + 20, y + 12, 120, 20), 13);
        for (int c = 0; c < 3; ++c) {
            auto* button = new CButtonEx(this);
            button->setGeometry(left + 140 + c * 205, y, skin.size.width(), skin.size.height());
            button->SetBitmaps(skin.hover, RGB(255, 255, 255), skin.normal, RGB(255, 255, 255));
            if (c == 2) button->setEnabled(false);
            // Column 1 is hovered. Column 2 is both disabled and hovered, which gives the
            // caption's "disabled under the pointer".
            if (c >= 1) m_states.push_back([button] { SendEnter(button); });
            // Rows follow the order of skins; the eight entries match m_bitmapButtons[8][3] and
            // the bound in BitmapButton.
            m_bitmapButtons[row][c] = button;
        }
        ++row;
        y += 52;
    }
    // The heading above was placed at the left; move it over its column.
    for (QObject* child : children())
        if (auto* label = qobject_cast<CXColorStatic*>(child))
            if (label->GetWindowText().startsWith("Buttons: bitmap")) label->move(left + 20, top);
}

int GalleryWindow::BuildLabels(int top) {
    Heading(this, "Labels and links", top);
    int y = top + 36;
    Label(this, "Grey text, size 17 (0x8B8B8B)", QRect(20, y, 330, 24), 17, RGB(139, 139, 139));
    Label(this, "Bold title, size 20 (0x787878)", QRect(360, y, 330, 28), 20, RGB(120, 120, 120),
          true);
    y += 34;
    Label(this, "Centred", QRect(20, y, 200, 24), 15, RGB(42, 152, 213), false, SS_CENTER)
        ->SetBackgroundBrush(QColor(243, 246, 251));
    Label(this, "Right-aligned", QRect(240, y, 200, 24), 15, RGB(42, 152, 213), false, SS_RIGHT);
    Label(this, QString::fromUtf8("中文 指纹 (CJK fallback)"), QRect(460, y, 240, 24), 15,
          RGB(50, 50, 50));
    y += 34;
    Label(this,
          "A long text without the centre-image style wraps at word boundaries inside the "
          "label's rectangle.",
          QRect(20, y, 300, 60), 14, RGB(100, 100, 100));
    // Labels created with the panel as parent are positioned in the panel's coordinates, not the
    // gallery's.
    auto* panel = new StripedPanel(this);
    panel->setGeometry(340, y, 360, 60);
    Label(panel, "Transparent over a painted ground", QRect(10, 8, 340, 22), 15, RGB(50, 50, 50));
    Label(panel, "second line, text cells stay white", QRect(10, 32, 340, 22), 13,
          RGB(100, 100, 100));
    y += 70;
    auto* withIcon = Label(this, "Label with an icon (centre image)", QRect(20, y, 320, 30), 15,
                           RGB(50, 50, 50), false, SS_CENTERIMAGE);
    withIcon->SetIcon(QIcon(QPixmap::fromImage(tw::LoadBitmapResource(219))));
    auto* iconOnly = Label(this, "", QRect(360, y - 4, 40, 40), 15, kCaption, false, SS_LEFT);
    iconOnly->SetIcon(QIcon(QPixmap::fromImage(tw::LoadBitmapResource(225))));
    y += 40;
    auto* link = new CHyperlinkStatic("PIN rules (link)", this);
    link->setGeometry(20, y, 150, 22);
    auto* hovered = new CHyperlinkStatic("PIN rules (hovered)", this);
    hovered->setGeometry(200, y, 170, 22);
    // Only the second link receives a move event; the first keeps its normal look.
    m_states.push_back([hovered] { SendMouse(hovered, QEvent::MouseMove, QPoint(5, 5)); });
    // With top 520, y advances to 556, 590, 624, 694 and 734, so the method returns 774.
    return y + 40;
}

void GalleryWindow::BuildCombos(int left, int top) {
    Label(this, "Combo boxes", QRect(left, top, 400, 26), 18, RGB(50, 50, 50), true);
    const char* names[] = {"list only", "with edit", "disabled", "sorted"};
    for (int i = 0; i < 4; ++i) {
        const int y = top + 36 + i * 40;
        Label(this, names[i], QRect(left, y + 4, 100, 20), 13);
        // The second argument is true only for row 1, the "with edit" box.
        auto* combo = new CMyComboBoxExt(this, i == 1);
        combo->setGeometry(left + 110, y, 160, 26);
        if (i == 3) {
            combo->SetSorted(true);
            // These items are inserted out of order, through AddString, after SetSorted(true).
            for (const char* text : {"TOTP", "HOTP", "60", "30"}) combo->AddString(text);
        } else {
            combo->addItems({"SHA1", "SHA256", "SHA512"});
        }
        // The sorted box selects index 0; the others select index 1, "SHA256".
        combo->setCurrentIndex(i == 3 ? 0 : 1);
        if (i == 2) combo->setEnabled(false);
    }
    Label(this, "(disabled: white text on white, grey chevron)",
          QRect(left + 280, top + 120, 300, 20), 12);
}

int GalleryWindow::BuildLists(int top) {
    Heading(this, "Lists: fingerprints (row 2 hovered, row 4 selected) and passkeys", top);
    auto* fingerprints = new CMyListCtrl(this);
    fingerprints->setGeometry(20, top + 36, 450, 210);
    // The column widths 380 + 70 add up to the control's 450 px width; the passkey list below does
    // the same with 55 + 335 + 70 = 460.
    fingerprints->InsertColumn(0, "Name", 380);
    fingerprints->InsertColumn(1, "", 70);
    fingerprints->SetRowHeight(40);
    for (int i = 0; i < 7; ++i) {
        fingerprints->InsertItem(i, QString("Fingerprint %1").arg(i + 1));
        fingerprints->SetItemText(i, 1, QString::fromUtf8("\xC3\x97"));
    }
    // Indexes are zero-based, so 3 is the fourth row, as the heading says.
    fingerprints->SetSelectedItem(3);
    m_states.push_back(
        [fingerprints] { SendMouse(fingerprints, QEvent::MouseMove, QPoint(100, 60)); });

    auto* passkeys = new CMyListCtrl1(this);
    passkeys->setGeometry(500, top + 36, 460, 210);
    passkeys->InsertColumn(0, "", 55);
    passkeys->InsertColumn(1, "", 335);
    passkeys->InsertColumn(2, "", 70);
    passkeys->SetRowHeight(60);
    const char* rows[] = {"example.com\nalice@example.com", "login.example.org\nbob",
                          "no line feed: all in the lower line"};
    for (int i = 0; i < 3; ++i) {
        passkeys->InsertItem(i, "");
        passkeys->SetItemText(i, 1, rows[i]);
        passkeys->SetItemText(i, 2, QString::fromUtf8("\xC3\x97"));
    }
    m_states.push_back([passkeys] { SendMouse(passkeys, QEvent::MouseMove, QPoint(200, 20)); });
    // The returned value is fixed at 36 px offset + 210 px lists + 24 px spacing, whatever the
    // rows contain.
    return top + 270;
}

void GalleryWindow::BuildDialog(int left, int top) {
    Label(this, "Skinned dialog (edge above the controls)", QRect(left, top, 480, 26), 18,
          RGB(50, 50, 50), true);
    auto* panel = new DialogPanel(this);
    panel->setGeometry(left, top + 34, kDialogSize.width(), kDialogSize.height());
    // DialogBox reads this pointer; until BuildDialog runs it is null and DialogBox returns an
    // empty rectangle.
    m_dialogPanel = panel;
}

void GalleryWindow::BuildArtwork(int top) {
    Heading(this, "Bitmap resources (id, size)", top);
    auto* panel = new ArtworkPanel(this);
    m_artwork = panel;
    // The panel computed its height in its constructor, so the height is known before the panel is
    // sized.
    panel->setGeometry(20, top + 34, kWidth - 40, panel->LaidOutHeight());
    // The window's final fixed size is set here and grows with the number of bitmap resources;
    // this call must stay in the last builder.
    setFixedSize(kWidth, top + 34 + panel->LaidOutHeight() + 20);
}

CButtonEx* GalleryWindow::BitmapButton(int skin, int column) const {
    // The bounds match m_bitmapButtons[8][3].
    return skin >= 0 && skin < 8 && column >= 0 && column < 3 ? m_bitmapButtons[skin][column]
                                                              : nullptr;
}

QRect GalleryWindow::DialogBox() const {
    return m_dialogPanel ? m_dialogPanel->geometry() : QRect();
}

QRect GalleryWindow::BitmapBox(UINT id) const {
    // The static_cast depends on m_artwork being the ArtworkPanel that BuildArtwork creates, which
    // the constructor always does. The box is panel-relative and is shifted into gallery
    // coordinates unless it is null.
    const QRect box = static_cast<const ArtworkPanel*>(m_artwork)->BoxOf(id);
    return box.isNull() ? box : box.translated(m_artwork->pos());
}

void GalleryWindow::ApplyStates() {
    // The closures run in the order the builders added them. processEvents then handles the
    // updates those events queued, so a following grab shows the states.
    for (auto& apply : m_states) apply();
    QApplication::processEvents();
}
