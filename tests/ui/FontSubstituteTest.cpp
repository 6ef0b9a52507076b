// The Windows face names the interface asks for resolve to installed faces
// of about their widths, not to DejaVu Sans.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include "UiTestSupport.h"
#include "ui/FontSubstitutes.h"
#include "ui/UiFont.h"

namespace {

// The faces scripts/install-deps installs for the interface.
::testing::AssertionResult FontsInstalled() {
    const QStringList families = QFontDatabase::families();
    for (const char* family : {"Liberation Sans", "WenQuanYi Micro Hei"})
        if (!families.contains(QLatin1String(family)))
            return ::testing::AssertionFailure() << family << " is not installed";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(FontSubstitutes, RequestedFacesResolveToFacesOfTheirWidths) {
    uitest::EnsureApp();
    ASSERT_TRUE(FontsInstalled()) << "run scripts/install-deps";
    struct Case {
        QString requested;
        int weight;
        QString family;  // what the text is drawn in
    };
    const Case cases[] = {
        {QStringLiteral("Tahoma"), tw::FW_NORMAL, QStringLiteral("Liberation Sans")},
        {QStringLiteral("Tahoma"), tw::FW_BOLD, QStringLiteral("Liberation Sans")},
        {QStringLiteral("Arial"), tw::FW_NORMAL, QStringLiteral("Liberation Sans")},
        {QStringLiteral("Microsoft YaHei"), tw::FW_NORMAL, QStringLiteral("WenQuanYi Micro Hei")},
        {QStringLiteral(u"微软雅黑"), tw::FW_NORMAL, QStringLiteral("WenQuanYi Micro Hei")},
        {QStringLiteral("SimHei"), tw::FW_NORMAL, QStringLiteral("WenQuanYi Micro Hei")},
        {QStringLiteral(u"黑体"), tw::FW_NORMAL, QStringLiteral("WenQuanYi Micro Hei")},
        // The face every text of the interface uses (no YaHei or SimHei here).
        {tw::UiFaceName(), tw::FW_BOLD, QStringLiteral("Liberation Sans")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested.toStdString() + " " + std::to_string(c.weight));
        const QFontInfo info(tw::MakeFont(c.requested, -13, c.weight));
        EXPECT_EQ(info.family(), c.family);
        EXPECT_EQ(info.bold(), c.weight >= tw::FW_BOLD);
        EXPECT_EQ(info.pixelSize(), 13);
    }
}

TEST(FontSubstitutes, TextsKeepTheWidthsTheyWereLaidOutFor) {
    // Tahoma and Arial set a line of text about as wide as Liberation Sans
    // does; DejaVu Sans, fontconfig's own answer for "Tahoma", sets it about
    // an eighth wider, and the interface's texts overflowed their places.
    uitest::EnsureApp();
    ASSERT_TRUE(FontsInstalled()) << "run scripts/install-deps";
    const QString text = QStringLiteral("The PIN must be 4-63 characters long");
    auto width = [&](const QString& face) {
        return QFontMetrics(tw::MakeFont(face, -11, tw::FW_NORMAL)).horizontalAdvance(text);
    };
    const int dejaVu = width(QStringLiteral("DejaVu Sans"));
    for (const char* face : {"Tahoma", "Arial"})
        EXPECT_LT(width(QLatin1String(face)), dejaVu * 92 / 100) << face;
}

TEST(FontSubstitutes, AFontAskedForByItsCellHeightGetsTheSizeWindowsGivesIt) {
    // Windows fits Tahoma's line of 1.21 em into the cell: a 16-pixel cell
    // holds a 13-pixel face. Liberation Sans, standing in, has a line of
    // 1.12 em, by which the same cell would hold a 14-pixel face, too wide
    // for the places laid out for Tahoma.
    uitest::EnsureApp();
    ASSERT_TRUE(FontsInstalled()) << "run scripts/install-deps";
    struct Case {
        const char* face;
        int cell;
        int pixels;
    };
    const Case cases[] = {{"Tahoma", 14, 12},     {"Tahoma", 16, 13}, {"Tahoma", 17, 14},
                          {"Tahoma", 18, 15},     {"Arial", 16, 14},  {"Liberation Sans", 16, 14},
                          {"DejaVu Sans", 16, 14}};
    for (const Case& c : cases) {
        for (int weight : {tw::FW_NORMAL, tw::FW_BOLD})
            EXPECT_EQ(tw::MakeFont(QLatin1String(c.face), c.cell, weight).pixelSize(), c.pixels)
                << c.face << " " << c.cell << " " << weight;
    }
}

TEST(FontSubstitutes, AMissingStandInIsPassedOver) {
    EXPECT_EQ(tw::InstalledStandIns({"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Arimo"},
                                    {"DejaVu Sans", "arimo", "WenQuanYi Micro Hei"}),
              QStringList({"WenQuanYi Micro Hei", "Arimo"}));
    EXPECT_TRUE(tw::InstalledStandIns({"Liberation Sans"}, {"DejaVu Sans"}).isEmpty());

    // A face nobody has, whose first stand-in is missing too, is drawn in
    // the first stand-in that is installed.
    uitest::EnsureApp();
    ASSERT_TRUE(FontsInstalled()) << "run scripts/install-deps";
    const QString requested = QStringLiteral("TokenWarden Missing Face");
    tw::ApplyFontSubstitutes(
        {{requested, {QStringLiteral("No Such Stand-In"), QStringLiteral("Liberation Sans")}}},
        QFontDatabase::families());
    EXPECT_EQ(QFontInfo(tw::MakeFont(requested, -12, tw::FW_NORMAL)).family(),
              QStringLiteral("Liberation Sans"));
}
