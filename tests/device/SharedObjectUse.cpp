/*
 * Gives each ObjectKind a three-step ObjectUse whose Open, Use and Close drive the program's
 * runtime objects. FilesOf names the files under /dev/shm (or the file log) that those steps
 * reach, built with the same naming functions. Each step reports "" or, through Failed, the step
 * and an eight-digit hex code. RingUse, FileLogUse and LoggerLocksUse dereference in Use and Close
 * what Open made, so Open comes first.
 */
#include "SharedObjectUse.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "PrivateSpace.h"
#include "Simulator.h"
#include "device/Driver.h"
#include "device/hid/HidPath.h"
#include "runtime/KaObjectNames.h"
#include "runtime/KaSync.h"
#include "runtime/channel/KaShm.h"
#include "runtime/log/KaFileLogger.h"
#include "runtime/log/KaLogger.h"
#include "runtime/log/KaShmLogger.h"

namespace {

constexpr char kKeyName[] = "k";
// A folder every user writes to, as the file log's folder may be.
constexpr char kLogFolder[] = "/tmp/logs";
constexpr char kFileLog[] = "/tmp/logs/KaLogX.dat";
constexpr char kOtherFileLog[] = "/tmp/logs/other.dat";
constexpr char kEventName[] = "{KaTestSharedEvent}";
// A small ring under the program's own names: the private /dev/shm holds
// no other.
constexpr uint32_t kRingSlots = 256;

std::string Hex(uint32_t code) {
    char text[16];
    // "%08X" pads to eight upper-case digits, e.g. 6 gives "00000006", and Failed("open", 6) gives
    // "open 00000006".
    std::snprintf(text, sizeof(text), "%08X", code);
    return text;
}

std::string Failed(const char* step, uint32_t code) {
    return std::string(step) + " " + Hex(code);
}

std::string ShmFile(const std::string& objectName, const char* kindTag) {
    char posix[256] = {};
    KaPosixObjectName(objectName.c_str(), kindTag, posix, sizeof(posix));
    // The object's POSIX name for the kind tag, as KaPosixObjectName forms it, placed under
    // /dev/shm, where such objects appear as files.
    return std::string("/dev/shm") + posix;
}

std::string MutexFile(const std::string& name) {
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    KaMutexName(0, name.c_str(), full, sizeof(full));
    return ShmFile(full, "mtx");
}

KaLogRingParams RingParams() {
    KaLogRingParams params;
    // Only the slot count is set; the section keeps the names the type gives it.
    params.capacity = kRingSlots;
    return params;
}

KaLogRecord Record(uint32_t n) {
    KaLogRecord record{};
    record.u4Line = n;
    std::snprintf(record.szText, sizeof(record.szText), "record %u", n);
    return record;
}

keysim::KeyModel KeyModelUsed() {
    keysim::KeyModel model;
    keysim::ModelByName("fido21", &model);
    return model;
}

std::string KeyPath() {
    const keysim::KeyModel model = KeyModelUsed();
    // Points at the simulator's socket for key "k" inside kOwnKeys, the folder Open's Simulator
    // serves.
    return hid::HidBuildPath(
        model.vid, model.pid, model.iface,
        std::string("sim:") + kOwnKeys + "/" + keysim::Simulator::SocketName(kKeyName, model));
}

class KeyLockUse : public ObjectUse {
  public:
    std::string Open() override {
        // Plugging first gives Connect a socket to reach; the exchange then takes the key's lock
        // once.
        sim_ = std::make_unique<keysim::Simulator>(kOwnKeys);
        std::string error;
        if (!sim_->Plug(kKeyName, KeyModelUsed(), &error)) return "plug: " + error;
        const uint32_t r = driver_.Connect(KeyPath().c_str(), &rec_, DEV_TYPE_FIDO);
        if (r != 0) return Failed("open", r);
        return Exchange();
    }
    // An exchange on the open key, then the key opened once more, as a
    // program started now would open it.
    std::string Use() override {
        std::string outcome = Exchange();
        if (!outcome.empty()) return outcome;
        // A second Driver opens the same path and exchanges, so the lock is opened anew as well as
        // taken again.
        Driver again;
        DevRecord* rec = nullptr;
        const uint32_t r = again.Connect(KeyPath().c_str(), &rec, DEV_TYPE_FIDO);
        if (r != 0) return Failed("open again", r);
        outcome = Exchange(again, rec);
        again.Disconnect(rec);
        return outcome;
    }
    std::string Close() override {
        driver_.Disconnect(rec_);
        rec_ = nullptr;
        return "";
    }

  private:
    std::string Exchange() { return Exchange(driver_, rec_); }
    static std::string Exchange(Driver& driver, DevRecord* rec) {
        const uint8_t getInfo[] = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};
        uint8_t reply[4096];
        uint32_t length = sizeof(reply);
        const uint32_t r = driver.Transmit(rec, getInfo, sizeof(getInfo), reply, &length);
        if (r != 0) return Failed("exchange", r);
        if (length < 2 || reply[length - 2] != 0x90) return "exchange: bad reply";
        return "";
    }

    std::unique_ptr<keysim::Simulator> sim_;
    Driver driver_;
    DevRecord* rec_ = nullptr;
};

// The process's logger as the library start makes it, switched between its
// two outputs: every switch takes the ring's and the file log's locks.
class LoggerLocksUse : public ObjectUse {
  public:
    std::string Open() override {
        // Named with KA_FILE_LOG_MUTEX for its file mutex and put in ring mode at once; a failure
        // reports the ring's last open result.
        logger_ = std::make_unique<CKaLogger>(RingParams(), KA_FILE_LOG_MUTEX);
        if (Configure(KA_LOGGER_RING, "") != KA_OK)
            return Failed("open", logger_->Ring().LastOpenResult());
        logger_->Log(LOG_LEVEL_TRACE, __FILE__, __LINE__, "opened");
        return "";
    }
    std::string Use() override {
        // File mode first, writing to kOtherFileLog rather than kFileLog, then back to the ring,
        // with a log call after each switch.
        if (Configure(KA_LOGGER_FILE, kOtherFileLog) != KA_OK)
            return Failed("file log", logger_->File().LastResult());
        logger_->Log(LOG_LEVEL_TRACE, __FILE__, __LINE__, "to the file");
        if (Configure(KA_LOGGER_RING, "") != KA_OK)
            return Failed("ring", logger_->Ring().LastOpenResult());
        logger_->Log(LOG_LEVEL_TRACE, __FILE__, __LINE__, "to the ring");
        return "";
    }
    std::string Close() override {
        logger_.reset();
        return "";
    }

  private:
    KaResult Configure(uint32_t mode, const char* path) {
        KaLoggerConfig config{};
        config.u4Mode = mode;
        // The config is zeroed and at most size−1 bytes are copied, so szPath stays terminated; ""
        // leaves it empty.
        std::strncpy(config.szPath, path, sizeof(config.szPath) - 1);
        return logger_->Configure(&config);
    }

    std::unique_ptr<CKaLogger> logger_;
};

class EventUse : public ObjectUse {
  public:
    std::string Open() override {
        bool created = false;
        // Whether the event was made or found is ignored. A set and a wait with timeout 0 show the
        // event signals, and the reset leaves it unsignalled for Use.
        KaResult r = KaCreateEvent(nullptr, kEventName, &created, &event_);
        if (r != KA_OK) return Failed("open", r);
        r = KaSetEvent(event_);
        if (r == KA_OK) r = KaWaitEvent(event_, 0);
        if (r == KA_OK) r = KaResetEvent(event_);
        return r == KA_OK ? "" : Failed("signal", r);
    }
    std::string Use() override {
        KaResult r = KaSetEvent(event_);
        if (r != KA_OK) return Failed("set", r);
        // The set comes just before the wait, so the 1000 timeout runs out only when the signal is
        // lost.
        r = KaWaitEvent(event_, 1000);
        return r == KA_OK ? "" : Failed("wait", r);
    }
    std::string Close() override {
        // event_ stays null when Open failed before creating, so Close also runs after a failed
        // Open.
        if (event_ != nullptr) KaCloseEvent(event_);
        event_ = nullptr;
        return "";
    }

  private:
    KaHandle event_ = nullptr;
};

class RingUse : public ObjectUse {
  public:
    std::string Open() override {
        ring_ = std::make_unique<CKaShmLogger>(RingParams());
        if (!ring_->Open(false)) return Failed("open", ring_->LastOpenResult());
        for (uint32_t i = 0; i < 8; ++i)
            if (!ring_->Write(Record(i))) return "write";
        return "";
    }
    std::string Use() override {
        // Twice round the ring, so every page of it is touched.
        bool lost = false;
        // 2 × 256 = 512 writes. Any one failed write marks records lost, but a damaged ring is
        // reported first.
        for (uint32_t i = 0; i < 2 * kRingSlots; ++i) lost |= !ring_->Write(Record(i));
        if (ring_->IsDamaged()) return "damaged";
        return lost ? "records lost" : "";
    }
    std::string Close() override { return ring_->Close() ? "" : "close"; }

  private:
    std::unique_ptr<CKaShmLogger> ring_;
};

class FileLogUse : public ObjectUse {
  public:
    std::string Open() override {
        log_ = std::make_unique<CKaFileLogger>();
        if (!log_->Open(kFileLog, 0)) return Failed("open", log_->LastResult());
        return Write();
    }
    std::string Use() override { return Write(); }
    std::string Close() override {
        log_->Close(true);
        return "";
    }

  private:
    std::string Write() {
        // Four records per call, from both Open and Use; the first failed write returns with the
        // logger's last result.
        for (uint32_t i = 0; i < 4; ++i)
            if (!log_->Write(Record(i))) return Failed("write", log_->LastResult());
        return "";
    }

    std::unique_ptr<CKaFileLogger> log_;
};

}  // namespace

std::unique_ptr<ObjectUse> MakeObjectUse(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::KeyLock:
            return std::make_unique<KeyLockUse>();
        case ObjectKind::LoggerLocks:
            return std::make_unique<LoggerLocksUse>();
        case ObjectKind::Event:
            return std::make_unique<EventUse>();
        case ObjectKind::Ring:
            return std::make_unique<RingUse>();
        case ObjectKind::FileLog:
            // FileLog breaks to the final return, so any value outside the listed ones also yields
            // a FileLogUse.
            break;
    }
    return std::make_unique<FileLogUse>();
}

std::vector<std::string> FilesOf(ObjectKind kind) {
    char full[KA_OBJECT_NAME_CAPACITY] = {};
    switch (kind) {
        case ObjectKind::KeyLock:
            // The key lock's name comes from Driver::LockName of the same path that KeyLockUse
            // opens.
            return {ShmFile(Driver::LockName(KeyPath().c_str()), "mtx")};
        case ObjectKind::LoggerLocks:
            // The ring's mutex, the file log's mutex, and the mutex named by KA_SHM_MUTEX_PREFIX
            // before the ring's section name.
            return {MutexFile(KA_LOG_RING_MUTEX), MutexFile(KA_FILE_LOG_MUTEX),
                    MutexFile(std::string(KA_SHM_MUTEX_PREFIX) + KA_LOG_RING_SECTION)};
        case ObjectKind::Event:
            KaEventName(0, kEventName, full, sizeof(full));
            return {ShmFile(full, "evt")};
        case ObjectKind::Ring:
            KaSectionName(0, KA_LOG_RING_SECTION, full, sizeof(full));
            return {ShmFile(full, "sec")};
        case ObjectKind::FileLog:
            break;
    }
    return {kFileLog};
}

bool PrepareUseFolders() {
    // Mode 01777 with owner root makes the log folder writable by every user, while the sticky bit
    // keeps each from removing another's files. It is made only after the own folders succeed.
    return MakeOwnFolders() && MakeFolder(kLogFolder, 0, 01777);
}
