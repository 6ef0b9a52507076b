// How a manager carries the maker's OTP and HOTP APDUs. The operations on
// accounts, the HOTP slot and the key's random bytes are the same for all
// three managers; only the carrying differs, and each manager's own OTP
// file provides it.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "device/SecureBytes.h"

class OtpPort {
  public:
    virtual ~OtpPort() = default;

    // One APDU; *reply gets the reply data and its status word, in a buffer
    // that wipes itself. secret: the command or the reply carries a secret
    // (a live code, a seed), so the log shows only headers and lengths. A
    // failure is logged here (or below), never again by the caller.
    virtual uint32_t Exchange(const std::vector<uint8_t>& apdu, SecureBytes* reply,
                              bool secret) = 0;
    // Selects the OTP applet where the transport needs it (cards); a failure
    // is logged as the exchange's is.
    virtual uint32_t Select() { return 0; }
    // Whether an APDU may carry a three-byte Lc (not on T=0).
    virtual bool ExtendedLc() const { return true; }
    // Whether the first and the next list commands carry the three-byte Lc.
    virtual bool ListFirstExtended() const { return true; }
    virtual bool ListNextExtended() const { return true; }
};

// A port made of a manager's own calls.
class CallbackPort : public OtpPort {
  public:
    using ExchangeFn = std::function<uint32_t(const std::vector<uint8_t>&, SecureBytes*, bool)>;
    using SelectFn = std::function<uint32_t()>;
    struct Shape {
        bool extendedLc = true;
        bool listFirstExtended = true;
        bool listNextExtended = true;
    };

    CallbackPort(ExchangeFn exchange, SelectFn select, Shape shape)
        : m_exchange(std::move(exchange)), m_select(std::move(select)), m_shape(shape) {}

    uint32_t Exchange(const std::vector<uint8_t>& apdu, SecureBytes* reply, bool secret) override {
        return m_exchange(apdu, reply, secret);
    }
    uint32_t Select() override { return m_select ? m_select() : 0; }
    bool ExtendedLc() const override { return m_shape.extendedLc; }
    bool ListFirstExtended() const override { return m_shape.listFirstExtended; }
    bool ListNextExtended() const override { return m_shape.listNextExtended; }

  private:
    ExchangeFn m_exchange;
    SelectFn m_select;
    Shape m_shape;
};
