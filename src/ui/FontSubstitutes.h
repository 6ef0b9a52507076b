// The interface asks for its faces by their Windows names: Tahoma, Arial,
// Microsoft YaHei (also by its Chinese name) and SimHei. A Linux desktop
// seldom has any of them, and fontconfig's own answer for most of them is
// DejaVu Sans, wide enough that texts overflow the places laid out for them.
// Each requested name is mapped, once per process, to an installed face of
// about the same widths: Liberation Sans (Arial's metrics; Tahoma sets
// lines of the same width) for the Latin faces, a CJK sans face for the
// Chinese ones. A name none of whose stand-ins is installed keeps the
// system's own choice.
#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace tw {

struct FontSubstitute {
    QString requested;     // the name the interface asks for
    QStringList standIns;  // installed faces to use instead, best first
    // The face's line (cell) on Windows, above and below the baseline, in
    // units of its em (0 when not known): a font asked for by its cell
    // height gets the character height it gets there, whichever face
    // stands in for it.
    double cellAscent = 0;
    double cellDescent = 0;
};

// The table: each requested name with its stand-ins, best first.
const std::vector<FontSubstitute>& FontSubstituteTable();

// The stand-ins of `candidates` that are among `installed`, in the
// candidates' order; the comparison ignores case, as font matching does.
QStringList InstalledStandIns(const QStringList& candidates, const QStringList& installed);

// The table's entry for `requested` (case ignored); null when it has none.
const FontSubstitute* FindFontSubstitute(const QString& requested);

// Gives each requested name of `table` its stand-ins that are among
// `installed` (QFont::insertSubstitutions). A name that is itself installed
// resolves to itself first; its stand-ins serve only when it is not.
void ApplyFontSubstitutes(const std::vector<FontSubstitute>& table, const QStringList& installed);

// Applies the table over the installed families. Runs once; needs the
// application object, and does nothing without one. The font constructors
// of the kit call it.
void InstallFontSubstitutes();

}  // namespace tw
