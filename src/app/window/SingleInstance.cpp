#include "app/window/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "runtime/KaPrivateFolder.h"

namespace {

// The name every copy of the program agrees on.
constexpr char kLockName[] = "KaFidoToolS2FGaWRvVG9vbADs.lock";

}  // namespace

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) close(m_fd);
}

QString SingleInstance::LockPath() {
    const std::string folder = KaPrivateFolderPath();
    if (folder.empty()) return {};
    return QString::fromLocal8Bit((folder + "/" + kLockName).c_str());
}

SingleInstance::Result SingleInstance::Acquire() {
    if (m_fd >= 0) return kOnlyCopy;
    // Never through a link, and only a file of our own.
    const int fd = KaOpenPrivateFile(kLockName, O_RDWR);
    if (fd < 0) return kLockFailed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? kAlreadyRuns : kLockFailed;
    }
    m_fd = fd;
    return kOnlyCopy;
}
