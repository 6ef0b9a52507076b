#include "ui/CButtonEx.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "ui/BitmapSource.h"
#include "ui/FontRegistry.h"
#include "ui/UiColor.h"
#include "ui/UiFont.h"

namespace {

// Rows in table order: styles 0, 2, default (1, 3 and anything above 8),
// 4, 5, 6, 7, 8. Columns are the state index 0..4; column 3 is never used.
constexpr COLORREF kFill[8][5] = {
    {RGB(42, 152, 213), RGB(13, 124, 190), RGB(13, 124, 190), 0, RGB(227, 227, 227)},
    {RGB(255, 255, 255), RGB(230, 230, 230), RGB(200, 200, 200), 0, RGB(255, 255, 255)},
    {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), 0, RGB(255, 255, 255)},
    {RGB(200, 200, 200), RGB(150, 150, 150), RGB(200, 200, 200), 0, RGB(255, 255, 255)},
    {RGB(235, 159, 41), RGB(216, 130, 36), RGB(216, 130, 36), 0, RGB(255, 255, 255)},
    {RGB(134, 134, 134), RGB(134, 134, 134), RGB(134, 134, 134), 0, RGB(134, 134, 134)},
    {RGB(244, 163, 7), RGB(244, 163, 7), RGB(244, 163, 7), 0, RGB(244, 163, 7)},
    {RGB(121, 121, 121), RGB(121, 121, 121), RGB(121, 121, 121), 0, RGB(121, 121, 121)},
};
constexpr COLORREF W = RGB(255, 255, 255);
constexpr COLORREF kEdge[8][5] = {
    {W, W, RGB(13, 124, 190), W, W}, {W, W, W, W, W}, {W, W, W, W, W}, {W, W, W, W, W},
    {W, W, RGB(216, 130, 36), W, W}, {W, W, W, W, W}, {W, W, W, W, W}, {W, W, W, W, W},
};
constexpr COLORREF kText[8][5] = {
    {W, W, W, 0, W},
    {RGB(130, 130, 130), RGB(100, 100, 100), RGB(100, 100, 100), 0, RGB(162, 163, 165)},
    {RGB(130, 130, 130), RGB(30, 150, 237), RGB(30, 150, 237), 0, RGB(162, 163, 165)},
    {RGB(80, 80, 80), RGB(80, 80, 80), RGB(80, 80, 80), 0, RGB(162, 163, 165)},
    {W, W, W, 0, RGB(162, 163, 165)},
    {RGB(51, 51, 51), RGB(51, 51, 51), RGB(51, 51, 51), 0, RGB(51, 51, 51)},
    {W, W, W, 0, W},
    {W, W, W, 0, W},
};

int RowOf(int style) {
    switch (style) {
        case 0:
            return 0;
        case 2:
            return 1;
        case 4:
            return 3;
        case 5:
            return 4;
        case 6:
            return 5;
        case 7:
            return 6;
        case 8:
            return 7;
        default:
            return 2;
    }
}

int ColumnOf(int state) {
    return state < 0 || state > 4 ? 0 : state;
}

// The system's edge sizes: the face is drawn this far inside the button.
constexpr int kEdgeX = 2;
constexpr int kEdgeY = 2;

// A GDI-style rounded rectangle with a 5 x 5 corner ellipse, filled in one
// colour; right and bottom edges excluded.
void FillRoundRect(QPainter* dc, int left, int top, int right, int bottom, const QColor& color) {
    if (right <= left || bottom <= top) return;
    // Each rectangle of the round region on its own: a fill clipped to a
    // region that only lacks single corner pixels would paint them anyway.
    const QRegion face = CButtonEx::RoundRegion(right - left, bottom - top).translated(left, top);
    for (const QRect& part : face) dc->fillRect(part, color);
}

}  // namespace

CButtonEx::CButtonEx(QWidget* parent, const QString& caption)
    : QAbstractButton(parent), m_pFontRegistry(FontRegistry::GetInstance(0)) {
    setText(caption);
    setAttribute(Qt::WA_Hover, false);
}

CButtonEx::~CButtonEx() = default;

COLORREF CButtonEx::FillColor(int style, int state) {
    return kFill[RowOf(style)][ColumnOf(state)];
}
COLORREF CButtonEx::EdgeColor(int style, int state) {
    return kEdge[RowOf(style)][ColumnOf(state)];
}
COLORREF CButtonEx::TextColor(int style, int state) {
    return kText[RowOf(style)][ColumnOf(state)];
}

QRegion CButtonEx::RoundRegion(int width, int height) {
    QRegion region(0, 0, width, height);
    if (width < 6 || height < 6) return region;
    // Pixels outside a 5 x 5 corner ellipse: two on the outer row, one on the next.
    for (const QPoint corner : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(0, height - 1),
                                QPoint(width - 1, height - 1)}) {
        const int dx = corner.x() == 0 ? 1 : -1;
        const int dy = corner.y() == 0 ? 1 : -1;
        region -= QRegion(corner.x(), corner.y(), 1, 1);
        region -= QRegion(corner.x() + dx, corner.y(), 1, 1);
        region -= QRegion(corner.x(), corner.y() + dy, 1, 1);
    }
    return region;
}

void CButtonEx::resizeEvent(QResizeEvent* event) {
    // The round shape clips painting and hit-testing alike; it follows the
    // button's current size.
    setMask(RoundRegion(width(), height()));
    QAbstractButton::resizeEvent(event);
}

void CButtonEx::SetColorStyle(int style) {
    m_nColorStyle = style;
    m_bBitmapMode = 0;
}

void CButtonEx::SetFontSize(int size) {
    const QString face =
        m_pFontRegistry ? m_pFontRegistry->GetFaceName() : QStringLiteral("Tahoma");
    setFont(tw::MakeFont(face, -size, tw::FW_NORMAL));
    update();
}

void CButtonEx::SetEnabled(int enabled) {
    m_bEnabled = enabled;
    update();
}

int CButtonEx::SetBitmaps(UINT idHover, COLORREF transHover, UINT idNormal, COLORREF transNormal) {
    // A resource that does not load gives no bitmap at all, as an empty handle would.
    auto load = [](UINT id) -> std::optional<QImage> {
        QImage image = id ? tw::LoadBitmapResource(id) : QImage();
        if (image.isNull()) return std::nullopt;
        return image;
    };
    return SetBitmapHandles(load(idHover), transHover, load(idNormal), transNormal);
}

bool CButtonEx::MakeMask(BitmapSet& set) {
    const QImage source = set.bitmap.convertToFormat(QImage::Format_RGB32);
    QImage mask(source.size(), QImage::Format_RGB32);
    if (mask.isNull()) return false;
    const QRgb key =
        qRgb(GetRValue(set.transparent), GetGValue(set.transparent), GetBValue(set.transparent));
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            out[x] = (in[x] & 0xFFFFFF) == (key & 0xFFFFFF) ? 0xFFFFFFFF : 0xFF000000;
    }
    set.bitmap = source;
    set.mask = mask;
    return true;
}

int CButtonEx::SetBitmapHandles(std::optional<QImage> hover, COLORREF transHover,
                                std::optional<QImage> normal, COLORREF transNormal) {
    FreeBitmaps(true);
    m_bBitmapMode = 0;
    if (hover) {
        if (hover->isNull()) {
            FreeBitmaps(true);
            return 1;
        }
        m_hover.bitmap = *hover;
        m_hover.transparent = transHover;
        if (!MakeMask(m_hover)) {
            FreeBitmaps(true);
            return 2;
        }
        if (normal) {
            if (normal->isNull()) {
                FreeBitmaps(true);
                return 1;
            }
            m_normal.bitmap = *normal;
            m_normal.transparent = transNormal;
            if (!MakeMask(m_normal)) {
                FreeBitmaps(true);
                return 2;
            }
        }
    }
    m_bBitmapMode = 1;
    update();
    return 0;
}

void CButtonEx::FreeBitmaps(bool) {
    m_hover = BitmapSet();
    m_normal = BitmapSet();
}

bool CButtonEx::ShowsHover() const {
    // A disabled button does not answer the pointer, so it does not light
    // up under it either, and drops the hover look when disabled under it.
    return (m_bHover || m_bTracking) && isEnabled() && m_bEnabled;
}

int CButtonEx::StateIndex() const {
    int state = 0;
    if (!isEnabled())
        state = 4;
    else if (m_bPressed)
        state = 2;
    else if (m_bHover)
        state = 1;
    if (!m_bEnabled) state = 4;
    return state;
}

void CButtonEx::DrawSet(QPainter& painter, const BitmapSet& set) {
    // Mask with AND, then the bitmap with OR, from the bitmap's origin and
    // unscaled: the transparent colour must be white for the ground to show.
    const QRect area = rect().intersected(QRect(QPoint(0, 0), set.bitmap.size()));
    painter.save();
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(area.topLeft(), set.mask, area);
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter.drawImage(area.topLeft(), set.bitmap, area);
    painter.restore();
}

void CButtonEx::DrawFace(QPainter* dc, const QRect& rect) {
    const int style = m_nColorStyle;
    const int left = rect.left(), top = rect.top();
    const int right = rect.left() + rect.width(), bottom = rect.top() + rect.height();
    FillRoundRect(dc, left, top, right, bottom, tw::ToQColor(EdgeColor(style, m_nState)));
    FillRoundRect(dc, left + 1, top + 1, right - 1, bottom - 1,
                  tw::ToQColor(FillColor(style, m_nState)));
}

void CButtonEx::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_strCaption = text().left(259);
    m_nState = StateIndex();

    if (m_bBitmapMode) {
        if (ShowsHover()) {
            if (m_hover.present()) DrawSet(painter, m_hover);
        } else if (m_normal.present()) {
            DrawSet(painter, m_normal);
        }
    } else {
        DrawFace(&painter, rect().adjusted(kEdgeX, kEdgeY, -kEdgeX, -kEdgeY));
    }

    // The caption, centred on its measured extent; one pixel right and down
    // while pressed.
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(m_strCaption);
    const int textHeight = metrics.height();
    int x = (width() - textWidth) / 2;
    int y = (height() - textHeight) / 2;
    if (m_bPressed) {
        ++x;
        ++y;
    }
    painter.setPen(tw::ToQColor(TextColor(m_nColorStyle, m_nState)));
    painter.setFont(font());
    painter.drawText(QRect(x, y, textWidth + 1, textHeight),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, m_strCaption);
}

void CButtonEx::enterEvent(QEnterEvent* event) {
    m_bTracking = 1;
    m_bHover = 1;
    update();
    QAbstractButton::enterEvent(event);
}

void CButtonEx::leaveEvent(QEvent* event) {
    m_bHover = 0;
    m_bTracking = 0;
    update();
    QAbstractButton::leaveEvent(event);
}

void CButtonEx::mousePressEvent(QMouseEvent* event) {
    if (!m_bEnabled) {
        event->accept();  // a soft-disabled button swallows the press
        return;
    }
    if (event->button() == Qt::LeftButton) m_bPressed = 1;
    QAbstractButton::mousePressEvent(event);
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bEnabled) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) m_bPressed = 0;
    QAbstractButton::mouseReleaseEvent(event);
}

void CButtonEx::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_bEnabled) {
        event->accept();
        return;
    }
    QAbstractButton::mouseDoubleClickEvent(event);
}
