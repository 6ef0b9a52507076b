// What the key's appearance code says about its model: the name the product
// page shows and the pictures of the side-bar tile and the product page.
#pragma once
#include <QString>
#include <cstdint>

#include "platform/WinTypes.h"

struct ProductModel {
    QString name;     // empty for a code the program does not know
    UINT tileBitmap;  // the side-bar tile's model picture (90 x 90)
    UINT pageBitmap;  // the product page's picture (130 x 130)
};

// `proVariant` tells the two models that share the basic key's codes apart.
ProductModel LookUpProductModel(uint32_t appearance, bool proVariant);
