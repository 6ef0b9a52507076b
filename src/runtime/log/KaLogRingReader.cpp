#include "runtime/log/KaLogRingReader.h"

#include <cstring>

#include "runtime/channel/KaShm.h"

namespace {

constexpr char kDamagedNotice[] =
    "The log ring was cut short, overwritten or had its name taken by another process; nothing "
    "more is read from it.\n";
// Indices that moved under one read this often are being rewritten by
// another process: the read stops with what it has.
constexpr uint32_t kReadRetries = 1024;

}  // namespace

KaLogRingReader::~KaLogRingReader() {
    Close();
}

KaResult KaLogRingReader::Open(const char* sectionName, bool registerAsUser) {
    Close();
    // Any local user may cut the section short: its mapping is guarded from
    // the moment it is made.
    KaResult r = KaShmOpen(0, sectionName, &section_, kDamagedNotice);
    if (r != KA_OK) return r;
    size_t size = KaShmGetCapacity(section_);
    auto* header = static_cast<KaRingHeader*>(KaShmGetData(section_));
    uint32_t capacity = size >= sizeof(KaRingHeader) ? KaRingLoad(&header->u4Capacity) : 0;
    if (!queue_.Attach(header, size, capacity, true) || IsDamaged()) {
        Close();
        return KA_E_NOT_INITIALIZED;
    }
    indexRepairs_ = 0;
    if (registerAsUser) registered_ = queue_.AddUser();
    return KA_OK;
}

void KaLogRingReader::Close() {
    if (registered_) queue_.ReleaseUser();
    registered_ = false;
    queue_.Detach();
    if (section_ != nullptr) KaShmClose(section_);
    section_ = nullptr;
}

bool KaLogRingReader::IsDamaged() const {
    return KaShmIsDamaged(section_);
}

size_t KaLogRingReader::Read(KaLogRecord* out, size_t maxRecords) {
    KaRingHeader* header = queue_.Header();
    if (header == nullptr || out == nullptr || IsDamaged()) return 0;
    // A ring never holds more than this many records.
    const uint32_t most = queue_.Capacity() - 1;
    size_t copied = 0;
    size_t attempts = 0;
    while (copied < maxRecords && attempts++ < maxRecords + kReadRetries) {
        uint32_t read = KaRingLoad(&header->u4Read);
        uint32_t commit = KaRingLoad(&header->u4Commit);
        if (read == commit) break;
        // The two loads are one snapshot only if the read index held still
        // between them (a writer's discard may move it).
        if (KaRingLoad(&header->u4Read) != read) continue;
        if (commit - read > most) {
            // Indices no writer can produce: every local user may write
            // them. Which slots hold records is unknown, so start over at
            // the newest one instead of reading the whole ring round and
            // round.
            if (KaRingCas(&header->u4Read, read, commit)) ++indexRepairs_;
            continue;
        }
        std::memcpy(&out[copied], queue_.Slot(read), sizeof(KaLogRecord));
        if (IsDamaged()) return copied;
        // A writer may overwrite a slot only after the read index passed it;
        // if it moved while we copied, the copy may be torn: drop it.
        if (!KaRingCas(&header->u4Read, read, read + 1)) continue;
        ++copied;
    }
    if (copied > 0) __atomic_fetch_add(&header->u4Status, 1, __ATOMIC_SEQ_CST);
    return copied;
}
