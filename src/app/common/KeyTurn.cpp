#include "app/common/KeyTurn.h"

#include <QString>

#include "app/common/PageMessages.h"

KeyTurn::KeyTurn(QWidget* parent, OpenDialogs& open) {
    if (m_busy.owned()) return;
    ShowPageMessage(parent, open, QStringLiteral("Tips"),
                    QStringLiteral("The key is waiting for a touch for a code.\nTouch it or wait, "
                                   "then try again."),
                    0);
}
