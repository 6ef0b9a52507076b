// Records the fuzz targets' seeds from the simulated key: its CTAPHID
// packets and feature reports as our HID layer receives them, its card
// replies as vpcd carries them, and the CTAP replies our managers read.
//   fuzz_seed_recorder CORPUS_DIR
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CardFront.h"
#include "Control.h"
#include "Simulator.h"
#include "device/FeatureReply.h"
#include "device/HidChannel.h"
#include "device/ctap/ClientPin.h"
#include "device/ctap/CredMgmt.h"
#include "device/hid/HidDevice.h"
#include "device/hid/HidPath.h"
#include "runtime/crypto/TinyEcc.h"

namespace {

using Bytes = std::vector<uint8_t>;
// This is the channel fuzz_ctaphid expects for non-INIT replies; Open makes the simulated key hand
// it out.
constexpr uint32_t kCid = 0x01020304;

// Set from argv[1]; Save writes each seed to a subfolder named after its fuzz target, and
// std::ofstream does not create that folder.
std::string g_corpus;

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The file is written at CORPUS_DIR/target/name, and its size is printed.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string path = g_corpus + "/" + target + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

// Builds a 65-byte output report with report id 0 and the channel big-endian in bytes 1-4. An init
// packet carries cmd, a 16-bit length and up to 57 data bytes. A continuation packet carries its
// sequence number and up to 59 bytes, e.g. from = 116 gives sequence (116 - 57) / 59 = 1.
Bytes Packet(uint32_t cid, uint8_t cmd, const Bytes& data, size_t from, bool init) {
    Bytes p(65, 0);
    for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
    if (init) {
        p[5] = cmd;
        p[6] = static_cast<uint8_t>(data.size() >> 8);
        p[7] = static_cast<uint8_t>(data.size());
        for (size_t i = 0; i < 57 && i < data.size(); ++i) p[8 + i] = data[i];
    } else {
        p[5] = static_cast<uint8_t>((from - 57) / 59);
        for (size_t i = 0; i < 59 && from + i < data.size(); ++i) p[6 + i] = data[from + i];
    }
    return p;
}

// One CTAPHID message out; every packet that comes back until the reply is
// whole, as the seed (after its first byte) holds them.
Bytes HidMessage(hid::IHidDevice& dev, uint32_t cid, uint8_t cmd, const Bytes& data, Bytes* reply) {
    dev.Write(Packet(cid, cmd, data, 0, true).data(), 65);
    // Continuations start at offsets 57, 116, 175 and so on, after the 57 bytes the init packet
    // carried.
    for (size_t at = 57; at < data.size(); at += 59)
        dev.Write(Packet(cid, cmd, data, at, false).data(), 65);
    Bytes packets;
    size_t need = 0;
    reply->clear();
    for (;;) {
        uint8_t buf[65];
        size_t got = 0;
        // A read failure, or a report that is not 65 bytes long, ends the message with whatever
        // has been gathered.
        if (dev.Read(buf, sizeof(buf), 3000, &got) != 0 || got != 65) break;
        // The report id is dropped so that each recorded packet is the 64 bytes the ctaphid target
        // reads.
        packets.insert(packets.end(), buf + 1, buf + 65);
        const uint8_t* p = buf + 1;
        // Keepalive packets stay in the seed but add nothing to the reply.
        if (p[4] == CTAPHID_KEEPALIVE) continue;
        // The first packet with the high bit set in its command byte gives the length (bytes 5-6)
        // and up to 57 bytes. Later packets add up to 59 bytes from offset 5, e.g. need = 100 is
        // 57 + 43.
        if (reply->empty() && (p[4] & 0x80)) {
            need = static_cast<size_t>(p[5]) << 8 | p[6];
            reply->assign(p + 7, p + 7 + std::min<size_t>(need, 57));
        } else {
            reply->insert(reply->end(), p + 5, p + 5 + std::min<size_t>(need - reply->size(), 59));
        }
        if (reply->size() >= need) break;
    }
    return packets;
}

// CTAP2 over CTAPHID on the recorder's channel; every reply becomes a seed
// of the reply readers.
class RecordingLink : public CtapLink {
  public:
    RecordingLink(hid::IHidDevice& dev, std::string prefix)
        : m_dev(dev), m_prefix(std::move(prefix)) {}
    // When no reply bytes arrive, 31 is returned and nothing is saved.
    uint32_t Ctap(const uint8_t* request, uint32_t len, bool, SecureBytes* reply) override {
        Bytes out;
        Bytes packets = HidMessage(m_dev, kCid, CTAPHID_CBOR, Bytes(request, request + len), &out);
        if (out.empty()) return 31;
        Save("ctap_replies", m_prefix + "-" + std::to_string(m_n), out);
        // Both seeds share one number, which is raised only after the second, so each ctap_replies
        // seed pairs with its ctaphid seed. The even first byte makes fuzz_ctaphid read the
        // packets as a reply on channel kCid.
        Save("ctaphid", m_prefix + "-" + std::to_string(m_n++), Cat({0x00}, packets));
        reply->Clear();
        reply->Append(out.data(), out.size());
        return 0;
    }

  private:
    hid::IHidDevice& m_dev;
    std::string m_prefix;
    int m_n = 0;
};

// Each setting is split at its first '='. A setting without '=' passes the whole string as both
// name and value, since npos + 1 wraps to 0.
std::unique_ptr<hid::IHidDevice> Open(keysim::Simulator& sim, const std::string& name,
                                      const std::string& modelName,
                                      const std::vector<std::string>& settings = {}) {
    keysim::KeyModel model;
    keysim::ModelByName(modelName, &model);
    for (const std::string& s : settings) {
        size_t eq = s.find('=');
        keysim::ApplyModelSetting(&model, s.substr(0, eq), s.substr(eq + 1));
    }
    sim.Plug(name, model);
    // Fixes the channel the key will assign, so the recorded packets carry the channel the fuzz
    // target expects.
    sim.Key(name)->WithFaults([](keysim::Faults& f) { f.nextCid = kCid; });
    const std::string path =
        hid::HidBuildPath(model.vid, model.pid, model.iface,
                          "sim:" + sim.dir() + "/" + keysim::Simulator::SocketName(name, model));
    std::unique_ptr<hid::IHidDevice> dev;
    hid::HidOpen(path.c_str(), &dev);
    return dev;
}

void RecordCtapHid(keysim::Simulator& sim) {
    auto dev = Open(sim, "hid", "fido21");
    Bytes reply;
    // Eight bytes from offset 7 of CTAPHID_INIT_FRAME serve as the INIT nonce; the seed's odd
    // first byte makes the target read an INIT reply.
    const Bytes nonce(CTAPHID_INIT_FRAME + 7, CTAPHID_INIT_FRAME + 15);
    Save("ctaphid", "init", Cat({0x01}, HidMessage(*dev, 0xFFFFFFFF, CTAPHID_INIT, nonce, &reply)));
    // 0x04 is the CTAP2 getInfo command; its bare reply is also kept for the CTAP reply readers.
    Save("ctaphid", "getinfo", Cat({0x00}, HidMessage(*dev, kCid, CTAPHID_CBOR, {0x04}, &reply)));
    Save("ctap_replies", "getinfo", reply);
    // The same getInfo is then recorded with a 250 delay fault as the keepalive seed, and with the
    // busy fault as the busy seed.
    sim.Key("hid")->WithFaults([](keysim::Faults& f) {
        f.delay = 1;
        f.delayMs = 250;
    });
    Save("ctaphid", "keepalive", Cat({0x00}, HidMessage(*dev, kCid, CTAPHID_CBOR, {0x04}, &reply)));
    sim.Key("hid")->WithFaults([](keysim::Faults& f) { f.busy = 1; });
    Save("ctaphid", "busy", Cat({0x00}, HidMessage(*dev, kCid, CTAPHID_CBOR, {0x04}, &reply)));

    // The PIN and passkey replies: key agreement, tokens, a refusal, and
    // every credential-management reply over two RPs.
    keysim::RunControlCommand(sim, "seed hid rp=example.com count=2");
    // Two RPs are seeded, two entries for example.com and one for other.org, so enumeration walks
    // more than one RP.
    keysim::RunControlCommand(sim, "seed hid rp=other.org");
    RecordingLink link(*dev, "pin");
    uint8_t status = 0;
    // Sets the PIN, tries a wrong one to record a refusal, and then asks for a
    // credential-management token with the right PIN. Enumeration runs only if that last request
    // reported status 0.
    ClientPinSetPin(link, "1234", 4, &status);
    PinToken token;
    ClientPinGetToken(link, TokenRequest::PinToken, "9999", 4, &token, &status);
    ClientPinGetToken(link, TokenRequest::PinTokenCredMgmt, "1234", 4, &token, &status);
    if (status == 0) {
        RecordingLink cm(*dev, "credmgmt");
        auto list = std::make_unique<CredentialList>();
        std::memset(list.get(), 0, sizeof(*list));
        CredMgmtEnumerate(cm, token, list.get());
    }
}

void RecordFeature(keysim::Simulator& sim) {
    auto dev = Open(sim, "feature", "feature21");
    auto exchange = [&](const Bytes& apdu) {
        // 0x60 >> 5 = 3 gives the target a capacity of 64 << 3 = 512, and bit 0 clear means no
        // poll.
        Bytes seed = {0x60};  // capacity 512... 8192, not a poll
        // The APDU goes out in 61-byte chunks: byte 2 holds the chunk index in its low nibble,
        // plus 0x20 while more follows. A 130-byte APDU gives 61, 61 and 8 bytes with byte 2 as
        // 0x20, 0x21 and 0x02.
        for (size_t at = 0; at < apdu.size(); at += 61) {
            Bytes r(65, 0);
            r[1] = FEATURE_MARK;
            const size_t n = std::min<size_t>(61, apdu.size() - at);
            r[2] = static_cast<uint8_t>((at / 61) & 0x0F) | (apdu.size() - at > 61 ? 0x20 : 0);
            r[3] = static_cast<uint8_t>(n);
            std::memcpy(r.data() + 4, apdu.data() + at, n);
            dev->SetFeature(r.data(), r.size());
        }
        // Polls up to 200 times, 20000 microseconds apart. A failed GetFeature retries at once
        // without sleeping, and only a marked report whose byte 2 is not 0xC3 and has a zero high
        // nibble ends the loop.
        for (int i = 0; i < 200; ++i) {
            uint8_t r[65] = {};
            size_t got = 0;
            if (dev->GetFeature(r, sizeof(r), &got) != 0) continue;
            seed.insert(seed.end(), r, r + 65);
            if (r[1] == FEATURE_MARK && r[2] != 0xC3 && (r[2] >> 4) == 0) break;
            usleep(20000);
        }
        return seed;
    };
    Save("feature", "getinfo", exchange({0x80, 0xC5, 0x03, 0x00, 0x01, 0x04}));
    sim.Key("feature")->WithFaults([](keysim::Faults& f) {
        f.delay = 1;
        f.delayMs = 300;
    });
    // The second exchange runs under a 300 delay fault, so the seed holds the waiting reports
    // before the answer.
    Save("feature", "wait", exchange({0x80, 0xC5, 0x02, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Plays vpcd for the simulated card: the card connects, we send APDUs.
void RecordCard(keysim::Simulator& sim) {
    // The zeroed address asks for any free loopback port, which getsockname reads back and hands
    // to the simulated card.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    keysim::KeyModel model;
    keysim::ModelByName("fido21", &model);
    sim.PlugCard("card", model, ntohs(addr.sin_port), keysim::DefaultCardAtr());
    sim.Key("card")->WithFaults([](keysim::Faults& f) { f.cardChunk = 40; });
    int fd = accept(listener, nullptr, nullptr);
    // Each vpcd message is a big-endian 2-byte length and then the payload. A one-byte payload
    // other than 4 gets no reply, so none is read.
    auto send = [&](const Bytes& payload) {
        Bytes msg = {static_cast<uint8_t>(payload.size() >> 8),
                     static_cast<uint8_t>(payload.size())};
        msg = Cat(msg, payload);
        write(fd, msg.data(), msg.size());
        if (payload.size() == 1 && payload[0] != 4) return Bytes{};
        uint8_t head[2];
        if (read(fd, head, 2) != 2) return Bytes{};
        Bytes reply(static_cast<size_t>(head[0] << 8 | head[1]));
        size_t got = 0;
        while (got < reply.size()) {
            ssize_t n = read(fd, reply.data() + got, reply.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        return reply;
    };
    send({0x01});  // power on
    // ISO 7816 SELECT by AID; its reply is not kept.
    send({0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00, 0x00, 0x06, 0x47, 0x2F, 0x00, 0x01});
    Bytes seed;
    Bytes reply = send({0x80, 0x10, 0x00, 0x00, 0x01, 0x04});
    // Each reply enters the seed as a length byte and its bytes, the form fuzz_apdu_chain reads.
    // While SW1 is 0x61, GET RESPONSE asks for SW2 more bytes, for at most 40 rounds.
    for (int i = 0; i < 40 && reply.size() >= 2; ++i) {
        seed.push_back(static_cast<uint8_t>(reply.size()));
        seed = Cat(seed, reply);
        if (reply[reply.size() - 2] != 0x61) break;
        reply = send({0x80, 0xC0, 0x00, 0x00, reply.back()});
    }
    Save("apdu_chain", "getinfo", seed);
    close(fd);
    close(listener);
}

}  // namespace

// Exits 2 on wrong usage and 1 if the temporary folder cannot be made.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    g_corpus = argv[1];
    TinyEccInit();
    char tmpl[] = "/tmp/tw-seeds-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    // The same temporary folder is exported as TW_KEYSIM_DIR and given to the Simulator.
    setenv("TW_KEYSIM_DIR", tmpl, 1);
    {
        // The inner scope destroys the simulator before rmdir, which removes the folder only once
        // it is empty.
        keysim::Simulator sim(tmpl);
        RecordCtapHid(sim);
        RecordFeature(sim);
        RecordCard(sim);
    }
    rmdir(tmpl);
    return 0;
}
