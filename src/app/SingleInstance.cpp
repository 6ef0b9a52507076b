#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The name every copy of the program agrees on.
constexpr char kLockName[] = "KaFidoToolS2FGaWRvVG9vbADs";

}  // namespace

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) close(m_fd);
}

QString SingleInstance::LockPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return QStringLiteral("%1/%2.lock").arg(QString::fromLocal8Bit(runtime), kLockName);
    return QStringLiteral("/tmp/%1-%2.lock").arg(kLockName).arg(getuid());
}

SingleInstance::Result SingleInstance::Acquire() {
    if (m_fd >= 0) return kOnlyCopy;
    const QByteArray path = LockPath().toLocal8Bit();
    // Never through a link, and only a file of our own: in a shared folder
    // another user could have put something there first.
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return kLockFailed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return kLockFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? kAlreadyRuns : kLockFailed;
    }
    m_fd = fd;
    return kOnlyCopy;
}
