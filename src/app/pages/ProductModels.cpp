/*
 * Maps the key's appearance code to a model name and two bitmap ids. The lookup scans a fixed
 * table in order, and the first row listing the code wins. An unknown code gets an empty name, the
 * unknown tile picture and the basic page picture.
 */
#include "app/pages/ProductModels.h"

#include "ui/BitmapIds.h"

namespace {

struct ModelRow {
    // Rows list fewer than four codes, and the remaining entries are zero-initialised, so a 0
    // always follows a row's last code.
    uint32_t codes[4];  // 0 ends the list
    const char* name;
    // Only one row sets an alternate name; the variant flag changes nothing for the others.
    const char* proName;  // the name when the variant flag is set, else null
    UINT tileBitmap;
    UINT pageBitmap;
};

// Each code appears in only one row here, so the scan order does not affect the result.
const ModelRow kModels[] = {
    {{0x83091000, 0x83092000},
     "Varnel Wireless FIDO2 Key",
     nullptr,
     bmp::kTileModelWireless,
     bmp::kPageModelWireless},
    {{0x85010000, 0x85011000},
     "Varnel Basic FIDO2 Key",
     "Varnel Ember FIDO2 Key",
     bmp::kTileModelBasic,
     bmp::kPageModelBasic},
    {{0x85030000, 0x85031000},
     "Varnel Quartz FIDO2 Key",
     nullptr,
     bmp::kTileModelQuartz,
     bmp::kPageModelQuartz},
    {{0x850C1000, 0x850C3000},
     "Varnel Slim Series\n FIDO2 Key",
     nullptr,
     bmp::kModelSlim,
     bmp::kModelSlim},
    {{0x85090000, 0x85091000},
     "Varnel Cobalt FIDO2 Key",
     nullptr,
     bmp::kModelCobalt,
     bmp::kModelCobalt},
    {{0x86010000, 0x86011000},
     "Varnel Touch FIDO2 Key",
     nullptr,
     bmp::kTileModelTouch,
     bmp::kPageModelTouch},
    {{0x86020000, 0x86030000},
     "Varnel Touch Max FIDO2 Key",
     nullptr,
     bmp::kTileModelTouch,
     bmp::kPageModelTouch},
    {{0xFFFF1001}, "Varnel Card FIDO2 Key", nullptr, bmp::kModelCard, bmp::kModelCard},
};

}  // namespace

ProductModel LookUpProductModel(uint32_t appearance, bool proVariant) {
    for (const ModelRow& row : kModels) {
        for (uint32_t code : row.codes) {
            // The zero ends the row's scan, so an appearance of 0 never matches any row.
            if (code == 0) break;
            if (code != appearance) continue;
            // The variant flag changes only the name; both pictures come from the same row either
            // way.
            const char* name = proVariant && row.proName ? row.proName : row.name;
            return {QString::fromUtf8(name), row.tileBitmap, row.pageBitmap};
        }
    }
    // The fallback used when no row lists the code.
    return {QString(), bmp::kTileModelUnknown, bmp::kPageModelBasic};
}
