/*
 * Wraps an open hidraw descriptor as an IHidDevice whose report lengths come from the device's own
 * report descriptor. HidrawOpen opens the node, reads the descriptor's size and then the
 * descriptor by ioctl, parses it, and hands the fd to HidrawDevice, which closes it on
 * destruction. HidrawEnumerate lists sysfs hidraw nodes without opening them and names each by its
 * /dev node. Reads wait through HidWaitReadable first, and errno values leave as system error
 * codes through HidErrnoToWin32.
 */
#include "device/hid/HidrawDevice.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device/SecureBytes.h"
#include "device/hid/HidPath.h"
#include "device/hid/HidrawInfo.h"
#include "runtime/KaWinError.h"

namespace hid {
namespace {

class HidrawDevice : public IHidDevice {
  public:
    HidrawDevice(int fd, const ReportLengths& lengths) : m_fd(fd), m_lengths(lengths) {}
    ~HidrawDevice() override { close(m_fd); }

    uint32_t Write(const uint8_t* report, size_t len) override {
        ssize_t n;
        do {
            n = write(m_fd, report, len);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return HidErrnoToWin32(errno);
        return static_cast<size_t>(n) == len ? 0 : KA_ERROR_GEN_FAILURE;
    }

    uint32_t Read(uint8_t* buf, size_t cap, int timeoutMs, size_t* got) override {
        *got = 0;
        // Room is needed for the restored report id byte and at least one data byte.
        if (cap < 2) return KA_ERROR_INSUFFICIENT_BUFFER;
        short revents = 0;
        if (uint32_t err = HidWaitReadable(m_fd, timeoutMs, &revents)) return err;
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) return KA_ERROR_DEVICE_NOT_CONNECTED;
        // Without numbered reports hidraw delivers no report id: put the 0
        // back in front, so that a packet whose first byte is 0 survives the
        // caller dropping a leading report id.
        size_t offset = m_lengths.numbered ? 0 : 1;
        ssize_t n = read(m_fd, buf + offset, cap - offset);
        if (n < 0) return HidErrnoToWin32(errno);
        // For a device without report ids, a 64-byte report lands at buf+1 and got becomes 65.
        if (offset == 1) buf[0] = 0;
        *got = static_cast<size_t>(n) + offset;
        return 0;
    }

    uint32_t DropQueued(size_t limit, size_t* dropped) override {
        *dropped = 0;
        uint8_t report[kReportLength + 1];
        ScopedWipe wipe(report, sizeof(report));
        while (*dropped < limit) {
            short revents = 0;
            const uint32_t err = HidWaitReadable(m_fd, 0, &revents);
            // A zero timeout makes the wait a poll: KA_ERROR_TIMEOUT means the queue is empty,
            // which counts as success.
            if (err == KA_ERROR_TIMEOUT) return 0;  // nothing more queued
            if (err != 0) return err;
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) return KA_ERROR_DEVICE_NOT_CONNECTED;
            // Each successful read discards one report and counts it, up to limit.
            if (read(m_fd, report, sizeof(report)) < 0) return HidErrnoToWin32(errno);
            ++*dropped;
        }
        return 0;
    }

    uint32_t SetFeature(const uint8_t* report, size_t len) override {
        // The ioctl number carries len, so the kernel takes exactly len bytes, the report id first
        // as hidraw expects.
        if (ioctl(m_fd, HIDIOCSFEATURE(len), report) < 0) return HidErrnoToWin32(errno);
        return 0;
    }

    uint32_t GetFeature(uint8_t* report, size_t len, size_t* got) override {
        *got = 0;
        int n = ioctl(m_fd, HIDIOCGFEATURE(len), report);
        if (n < 0) return HidErrnoToWin32(errno);
        *got = static_cast<size_t>(n);
        return 0;
    }

    bool IsPresent() override {
        // The hidraw ioctls answer ENODEV once the device is gone.
        hidraw_devinfo info{};
        return ioctl(m_fd, HIDIOCGRAWINFO, &info) == 0;
    }

    uint32_t InputReportLength() const override { return m_lengths.input; }
    uint32_t OutputReportLength() const override { return m_lengths.output; }

  private:
    int m_fd;
    ReportLengths m_lengths;
};

}  // namespace

uint32_t HidrawEnumerate(std::vector<HidDeviceInfo>* out) {
    std::vector<HidrawNode> nodes;
    if (!ListHidrawNodes("/sys", "/dev", &nodes)) return 0;  // no hidraw class: no devices
    for (const auto& node : nodes) {
        HidDeviceInfo info;
        info.vid = node.ids.vid;
        info.pid = node.ids.pid;
        info.iface = node.ids.iface;
        // The /dev node becomes the locator, so HidPathLocator gives back the node to open.
        info.path = HidBuildPath(info.vid, info.pid, info.iface, node.devNode);
        // Entries are appended; what out already holds is kept.
        out->push_back(info);
    }
    return 0;
}

uint32_t HidrawOpen(const std::string& devNode, std::unique_ptr<IHidDevice>* out) {
    int fd = open(devNode.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return HidErrnoToWin32(errno);
    ReportLengths lengths;
    int descSize = 0;
    hidraw_report_descriptor desc{};
    // A size that is negative or larger than the descriptor buffer is refused; with no errno set
    // that case gives KA_ERROR_GEN_FAILURE.
    if (ioctl(fd, HIDIOCGRDESCSIZE, &descSize) < 0 || descSize < 0 ||
        static_cast<size_t>(descSize) > sizeof(desc.value)) {
        uint32_t err = HidErrnoToWin32(errno);
        close(fd);
        return err == 0 ? KA_ERROR_GEN_FAILURE : err;
    }
    // The kernel reads desc.size to know how many bytes to copy, so it is set before HIDIOCGRDESC.
    desc.size = static_cast<uint32_t>(descSize);
    if (ioctl(fd, HIDIOCGRDESC, &desc) < 0 ||
        !ParseReportDescriptor(desc.value, desc.size, &lengths)) {
        uint32_t err = errno != 0 ? HidErrnoToWin32(errno) : KA_ERROR_GEN_FAILURE;
        close(fd);
        return err;
    }
    // From here the device owns fd; every failure above closed it first.
    out->reset(new HidrawDevice(fd, lengths));
    return 0;
}

}  // namespace hid
