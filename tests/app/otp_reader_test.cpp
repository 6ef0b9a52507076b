// The settings page with a key seen through a card reader: a
// private pcscd with a vpcd reader, the simulated key (its own process)
// inserted as a card that only a reader manager drives. Interface settings
// are not supported there, and the page says so.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "../pcsc/PcscSocket.h"
#include "OtpFixture.h"
#include "UiTestSupport.h"
#include "app/monitor/ProcessGlobals.h"
#include "app/pages/SettingProcess.h"
#include "app/window/CTokenWardenDlg.h"
#include "ui/ControlId.h"

namespace {

using W = CTokenWardenDlg;

bool PortFree(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return free;
}

class ReaderKey : public OtpFixture {
  protected:
    void SetUp() override {
        OtpFixture::SetUp();
        std::mt19937 pick(std::random_device{}());
        for (int i = 0; i < 200 && port == 0; ++i) {
            const auto p = static_cast<uint16_t>(20000 + pick() % 40000);
            if (PortFree(p) && PortFree(static_cast<uint16_t>(p + 1))) port = p;
        }
        ASSERT_NE(port, 0);
        const std::string pcsc = work + "/pcsc";
        pcscd = SpawnProgram(TW_PCSCD_PRIVATE, {pcsc, std::to_string(port)});
        ASSERT_GT(pcscd, 0);
        pcsctest::UsePcscd(pcsc + "/run/pcscd.comm");
        ASSERT_TRUE(
            WaitUntil([&] { return access((pcsc + "/run/pcscd.comm").c_str(), F_OK) == 0; }));
    }
    void TearDown() override {
        OtpFixture::TearDown();
        if (pcscd > 0) {
            kill(pcscd, SIGTERM);
            int status = 0;
            waitpid(pcscd, &status, 0);
        }
    }
    // A card of the maker's line that only a reader manager drives.
    void InsertAndOpen() {
        ASSERT_EQ(Ctl("card k fido21 " + std::to_string(port) + " vendorConfig=0"), "ok");
        OpenWindow();
        ASSERT_TRUE(WaitConnected(20000));
        uitest::Settle();
    }

    uint16_t port = 0;
    pid_t pcscd = -1;
};

TEST_F(ReaderKey, SavingInterfacesSaysTheReaderCannotAndWritesNothing) {
    InsertAndOpen();
    ClickControl(window.get(), W::kIdTileSettings);
    ASSERT_EQ(window->CurrentPage(), W::kPageSettings);
    const int disabled = Dump().value("interfaces").toObject().value("disabled").toInt();
    Click(window->Settings(), SettingProcess::kIdSave);
    EXPECT_EQ(MessageTexts(), QStringList({"The feature is not supported with card reader!"}));
    EXPECT_EQ(Dump().value("interfaces").toObject().value("disabled").toInt(), disabled);
    EXPECT_EQ(g_bSettingDevice, 0u);
}

}  // namespace
