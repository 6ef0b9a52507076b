/*
 * Gives each test its own mkdtemp folder of simulated keys, exported as TW_KEYSIM_DIR with PC/SC
 * turned off, and a Simulator over it. TearDown destroys the simulator before emptying and
 * removing the folder. The free helpers build APDUs and CTAPHID frames and run one exchange
 * through a Driver; RawInit is built on Exchange.
 */
#include "SimFixture.h"

#include <algorithm>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "../pcsc/PcscSocket.h"
#include "device/HidChannel.h"
#include "device/hid/HidPath.h"

void SimFixture::SetUp() {
    char tmpl[] = "/tmp/tw-keysim-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("TW_KEYSIM_DIR", dir.c_str(), 1);
    // No PC/SC service for these tests: the reader list must come out empty.
    pcsctest::UsePcscd("");
    sim = std::make_unique<keysim::Simulator>(dir);
}

void SimFixture::TearDown() {
    // The simulator is destroyed before the folder's direct entries are unlinked and the folder
    // removed.
    sim.reset();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

std::string SimFixture::Plug(const std::string& name, const std::string& modelName) {
    keysim::KeyModel model;
    EXPECT_TRUE(keysim::ModelByName(modelName, &model));
    std::string error;
    EXPECT_TRUE(sim->Plug(name, model, &error)) << error;
    return hid::HidBuildPath(model.vid, model.pid, model.iface,
                             "sim:" + dir + "/" + keysim::Simulator::SocketName(name, model));
}

bool SimFixture::WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // 500 tries 10 ms apart, about five seconds, then one last check after the final sleep.
    return pred();
}

const std::vector<uint8_t> kGetInfoApdu = {0x80, 0xC5, 0x03, 0x00, 0x01, 0x04};

std::vector<uint8_t> ApduOfSize(size_t n) {
    std::vector<uint8_t> apdu(n);
    // n must be at least 5. The length byte keeps the low eight bits of n − 5, e.g. n = 8 gives
    // length 3 and body bytes 5, 6, 7.
    const uint8_t header[] = {0x80, 0x01, 0x00, 0x00, static_cast<uint8_t>(n - 5)};
    std::copy(std::begin(header), std::end(header), apdu.begin());
    for (size_t i = 5; i < n; ++i) apdu[i] = static_cast<uint8_t>(i);
    return apdu;
}

std::vector<uint8_t> RawFrame(uint32_t cid, uint8_t cmd, const std::vector<uint8_t>& data) {
    // Sized once and filled in place: growing a vector built from a short
    // initializer list trips a false array-bounds warning in g++ 12.
    std::vector<uint8_t> f(7 + data.size());
    f[0] = static_cast<uint8_t>(cid >> 24);
    f[1] = static_cast<uint8_t>(cid >> 16);
    f[2] = static_cast<uint8_t>(cid >> 8);
    f[3] = static_cast<uint8_t>(cid);
    f[4] = cmd;
    // The length is data's own size, big-endian, and the frame is not padded: 3 data bytes give 00
    // 03 and a 10-byte frame.
    f[5] = static_cast<uint8_t>(data.size() >> 8);
    f[6] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), f.begin() + 7);
    return f;
}

void SetRaw(Driver& driver, DevRecord* rec, bool raw) {
    uint8_t option = raw ? 1 : 0;
    driver.SetOption(rec, &option, 1);
}

uint32_t Exchange(Driver& driver, DevRecord* rec, const std::vector<uint8_t>& cmd,
                  std::vector<uint8_t>* reply, uint32_t capacity) {
    reply->assign(capacity, 0);
    uint32_t len = capacity;
    uint32_t r =
        driver.Transmit(rec, cmd.data(), static_cast<uint32_t>(cmd.size()), reply->data(), &len);
    // If the driver reports more than capacity, reply is emptied; the driver's code is returned
    // either way.
    reply->resize(len <= capacity ? len : 0);
    return r;
}

uint32_t RawInit(Driver& driver, DevRecord* rec) {
    std::vector<uint8_t> init(CTAPHID_INIT_FRAME, CTAPHID_INIT_FRAME + sizeof(CTAPHID_INIT_FRAME));
    std::vector<uint8_t> reply;
    if (Exchange(driver, rec, init, &reply) != 0 || reply.size() < 19) return 0;
    // The channel id follows the 7-byte header and the 8-byte nonce of the INIT reply, hence bytes
    // 15 to 18, read big-endian; fewer than 19 bytes counts as failure.
    return static_cast<uint32_t>(reply[15]) << 24 | reply[16] << 16 | reply[17] << 8 | reply[18];
}
