#include "app/common/Utf8ByteLimit.h"

#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

int Utf8Size(QStringView text) {
    return static_cast<int>(text.toUtf8().size());
}

}  // namespace

QString FitUtf8Bytes(const QString& before, const QString& after, int maxBytes, int* cursor) {
    if (Utf8Size(after) <= maxBytes) return after;
    // What the change put in: `after` less what it shares with `before` at
    // both ends, never splitting a surrogate pair.
    const int length = static_cast<int>(after.size());
    const int shortest = std::min(length, static_cast<int>(before.size()));
    int start = 0;
    while (start < shortest && before.at(start) == after.at(start)) ++start;
    int tail = 0;
    while (tail < shortest - start &&
           before.at(before.size() - 1 - tail) == after.at(length - 1 - tail))
        ++tail;
    int end = length - tail;
    if (start > 0 && after.at(start - 1).isHighSurrogate()) --start;
    if (end < length && after.at(end).isLowSurrogate()) ++end;
    int budget =
        maxBytes - Utf8Size(QStringView(after).left(start)) - Utf8Size(QStringView(after).mid(end));
    if (budget < 0) {
        // What was there before does not fit either: all of it counts as new.
        start = 0;
        end = length;
        budget = maxBytes;
    }
    // Whole characters of what was put in, from its beginning, while they fit.
    const QString inserted = after.mid(start, end - start);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, inserted);
    int taken = 0;
    for (int next = characters.toNextBoundary(); next > 0; next = characters.toNextBoundary()) {
        if (Utf8Size(QStringView(inserted).left(next)) > budget) break;
        taken = next;
    }
    if (cursor) *cursor = start + taken;
    return after.left(start) + inserted.left(taken) + after.mid(end);
}

QValidator::State Utf8ByteLimit::validate(QString& input, int& pos) const {
    input = FitUtf8Bytes(m_accepted, input, m_maxBytes, &pos);
    m_accepted = input;
    return Acceptable;
}

void LimitUtf8Bytes(QLineEdit* edit, int maxBytes) {
    // The character limit no longer applies: the bytes decide.
    edit->setMaxLength(32767);
    if (auto* limit = qobject_cast<Utf8ByteLimit*>(const_cast<QValidator*>(edit->validator()))) {
        limit->SetMaxBytes(maxBytes);
        return;
    }
    edit->setValidator(new Utf8ByteLimit(maxBytes, edit));
}
