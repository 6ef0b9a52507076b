/*
 * Picks the interface's face name from the installed font families. The constructor walks the
 * families once and keeps each one that matches either name, local or English, of the two
 * preferred faces. GetFaceName then returns the first preference found, or a fixed fallback name
 * when neither is installed. GetInstance builds one registry per process on first call, installing
 * the font substitutes before reading the families, and frees it through an exit handler.
 */
#include "ui/FontRegistry.h"

#include <QFontDatabase>
#include <cstdlib>
#include <memory>

#include "ui/FontSubstitutes.h"

namespace {

std::unique_ptr<FontRegistry>& Instance() {
    static std::unique_ptr<FontRegistry> instance;
    return instance;
}

void DeleteInstance() {
    Instance().reset();
}

}  // namespace

// The argument counts only on the call that creates the registry; later calls return the existing
// one whatever they pass.
FontRegistry* FontRegistry::GetInstance(int reserved) {
    auto& instance = Instance();
    if (!instance) {
        tw::InstallFontSubstitutes();
        instance = std::make_unique<FontRegistry>(reserved, QFontDatabase::families());
        std::atexit(DeleteInstance);
    }
    return instance.get();
}

FontRegistry::FontRegistry(int reserved, const QStringList& installedFamilies)
    : m_reserved(reserved),
      m_localNames{QStringLiteral(u"微软雅黑"), QStringLiteral(u"黑体")},
      m_englishNames{QStringLiteral("Microsoft YaHei"), QStringLiteral("SimHei")} {
    for (const QString& face : installedFamilies) OnFace(face);
}

void FontRegistry::OnFace(const QString& face) {
    // A family can be listed once per character set: count it once.
    if (face == m_lastFace) return;
    // Only a repeat of the name just seen is skipped; the same name coming back after another
    // family is compared again and appended again.
    m_lastFace = face;
    if (m_localNames.contains(face) || m_englishNames.contains(face)) m_foundFaces.append(face);
}

void FontRegistry::GetFaceName(QString& out) const {
    if (m_foundFaces.isEmpty()) {
        out = QStringLiteral("Tahoma");
        return;
    }
    // YaHei wins over SimHei whatever the order the system listed them in.
    for (int preference = 0; preference < 2; ++preference) {
        for (const QString& face : m_foundFaces) {
            if (face == m_localNames[preference] || face == m_englishNames[preference]) {
                out = face;
                return;
            }
        }
    }
    out = QStringLiteral("Tahoma");
}

QString FontRegistry::GetFaceName() const {
    QString face;
    GetFaceName(face);
    return face;
}
