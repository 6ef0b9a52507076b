// Bitmap resource ids of the interface, by what they show. res/bitmaps.txt
// lists each with its size; scripts/make-artwork draws them.
#pragma once
#include "platform/WinTypes.h"

namespace bmp {

// Main window: background, caption buttons.
constexpr UINT kMainBackground = 192;
constexpr UINT kClose = 235, kCloseHover = 236;
constexpr UINT kMinimise = 237, kMinimiseHover = 238;

// Side-bar tiles: off, on, shown or hovered.
constexpr UINT kTileFidoOff = 156, kTileFidoOn = 157, kTileFidoShown = 182;
constexpr UINT kTileHotpOff = 159, kTileHotpOn = 160, kTileHotpShown = 189;
constexpr UINT kTileTotpOff = 257, kTileTotpOn = 258, kTileTotpShown = 259;
constexpr UINT kTileFingerprintOff = 162, kTileFingerprintOn = 163, kTileFingerprintShown = 188;
constexpr UINT kTileSettingsOff = 165, kTileSettingsOn = 166, kTileSettingsShown = 191;

// Model pictures: side-bar tile (90 x 90) and product page (130 x 130).
constexpr UINT kTileModelBasic = 239, kTileModelWireless = 243, kTileModelTouch = 245;
constexpr UINT kTileModelUnknown = 247, kTileModelQuartz = 262;
constexpr UINT kPageModelBasic = 240, kPageModelWireless = 244, kPageModelTouch = 246;
constexpr UINT kPageModelQuartz = 263;
constexpr UINT kModelCobalt = 264, kModelSlim = 269, kModelCard = 270;  // both places

// Page buttons (hover, normal pairs).
constexpr UINT kSetPinHover = 184, kSetPin = 168;
constexpr UINT kChangePinHover = 228, kChangePin = 227;
constexpr UINT kResetHover = 171, kReset = 147;
constexpr UINT kHotpDeleteHover = 213, kHotpDelete = 214;
constexpr UINT kHotpConfigureHover = 215, kHotpConfigure = 216;
constexpr UINT kAddFingerprint = 172, kVerifyFingerprint = 173;
constexpr UINT kCopy = 249, kAddAccount = 248, kDeleteAccount = 250;

// Switches and options.
constexpr UINT kSwitchOn = 203, kSwitchOff = 204;
constexpr UINT kOptionChosen = 208, kOptionOther = 209;

// Lists: passkey icon, plain and on a hovered row.
constexpr UINT kPasskey = 266, kPasskeyHover = 267;

// Message dialogs.
constexpr UINT kErrorMark = 219, kTipPicture = 220, kStepsPicture = 271;

// Verification choice and PIN dialogs.
constexpr UINT kOptionPin = 221, kOptionPinHover = 222;
constexpr UINT kOptionFingerprint = 223, kOptionFingerprintHover = 224;
constexpr UINT kPinIcon = 225;

// Touch dialog pictures.
constexpr UINT kTouchVerify = 226, kTouchOne = 229, kTouchTwo = 230, kTouchThree = 231;
constexpr UINT kTouchFailed = 232, kTouchDone = 233;

// Dialog background and an empty card slot (the same picture).
constexpr UINT kDialogBackground = 234, kCardEmpty = 234;

// TOTP page.
constexpr UINT kCardSelected = 252, kCard = 255, kSearchFrame = 251;
constexpr UINT kPressMarkSelected = 253, kPressMark = 254;
constexpr UINT kHotpMarkSelected = 261, kHotpMark = 260;
constexpr UINT kAccountIcon = 256;

// The program's icon (an icon resource, not a bitmap).
constexpr UINT kProgramIcon = 128;

}  // namespace bmp
