#include "app/common/Utf8ByteLimit.h"

#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdint>

namespace {

int Utf8Size(QStringView text) {
    return static_cast<int>(text.toUtf8().size());
}

// The bytes a sequence that starts with `lead` takes; 0 for a byte that
// starts none.
int SequenceLength(uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `second` may follow `lead` in a valid sequence (no overlong form,
// no surrogate, nothing past U+10FFFF).
bool SecondByteFits(uint8_t lead, uint8_t second) {
    uint8_t low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return second >= low && second <= high;
}

// `length` less a valid beginning of a sequence that the bytes end inside.
int WithoutBegunSequence(const uint8_t* bytes, int length) {
    // The last byte that is no continuation byte, within a sequence's reach.
    int start = length;
    for (int back = 1; back <= 3 && back <= length; ++back) {
        if ((bytes[length - back] & 0xC0) != 0x80) {
            start = length - back;
            break;
        }
    }
    if (start == length) return length;
    const int need = SequenceLength(bytes[start]);
    const int have = length - start;
    if (need == 0 || have >= need) return length;
    if (have >= 2 && !SecondByteFits(bytes[start], bytes[start + 1])) return length;
    return start;
}

}  // namespace

QString CutUtf8Text(const char* bytes, int length) {
    if (bytes == nullptr || length <= 0) return QString();
    return QString::fromUtf8(bytes,
                             WithoutBegunSequence(reinterpret_cast<const uint8_t*>(bytes), length));
}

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
