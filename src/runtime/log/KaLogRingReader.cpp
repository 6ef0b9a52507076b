#include "runtime/log/KaLogRingReader.h"

#include <cstring>

#include "runtime/KaMapGuard.h"
#include "runtime/channel/KaShm.h"

namespace {

constexpr char kDamagedNotice[] =
    "The log ring was cut short by another process; nothing more is read from it.\n";

}  // namespace

KaLogRingReader::~KaLogRingReader() {
    Close();
}

KaResult KaLogRingReader::Open(const char* sectionName, bool registerAsUser) {
    Close();
    KaResult r = KaShmOpen(0, sectionName, &section_);
    if (r != KA_OK) return r;
    size_t size = KaShmGetCapacity(section_);
    auto* header = static_cast<KaRingHeader*>(KaShmGetData(section_));
    // Guarded before the first touch: any local user may cut it short.
    guard_ = KaMapGuardAdd(header, size, kDamagedNotice);
    uint32_t capacity = size >= sizeof(KaRingHeader) ? KaRingLoad(&header->u4Capacity) : 0;
    if (!queue_.Attach(header, size, capacity, true)) {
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
    KaMapGuardRemove(guard_);
    guard_ = -1;
    if (section_ != nullptr) KaShmClose(section_);
    section_ = nullptr;
}

bool KaLogRingReader::IsDamaged() const {
    return KaMapGuardFaulted(guard_);
}

size_t KaLogRingReader::Read(KaLogRecord* out, size_t maxRecords) {
    KaRingHeader* header = queue_.Header();
    if (header == nullptr || out == nullptr || IsDamaged()) return 0;
    // A ring never holds more than this many records.
    const uint32_t most = queue_.Capacity() - 1;
    size_t copied = 0;
    while (copied < maxRecords) {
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
