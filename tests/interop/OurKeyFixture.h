// Our device API on the simulated key "k" of an interop test, beside the
// independent host stacks (header only: the tests that link no device layer
// share SimKeyFixture.cpp).
#pragma once
#include <string>

#include "SimKeyFixture.h"
#include "device/DevApi.h"
#include "device/hid/HidPath.h"
#include "runtime/KaCommon.h"

class OurKeyFixture : public SimKeyFixture {
  protected:
    void SetUp() override {
        SimKeyFixture::SetUp();
        ASSERT_EQ(KaCommonInit(), 0u);
    }
    void TearDown() override {
        if (handle != 0) FidoHIDDisConnect(handle);
        KaCommonFinal();
        SimKeyFixture::TearDown();
    }
    // Key "k" as the device layer names it.
    std::string Path() {
        const keysim::KeyModel& m = Key().model();
        return hid::HidBuildPath(m.vid, m.pid, m.iface, "sim:" + socket);
    }
    // Opens it through the device API into handle.
    void Connect() { ASSERT_EQ(FidoHIDConnect(Path().c_str(), &handle), 0u); }

    uint32_t handle = 0;
};
