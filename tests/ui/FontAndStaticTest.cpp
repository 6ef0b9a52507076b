// The font registry's choice, and what colour labels and hyperlinks show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QPainter>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "PillowFixtures.h"
#include "UiTestSupport.h"
#include "runtime/KaLog.h"
#include "ui/CHyperlinkStatic.h"
#include "ui/CXColorStatic.h"
#include "ui/FontRegistry.h"
#include "ui/UiFont.h"

// The registry is given its installed list directly, so the choice does not depend on the
// machine's fonts. The localized names count as well, duplicates do no harm, and names differing
// only in case fall through to Tahoma.
TEST(FontRegistry, PrefersYaHeiThenSimHeiThenTahoma) {
    struct Case {
        QStringList installed;
        QString face;
    };
    const Case cases[] = {
        {{"DejaVu Sans", "SimHei", "Microsoft YaHei"}, "Microsoft YaHei"},
        {{QStringLiteral(u"黑体"), QStringLiteral(u"微软雅黑")}, QStringLiteral(u"微软雅黑")},
        {{"Liberation Sans", "SimHei", "SimHei"}, "SimHei"},
        {{"DejaVu Sans", "Liberation Sans"}, "Tahoma"},
        {{}, "Tahoma"},
        {{"simhei", "microsoft yahei"}, "Tahoma"},  // names compare case-sensitively
    };
    for (const Case& c : cases) {
        // GetFaceName writes the chosen face into its out-parameter.
        FontRegistry registry(0, c.installed);
        QString face;
        registry.GetFaceName(face);
        EXPECT_EQ(face, c.face) << c.installed.join(",").toStdString();
    }
}

TEST(FontRegistry, RepeatedFamilyIsFoundOnce) {
    // Three copies of one family give a single entry in FoundFaces().
    FontRegistry registry(0, {"SimHei", "SimHei", "SimHei"});
    EXPECT_EQ(registry.FoundFaces().size(), 1);
}

TEST(FontRegistry, CjkTextHasAFontThatDrawsIt) {
    uitest::EnsureApp();
    QImage image(80, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // The font is asked for at -20. In tw::MakeFont a negative size gives that many pixels, as
        // the substitute tests show with -13 giving 13.
        painter.setFont(tw::MakeFont(tw::UiFaceName(), -20, tw::FW_NORMAL));
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 80, 30), Qt::AlignCenter, QStringLiteral(u"指纹"));
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    // More than 40 pixels darker than gray 100 means real strokes were drawn.
    EXPECT_GT(dark, 40);  // real glyphs, not empty boxes
}

TEST(CXColorStatic, SetWindowTextChangesWhatItShowsButNotTheTemplateText) {
    QWidget* host = uitest::MakeHost(200, 40);
    auto* label = new CXColorStatic(host, "Template");
    label->setGeometry(0, 0, 200, 40);
    label->show();
    // SetWindowText changes what GetWindowText reports, while TemplateText keeps the constructor's
    // text.
    label->SetWindowText("Shown");
    EXPECT_EQ(label->GetWindowText(), "Shown");
    EXPECT_EQ(label->GetWindowTextLength(), 5);
    EXPECT_EQ(label->TemplateText(), "Template");
    char16_t small[5];
    // GetWindowText with a buffer returns -1 when the size cannot hold the text plus its
    // terminator or when the buffer is null. "Shown" needs 6.
    EXPECT_EQ(label->GetWindowText(small, 5), -1);  // no room for the terminator
    EXPECT_EQ(label->GetWindowText(nullptr, 50), -1);
    char16_t enough[6];
    // It returns 0 when the copy fits, and the buffer then holds the terminated text.
    EXPECT_EQ(label->GetWindowText(enough, 6), 0);
    EXPECT_EQ(std::u16string(enough), u"Shown");
    delete host;
}

TEST(CXColorStatic, TransparentLabelShowsParentGroundAroundWhiteTextCells) {
    uitest::EnsureApp();
    // A parent that paints a solid ground.
    class Ground : public QWidget {
      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(rect(), QColor(0, 128, 0));
        }
    } host;
    host.setFixedSize(300, 60);
    auto* label = new CXColorStatic(&host, "Hello", SS_LEFT);
    label->setGeometry(10, 10, 280, 40);
    label->SetFontSize(16);
    label->SetTextColor(RGB(200, 0, 0));
    host.show();
    const QImage image = uitest::Grab(&host);
    // Host (200,45) lies below and beyond the text, so the green ground shows through there.
    EXPECT_EQ(uitest::PixelAt(image, 200, 45), RGB(0, 128, 0));     // beyond the text
    // Host (11,11) is inside the text cell, which the label fills white behind the glyphs.
    EXPECT_EQ(uitest::PixelAt(image, 11, 11), RGB(255, 255, 255));  // inside the text cell
    // The count covers host columns 10 to 79 and rows 10 to 29. It counts pixels strongly red and
    // weakly green.
    int red = 0;
    for (int x = 10; x < 80; ++x)
        for (int y = 10; y < 30; ++y)
            if (GetRValue(uitest::PixelAt(image, x, y)) > 150 &&
                GetGValue(uitest::PixelAt(image, x, y)) < 100)
                ++red;
    EXPECT_GT(red, 10);  // the glyphs in the text colour
}

TEST(CXColorStatic, WrapsLongTextUnlessCentredAsImage) {
    QWidget* host = uitest::MakeHost(120, 100);
    auto* wrapped = new CXColorStatic(host, "one two three four five six", SS_LEFT);
    wrapped->setGeometry(0, 0, 120, 100);
    wrapped->SetFontSize(14);
    wrapped->show();
    QImage image = uitest::Grab(host);
    // The lambda captures image by reference, so after the second grab it reads the new picture.
    auto rowHasInk = [&](int y) {
        for (int x = 0; x < 120; ++x)
            if (qGray(image.pixel(x, y)) < 128) return true;
        return false;
    };
    int inkRowsBelowFirstLine = 0;
    for (int y = 20; y < 60; ++y) inkRowsBelowFirstLine += rowHasInk(y);
    // More than five inked rows between y 20 and y 59 means the text wrapped onto further lines.
    EXPECT_GT(inkRowsBelowFirstLine, 5);

    // ModifyStyle's first argument removes style bits and its second adds them. Here
    // SS_CENTERIMAGE is added.
    wrapped->ModifyStyle(0, SS_CENTERIMAGE);
    image = uitest::Grab(host);
    int inkAtTop = 0;
    for (int y = 0; y < 30; ++y) inkAtTop += rowHasInk(y);
    EXPECT_EQ(inkAtTop, 0);  // one line, centred vertically
    delete host;
}

TEST(CXColorStatic, BoldAfterSizeTakesTheDialogFont) {
    QWidget* host = uitest::MakeHost(100, 30);
    host->setFont(tw::MakeFont(tw::UiFaceName(), -11, tw::FW_NORMAL));
    auto* label = new CXColorStatic(host, "x");
    // The size is set first, then bold.
    label->SetFontSize(20);
    EXPECT_EQ(label->CurrentFont().pixelSize(), 20);
    label->SetBold(1);
    // Bold taken after the size drops the 20 and takes the host's 11-pixel font, made bold.
    EXPECT_EQ(label->CurrentFont().pixelSize(), 11);
    EXPECT_EQ(label->CurrentFont().weight(), QFont::Bold);

    auto* sized = new CXColorStatic(host, "y");
    sized->SetBold(1);
    // With bold set first, the later size keeps the bold weight and gives 20 pixels.
    sized->SetFontSize(20);
    EXPECT_EQ(sized->CurrentFont().pixelSize(), 20);
    EXPECT_EQ(sized->CurrentFont().weight(), QFont::Bold);
    delete host;
}

TEST(CXColorStatic, NotifyStyleReportsClicks) {
    QWidget* host = uitest::MakeHost(100, 40);
    auto* box = new CXColorStatic(host, "", SS_NOTIFY);
    box->setGeometry(0, 0, 36, 36);
    box->show();
    int clicks = 0;
    // With SS_NOTIFY set, one click emits clicked once.
    QObject::connect(box, &CXColorStatic::clicked, [&] { ++clicks; });
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    int doubleClicks = 0;
    QObject::connect(box, &CXColorStatic::doubleClicked, [&] { ++doubleClicks; });
    // A double-click emits doubleClicked once.
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(doubleClicks, 1);
    // clicks is read again here because the double-click's own press and release may add to it.
    const int clicksSoFar = clicks;
    // Removing SS_NOTIFY silences both signals, so neither count may change after this.
    box->ModifyStyle(SS_NOTIFY, 0);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseDClick(box, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, clicksSoFar);
    EXPECT_EQ(doubleClicks, 1);
    delete host;
}

namespace {

// The source and text are copied into std::string, so entries outlive the pointers passed to Log.
// Configure accepts anything and returns 0.
struct RecordingLogger : ILogger {
    struct Entry {
        uint32_t level;
        std::string source;
        uint32_t line;
        std::string text;
    };
    std::vector<Entry> entries;
    KaResult Configure(const void*) override { return 0; }
    void Log(uint32_t level, const char* source, uint32_t line, const char* text) override {
        entries.push_back({level, source, line, text});
    }
};

}  // namespace

TEST(CHyperlinkStatic, LogsWhenThePointerLeaves) {
    QWidget* host = uitest::MakeHost(200, 40);
    auto* link = new CHyperlinkStatic("PIN rules", host);
    link->setGeometry(0, 0, 100, 25);
    link->show();
    RecordingLogger logger;
    // KaLogInstall returns the logger it replaces. It is put back before any assertion, so an
    // early ASSERT exit cannot leave the local logger installed after it is destroyed.
    ILogger* previous = KaLogInstall(&logger);
    QTest::mouseMove(link, QPoint(10, 10));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    KaLogInstall(previous);
    // Exactly one entry may arrive: the move into the link must log nothing, and only the leave
    // logs.
    ASSERT_EQ(logger.entries.size(), 1u);
    EXPECT_EQ(logger.entries[0].level, 3u);
    EXPECT_EQ(logger.entries[0].source, "HyperlinkStatic");
    EXPECT_EQ(logger.entries[0].line, 42u);
    EXPECT_EQ(logger.entries[0].text, "mouse leave!!!");
    delete host;
}

TEST(CHyperlinkStatic, UnderlinesUnderPointerAndOpensTheRulesPage) {
    QWidget* host = uitest::MakeHost(200, 40);
    auto* link = new CHyperlinkStatic("PIN rules", host);
    link->setGeometry(0, 0, 100, 25);
    link->show();
    QList<QUrl> opened;
    // The opener records URLs instead of opening them. It is reset to nullptr at the end so that
    // later tests see the default.
    CHyperlinkStatic::SetUrlOpener([&](const QUrl& url) { opened << url; });
    EXPECT_FALSE(link->font().underline());
    // Moving the pointer over the link underlines its font, and the leave event below removes the
    // underline again.
    QTest::mouseMove(link, QPoint(14, 7));
    EXPECT_TRUE(link->IsHovered());
    EXPECT_TRUE(link->font().underline());
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(14, 7));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), CHyperlinkStatic::LinkAddress());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_FALSE(link->IsHovered());
    EXPECT_FALSE(link->font().underline());
    CHyperlinkStatic::SetUrlOpener(nullptr);
    delete host;
}

namespace {

// Where `picture` shows in `shot` within `area`, each channel within
// `tolerance`; nothing when it shows nowhere.
std::optional<QPoint> FindPicture(const QImage& shot, const QImage& picture, const QRect& area,
                                  int tolerance) {
    // Every top-left position where the picture fits wholly within the inclusive area is tried,
    // row by row. The first match is returned. A 32 x 32 picture in the 48 x 44 area gives 17 x 13
    // positions.
    for (int top = area.top(); top + picture.height() <= area.bottom() + 1; ++top)
        for (int left = area.left(); left + picture.width() <= area.right() + 1; ++left) {
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y)
                for (int x = 0; same && x < picture.width(); ++x) {
                    const QRgb a = shot.pixel(left + x, top + y), b = picture.pixel(x, y);
                    // A position matches only if every pixel is within tolerance on all three
                    // channels.
                    same = std::abs(qRed(a) - qRed(b)) <= tolerance &&
                           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
                           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
                }
            if (same) return QPoint(left, top);
        }
    return std::nullopt;
}

}  // namespace

TEST(CXColorStatic, PictureOfEveryFormatShowsBesideTheText) {
    QWidget* host = uitest::MakeHost(320, 60);
    // The image folder beside this test program, as beside the program.
    const QString folder = QCoreApplication::applicationDirPath() + "/Res";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* fixture;
        int tolerance;  // JPEG decoders may round differently
    };
    for (const Case& c : {Case{"bmp_24bit.bmp", 0}, Case{"gif_16colors.gif", 0},
                          Case{"jpeg_rgb.jpg", 3}, Case{"png_palette4.png", 0}}) {
        SCOPED_TRACE(c.fixture);
        // The process id in the name keeps concurrent runs from sharing a file.
        const QString name = QString("label-picture-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QString::fromLatin1(c.fixture));
        // QFile::copy fails when the destination already exists, so any leftover file is removed
        // first.
        QFile::remove(folder + "/" + name);
        ASSERT_TRUE(QFile::copy(kFixtures + c.fixture, folder + "/" + name));
        auto* label = new CXColorStatic(host, "Picture", SS_CENTERIMAGE);
        label->setGeometry(0, 0, 300, 44);
        label->SetFontSize(28);
        label->SetImageName(name);
        label->show();
        // The expected pixels come from PillowPixels. They are converted to RGB32 so that pixel()
        // compares like with like against the grab.
        const QImage picture = PillowPixels(c.fixture).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(picture.isNull());
        const QImage shot = uitest::Grab(label);
        // The square beside the text: a picture that fits shows at its size.
        EXPECT_TRUE(FindPicture(shot, picture, QRect(0, 0, 48, 44), c.tolerance).has_value());
        // Each label and its copied file are removed before the next format is tried.
        delete label;
        QFile::remove(folder + "/" + name);
    }
    delete host;
}
