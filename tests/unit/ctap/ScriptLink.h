// A link to a key played by the test: every CTAP request and APDU is
// recorded and answered by the test's function. An empty answer is a
// transport failure (result 31).
#pragma once
#include <functional>
#include <vector>

#include "RefPinKey.h"
#include "device/ctap/ApduLink.h"
#include "device/ctap/CtapLink.h"

class ScriptLink : public CtapLink, public ApduLink {
  public:
    std::function<Bytes(const Bytes& request)> onCtap;
    std::function<Bytes(const Bytes& apdu)> onApdu;
    std::vector<Bytes> requests;
    std::vector<Bytes> apdus;

    uint32_t Ctap(const uint8_t* request, uint32_t len, bool, SecureBytes* reply) override {
        requests.emplace_back(request, request + len);
        return Answer(onCtap ? onCtap(requests.back()) : Bytes{}, reply);
    }
    uint32_t Apdu(const uint8_t* apdu, uint32_t len, bool, SecureBytes* reply) override {
        apdus.emplace_back(apdu, apdu + len);
        return Answer(onApdu ? onApdu(apdus.back()) : Bytes{}, reply);
    }

  private:
    static uint32_t Answer(const Bytes& answer, SecureBytes* reply) {
        if (answer.empty()) return 31;
        reply->Clear();
        reply->Append(answer.data(), answer.size());
        return 0;
    }
};
