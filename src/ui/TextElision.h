// Texts that may be longer than their place: shown whole when they fit,
// else cut at a character boundary with "…" at the end (or, for a name
// whose end says most, in the middle), never through a glyph and never
// wrapped under a neighbour. The one rule for labels and for text drawn in
// paint events; where a text is cut, its place shows the whole text as a
// tooltip. A character here is what the reader sees as one (a grapheme
// cluster): a letter with its combining marks, an emoji with its modifiers
// and joined parts, a flag; no cut ever splits one.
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

// One line in `width` pixels (line feeds count as blanks). Qt::ElideMiddle
// keeps the beginning and the end, "…" between.
ElidedText ElideLine(const QString& text, const QFont& font, int width,
                     Qt::TextElideMode mode = Qt::ElideRight);

// As ElideLine, of at most `maxUnits` UTF-16 units of `text`: a longer text
// is cut there, between characters, and ends in "…" as if cut for its width
// (what lies past the bound is never read, so only its end can be cut).
ElidedText ElideBoundedLine(const QString& text, qsizetype maxUnits, const QFont& font, int width,
                            Qt::TextElideMode mode = Qt::ElideRight);

// The first character of `text` (empty for an empty text).
QString FirstCharacter(const QString& text);

// `text` cut to at most `maxUnits` UTF-16 units, between characters.
QString CutAtCharacter(const QString& text, qsizetype maxUnits);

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
