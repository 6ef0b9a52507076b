/*
 * Serves simulated keys over SOCK_SEQPACKET Unix sockets in the SimProtocol format. SimEnumerate
 * finds sockets whose names ParseSimSocketName accepts and names each with a sim: locator; SimOpen
 * checks the socket's permission bits and connects a data connection. SimDevice exchanges input
 * and output reports on that connection and opens a control connection on the first feature call,
 * serialised by a mutex. Each connection first sends its one role byte through ConnectRole, and
 * the socket's device and inode taken at open let IsPresent tell a replugged key from the same
 * one.
 */
#include "device/hid/SimDevice.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "device/SecureBytes.h"
#include "device/hid/HidPath.h"
#include "device/hid/SimProtocol.h"
#include "runtime/KaWinError.h"

namespace hid {
namespace {

// A report id plus 64 bytes; used for both report lengths and as the size of receive buffers.
constexpr uint32_t kSimReportLength = 65;

uint32_t ConnectRole(const std::string& socketPath, char role, int* fdOut) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so an over-long path is refused rather
    // than cut.
    if (socketPath.size() >= sizeof(addr.sun_path)) return KA_ERROR_INVALID_PARAMETER;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return HidErrnoToWin32(errno);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
        send(fd, &role, 1, MSG_NOSIGNAL) != 1) {
        uint32_t err = HidErrnoToWin32(errno);
        close(fd);
        return err;
    }
    *fdOut = fd;
    return 0;
}

class SimDevice : public IHidDevice {
  public:
    SimDevice(std::string path, int dataFd, const struct stat& st)
        : m_path(std::move(path)), m_data(dataFd), m_dev(st.st_dev), m_ino(st.st_ino) {}
    ~SimDevice() override {
        close(m_data);
        if (m_control >= 0) close(m_control);
    }

    uint32_t Write(const uint8_t* report, size_t len) override {
        // One send is one seqpacket message, that is one report; it is not retried after a signal.
        ssize_t n = send(m_data, report, len, MSG_NOSIGNAL);
        if (n < 0) return HidErrnoToWin32(errno);
        return static_cast<size_t>(n) == len ? 0 : KA_ERROR_GEN_FAILURE;
    }

    uint32_t Read(uint8_t* buf, size_t cap, int timeoutMs, size_t* got) override {
        *got = 0;
        if (cap < 2) return KA_ERROR_INSUFFICIENT_BUFFER;
        short revents = 0;
        if (uint32_t err = HidWaitReadable(m_data, timeoutMs, &revents)) return err;
        // Reports come without a report id, as hidraw gives them.
        ssize_t n = recv(m_data, buf + 1, cap - 1, 0);
        if (n < 0) return HidErrnoToWin32(errno);
        if (n == 0) return KA_ERROR_DEVICE_NOT_CONNECTED;  // the key went away
        buf[0] = 0;
        *got = static_cast<size_t>(n) + 1;
        return 0;
    }

    uint32_t DropQueued(size_t limit, size_t* dropped) override {
        *dropped = 0;
        uint8_t report[kSimReportLength];
        ScopedWipe wipe(report, sizeof(report));
        while (*dropped < limit) {
            // MSG_DONTWAIT keeps draining from blocking: EAGAIN or EWOULDBLOCK means the queue is
            // empty, a success; EINTR is retried without counting.
            ssize_t n = recv(m_data, report, sizeof(report), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : HidErrnoToWin32(errno);
            if (n == 0) return KA_ERROR_DEVICE_NOT_CONNECTED;  // the key went away
            ++*dropped;
        }
        return 0;
    }

    // Reports carry secrets (PINs, seeds, codes): every copy made here is
    // wiped, on every way out.
    uint32_t SetFeature(const uint8_t* report, size_t len) override {
        SecureBytes request(1 + len);
        request[0] = static_cast<uint8_t>(kSimOpSetFeature);
        std::memcpy(request.data() + 1, report, len);
        // The reply carries only the 4-byte status but is sized like a get-feature reply.
        uint8_t reply[4 + kSimReportLength];
        ScopedWipe wipe(reply, sizeof(reply));
        size_t replyLen = 0;
        uint32_t err = ControlCall(request.data(), request.size(), reply, sizeof(reply), &replyLen);
        if (err != 0) return err;
        // A reply shorter than the status is KA_ERROR_GEN_FAILURE; otherwise the key's status is
        // returned as it is, 0 for success.
        return replyLen >= 4 ? ReadStatus(reply) : KA_ERROR_GEN_FAILURE;
    }

    uint32_t GetFeature(uint8_t* report, size_t len, size_t* got) override {
        *got = 0;
        if (len == 0) return KA_ERROR_INVALID_PARAMETER;
        // Only the report id goes out: for report[0] 0x02 the request is 'G' 0x02.
        uint8_t request[2] = {static_cast<uint8_t>(kSimOpGetFeature), report[0]};
        uint8_t reply[4 + kSimReportLength];
        ScopedWipe wipe(reply, sizeof(reply));
        size_t replyLen = 0;
        uint32_t err = ControlCall(request, sizeof(request), reply, sizeof(reply), &replyLen);
        if (err != 0) return err;
        if (replyLen < 4) return KA_ERROR_GEN_FAILURE;
        uint32_t status = ReadStatus(reply);
        if (status != 0) return status;
        // The reply's report is cut to len: with len 65 and a 69-byte reply all 65 bytes are
        // copied, with len 10 only the first 10.
        size_t n = std::min(len, replyLen - 4);
        std::memcpy(report, reply + 4, n);
        *got = n;
        return 0;
    }

    bool IsPresent() override {
        // The same socket file must still be there (a replugged key is a new
        // socket) and the key must not have closed our connection.
        struct stat st {};
        if (stat(m_path.c_str(), &st) != 0 || st.st_dev != m_dev || st.st_ino != m_ino)
            return false;
        pollfd p{m_data, 0, 0};
        // poll reports POLLHUP, POLLERR and POLLNVAL even when events is 0, and the zero timeout
        // keeps it from waiting; queued data alone does not mean the key is gone.
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
        return true;
    }

    uint32_t InputReportLength() const override { return kSimReportLength; }
    uint32_t OutputReportLength() const override { return kSimReportLength; }

  private:
    // Little-endian: bytes 05 00 00 00 give 5.
    static uint32_t ReadStatus(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

    // One request and its reply on the control connection. Feature calls
    // may come from two threads at once (a cancel beside a running
    // exchange), so the pair is kept together under a lock.
    uint32_t ControlCall(const uint8_t* request, size_t len, uint8_t* reply, size_t cap,
                         size_t* replyLen) {
        std::lock_guard<std::mutex> guard(m_controlLock);
        if (m_control < 0) {
            // ConnectRole sets m_control only on success, so a failed connect is tried again on
            // the next call.
            uint32_t err = ConnectRole(m_path, kSimRoleControl, &m_control);
            if (err != 0) return err;
        }
        if (send(m_control, request, len, MSG_NOSIGNAL) != static_cast<ssize_t>(len))
            return HidErrnoToWin32(errno);
        ssize_t n;
        do {
            // A blocking receive with no timeout, retried after a signal; the lock stays held
            // while it waits.
            n = recv(m_control, reply, cap, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return HidErrnoToWin32(errno);
        // A zero-length receive means the key closed the control connection.
        if (n == 0) return KA_ERROR_DEVICE_NOT_CONNECTED;
        *replyLen = static_cast<size_t>(n);
        return 0;
    }

    std::string m_path;
    int m_data;
    dev_t m_dev;
    ino_t m_ino;
    std::mutex m_controlLock;
    int m_control = -1;
};

// Only lower-case hex digits pass, as the socket names use; "1a2b" gives 0x1a2b, while "1A2B" is
// refused.
bool ParseHex(const std::string& text, size_t pos, size_t digits, unsigned* value) {
    if (pos + digits > text.size()) return false;
    unsigned v = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = text[pos + i];
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    *value = v;
    return true;
}

}  // namespace

bool ParseSimSocketName(const std::string& name, uint16_t* vid, uint16_t* pid, uint8_t* iface) {
    static const char kSuffix[] = ".sock";
    const size_t suffixLen = sizeof(kSuffix) - 1;
    // The fixed head VVVV-PPPP-II- is 13 characters, so with .sock the shortest name, such as
    // 1234-5678-00-a.sock, is 19 and the label has at least one character.
    if (name.size() < 13 + suffixLen + 1) return false;
    if (name.compare(name.size() - suffixLen, suffixLen, kSuffix) != 0) return false;
    unsigned v = 0, p = 0, i = 0;
    if (!ParseHex(name, 0, 4, &v) || name[4] != '-' || !ParseHex(name, 5, 4, &p) ||
        name[9] != '-' || !ParseHex(name, 10, 2, &i) || name[12] != '-')
        return false;
    *vid = static_cast<uint16_t>(v);
    *pid = static_cast<uint16_t>(p);
    *iface = static_cast<uint8_t>(i);
    return true;
}

uint32_t SimEnumerate(const std::string& dir, std::vector<HidDeviceInfo>* out) {
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened, like an empty name, yields no keys and still succeeds.
    if (d == nullptr) return 0;
    std::vector<HidDeviceInfo> found;
    while (dirent* entry = readdir(d)) {
        HidDeviceInfo info;
        if (!ParseSimSocketName(entry->d_name, &info.vid, &info.pid, &info.iface)) continue;
        std::string socketPath = dir + "/" + entry->d_name;
        struct stat st {};
        // stat follows symbolic links; anything that is not a socket is passed over.
        if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        info.path = HidBuildPath(info.vid, info.pid, info.iface, kSimLocatorPrefix + socketPath);
        found.push_back(info);
    }
    closedir(d);
    // Sorting by path gives a stable order, since readdir's order is unspecified; the keys are
    // appended after what out holds.
    std::sort(found.begin(), found.end(),
              [](const HidDeviceInfo& a, const HidDeviceInfo& b) { return a.path < b.path; });
    out->insert(out->end(), found.begin(), found.end());
    return 0;
}

uint32_t SimOpen(const std::string& socketPath, std::unique_ptr<IHidDevice>* out) {
    struct stat st {};
    if (stat(socketPath.c_str(), &st) != 0) return HidErrnoToWin32(errno);
    // A key socket that nobody may read or write stands for a device node
    // the user may not open. Refused for every user alike (root's connect
    // would pass the permission check).
    if ((st.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0)
        return KA_ERROR_ACCESS_DENIED;
    int fd = -1;
    uint32_t err = ConnectRole(socketPath, kSimRoleData, &fd);
    if (err != 0) return err;
    // The socket's stat from before the connect is kept as the identity IsPresent checks;
    // SimDevice now owns fd.
    out->reset(new SimDevice(socketPath, fd, st));
    return 0;
}

}  // namespace hid
