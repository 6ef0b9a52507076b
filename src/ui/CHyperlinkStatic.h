// A label that underlines itself under the pointer and opens the page on
// complex-PIN rules when clicked.
#pragma once
#include <QFont>
#include <QLabel>
#include <QUrl>
#include <functional>

class CHyperlinkStatic : public QLabel {
    Q_OBJECT
  public:
    explicit CHyperlinkStatic(const QString& text, QWidget* parent = nullptr);

    static QUrl LinkAddress();
    // Replaces the desktop's URL opener (tests record the address instead).
    static void SetUrlOpener(std::function<void(const QUrl&)> opener);

    bool IsHovered() const { return m_bHover != 0; }
    // The link's font (underlined under the pointer), e.g. that of the text
    // it continues.
    void SetLinkFont(const QFont& font);

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QFont m_fontNormal;
    QFont m_fontHover;
    int m_bHover = 0;
};
