// Texts that may be longer than their place: shown whole when they fit,
// else cut at a character boundary with "…" at the end, never through a
// glyph and never wrapped under a neighbour. The one rule for labels and for
// text drawn in paint events; where a text is cut, its place shows the whole
// text as a tooltip.
#pragma once
#include <QFont>
#include <QSize>
#include <QString>

class QWidget;

namespace tw {

struct ElidedText {
    QString shown;  // what is drawn
    bool elided = false;
};

// One line in `width` pixels (line feeds count as blanks).
ElidedText ElideLine(const QString& text, const QFont& font, int width);

// Lines split at line feeds in a box: each line within the width, and only
// as many lines as the height holds; the last line kept then ends in "…".
ElidedText ElideLines(const QString& text, const QFont& font, QSize box);

// The tooltip of a control whose text may be cut: the whole text while it is
// cut; once it is not, the tooltip this set is taken away (one the control
// was given otherwise stays).
class ElisionTip {
  public:
    void Update(QWidget* control, const QString& whole, bool cut);

  private:
    bool m_set = false;
};

}  // namespace tw
