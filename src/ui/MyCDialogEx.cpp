#include "ui/MyCDialogEx.h"

#include <QAbstractButton>
#include <QApplication>

#include "ui/CImageOperation.h"
#include "ui/ControlId.h"
#include "ui/UiFont.h"

MyCDialogEx::MyCDialogEx(UINT templateId, QWidget* parent)
    : QDialog(parent), m_nTemplateId(templateId) {
    // A page lives inside its parent's page area, not in a window of its own.
    if (parent) setWindowFlags(Qt::Widget);
    // The dialog font of the templates (8-point shell font) in the registry's face.
    setFont(tw::MakeFont(tw::UiFaceName(), -11, tw::FW_NORMAL));
    qApp->installEventFilter(this);
}

MyCDialogEx::~MyCDialogEx() {
    qApp->removeEventFilter(this);
}

bool MyCDialogEx::Create() {
    if (m_bCreated) return false;
    m_bCreated = true;
    return OnInitDialog();
}

bool MyCDialogEx::OnInitDialog() {
    // Frameless child: the window is its client area.
    setFixedSize(kClientWidth, kClientHeight);
    return false;
}

bool MyCDialogEx::DrawBitmap(QPainter* dc, const QRect& rect, UINT bitmapId) {
    return CImageOperation().DrawBitmapFitWidth(dc, rect, bitmapId);
}

bool MyCDialogEx::DrawImageFile(QPainter* dc, const QRect& rect, const QString& name) {
    return CImageOperation().DrawImageFile(dc, rect, name, false, true);
}

void MyCDialogEx::OnDrawExtra() {}

bool MyCDialogEx::eventFilter(QObject* watched, QEvent* event) {
    const bool keyPress = event->type() == QEvent::KeyPress;
    const bool shortcut = event->type() == QEvent::ShortcutOverride;
    if (keyPress || shortcut) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && (target == this || isAncestorOf(target))) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (shortcut) {
                // Enter and Escape belong to the page, not to shortcuts or
                // default buttons.
                const int k = key->key();
                if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape)
                    event->accept();
                return false;
            }
            // Keys reach the focused control first; one it ignores travels up
            // to its parents, where the filter must not see it again.
            if (!target->hasFocus()) return false;
            return PreTranslateMessage(key, target);
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool MyCDialogEx::PreTranslateMessage(QKeyEvent* event, QWidget* target) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) focus = target;
        const int id = tw::GetDlgCtrlID(focus);
        emit command(id, focus);
        OnCommand(id, focus);
        return true;
    }
    if (key == Qt::Key_Escape) return true;
    if (key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) return true;
    return false;
}

void MyCDialogEx::OnCommand(int, QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->click();
}

void MyCDialogEx::keyPressEvent(QKeyEvent* event) {
    // Reached only by keys the filter let through; Escape never rejects.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
