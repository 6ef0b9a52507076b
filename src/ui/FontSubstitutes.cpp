#include "ui/FontSubstitutes.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace tw {
namespace {

// Faces with Arial's widths and line heights (Arimo is Liberation Sans
// under another name).
QStringList ArialMetric() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
}

// A CJK sans face for the Chinese UI faces: what Debian packages carry.
QStringList CjkSans() {
    return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("Droid Sans Fallback")};
}

}  // namespace

const std::vector<FontSubstitute>& FontSubstituteTable() {
    // Built on first call and shared by FindFontSubstitute and InstallFontSubstitutes. For the
    // first entry the cell is (2049 + 423) / 2048, about 1.207 em, so a 12-pixel cell asks for
    // about a 9.9-pixel em.
    static const std::vector<FontSubstitute> table = {
        // Tahoma's Windows line is 2049 + 423 units of 2048, Arial's 1854 + 434.
        {QStringLiteral("Tahoma"), ArialMetric(), 2049.0 / 2048, 423.0 / 2048},
        {QStringLiteral("Arial"), ArialMetric(), 1854.0 / 2048, 434.0 / 2048},
        {QStringLiteral("Microsoft YaHei"), CjkSans()},
        {QStringLiteral(u"微软雅黑"), CjkSans()},
        {QStringLiteral("SimHei"), CjkSans()},
        {QStringLiteral(u"黑体"), CjkSans()},
    };
    return table;
}

const FontSubstitute* FindFontSubstitute(const QString& requested) {
    for (const FontSubstitute& entry : FontSubstituteTable())
        if (entry.requested.compare(requested, Qt::CaseInsensitive) == 0) return &entry;
    return nullptr;
}

QStringList InstalledStandIns(const QStringList& candidates, const QStringList& installed) {
    QStringList found;
    for (const QString& candidate : candidates)
        if (installed.contains(candidate, Qt::CaseInsensitive)) found.append(candidate);
    return found;
}

void ApplyFontSubstitutes(const std::vector<FontSubstitute>& table, const QStringList& installed) {
    for (const FontSubstitute& entry : table) {
        const QStringList standIns = InstalledStandIns(entry.standIns, installed);
        if (!standIns.isEmpty()) QFont::insertSubstitutions(entry.requested, standIns);
    }
}

void InstallFontSubstitutes() {
    static bool installed = false;
    if (installed || !QGuiApplication::instance()) return;
    installed = true;
    // The installed list is read here, once; faces installed later are not considered.
    ApplyFontSubstitutes(FontSubstituteTable(), QFontDatabase::families());
}

}  // namespace tw
