#include "PageDriver.h"

#include <unistd.h>

#include <QDateTime>
#include <QTest>
#include <cstring>
#include <mutex>

#include "app/monitor/ProcessGlobals.h"
#include "platform/WindowMessage.h"

UiScript::UiScript() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

UiScript& UiScript::Step(const std::string& what, std::function<bool()> until,
                         std::function<void()> then) {
    m_steps.push_back({what, std::move(until), std::move(then)});
    return *this;
}

UiScript& UiScript::Do(const std::string& what, std::function<void()> then) {
    return Step(
        what, [] { return true; }, std::move(then));
}

void UiScript::Tick() {
    if (m_failed) {
        // Unwind: close whatever is still open, top first.
        if (QWidget* modal = QApplication::activeModalWidget())
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() > m_deadline) {
        m_failed = true;
        m_stuck = m_next < m_steps.size() ? m_steps[m_next].what : "?";
        return;
    }
    while (m_next < m_steps.size() && m_steps[m_next].until()) {
        // Advance first: a step may pump events that tick again.
        Entry& step = m_steps[m_next++];
        step.then();
    }
}

bool UiScript::Run(int ms) {
    m_deadline = QDateTime::currentMSecsSinceEpoch() + ms;
    m_timer.start();
    tw::WaitProcessingEvents(
        [this] {
            return m_failed ? QApplication::activeModalWidget() == nullptr
                            : m_next >= m_steps.size();
        },
        -1);
    m_timer.stop();
    // Let the last step's posted actions run.
    QTest::qWait(50);
    return !m_failed;
}

void Later(std::function<void()> action) {
    QTimer::singleShot(0, qApp, std::move(action));
}

void ClickOn(QWidget* widget, QPoint at) {
    if (!widget) return;
    if (at.x() < 0) at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void TypeInto(QLineEdit* edit, const QString& text) {
    if (!edit) return;
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

struct CountingFidoCalls::Log {
    std::atomic<int> count{0};
    std::atomic<int> withoutKey{0};
    mutable std::mutex lock;
    std::string last;
    std::string lastWithoutKey;
};

namespace {

template <typename F>
void Counted(F& call, const std::shared_ptr<CountingFidoCalls::Log>& log, const char* name) {
    auto inner = call;
    call = [inner, log, name](auto... args) {
        const bool keyless = g_hDevice.load() == 0;
        ++log->count;
        if (keyless) ++log->withoutKey;
        {
            std::lock_guard<std::mutex> guard(log->lock);
            log->last = name;
            if (keyless) log->lastWithoutKey = name;
        }
        return inner(args...);
    };
}

}  // namespace

CountingFidoCalls::CountingFidoCalls() : m_log(std::make_shared<Log>()) {
    FidoCalls calls = FidoCalls::Real();
#define TW_COUNTED(name) Counted(calls.name, m_log, #name)
    TW_COUNTED(FidoSetPin);
    TW_COUNTED(FidoChangePin);
    TW_COUNTED(FidoVerifyPin);
    TW_COUNTED(FidoReset);
    TW_COUNTED(FidoGetDevInfo);
    TW_COUNTED(FidoEnumCredentials);
    TW_COUNTED(FidoDeleteCredential);
    TW_COUNTED(FidoFpEnroll);
    TW_COUNTED(FidoFpEnrollNoAuth);
    TW_COUNTED(FidoFpGetEnrollState);
    TW_COUNTED(FidoFpVerify);
    TW_COUNTED(FidoFpDelete);
    TW_COUNTED(FidoFpRename);
    TW_COUNTED(FidoFpEnum);
    TW_COUNTED(FidoFpGetInfo);
    TW_COUNTED(FidoCancel);
#undef TW_COUNTED
    m_scope = std::make_unique<ScopedFidoCalls>(std::move(calls));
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

std::string CountingFidoCalls::Last() const {
    std::lock_guard<std::mutex> guard(m_log->lock);
    return m_log->last;
}

RingWatch::RingWatch() {
    m_open = m_reader.Open(KA_LOG_RING_SECTION, false) == 0;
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
    if (commit - m_next > queue.Capacity()) {
        m_lost += commit - m_next - queue.Capacity();
        m_next = commit - queue.Capacity();
    }
    const uint32_t pid = static_cast<uint32_t>(getpid());
    for (; m_next != commit; ++m_next) {
        const KaLogRecord* record = queue.Slot(m_next);
        if (record->u4ProcessId != pid) continue;
        m_texts.emplace_back(record->szText, strnlen(record->szText, sizeof(record->szText)));
    }
}

const std::vector<std::string>& RingWatch::Texts() {
    Poll();
    return m_texts;
}

std::vector<std::string> RingWatch::Holding(const std::string& secret) {
    static const char* const kDigits[] = {"0123456789abcdef", "0123456789ABCDEF"};
    std::vector<std::string> forms = {secret};
    for (const char* digits : kDigits) {
        std::string packed, spaced;
        for (unsigned char c : secret) {
            const char pair[2] = {digits[c >> 4], digits[c & 15]};
            packed.append(pair, 2);
            if (!spaced.empty()) spaced += ' ';
            spaced.append(pair, 2);
        }
        forms.push_back(packed);
        forms.push_back(spaced);
    }
    std::vector<std::string> found;
    for (const std::string& text : Texts())
        for (const std::string& form : forms)
            if (text.find(form) != std::string::npos) {
                found.push_back(text);
                break;
            }
    return found;
}
