/*
 * A 5 ms timer polls the active modal dialog, and Act takes one step per tick. In refuse mode it
 * rejects every dialog and counts it. In drive mode it picks the dialog by type, fills its fields
 * and clicks its confirming button, until the counted key calls pass the bound given to Drive;
 * after that it rejects. Message dialogs are left to the observer.
 */
#include "DialogHand.h"

#include <QApplication>
#include <QLineEdit>

#include "OtpFixture.h"
#include "PageDriver.h"
#include "app/dialogs/CAddAcount.h"
#include "app/dialogs/CFPAddAlias.h"
#include "app/dialogs/CVerifyOpion.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/dialogs/FIDOSetPin.h"
#include "app/dialogs/MessageDialogBase.h"
#include "app/dialogs/OTPConfigure.h"
#include "app/dialogs/SeedEdit.h"
#include "ui/CButtonEx.h"

const char* const DialogHand::kPin = "1234";
const char* const DialogHand::kNewPin = "Qx7#pL9v";

DialogHand::DialogHand(CountingPageCalls& calls) : m_calls(calls) {
    m_poll.setInterval(5);
    QObject::connect(&m_poll, &QTimer::timeout, [this] { Act(); });
    m_poll.start();
}

void DialogHand::Refuse() {
    m_mode = Mode::kRefuse;
    // Each Refuse starts the count again from zero.
    refused = 0;
}

void DialogHand::Drive(int calls) {
    m_mode = Mode::kDrive;
    m_reachedAfter = calls;
}

bool DialogHand::Reached() {
    // Strictly greater: after Drive(3), dialogs are rejected from the fourth key call on.
    return m_calls.KeyCalls() > m_reachedAfter;
}

void DialogHand::Act() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // m_acting stops a nested tick, fired while a click inside Act is still running, from acting
    // on the same dialog.
    if (m_acting || dialog == nullptr || !dialog->isVisible() ||
        qobject_cast<MessageDialogBase*>(dialog) != nullptr)
        return;
    m_acting = true;
    const QString pin = QString::fromLatin1(kPin);
    const QString newPin = QString::fromLatin1(kNewPin);
    if (m_mode == Mode::kRefuse) {
        ++refused;
        dialog->reject();
    } else if (Reached()) {
        dialog->reject();
    } else if (auto* set = qobject_cast<FIDOSetPin*>(dialog)) {
        // The same new PIN goes in both fields, so the confirmation matches.
        TypeInto(Item<QLineEdit>(set, FIDOSetPin::kIdNewEdit), newPin);
        TypeInto(Item<QLineEdit>(set, FIDOSetPin::kIdConfirmEdit), newPin);
        ClickOn(Item<CButtonEx>(set, FIDOSetPin::kIdSetPin));
    } else if (auto* change = qobject_cast<FIDOChangePin*>(dialog)) {
        TypeInto(Item<QLineEdit>(change, FIDOChangePin::kIdCurrentEdit), pin);
        TypeInto(Item<QLineEdit>(change, FIDOChangePin::kIdNewEdit), newPin);
        TypeInto(Item<QLineEdit>(change, FIDOChangePin::kIdConfirmEdit), newPin);
        ClickOn(Item<CButtonEx>(change, FIDOChangePin::kIdChange));
    } else if (auto* verify = qobject_cast<CVerifyPIN*>(dialog)) {
        TypeInto(Item<QLineEdit>(verify, CVerifyPIN::kIdEdit), pin);
        ClickOn(Item<CButtonEx>(verify, CVerifyPIN::kIdOk));
    } else if (auto* choice = qobject_cast<CVerifyOpion*>(dialog)) {
        ClickOn(Item<CButtonEx>(choice, CVerifyOpion::kIdPinOption));
    } else if (auto* alias = qobject_cast<CFPAddAlias*>(dialog)) {
        ClickOn(Item<CButtonEx>(alias, CFPAddAlias::kIdNext));
    } else if (auto* configure = qobject_cast<OTPConfigure*>(dialog)) {
        auto* secret = Item<SeedEdit>(configure, OTPConfigure::kIdSecret);
        // A given seed is always written. Otherwise an empty or placeholder field asks the key to
        // generate one; on a later tick the field holds that seed, so the dialog is counted and
        // closed.
        if (!hotpSeed.isEmpty()) {
            OtpFixture::Type(secret, hotpSeed);
            OtpFixture::Click(configure, OTPConfigure::kIdWrite);
        } else if (secret->IsPlaceholder() || secret->text().isEmpty()) {
            OtpFixture::Click(configure, OTPConfigure::kIdGenerate);
        } else {
            ++seedsGenerated;
            dialog->reject();
        }
    } else if (auto* add = qobject_cast<CAddAcount*>(dialog)) {
        // A fixed name and the RFC Base32 secret, so the added account's codes are known.
        OtpFixture::Type(Item<QLineEdit>(add, CAddAcount::kIdName), "n");
        OtpFixture::Type(Item<QLineEdit>(add, CAddAcount::kIdSecret), OtpFixture::kRfcBase32);
        OtpFixture::Click(add, CAddAcount::kIdAdd);
    }
    // Anything else (the touch dialog) waits until its worker reaches the key.
    m_acting = false;
}
