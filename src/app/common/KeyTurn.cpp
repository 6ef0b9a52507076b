/*
 * Shows the messages that end a user action on the key. The constructor speaks only when its busy
 * guard did not take the flag, and names the reason the flag is held. KeyHeldElsewhere speaks only
 * for the lock-held result. Both show a page message titled "Tips" with no error mark, noted among
 * the page's open dialogs.
 */
#include "app/common/KeyTurn.h"

#include <QString>

#include "app/common/PageMessages.h"
#include "device/DevTypes.h"

namespace {

const QString kTitle = QStringLiteral("Tips");

}  // namespace

KeyTurn::KeyTurn(QWidget* parent, OpenDialogs& open) {
    // m_busy is built before the body runs; when it owns the flag there is nothing to say.
    if (m_busy.owned()) return;
    ShowPageMessage(parent, open, kTitle, BusyText(DevBusyHeldFor()), 0);
}

QString KeyTurn::BusyText(DevBusyReason why) {
    // Only the passkey-list read has its own text; every other reason gets the touch text.
    if (why == DevBusyReason::kPasskeysRead)
        return QStringLiteral(
            "The key is reading the passkeys.\nWait for the list or go back, then try again.");
    return QStringLiteral(
        "The key is waiting for a touch for a code.\nTouch it or wait, "
        "then try again.");
}

QString KeyTurn::HeldElsewhereText() {
    return HeldElsewhereLine() + QStringLiteral("\nWait for it to finish, then try again.");
}

QString KeyTurn::HeldElsewhereLine() {
    return QStringLiteral("The key is in use by another program.");
}

bool KeyHeldElsewhere(QWidget* parent, OpenDialogs& open, uint32_t result) {
    if (result != DEV_ERR_KEY_LOCK_HELD) return false;
    ShowPageMessage(parent, open, kTitle, KeyTurn::HeldElsewhereText(), 0);
    return true;
}
