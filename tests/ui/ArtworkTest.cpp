// Every bitmap the pages name is a resource of the listed size, and what the
// resource loader reads matches the committed file byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <set>

#include "UiTestSupport.h"
#include "ui/BitmapSource.h"
#include "ui/CButtonEx.h"
#include "ui/CXColorStatic.h"
#include "ui/UiColor.h"

namespace {

// Ids the main window, the pages and the dialogs draw, with the sizes their
// layouts give (0 x 0: size left to the artwork).
struct Needed {
    UINT id;
    int width, height;
};
const Needed kNeeded[] = {
    {192, 764, 539}, {235, 30, 24},   {236, 30, 24},   {237, 30, 24},   {238, 30, 24},
    {156, 81, 27},   {157, 81, 27},   {182, 81, 27},   {159, 81, 27},   {160, 81, 27},
    {189, 81, 27},   {257, 83, 28},   {258, 83, 28},   {259, 83, 28},   {162, 137, 29},
    {163, 137, 29},  {188, 137, 29},  {165, 137, 29},  {166, 137, 29},  {191, 137, 29},
    {239, 90, 90},   {243, 90, 90},   {245, 90, 90},   {247, 90, 90},   {262, 90, 90},
    {240, 130, 130}, {244, 130, 130}, {246, 130, 130}, {263, 130, 130}, {264, 130, 130},
    {269, 130, 130}, {270, 130, 130}, {249, 30, 36},   {147, 193, 45},  {171, 193, 45},
    {168, 193, 45},  {184, 193, 45},  {227, 193, 45},  {228, 193, 45},  {172, 43, 45},
    {173, 43, 45},   {203, 36, 36},   {204, 36, 36},   {266, 40, 40},   {267, 40, 40},
    {219, 34, 33},   {220, 69, 57},   {271, 932, 450}, {221, 313, 75},  {222, 313, 75},
    {223, 313, 75},  {224, 313, 75},  {225, 31, 32},   {234, 400, 237}, {256, 34, 34},
    {253, 24, 24},   {254, 24, 24},   {260, 24, 24},   {261, 24, 24},   {226, 128, 203},
    {229, 128, 203}, {230, 128, 203}, {231, 128, 203}, {232, 128, 203}, {233, 128, 203},
    {248, 0, 0},     {250, 0, 0},     {251, 0, 0},     {252, 0, 0},     {255, 0, 0},
    {208, 0, 0},     {209, 0, 0},     {213, 0, 0},     {214, 0, 0},     {215, 0, 0},
    {216, 0, 0},
};

}  // namespace

TEST(Artwork, EveryNamedBitmapIsThereAtItsSize) {
    uitest::EnsureApp();
    for (const Needed& n : kNeeded) {
        const QImage image = tw::LoadBitmapResource(n.id);
        ASSERT_FALSE(image.isNull()) << n.id;
        if (n.width) {
            EXPECT_EQ(image.size(), QSize(n.width, n.height)) << n.id;
        }
    }
}

TEST(Artwork, ManifestListsExactlyTheResources) {
    QFile manifest(TW_SOURCE_DIR "/res/bitmaps.txt");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    std::set<UINT> listed;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith('#') || line.isEmpty()) continue;
        const QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        const UINT id = parts[0].toUInt();
        listed.insert(id);
        const QImage image = tw::LoadBitmapResource(id);
        EXPECT_EQ(image.size(), QSize(parts[1].toInt(), parts[3].toInt())) << id;
        QFile file(QString(TW_SOURCE_DIR "/res/bitmaps/%1.bmp").arg(id));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(tw::BitmapResourceBytes(id), file.readAll()) << id;
    }
    std::set<UINT> needed;
    for (const Needed& n : kNeeded) needed.insert(n.id);
    EXPECT_EQ(listed, needed);
}

TEST(Artwork, SkinButtonsKeepPureWhiteWhereTheGroundShows) {
    uitest::EnsureApp();
    // Button skins are drawn with white as their transparent colour: their
    // corners must be exactly white, their faces must not.
    for (UINT id :
         {147u, 171u, 168u, 184u, 227u, 228u, 213u, 214u, 215u, 216u, 221u, 222u, 223u, 224u}) {
        const QImage image = tw::LoadBitmapResource(id);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << id;
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::white)) << id;
        EXPECT_NE(image.pixelColor(20, image.height() / 2), QColor(Qt::white)) << id;
    }
}

// A flat button of the kit (colour style 0) as it paints itself over white,
// with `caption` at the font size given, hovered or not.
QImage KitButton(QSize size, const QString& caption = QString(), int fontSize = 0,
                 bool hovered = false) {
    CButtonEx button(nullptr, caption);
    button.SetColorStyle(0);
    if (fontSize) button.SetFontSize(fontSize);
    button.resize(size);
    if (hovered) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage KitFace(QSize size) {
    return KitButton(size);
}

// Where a caption may differ: the middle rows, away from both ends.
bool InCaption(const QImage& image, int x, int y) {
    const int middle = image.height() / 2;
    return y >= middle - 11 && y <= middle + 11 && x >= 20 && x < image.width() - 20;
}

TEST(Artwork, SkinButtonsWearTheKitsFlatFace) {
    uitest::EnsureApp();
    // Bitmap buttons stand beside (and above) the kit's flat buttons: the
    // same margin, corners and blue, normal and hovered.
    const struct {
        UINT id;
        int state;  // the kit's state whose fill the bitmap shows
    } skins[] = {{147, 0}, {168, 0}, {227, 0}, {214, 0}, {216, 0}, {172, 0},
                 {173, 0}, {171, 1}, {184, 1}, {228, 1}, {213, 1}, {215, 1}};
    for (const auto& skin : skins) {
        const QImage bitmap = tw::LoadBitmapResource(skin.id).convertToFormat(QImage::Format_RGB32);
        const QImage kit = KitFace(bitmap.size());
        const QColor fill = tw::ToQColor(CButtonEx::FillColor(0, skin.state));
        const bool icon = skin.id == 172 || skin.id == 173;
        int differing = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x) {
                const bool face = kit.pixelColor(x, y) != QColor(Qt::white);
                // Icon buttons: only the face's outline and corners count.
                const bool inner =
                    x > 5 && y > 5 && x < bitmap.width() - 6 && y < bitmap.height() - 6;
                if ((icon && inner) || (!icon && InCaption(bitmap, x, y))) continue;
                const QColor want = face ? fill : QColor(Qt::white);
                if (bitmap.pixelColor(x, y) != want && differing++ == 0)
                    ADD_FAILURE() << skin.id << " differs first at " << x << "," << y;
            }
        EXPECT_EQ(differing, 0) << skin.id;
    }
}

TEST(Artwork, ProgramIconIsThere) {
    uitest::EnsureApp();
    EXPECT_FALSE(tw::LoadIconResource(128).isNull());
    EXPECT_EQ(tw::LoadIconResource(128).availableSizes().value(0), QSize(64, 64));
    EXPECT_TRUE(tw::LoadIconResource(129).isNull());
}

// The captions drawn into button skins are the captions the kit draws on its
// own buttons (the Passkeys button beside them has font size 16): the same
// face for the same name, size, weight, place and smoothing, so that a
// bitmap caption cannot be told from a live one.
TEST(Artwork, SkinButtonCaptionsAreTheKitsOwnCaptions) {
    uitest::EnsureApp();
    const struct {
        UINT id;
        const char* caption;
        bool hovered;
    } skins[] = {{147, "Reset Key", false}, {171, "Reset Key", true},   {168, "Set PIN", false},
                 {184, "Set PIN", true},    {227, "Change PIN", false}, {228, "Change PIN", true},
                 {214, "Delete", false},    {213, "Delete", true},      {216, "Configure", false},
                 {215, "Configure", true}};
    for (const auto& skin : skins) {
        const QImage bitmap = tw::LoadBitmapResource(skin.id).convertToFormat(QImage::Format_RGB32);
        const QImage live =
            KitButton(bitmap.size(), QString::fromLatin1(skin.caption), 16, skin.hovered);
        const uitest::Difference d = uitest::Compare(bitmap, live);
        // Blending may round a channel one or two steps apart.
        EXPECT_LE(d.most, 2) << skin.id << " \"" << skin.caption << "\" differs by " << d.most
                             << " first at " << d.at.x() << "," << d.at.y();
    }
}

// The side bar's tiles stand at fixed places of the window (x 37, 38, 35,
// 35, 24): their pictures line every icon up on one column of the window
// and start every caption at one x, and each caption is what a bold label
// of the same size and colour draws there.
TEST(Artwork, SideBarTilesLineUpAndTheirCaptionsAreLabels) {
    uitest::EnsureApp();
    const int iconMiddle = 48;
    const int captionLeft = 64;
    const struct {
        UINT ids[3];  // off, on, shown or hovered
        int x;        // the tile's place in the window
        const char* caption;
        int fontSize;
    } tiles[] = {{{156, 157, 182}, 37, "FIDO", 14},
                 {{159, 160, 189}, 38, "HOTP", 14},
                 {{257, 258, 259}, 35, "TOTP", 14},
                 {{162, 163, 188}, 35, "Fingerprints", 15},
                 {{165, 166, 191}, 24, "Settings", 15}};
    const COLORREF colours[3] = {RGB(200, 200, 200), RGB(80, 80, 80), RGB(42, 152, 213)};
    for (const auto& tile : tiles)
        for (int state = 0; state < 3; ++state) {
            const UINT id = tile.ids[state];
            const QImage bitmap = tw::LoadBitmapResource(id).convertToFormat(QImage::Format_RGB32);
            const int left = captionLeft - tile.x;
            // The icon, left of the caption: its middle on the column.
            const QRect icon =
                uitest::InkBounds(bitmap, QRect(0, 0, left - 3, bitmap.height()), uitest::NotWhite);
            ASSERT_FALSE(icon.isEmpty()) << id;
            EXPECT_NEAR(tile.x + icon.left() + icon.width() / 2.0, iconMiddle, 1.5) << id;
            // The caption, as a label draws it from the caption's start.
            CXColorStatic label(nullptr, QString::fromLatin1(tile.caption), SS_CENTERIMAGE);
            label.SetBold(1);
            label.SetFontSize(tile.fontSize);
            label.SetTextColor(colours[state]);
            label.resize(bitmap.width() - left, bitmap.height());
            QImage live(bitmap.size(), QImage::Format_RGB32);
            live.fill(Qt::white);
            label.render(&live, QPoint(left, 0), QRegion(), QWidget::DrawChildren);
            const QRect caption(left - 3, 0, bitmap.width() - left + 3, bitmap.height());
            const uitest::Difference d = uitest::Compare(bitmap.copy(caption), live.copy(caption));
            EXPECT_LE(d.most, 2) << id << " \"" << tile.caption << "\" differs by " << d.most
                                 << " first at " << d.at.x() + caption.x() << "," << d.at.y();
        }
}
