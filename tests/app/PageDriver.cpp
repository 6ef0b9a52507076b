/*
 * Gives tests hands inside the pages' modal dialogs: work queued to the event loop, clicks and
 * typing on controls found by their "id<n>" names, and the PIN dialog filled in. CountingFidoCalls
 * wraps the real device table's FIDO and fingerprint calls to count them and run a test's hook
 * first. RingWatch follows the machine-wide log ring, keeps this process's records and searches
 * them for a secret in plain text or in hexadecimal.
 */
#include "PageDriver.h"

#include <unistd.h>

#include <QDateTime>
#include <QTest>
#include <cctype>
#include <cstring>
#include <mutex>

#include "PageCalls.h"
#include "app/dialogs/CVerifyPIN.h"
#include "app/monitor/ProcessGlobals.h"
#include "platform/WindowMessage.h"
#include "ui/CButtonEx.h"

// A zero-delay timer runs the action from whichever event loop turns next, a modal dialog's
// included, so the step that queued it returns first.
void Later(std::function<void()> action) {
    QTimer::singleShot(0, qApp, std::move(action));
}

void ClickOn(QWidget* widget, QPoint at) {
    if (!widget) return;
    // A negative x, the default, means the widget's centre.
    if (at.x() < 0) at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void TypeInto(QLineEdit* edit, const QString& text) {
    if (!edit) return;
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Every wrapper shares this through a shared_ptr. The counters are atomic because calls also come
// from workers, while the names and the hook change only under the lock.
struct CountingFidoCalls::Log {
    std::atomic<int> count{0};
    std::atomic<int> withoutKey{0};
    std::atomic<int> unguardedUi{0};
    mutable std::mutex lock;
    std::string last;
    std::string lastWithoutKey;
    std::string lastUnguardedUi;
    std::function<void(const std::string&)> before;
};

void PressLater(QWidget* dialog, int id) {
    Later([dialog, id] { ClickOn(Item<CButtonEx>(dialog, id)); });
}

void EnterPin(const QString& pin) {
    auto* dialog = Modal<CVerifyPIN>();
    TypeInto(Item<QLineEdit>(dialog, CVerifyPIN::kIdEdit), pin);
    PressLater(dialog, CVerifyPIN::kIdOk);
}

namespace {

template <typename F>
void Counted(F& call, const std::shared_ptr<CountingFidoCalls::Log>& log, const char* name) {
    auto inner = call;
    call = [inner, log, name](auto... args) {
        // This is decided before the hook runs, so a hook that takes the key away shows only in
        // the next call's count.
        const bool keyless = g_hDevice.load() == 0;
        const bool unguardedUi = IsUnguardedUiCall();
        ++log->count;
        if (keyless) ++log->withoutKey;
        if (unguardedUi) ++log->unguardedUi;
        // The hook is copied under the lock and run outside it, so a hook may call BeforeCall
        // without waiting on a mutex that is already held.
        std::function<void(const std::string&)> before;
        {
            std::lock_guard<std::mutex> guard(log->lock);
            log->last = name;
            if (keyless) log->lastWithoutKey = name;
            if (unguardedUi) log->lastUnguardedUi = name;
            before = log->before;
        }
        if (before) before(name);
        return inner(args...);
    };
}

}  // namespace

CountingFidoCalls::CountingFidoCalls() : m_log(std::make_shared<Log>()) {
    DeviceApiTable calls = DeviceApiTable::Real();
#define TW_COUNTED(name) Counted(calls.name, m_log, #name);
    TW_FIDO_PAGE_CALLS(TW_COUNTED)
    TW_COUNTED(FidoGetDevInfo)
    TW_COUNTED(FidoCancel)
#undef TW_COUNTED
    m_scope = std::make_unique<ScopedDeviceApi>(std::move(calls));
}

CountingFidoCalls::~CountingFidoCalls() = default;

int CountingFidoCalls::Calls() const {
    return m_log->count;
}

int CountingFidoCalls::CallsWithoutKey() const {
    return m_log->withoutKey;
}

std::string CountingFidoCalls::LastWithoutKey() const {
    std::lock_guard<std::mutex> guard(m_log->lock);
    return m_log->lastWithoutKey;
}

int CountingFidoCalls::UnguardedUiCalls() const {
    return m_log->unguardedUi;
}

std::string CountingFidoCalls::LastUnguardedUi() const {
    std::lock_guard<std::mutex> guard(m_log->lock);
    return m_log->lastUnguardedUi;
}

void CountingFidoCalls::BeforeCall(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(m_log->lock);
    m_log->before = std::move(hook);
}

std::string CountingFidoCalls::Last() const {
    std::lock_guard<std::mutex> guard(m_log->lock);
    return m_log->last;
}

RingWatch::RingWatch(const char* section) {
    // Reading starts at the ring's current commit, so only records written from now on are read.
    // The 5 ms poll keeps up while a test sits in modal loops.
    m_open = m_reader.Open(section, false) == 0;
    if (!m_open) return;
    m_next = KaRingLoad(&m_reader.Queue().Header()->u4Commit);
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
}

void RingWatch::Poll() {
    if (!m_open) return;
    CLockfreeArrayQueue& queue = m_reader.Queue();
    const uint32_t commit = KaRingLoad(&queue.Header()->u4Commit);
    // The unsigned difference holds across wraparound. If more than a ring's worth went by, the
    // oldest are counted as lost: with capacity 256, m_next 100 and commit 400, 44 are lost and
    // reading resumes at 144.
    if (commit - m_next > queue.Capacity()) {
        m_lost += commit - m_next - queue.Capacity();
        m_next = commit - queue.Capacity();
    }
    const uint32_t pid = static_cast<uint32_t>(getpid());
    for (; m_next != commit; ++m_next) {
        const KaLogRecord* record = queue.Slot(m_next);
        // The ring is machine-wide, so other processes' records are skipped.
        if (record->u4ProcessId != pid) continue;
        // strnlen keeps to the field, which the text may fill without a terminator.
        m_texts.emplace_back(record->szText, strnlen(record->szText, sizeof(record->szText)));
        m_sources.emplace_back(record->szSourceFile,
                               strnlen(record->szSourceFile, sizeof(record->szSourceFile)));
    }
}

const std::vector<std::string>& RingWatch::Texts() {
    Poll();
    return m_texts;
}

const std::vector<std::string>& RingWatch::Sources() {
    Poll();
    return m_sources;
}

namespace {

// Whether `text` holds `secret` as a word of its own: a PIN of digits may
// turn up by chance inside the hexadecimal of a random key, a PIN written
// into a line stands apart from its neighbours.
bool HoldsWord(const std::string& text, const std::string& secret) {
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
        // Each occurrence is tried in turn: for secret "1234", "PIN 1234." matches, while "a12345"
        // does not.
        const size_t end = at + secret.size();
        if ((at == 0 || !alnum(text[at - 1])) && (end == text.size() || !alnum(text[end])))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> RingWatch::Holding(const std::string& secret) {
    static const char* const kDigits[] = {"0123456789abcdef", "0123456789ABCDEF"};
    // Its bytes in hexadecimal, packed and spaced as dumps write them.
    std::vector<std::string> hexForms;
    for (const char* digits : kDigits) {
        std::string packed, spaced;
        for (unsigned char c : secret) {
            // High nibble, then low: byte 0x31 gives "31", so secret "12" yields "3132" and "31
            // 32" in both cases.
            const char pair[2] = {digits[c >> 4], digits[c & 15]};
            packed.append(pair, 2);
            if (!spaced.empty()) spaced += ' ';
            spaced.append(pair, 2);
        }
        hexForms.push_back(packed);
        hexForms.push_back(spaced);
    }
    std::vector<std::string> found;
    for (const std::string& text : Texts()) {
        bool holds = HoldsWord(text, secret);
        for (const std::string& form : hexForms)
            holds = holds || text.find(form) != std::string::npos;
        if (holds) found.push_back(text);
    }
    return found;
}
