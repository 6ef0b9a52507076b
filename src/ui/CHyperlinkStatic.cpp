/*
 * Shows the label in a plain font and switches to an underlined copy of it once the pointer moves
 * over the label, back again when it leaves. A left-button release passes LinkAddress to a shared,
 * replaceable opener, which by default asks the desktop to open it.
 */
#include "ui/CHyperlinkStatic.h"

#include <QDesktopServices>
#include <QMouseEvent>

#include "runtime/KaLog.h"

namespace {

// A function-local static is built on first use, so SetUrlOpener replaces the opener for every
// link; an empty function makes releases open nothing, since mouseReleaseEvent tests it first.
std::function<void(const QUrl&)>& UrlOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) {
        QDesktopServices::openUrl(url);
    };
    return opener;
}

}  // namespace

CHyperlinkStatic::CHyperlinkStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {
    SetLinkFont(font());
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

void CHyperlinkStatic::SetLinkFont(const QFont& font) {
    m_fontNormal = font;
    m_fontNormal.setUnderline(false);
    m_fontHover = m_fontNormal;
    m_fontHover.setUnderline(true);
    setFont(m_bHover ? m_fontHover : m_fontNormal);
}

QUrl CHyperlinkStatic::LinkAddress() {
    return QUrl(QStringLiteral("https://www.varnel.com/support/complex-pin-rules"));
}

void CHyperlinkStatic::SetUrlOpener(std::function<void(const QUrl&)> opener) {
    UrlOpener() = std::move(opener);
}

void CHyperlinkStatic::mouseMoveEvent(QMouseEvent* event) {
    // Only the first move after entering swaps the font and repaints; later moves pass straight to
    // the label.
    if (!m_bHover) {
        m_bHover = 1;
        setFont(m_fontHover);
        update();
    }
    QLabel::mouseMoveEvent(event);
}

void CHyperlinkStatic::leaveEvent(QEvent* event) {
    LogPrintf(LOG_LEVEL_FAILURE, "HyperlinkStatic", 42, "mouse leave!!!");
    m_bHover = 0;
    setFont(m_fontNormal);
    update();
    QLabel::leaveEvent(event);
}

void CHyperlinkStatic::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && UrlOpener()) UrlOpener()(LinkAddress());
    QLabel::mouseReleaseEvent(event);
}
