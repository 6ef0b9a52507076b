#include "ui/CSkinDialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <algorithm>

#include "ui/BitmapIds.h"
#include "ui/CButtonEx.h"
#include "ui/CImageOperation.h"
#include "ui/ControlId.h"
#include "ui/UiFont.h"
#include "ui/WindowEdge.h"

namespace {

bool IsEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A button that a key may click: shown, enabled, and not soft-disabled.
bool Clickable(const CButtonEx* button) {
    return button && button->isVisible() && button->isEnabled() && button->IsSoftEnabled();
}

}  // namespace

CSkinDialog::CSkinDialog(UINT templateId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_nTemplateId(templateId) {
    setModal(true);
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // The templates' dialog font (8-point) in the registry's face.
    setFont(tw::MakeFont(tw::UiFaceName(), -11, tw::FW_NORMAL));
    // The window has no frame of its own: the kit draws its edge, above the
    // controls. The window stays opaque, so a compositing window manager
    // can give it a shadow as it does other frameless windows.
    new WindowEdge(this);
    qApp->installEventFilter(this);
}

CSkinDialog::~CSkinDialog() {
    qApp->removeEventFilter(this);
}

void CSkinDialog::SetParentRect(int left, int top, int right, int bottom) {
    m_parentRect = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

bool CSkinDialog::Create() {
    if (m_bCreated) return false;
    m_bCreated = true;
    const bool result = OnInitDialog();
    ConnectDialogButtons();
    return result;
}

int CSkinDialog::DoModal() {
    Create();
    return exec();
}

void CSkinDialog::EndDialog(int result) {
    done(result);
}

bool CSkinDialog::OnInitDialog() {
    return true;
}

void CSkinDialog::OnOK() {
    EndDialog(IDOK);
}

void CSkinDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CSkinDialog::OnCloseBox() {
    OnCancel();
}

void CSkinDialog::ConnectDialogButtons() {
    // Buttons that carry the OK and Cancel ids end the dialog, whatever else
    // a dialog connects to them.
    for (CButtonEx* button : findChildren<CButtonEx*>()) {
        const int id = tw::GetDlgCtrlID(button);
        if (id == IDOK) connect(button, &CButtonEx::clicked, this, [this] { OnOK(); });
        if (id == IDCANCEL) connect(button, &CButtonEx::clicked, this, [this] { OnCancel(); });
    }
}

QRect CSkinDialog::ReferenceRect() const {
    if (!m_parentRect.isEmpty()) return m_parentRect;
    // The owner is the parent's top-level window, as for any dialog.
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    return owner ? owner->frameGeometry() : QRect();
}

void CSkinDialog::PlaceAtParent(int dx, int dy, QSize size) {
    const QRect reference = ReferenceRect();
    if (size.isValid() && !size.isEmpty()) setFixedSize(size);
    move(reference.left() + dx, reference.top() + dy);
}

QRect CSkinDialog::MainWindowRect() const {
    if (!m_parentRect.isEmpty()) return m_parentRect;
    // A dialog raised by another dialog is that dialog's child: the main
    // window is the end of the chain, not the nearest window.
    const QWidget* top = parentWidget();
    if (!top) return QRect();
    while (top->parentWidget()) top = top->parentWidget();
    return top->frameGeometry();
}

void CSkinDialog::PlaceCentred(QSize size) {
    setFixedSize(size);
    const QRect main = MainWindowRect();
    const QScreen* screen = main.isEmpty() ? nullptr : QGuiApplication::screenAt(main.center());
    if (!screen && parentWidget()) screen = parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QRect placed(QPoint(), size);
    placed.moveCenter(main.isEmpty() ? area.center() : main.center());
    if (!area.isEmpty()) {
        // Within the screen; a window larger than the screen keeps its top left.
        placed.moveLeft(
            std::max(area.left(), std::min(placed.left(), area.right() + 1 - size.width())));
        placed.moveTop(
            std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - size.height())));
    }
    move(placed.topLeft());
}

void CSkinDialog::ShowCloseBox(bool show) {
    m_bCloseBox = show;
    if (!show) m_bCloseHover = false;
    update();
}

QRect CSkinDialog::CloseBoxRect() const {
    return QRect(width() - kCloseBoxRightGap - kCloseBoxWidth, kCloseBoxTop, kCloseBoxWidth,
                 kCloseBoxHeight);
}

void CSkinDialog::SetCloseHover(bool hover) {
    if (hover == m_bCloseHover) return;
    m_bCloseHover = hover;
    update(CloseBoxRect());
}

// ---- painting

void CSkinDialog::DrawBackground(QPainter& dc) {
    dc.fillRect(rect(), Qt::white);
}

void CSkinDialog::OnPaint(QPainter&) {}

void CSkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawBackground(painter);
    OnPaint(painter);
    if (m_bCloseBox) {
        const QRect box = CloseBoxRect();
        CImageOperation().DrawBitmapFitWidth(&painter, box, bmp::kClose);
        if (m_bCloseHover) CImageOperation().DrawBitmapFitWidth(&painter, box, bmp::kCloseHover);
    }
}

// ---- mouse: the close box and the drag band

bool CSkinDialog::IsDragPoint(const QPoint& point) const {
    if (m_bCloseBox && CloseBoxRect().contains(point)) return false;
    return point.y() >= 0 && point.y() < kDragBandHeight;
}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
    if (m_bCloseBox && CloseBoxRect().contains(point)) {
        m_bClosePressed = true;
        event->accept();
        return;
    }
    if (IsDragPoint(point)) {
        event->accept();
        m_drag.Press(this, point);
        return;
    }
    QDialog::mousePressEvent(event);
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag.Move(this, event->globalPosition().toPoint())) {
        event->accept();
        return;
    }
    if (m_bCloseBox) SetCloseHover(CloseBoxRect().contains(event->position().toPoint()));
    QDialog::mouseMoveEvent(event);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool closePressed = m_bClosePressed;
        m_bClosePressed = false;
        if (m_drag.Release()) {
            event->accept();
            return;
        }
        if (closePressed && m_bCloseBox && CloseBoxRect().contains(event->position().toPoint())) {
            event->accept();
            OnCloseBox();
            return;
        }
    }
    QDialog::mouseReleaseEvent(event);
}

void CSkinDialog::leaveEvent(QEvent* event) {
    SetCloseHover(false);
    QDialog::leaveEvent(event);
}

// ---- keys

bool CSkinDialog::eventFilter(QObject* watched, QEvent* event) {
    const bool keyPress = event->type() == QEvent::KeyPress;
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (!keyPress && !shortcut) return QDialog::eventFilter(watched, event);
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || (target != this && !isAncestorOf(target)))
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (shortcut) {
        // Enter and Escape belong to the dialog, not to shortcuts.
        if (IsEnterKey(key->key()) || key->key() == Qt::Key_Escape) event->accept();
        return false;
    }
    // A key reaches the focused control first, then travels up through the
    // controls that ignore it: the filter looks at its first delivery only.
    QWidget* focus = QApplication::focusWidget();
    const bool focusInside = focus && (focus == this || isAncestorOf(focus));
    if (focusInside ? target != focus : target != this) return false;
    return PreTranslateMessage(key, target);
}

bool CSkinDialog::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    const int key = event->key();
    if (!IsEnterKey(key) && key != Qt::Key_Escape) return false;
    if (m_bStandardKeys) HandleStandardKey(key, target);
    return true;
}

bool CSkinDialog::HandleStandardKey(int key, QWidget* target) {
    if (key == Qt::Key_Escape) {
        OnCancel();
        return true;
    }
    // Enter: the focused button, else the default button, else OK.
    if (auto* focused = qobject_cast<CButtonEx*>(target)) {
        if (Clickable(focused)) focused->click();
        return true;
    }
    for (CButtonEx* button : findChildren<CButtonEx*>()) {
        if (!button->IsDefault()) continue;
        if (Clickable(button)) button->click();
        return true;
    }
    OnOK();
    return true;
}

void CSkinDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog's own Enter and Escape handling is replaced by the filter.
    const int key = event->key();
    if (IsEnterKey(key) || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
