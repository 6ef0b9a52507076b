// The manager of keys that speak CTAPHID over 64-byte HID reports: CTAP2
// in CBOR messages, the maker's APDUs in the vendor command 0xC1.
//
// One source file per feature: FidoDevManager.cpp (frame), FidoDevManagerInfo.cpp
// (device information); the PIN, reset, credential, fingerprint, OTP and
// configuration slots come in their own files beside these.
#pragma once
#include <cstdint>
#include <functional>

#include "device/managers/DevManagerCommon.h"

class FidoDevManager : public DevManagerCommon {
  public:
    FidoDevManager() = default;

    uint8_t GetDevManagerType() override { return DEV_TYPE_FIDO; }

    uint32_t FidoGetDevInfo(DevRecord* h, DevInfoBlock* out) override;
    uint32_t FidoGetMinPinLen(DevRecord* h, uint32_t* minLenOut) override;
    uint32_t KaFidoGetComplexPinStatus(DevRecord* h, uint8_t* statusOut) override;

    uint32_t ctap21Flag() const { return m_u4Ctap21; }

  protected:
    // Runs body with the channel in caller-framed mode and the device lock
    // held, so that two such sequences on one key never switch the mode
    // under each other; the mode is off again on every way out.
    uint32_t InCallerFramedMode(DevRecord* h, const std::function<uint32_t()>& body);
    // Caller-framed INIT on the broadcast channel; the new channel id, or
    // a failure when the reply does not begin FF FF FF FF 86 00 11.
    uint32_t OpenRawChannel(DevRecord* h, uint8_t cid[4]);
    // One caller-framed message on a channel: cid | command | length | data.
    // *replyLen carries the capacity in and the frame length out.
    uint32_t RawExchange(DevRecord* h, const uint8_t cid[4], uint8_t command, const uint8_t* data,
                         uint32_t len, uint8_t* reply, uint32_t* replyLen);

    uint32_t m_u4Ctap21 = 0;        // the key drives fingerprints with CTAP 2.1
    uint8_t m_u1remainings = 0;     // samples left in a fingerprint enrolment
    uint8_t m_u1CancelPending = 0;  // a fingerprint enrolment was asked to stop

  private:
    uint32_t ReadDevInfo(DevRecord* h, DevInfoBlock* out);
    uint32_t ReadMinPinLen(DevRecord* h, uint32_t* minLenOut);
    uint32_t ReadComplexPinStatus(DevRecord* h, uint8_t* statusOut);
};
