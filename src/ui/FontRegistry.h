// The one font face that every text of the interface uses: Microsoft YaHei
// when installed, else SimHei, else "Tahoma" (on Linux a face of the same
// widths: see FontSubstitutes.h). Characters the face lacks, CJK text among
// them, are drawn by Qt's font fallback.
#pragma once
#include <QString>
#include <QStringList>

class FontRegistry {
  public:
    // The process's registry, created on first use and deleted at exit.
    static FontRegistry* GetInstance(int reserved = 0);

    // Builds a registry over the given installed families, in the order the
    // system lists them.
    FontRegistry(int reserved, const QStringList& installedFamilies);

    void GetFaceName(QString& out) const;
    QString GetFaceName() const;

    const QStringList& FoundFaces() const { return m_foundFaces; }

  private:
    void OnFace(const QString& face);

    int m_reserved;
    QString m_lastFace;
    QStringList m_localNames;
    QStringList m_englishNames;
    QStringList m_foundFaces;
};
