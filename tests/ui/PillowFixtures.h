// The image fixtures and Pillow's decodes of them, committed beside them: an
// independent reference for what the kit decodes and draws.
#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <cstring>

namespace {

const QString kFixtures = QStringLiteral(TW_SOURCE_DIR "/tests/fixtures/images/");

// Pillow's decode of a fixture: "TWRGBA", width, height, RGBA rows top first.
inline QImage PillowPixels(const QString& name) {
    QFile file(kFixtures + name + QStringLiteral(".rgba"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    char header[14];
    if (file.read(header, sizeof(header)) != qint64(sizeof(header))) return {};
    if (std::memcmp(header, "TWRGBA", 6) != 0) return {};
    uint32_t width = 0, height = 0;
    std::memcpy(&width, header + 6, 4);
    std::memcpy(&height, header + 10, 4);
    const QByteArray data = file.readAll();
    if (qsizetype(size_t(width) * height * 4) != data.size()) return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    const uchar* p = reinterpret_cast<const uchar*>(data.constData());
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++, p += 4)
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
    return image;
}

// Pixels that differ, with the first one named.
inline ::testing::AssertionResult SamePixels(const QImage& actual, const QImage& expected) {
    if (actual.isNull() || expected.isNull()) return ::testing::AssertionFailure() << "null image";
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "size differs";
    if (actual.format() != expected.format())
        return ::testing::AssertionFailure()
               << "format " << actual.format() << " instead of " << expected.format();
    for (int y = 0; y < actual.height(); y++)
        for (int x = 0; x < actual.width(); x++)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
                       << " instead of " << expected.pixel(x, y);
    return ::testing::AssertionSuccess();
}

}  // namespace
