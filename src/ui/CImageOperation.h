// Draws the interface's bitmaps: resources fitted to a rectangle's width or
// stretched over it, and bitmap files by name from the image folder (the
// folder "Res" beside the executable). Made on the stack for one draw.
#pragma once
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>

#include "platform/WinTypes.h"

class CImageOperation {
  public:
    CImageOperation();
    virtual ~CImageOperation();

    bool DrawBitmapFitWidth(QPainter* dc, const QRect& rect, UINT bitmapId);
    bool DrawBitmapStretch(QPainter* dc, const QRect& rect, UINT bitmapId);
    bool DrawBitmapFile(QPainter* dc, const QRect& rect, const QString& name, bool inImageFolder,
                        bool fitWidth);
    // A PNG file by name: at its size (or fitted to the width) when it fits
    // the rectangle, else scaled down to fit it, from the top.
    bool DrawPng(QPainter* dc, const QRect& rect, const QString& name, bool inImageFolder,
                 bool fitWidth);
    // A PNG resource stretched over the rectangle; false when there is none.
    bool DrawPngResource(QPainter* dc, const QRect& rect, UINT resourceId);
    // Picks the drawing by the name's last three letters: "PNG" (any case)
    // goes to DrawPng, anything else to DrawBitmapFile. Note the flag order.
    bool DrawImageFile(QPainter* dc, const QRect& rect, const QString& name, bool fitWidth,
                       bool inImageFolder);

    const QString& ImageFolder() const { return m_strResFolder; }
    QString PathOf(const QString& name, bool inImageFolder) const;

    // Where a bitmap of `bitmap` size lands when fitted to the width of
    // `rect`: scaled by rect width / bitmap width, sizes truncated, centred
    // across, from the top.
    static QRect FitWidthRect(const QRect& rect, QSize bitmap);
    // Where DrawPng puts a picture of `image` size.
    static QRect PngTargetRect(const QRect& rect, QSize image, bool fitWidth);

  private:
    void BuildResFolder();

    QString m_strResFolder;
};
