#include "runtime/log/KaLogRingReader.h"

#include <cstring>

#include "runtime/channel/KaShm.h"

KaLogRingReader::~KaLogRingReader() {
    Close();
}

KaResult KaLogRingReader::Open(const char* sectionName, bool registerAsUser) {
    Close();
    KaResult r = KaShmOpen(0, sectionName, &section_);
    if (r != KA_OK) return r;
    size_t size = KaShmGetCapacity(section_);
    auto* header = static_cast<KaRingHeader*>(KaShmGetData(section_));
    uint32_t capacity = size >= sizeof(KaRingHeader) ? KaRingLoad(&header->u4Capacity) : 0;
    if (!queue_.Attach(header, size, capacity, true)) {
        Close();
        return KA_E_NOT_INITIALIZED;
    }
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

size_t KaLogRingReader::Read(KaLogRecord* out, size_t maxRecords) {
    KaRingHeader* header = queue_.Header();
    if (header == nullptr || out == nullptr) return 0;
    size_t copied = 0;
    while (copied < maxRecords) {
        uint32_t read = KaRingLoad(&header->u4Read);
        uint32_t commit = KaRingLoad(&header->u4Commit);
        if (read == commit) break;
        std::memcpy(&out[copied], queue_.Slot(read), sizeof(KaLogRecord));
        // A writer may overwrite a slot only after the read index passed it;
        // if it moved while we copied, the copy may be torn: drop it.
        if (!KaRingCas(&header->u4Read, read, read + 1)) continue;
        ++copied;
    }
    if (copied > 0) __atomic_fetch_add(&header->u4Status, 1, __ATOMIC_SEQ_CST);
    return copied;
}
