/*
 * Tests the HID path layer. It builds device paths from vendor, product, interface and locator,
 * then reads them back with the shared parser and classifier and extracts the locator again. It
 * also parses simulator socket file names, enumerates simulator sockets in a directory, and maps
 * errno values to the runtime's error codes. Each test stands alone, and the enumeration test
 * creates and removes its own temporary directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "device/DevPath.h"
#include "device/DevTypes.h"
#include "device/hid/HidDevice.h"
#include "device/hid/HidPath.h"
#include "device/hid/SimDevice.h"
#include "runtime/KaWinError.h"

namespace {

TEST(HidPath, BuildsPathsTheParserReads) {
    // Vendor and product are written as four lowercase hex digits and the interface as two, so
    // 0x3A5B becomes 3a5b and 1 becomes 01.
    std::string path = hid::HidBuildPath(0x3A5B, 0x0012, 1, "/dev/hidraw7");
    EXPECT_EQ(path, "hid#vid_3a5b&pid_0012&mi_01#/dev/hidraw7");
    uint16_t vid = 0, pid = 0, iface = 0;
    ParseHidPath(path.c_str(), &vid, &pid, &iface);
    EXPECT_EQ(vid, 0x3A5B);
    EXPECT_EQ(pid, 0x0012);
    EXPECT_EQ(iface, 1);
    EXPECT_EQ(ClassifyDevicePath(path.c_str()), DEV_KIND_CTAPHID);
    // mi_00 is always there, so the interface-0 rule applies unchanged.
    EXPECT_EQ(ClassifyDevicePath(hid::HidBuildPath(0x3A5B, 0x0012, 0, "x").c_str()),
              DEV_KIND_HID_FEATURE);
    std::string locator;
    ASSERT_TRUE(hid::HidPathLocator(path, &locator));
    EXPECT_EQ(locator, "/dev/hidraw7");
    // The locator is everything after the separator that follows the mi field, so a '#' inside it
    // survives and comes back as sim:/tmp/a#b.sock.
    ASSERT_TRUE(hid::HidPathLocator(hid::HidBuildPath(1, 2, 3, "sim:/tmp/a#b.sock"), &locator));
    EXPECT_EQ(locator, "sim:/tmp/a#b.sock");
}

TEST(HidPath, RefusesForeignPaths) {
    std::string locator;
    // Each of these yields false: an empty string, a bare device node, a path with nothing after
    // the last separator, one without the mi field, and a reader name.
    for (const char* bad : {"", "/dev/hidraw0", "hid#vid_3a5b&pid_0010&mi_00#",
                            "hid#vid_3a5b&pid_0010#/dev/hidraw0", "Reader 00 00"}) {
        EXPECT_FALSE(hid::HidPathLocator(bad, &locator)) << bad;
    }
    std::unique_ptr<hid::IHidDevice> dev;
    // A non-HID name and a missing locator, whether simulator or device node, are both reported as
    // file-not-found.
    EXPECT_EQ(hid::HidOpen("Reader 00 00", &dev), KA_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hid::HidOpen("hid#vid_3a5b&pid_0010&mi_00#sim:/nonexistent/x.sock", &dev),
              KA_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hid::HidOpen("hid#vid_3a5b&pid_0010&mi_00#/nonexistent/hidraw9", &dev),
              KA_ERROR_FILE_NOT_FOUND);
}

TEST(HidPath, ParsesSimSocketNames) {
    uint16_t vid = 0, pid = 0;
    uint8_t iface = 0;
    ASSERT_TRUE(hid::ParseSimSocketName("3a5b-0011-01-key.sock", &vid, &pid, &iface));
    EXPECT_EQ(vid, 0x3A5B);
    EXPECT_EQ(pid, 0x0011);
    EXPECT_EQ(iface, 1);
    // Rejected in turn: an empty key name, uppercase hex, a wrong separator, a wrong suffix, and a
    // name with no fields.
    for (const char* bad : {"3a5b-0011-01-.sock", "3A5B-0011-01-k.sock", "3a5b_0011-01-k.sock",
                            "3a5b-0011-01-k.sck", "control"}) {
        EXPECT_FALSE(hid::ParseSimSocketName(bad, &vid, &pid, &iface)) << bad;
    }
}

TEST(HidPath, EnumeratesOnlySocketsOfTheSimulator) {
    char dir[] = "/tmp/tw-hidpath-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string socketPath = std::string(dir) + "/3a5b-0010-00-k.sock";
    // A bound SOCK_SEQPACKET Unix socket with a well-formed name is the one entry the enumerator
    // should report.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // A plain file with a key's name is not a key.
    std::string plain = std::string(dir) + "/3a5b-0010-00-f.sock";
    // Creates an empty regular file and closes it at once; only its presence in the directory
    // matters.
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    std::vector<hid::HidDeviceInfo> found;
    // The call returns 0 and reports only the socket, with the built HID path and a sim: locator.
    EXPECT_EQ(hid::SimEnumerate(dir, &found), 0u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "hid#vid_3a5b&pid_0010&mi_00#sim:" + socketPath);
    EXPECT_EQ(found[0].pid, 0x0010);
    found.clear();
    // A missing directory also returns 0 and simply yields no devices.
    EXPECT_EQ(hid::SimEnumerate("/nonexistent", &found), 0u);
    EXPECT_TRUE(found.empty());
    close(fd);
    unlink(socketPath.c_str());
    unlink(plain.c_str());
    rmdir(dir);
}

TEST(HidPath, MapsErrnoToSystemCodes) {
    struct {
        int err;
        uint32_t code;
    } cases[] = {
        {EACCES, KA_ERROR_ACCESS_DENIED},
        {EPERM, KA_ERROR_ACCESS_DENIED},
        {ENODEV, KA_ERROR_DEVICE_NOT_CONNECTED},
        {EIO, KA_ERROR_DEVICE_NOT_CONNECTED},
        {ENXIO, KA_ERROR_DEVICE_NOT_CONNECTED},
        {EPIPE, KA_ERROR_DEVICE_NOT_CONNECTED},
        {ECONNREFUSED, KA_ERROR_DEVICE_NOT_CONNECTED},
        {ETIMEDOUT, KA_ERROR_TIMEOUT},
        {ENOENT, KA_ERROR_FILE_NOT_FOUND},
        {EPROTO, KA_ERROR_GEN_FAILURE},
        {EBADMSG, KA_ERROR_GEN_FAILURE},
    };
    // Each failing case prints its errno value, so a mismatch names the value that broke.
    for (const auto& c : cases) EXPECT_EQ(hid::HidErrnoToWin32(c.err), c.code) << c.err;
}

}  // namespace
