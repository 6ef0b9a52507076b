// Our fingerprint calls and the independent host stacks on one simulated
// key: what our device layer enrols, names and removes through CTAP 2.1 bio
// enrolment, python-fido2's FPBioEnrollment and libfido2's fido_bio_* see,
// and what they do, our calls see.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "OurKeyFixture.h"
#include "UserWait.h"
#include "device/DevApi.h"

namespace {

using Results = std::vector<std::string>;

// Puts a known finger on the sensor whenever the key waits for one.
class Finger {
  public:
    explicit Finger(keysim::SimKey& key)
        : m_thread([this, &key] {
              while (!m_stop) {
                  key.Act(keysim::UserAction::FingerGood);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~Finger() {
        m_stop = true;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class OurBioCalls : public OurKeyFixture {
  protected:
    void Open() {
        ASSERT_NO_FATAL_FAILURE(Connect());
        DevInfoBlock info{};
        ASSERT_EQ(FidoGetDevInfo(handle, &info), 0u);  // the manager learns the dialect
        ASSERT_EQ(info.m_u1Ctap21Bio, 1);
    }
    Results Python(const std::vector<std::string>& actions) {
        output.clear();
        return RunPythonScript(TW_PYFIDO2_BIO, socket, 1, actions, &output);
    }
    // A token with the bio enrolment permission, which the key gives
    // python-fido2 for the PIN (PIN/UV auth protocol one, as ours speaks).
    std::vector<uint8_t> Token() {
        Results r = Python({"token:1234"});
        std::vector<uint8_t> token;
        if (r.size() != 1 || r[0].rfind("ok ", 0) != 0) return token;
        const std::string hex = r[0].substr(3);
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            token.push_back(
                static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        return token;
    }
};

TEST_F(OurBioCalls, AgreeWithPythonFido2AndLibfido2) {
    PlugKey("fido21-bio", {"pin=1234"});
    Finger finger(Key());
    Open();

    // Ours enrols and names; python-fido2 lists what ours made.
    std::vector<uint8_t> token = Token();
    ASSERT_EQ(token.size(), 32u) << output;
    ASSERT_EQ(FidoFpEnroll(handle, -1, nullptr, token.data(), 32), 0u);
    FpList list{};
    ASSERT_EQ(FidoFpEnum(handle, &list, token.data(), 32), 0u);
    ASSERT_EQ(list.count, 1);
    const uint8_t ours = list.entries[0].templateId;
    ASSERT_EQ(FidoFpRename(handle, ours, "enrolled by us", token.data(), 32), 0u);
    char id[8];
    std::snprintf(id, sizeof(id), "00%02x", ours);
    Results r = Python({"list:1234"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], std::string("ok 1 ") + id + ":enrolled by us") << output;

    // libfido2 enrols and names one more; ours lists both, names and all.
    r = Libfido2({"bioenroll:1234", "templates:1234"});
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].rfind("ok", 0), 0u) << output;
    std::string theirs;
    for (const auto& t : State().fingerprints.templates)
        if (t.id != ours) {
            std::snprintf(id, sizeof(id), "00%02x", t.id);
            theirs = id;
        }
    ASSERT_FALSE(theirs.empty());
    r = Libfido2({"rename:1234:" + theirs + ":enrolled by libfido2"});
    EXPECT_EQ(r[0], "ok") << output;
    token = Token();
    ASSERT_EQ(FidoFpEnum(handle, &list, token.data(), 32), 0u);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[0].name, "enrolled by us");
    EXPECT_STREQ(list.entries[1].name, "enrolled by libfido2");

    // Ours removes its own; both stacks list only libfido2's.
    ASSERT_EQ(FidoFpDelete(handle, ours, token.data(), 32), 0u);
    r = Libfido2({"templates:1234"});
    EXPECT_EQ(r[0], "ok 1 " + theirs + ":enrolled by libfido2") << output;
    r = Python({"list:1234"});
    EXPECT_EQ(r[0], "ok 1 " + theirs + ":enrolled by libfido2") << output;

    // python-fido2 removes it; ours finds no enrolment left (0x2C is an
    // empty list).
    r = Python({"remove:1234:" + theirs});
    EXPECT_EQ(r[0], "ok") << output;
    token = Token();
    list.count = 9;
    ASSERT_EQ(FidoFpEnum(handle, &list, token.data(), 32), 0u);
    EXPECT_EQ(list.count, 0);
}

}  // namespace
