#include "app/common/MessageObserver.h"

namespace tw {
namespace {

// Only the UI thread opens dialogs, so the observer needs no lock.
MessageObserver& Current() {
    static MessageObserver observer;
    return observer;
}

}  // namespace

MessageObserver SetMessageObserver(MessageObserver observer) {
    MessageObserver previous = std::move(Current());
    Current() = std::move(observer);
    return previous;
}

int NotifyMessageObserver(QDialog& dialog, const MessageReport& report) {
    // A copy: the observer may replace itself while it runs.
    const MessageObserver observer = Current();
    return observer ? observer(dialog, report) : 0;
}

}  // namespace tw
