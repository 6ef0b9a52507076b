// Fonts described the way the interface's layout gives them: a height in
// pixels (negative: the character height; positive: the whole cell height)
// or a size in points on a 96-dpi screen, and a weight from 100 to 900.
#pragma once
#include <QFont>
#include <QString>

namespace tw {

constexpr int FW_NORMAL = 400;
constexpr int FW_MEDIUM = 500;
constexpr int FW_BOLD = 700;

QFont MakeFont(const QString& face, int height, int weight, bool italic = false,
               bool underline = false);
QFont MakePointFont(const QString& face, int points, int weight = FW_NORMAL);

// The face every text of the interface uses (the font registry's choice).
QString UiFaceName();

}  // namespace tw
