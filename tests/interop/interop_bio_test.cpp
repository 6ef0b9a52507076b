// Fingerprints of the simulated key through python-fido2's FPBioEnrollment
// and libfido2's fido_bio_*: what they enrol, list, name and remove is what
// the key then holds, and each stack sees what the other did.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimKeyFixture.h"
#include "UserWait.h"

namespace {

using Results = std::vector<std::string>;
using keysim::UserAction;

// A user at the sensor: puts the given fingers on it, each as soon as the
// key waits for one, then known fingers for as long as it lives.
class FingerUser {
  public:
    FingerUser(keysim::SimKey& key, std::vector<UserAction> first = {})
        : m_thread([this, &key, first] {
              size_t next = 0;
              while (!m_stop) {
                  UserAction a = next < first.size() ? first[next] : UserAction::FingerGood;
                  if (key.Act(a)) ++next;
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~FingerUser() {
        m_stop = true;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class InteropBio : public SimKeyFixture {
  protected:
    Results Python(int protocol, const std::vector<std::string>& actions) {
        output.clear();
        return RunPythonScript(TW_PYFIDO2_BIO, socket, protocol, actions, &output);
    }
    std::vector<std::pair<int, std::string>> Templates() {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& t : State().fingerprints.templates) out.push_back({t.id, t.name});
        return out;
    }
};

TEST_F(InteropBio, Libfido2EnrolsListsNamesAndRemoves) {
    PlugKey("fido21-bio", {"pin=1234"});
    FingerUser user(Key());
    Results r = Libfido2({"bioinfo", "bioenroll:1234", "bioenroll:1234", "templates:1234",
                          "rename:1234:0001:thumb", "templates:1234", "remove:1234:0002",
                          "templates:1234", "templates:4321"});
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0], "ok type=1 samples=4") << output;
    EXPECT_EQ(r[1], "ok 0001 0/3,0/2,0/1,0/0") << output;
    EXPECT_EQ(r[2], "ok 0002 0/3,0/2,0/1,0/0") << output;
    EXPECT_EQ(r[3], "ok 2 0001: 0002:") << output;
    EXPECT_EQ(r[4], "ok") << output;
    EXPECT_EQ(r[5], "ok 2 0001:thumb 0002:") << output;
    EXPECT_EQ(r[6], "ok") << output;
    EXPECT_EQ(r[7], "ok 1 0001:thumb") << output;
    EXPECT_EQ(r[8], "fido FIDO_ERR_PIN_INVALID") << output;
    EXPECT_EQ(Templates(), (std::vector<std::pair<int, std::string>>{{1, "thumb"}}));
    // libfido2 speaks the preview command 0x40.
    keysim::KeyState s = State();
    EXPECT_GT(s.fingerprints.bioPreviewCommands, 0u);
    EXPECT_EQ(s.fingerprints.bioCommands, 0u);
}

class PythonBio : public InteropBio, public ::testing::WithParamInterface<int> {};

TEST_P(PythonBio, EnrolsListsNamesCancelsAndRemoves) {
    PlugKey("fido21-bio", {"pin=1234"});
    // An unknown finger first: a poor sample, the enrolment goes on.
    FingerUser user(Key(), {UserAction::FingerBad});
    Results r = Python(GetParam(), {"info", "enroll:1234", "enroll:1234", "list:1234",
                                    "rename:1234:0002:index finger", "cancel:1234", "list:1234",
                                    "remove:1234:0001", "list:1234"});
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0], "ok bioEnroll=False preview=False modality=1 kind=1 samples=4") << output;
    EXPECT_EQ(r[1], "ok 0001 feedback7,3,2,1,0") << output;
    EXPECT_EQ(r[2], "ok 0002 3,2,1,0") << output;
    EXPECT_EQ(r[3], "ok 2 0001: 0002:") << output;
    EXPECT_EQ(r[4], "ok") << output;
    EXPECT_EQ(r[5], "ok 0003 3") << output;  // begun and cancelled: not kept
    EXPECT_EQ(r[6], "ok 2 0001: 0002:index finger") << output;
    EXPECT_EQ(r[7], "ok") << output;
    EXPECT_EQ(r[8], "ok 1 0002:index finger") << output;
    EXPECT_EQ(Templates(), (std::vector<std::pair<int, std::string>>{{2, "index finger"}}));
    // python-fido2 speaks 0x09 to a key that lists bioEnroll.
    EXPECT_GT(State().fingerprints.bioCommands, 0u);
    EXPECT_EQ(State().fingerprints.bioPreviewCommands, 0u);
    EXPECT_FALSE(State().fingerprints.enrolling);

    // What one stack did, the other sees and undoes.
    r = Libfido2({"templates:1234", "rename:1234:0002:thumb"});
    EXPECT_EQ(r[0], "ok 1 0002:index finger") << output;
    EXPECT_EQ(r[1], "ok") << output;
    r = Python(GetParam(), {"list:1234", "remove:1234:0002", "list:1234"});
    EXPECT_EQ(r[0], "ok 1 0002:thumb") << output;
    EXPECT_EQ(r[1], "ok") << output;
    EXPECT_EQ(r[2], "ok 0 ") << output;
    // No template left: the key answers "invalid option", which libfido2
    // passes on and python-fido2 reads as an empty list.
    r = Libfido2({"templates:1234"});
    EXPECT_EQ(r[0], "fido FIDO_ERR_INVALID_OPTION") << output;
}

INSTANTIATE_TEST_SUITE_P(Protocols, PythonBio, ::testing::Values(1, 2));

}  // namespace
