// The simulated key's authenticatorReset and the applet resets.
#include <gtest/gtest.h>

#include "Apdu.h"
#include "CtapHidEngine.h"
#include "KeysimHost.h"

namespace {

using namespace keysim;
using namespace keysim::test;
using std::chrono::milliseconds;

// The PIN is set while the model's minimum is 4. The FIDO-side minimum, alwaysUv and the
// credential list are then changed so that the reset has something to undo. The request arrives
// 9000 ms after power-up, inside the reset window.
TEST(KeysimReset, ErasesTheFidoSideOnceTouchedWithinTheWindow) {
    Host host;
    host.state.model.minPinLength = 4;
    ASSERT_EQ(host.SetPin("1234"), CTAP2_OK);
    // These FIDO-side values differ from the model's on purpose, so the checks after the touch can
    // tell a reset from a no-op.
    host.state.fido.minPinLength = 8;
    host.state.fido.alwaysUv = 1;
    host.state.fido.credentials.push_back(Credential{});
    host.state.now = host.state.fido.powerUp + milliseconds(9000);
    // Start does not reply for a command that needs a touch. It returns an Outcome with waitTouch
    // set and the replies prepared for each way the wait can end.
    Outcome o = host.Start(CTAP2_RESET, Value());
    ASSERT_TRUE(o.waitTouch);
    EXPECT_TRUE(host.state.fido.pinSet);  // nothing happens before the touch
    EXPECT_EQ(o.onTimeout, Bytes{CTAP2_ERR_USER_ACTION_TIMEOUT});
    EXPECT_EQ(o.onCancel, Bytes{CTAP2_ERR_KEEPALIVE_CANCEL});
    // The erase only runs inside onTouch, which returns the status byte the key would send.
    EXPECT_EQ(o.onTouch(), Bytes{CTAP2_OK});
    const FidoState& f = host.state.fido;
    EXPECT_FALSE(f.pinSet);
    // The retry counter is back at 8 whatever it was before the reset.
    EXPECT_EQ(f.pinRetries, 8);
    EXPECT_EQ(f.minPinLength, 4u);
    EXPECT_EQ(f.alwaysUv, -1);  // back to the model's: this one has no alwaysUv
    EXPECT_TRUE(f.credentials.empty());
    // Asking for a token with the old PIN reports that no PIN is set, so the PIN is gone and not
    // only flagged.
    EXPECT_EQ(host.Token("1234"), CTAP2_ERR_PIN_NOT_SET);
}

// Each case sets the window length and how long after power-up the reset arrives. An uptime of
// exactly 10000 ms against a 10000 ms window still waits, so the edge is inclusive, and 10001 ms
// is refused.
TEST(KeysimReset, WindowAndParameters) {
    struct {
        const char* what;
        milliseconds uptime;
        milliseconds window;
        Bytes cbor;
        uint8_t status;  // 0xFF: waits for a touch
    } cases[] = {
        {"in time", milliseconds(10000), milliseconds(10000), {}, 0xFF},
        {"too late", milliseconds(10001), milliseconds(10000), {}, CTAP2_ERR_NOT_ALLOWED},
        {"a longer window", milliseconds(60000), milliseconds(60000), {}, 0xFF},
        {"with parameters", milliseconds(0), milliseconds(10000), {0xA0}, CTAP1_ERR_INVALID_LENGTH},
    };
    for (const auto& c : cases) {
        Host host;
        // A fresh Host per case keeps one case's state out of the next.
        host.state.fido.resetWindow = c.window;
        host.state.now = host.state.fido.powerUp + c.uptime;
        Bytes message = {CTAP2_RESET};
        // Anything after the command byte counts as parameters. An empty CBOR map (0xA0) is
        // refused with CTAP1_ERR_INVALID_LENGTH even at uptime 0, before the window matters.
        message.insert(message.end(), c.cbor.begin(), c.cbor.end());
        // This calls Handle directly rather than Start, so both a waiting outcome and an immediate
        // reply come back through one path.
        Outcome o = host.auth.Handle(host.state, message.data(), message.size());
        // When nothing waits, the first reply byte is the status; at() throws if the reply is
        // empty.
        EXPECT_EQ(o.waitTouch ? 0xFF : o.reply.at(0), c.status) << c.what;
    }
}

// Over CTAPHID the key asks for the touch with keep-alives and gives up
// with 0x2F.
TEST(KeysimReset, UntouchedResetTimesOutOverCtapHid) {
    Host host;
    ApduDispatcher apdus(host.auth);
    std::vector<Bytes> sent;
    CtapHidEngine engine(host.state, host.auth, apdus,
                         [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); });
    // 3000 ms is the wait for a touch, measured from the reset request.
    engine.SetTouchTimeout(milliseconds(3000));
    // This builds a 64-byte CTAPHID initial frame: bytes 0–3 hold the channel id big-endian, byte
    // 4 the command, bytes 5–6 the length (only the low byte is set here) and the payload from
    // byte 7, so at most 57 bytes fit.
    auto packet = [](uint32_t cid, uint8_t cmd, const Bytes& data) {
        Bytes p(64, 0);
        // For i = 0 the shift is 24, so the top byte of the id goes first.
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cid >> (24 - 8 * i));
        p[4] = cmd;
        p[6] = static_cast<uint8_t>(data.size());
        std::copy(data.begin(), data.end(), p.begin() + 7);
        return p;
    };
    const auto t0 = host.state.fido.powerUp;
    // INIT goes on the broadcast channel with an 8-byte nonce; the reply assigns the channel used
    // for the reset.
    Bytes init = packet(BROADCAST_CID, HID_INIT, {1, 2, 3, 4, 5, 6, 7, 8});
    engine.OnPacket(init.data(), init.size(), t0);
    const Bytes r = sent.back();
    // The reply payload starts at byte 7. The 8 bytes after the header come first, so the new
    // channel id sits in bytes 15–18, big-endian.
    const uint32_t cid = static_cast<uint32_t>(r[15]) << 24 | r[16] << 16 | r[17] << 8 | r[18];
    Bytes reset = packet(cid, HID_CBOR, {CTAP2_RESET});
    // At 5000 ms after power-up the reset is still in the window, so the key answers with a
    // keep-alive asking for the user.
    engine.OnPacket(reset.data(), reset.size(), t0 + milliseconds(5000));
    EXPECT_EQ(sent.back()[4], HID_KEEPALIVE);
    EXPECT_EQ(sent.back()[7], KEEPALIVE_UPNEEDED);
    // 8000 ms is 3000 ms after the request, the touch timeout set above, so the timer ends the
    // wait with 0x2F.
    engine.OnTimer(t0 + milliseconds(8000));
    EXPECT_EQ(sent.back()[4], HID_CBOR);
    EXPECT_EQ(sent.back()[7], CTAP2_ERR_USER_ACTION_TIMEOUT);
    // Too late after power-up: refused at once.
    engine.OnPacket(reset.data(), reset.size(), t0 + milliseconds(10500));
    EXPECT_EQ(sent.back()[4], HID_CBOR);
    EXPECT_EQ(sent.back()[7], CTAP2_ERR_NOT_ALLOWED);
}

// The applet reset, APDU by APDU as the program sends it.
class AppletReset : public ::testing::Test {
  protected:
    // apdus needs host.auth, which works only because host is declared before apdus; members are
    // built in declaration order.
    AppletReset() : apdus(host.auth) {}
    // Load replaces the whole key state with the fido21 model plus "name=value" settings, so a
    // test can start over halfway through. A setting the model rejects fails the test.
    void Load(const std::vector<std::string>& settings) {
        KeyModel m;
        ModelByName("fido21", &m);
        for (const auto& s : settings) {
            size_t eq = s.find('=');
            ASSERT_TRUE(ApplyModelSetting(&m, s.substr(0, eq), s.substr(eq + 1))) << s;
        }
        host.state.Load(m);
    }
    Bytes Send(const Bytes& apdu) {
        return apdus.Handle(host.state, apdu.data(), apdu.size()).reply;
    }
    // The status word is the reply's last two bytes, high byte first: a reply ending 0x90 0x00
    // gives 0x9000. The reply must hold at least two bytes.
    uint16_t Sw(const Bytes& apdu) {
        Bytes r = Send(apdu);
        return static_cast<uint16_t>(r[r.size() - 2] << 8 | r.back());
    }
    // A witness from the applet, answered with 3DES under the default key.
    Bytes Witness() {
        // GENERAL AUTHENTICATE on key reference 0x9B with an empty witness tag. The 14-byte reply
        // is the 4-byte tag header, the 8 witness bytes and the status word.
        Bytes r = Send({0x00, 0x87, 0x03, 0x9B, 0x04, 0x7C, 0x02, 0x81, 0x00});
        EXPECT_EQ(r.size(), 14u);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), (Bytes{0x7C, 0x0A, 0x81, 0x08}));
        // The IV is zero and the witness is a single 8-byte block, so the chaining adds nothing.
        const uint8_t iv[8] = {};
        Bytes answer;
        crypto::Des3Cbc(true, PivDefaultManagementKey(), iv, Bytes(r.begin() + 4, r.begin() + 12),
                        &answer);
        return answer;
    }
    uint16_t Authenticate() {
        // The answer goes back under tag 0x82. Lc 0x0C covers 2 + 2 + 8 bytes. The tests expect
        // 0x9000 when the key matches and 0x6982 otherwise.
        Bytes apdu = {0x00, 0x87, 0x03, 0x9B, 0x0C, 0x7C, 0x0A, 0x82, 0x08};
        Bytes answer = Witness();
        apdu.insert(apdu.end(), answer.begin(), answer.end());
        return Sw(apdu);
    }
    // VERIFY with a wrong value until the applet says blocked; how many.
    int Block(uint8_t ref, size_t len) {
        // VERIFY for reference ref with len bytes of 0xFF, a value the tests never set.
        Bytes apdu = {0x00, 0x20, 0x00, ref, static_cast<uint8_t>(len)};
        apdu.resize(5 + len, 0xFF);
        // 0x6983 and 0x63C0 (no tries left) both count as blocked. The loop gives up after 20
        // tries and then returns 21.
        for (int i = 1; i <= 20; ++i) {
            uint16_t sw = Sw(apdu);
            if (sw == 0x6983 || sw == 0x63C0) return i;
        }
        return 21;
    }

    const Bytes kEnter = {0xEE, 0xEE, 0xEE, 0xEE, 0x08, 'K', 'A', 'C', 'O', 'S', 0x08, 0x02, 0x01};
    const Bytes kLeave = {0xEE, 0xEE, 0xEE, 0xEE, 0x07, 'K', 'A', 'C', 'O', 'S', 0x08, 0x00};
    // SELECT by AID of the OpenPGP applet.
    const Bytes kSelectPgp = {0x00, 0xA4, 0x04, 0x00, 0x06, 0xD2, 0x76, 0x00, 0x01, 0x24, 0x01};
    // SELECT by AID of the PIV applet.
    const Bytes kSelectPiv = {0x00, 0xA4, 0x04, 0x00, 0x0B, 0xA0, 0x00, 0x00,
                              0x03, 0x08, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};
    Host host;
    ApduDispatcher apdus;
};

TEST_F(AppletReset, OpenPgpIsTerminatedAndActivated) {
    EXPECT_EQ(Sw(kSelectPgp), 0x6A82);  // not outside the service mode
    ASSERT_EQ(Sw(kEnter), 0x9000);
    ASSERT_EQ(Sw(kSelectPgp), 0x9000);
    EXPECT_EQ(Sw({0x00, 0xE6, 0x00, 0x00}), 0x6985);  // not while the admin PIN works
    // Reference 0x83 is the admin PIN; it takes three wrong tries to block it.
    EXPECT_EQ(Block(0x83, 16), 3);
    // With the admin PIN blocked, TERMINATE DF and then ACTIVATE FILE succeed; together they count
    // as one reset and the admin retries return to 3.
    EXPECT_EQ(Sw({0x00, 0xE6, 0x00, 0x00}), 0x9000);
    EXPECT_EQ(Sw({0x00, 0x44, 0x00, 0x00}), 0x9000);
    EXPECT_EQ(Sw(kLeave), 0x9000);
    EXPECT_FALSE(host.state.applets.serviceMode);
    EXPECT_EQ(host.state.applets.openPgp.resets, 1u);
    EXPECT_EQ(host.state.applets.openPgp.adminRetries, 3);
    // A card that never says blocked gets all twenty tries.
    Load({"pgpNeverBlocks=1"});
    ASSERT_EQ(Sw(kEnter), 0x9000);
    ASSERT_EQ(Sw(kSelectPgp), 0x9000);
    EXPECT_EQ(Block(0x83, 16), 21);
}

TEST_F(AppletReset, PivWithTheDefaultKeyAndWithAForeignOne) {
    struct {
        std::vector<std::string> settings;
        bool defaultKey;
        bool resetRestoresKey;
    } cases[] = {
        {{}, true, true},
        {{"pivKey=000102030405060708090a0b0c0d0e0f1011121314151617"}, false, true},
        {{"pivKey=000102030405060708090a0b0c0d0e0f1011121314151617", "pivResetKeepsKey=1"},
         false,
         false},
    };
    // Load gives each case a fresh state.
    for (const auto& c : cases) {
        Load(c.settings);
        ASSERT_EQ(Sw(kEnter), 0x9000);
        ASSERT_EQ(Sw(kSelectPiv), 0x9000);
        // With a foreign key, authentication fails. Blocking the PIN (0x80) and the PUK (0x81),
        // three tries each, lets INS 0xFB reset the applet without authentication.
        if (!c.defaultKey) {
            ASSERT_EQ(Authenticate(), 0x6982);
            EXPECT_EQ(Block(0x80, 8), 3);
            EXPECT_EQ(Block(0x81, 8), 3);
            EXPECT_EQ(Sw({0x00, 0xFB, 0x00, 0x00, 0x00}), 0x9000);
        }
        // With pivResetKeepsKey the foreign key survives that reset, so the default key is still
        // refused and the case ends here.
        if (!c.resetRestoresKey) {
            EXPECT_EQ(Authenticate(), 0x6982);
            continue;
        }
        // Once authenticated with the default key, 0xFB resets again. This makes the count 1 for
        // the default-key case and 2 for the others.
        ASSERT_EQ(Authenticate(), 0x9000);
        EXPECT_EQ(Sw({0x00, 0xFB, 0x00, 0x00, 0x00}), 0x9000);
        // After the reset the applet wants the witness again (EF).
        EXPECT_EQ(Sw({0x00, 0xDB, 0x3F, 0xFF, 0x07, 0x5C, 0x03, 0x5F, 0xFF, 0x06, 0x53, 0x00}),
                  0x6982);
        // INS 0xEF answers a fresh witness on key 0x9B; after it, PUT DATA is accepted.
        Bytes ef = {0x00, 0xEF, 0x01, 0x9B, 0x08};
        Bytes answer = Witness();
        ef.insert(ef.end(), answer.begin(), answer.end());
        EXPECT_EQ(Sw(ef), 0x9000);
        EXPECT_EQ(Sw({0x00, 0xDB, 0x3F, 0xFF, 0x0E, 0x5C, 0x03, 0x5F, 0xFF, 0x00, 0x53, 0x07, 0x81,
                      0x05, 'T', 'o', 'k', 'e', 'n'}),
                  0x9000);
        // INS 0xEE closes the sequence; it is counted in piv.finished.
        EXPECT_EQ(Sw({0x00, 0xEE, 0x00, 0x00, 0x00}), 0x9000);
        EXPECT_EQ(Sw(kLeave), 0x9000);
        const PivState& piv = host.state.applets.piv;
        EXPECT_EQ(piv.resets, c.defaultKey ? 1u : 2u);
        // Only the object written after the reset remains.
        EXPECT_EQ(piv.objects.size(), 1u);
        EXPECT_EQ(piv.finished, 1u);
        EXPECT_EQ(piv.managementKey, PivDefaultManagementKey());
        EXPECT_EQ(piv.pinRetries, 3);
    }
}

}  // namespace
