// The flat drop-down of the interface: a white box with a thin grey chevron,
// its list items centred in grey on white and a light band on the selected
// item. A box with an edit field keeps the edit's own drawing.
#pragma once
#include <QComboBox>
#include <QFont>
#include <QRect>

#include "platform/WinTypes.h"

class CMyComboBoxExt : public QComboBox {
    Q_OBJECT
  public:
    // Width of the drop button (the system's scroll-bar width).
    static constexpr int kButtonWidth = 17;

    explicit CMyComboBoxExt(QWidget* parent = nullptr, bool withEdit = false);

    // A sorted box inserts each new string in word order (CompareItem).
    void SetSorted(bool sorted) { m_bSorted = sorted; }
    int AddString(const QString& text);

    bool IsListOnly() const { return m_bListOnly != 0; }
    QRect ButtonRect() const { return m_rcButton; }
    QRect ItemRect() const { return m_rcItem; }

    // Order of two item strings, clamped to -1, 0 or 1.
    static int CompareItem(const QString& first, const QString& second);
    // The pixels of the chevron for a drop button rectangle.
    static QVector<QPoint> ChevronPixels(const QRect& button);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void PreSubclassWindow();

    QFont m_font;
    int m_bListOnly = 1;
    QRect m_rcButton;
    QRect m_rcItem;
    bool m_bSorted = false;
};
