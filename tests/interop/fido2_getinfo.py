#!/usr/bin/python3
"""Reads a simulated key's getInfo with python-fido2, an independent host
stack: once through CTAPHID CBOR (strict, canonical CBOR required) and once
through the maker's pass-through APDU in the vendor command 0xC1.

usage: fido2_getinfo.py SOCKET
Prints one line per field: name=value."""
import sys
from binascii import hexlify

from fido2 import cbor
from fido2.ctap2 import Ctap2, Info

from keysim_device import open_device


def show(prefix, info):
    print("%sversions=%s" % (prefix, ",".join(info.versions)))
    print("%saaguid=%s" % (prefix, hexlify(info.aaguid).decode()))
    print("%soptions=%s" % (prefix, ",".join(
        "%s:%d" % (k, int(v)) for k, v in sorted(info.options.items()))))
    print("%smax_msg_size=%d" % (prefix, info.max_msg_size))
    print("%spin_uv_protocols=%s" % (prefix, ",".join(str(p) for p in info.pin_uv_protocols)))
    if info.min_pin_length is not None:
        print("%smin_pin_length=%d" % (prefix, info.min_pin_length))
    if info.firmware_version is not None:
        print("%sfirmware_version=%d" % (prefix, info.firmware_version))


def main():
    device = open_device(sys.argv[1])
    print("capabilities=%d" % device.capabilities)
    ctap2 = Ctap2(device, strict_cbor=True)
    show("", ctap2.info)

    # The same getInfo through the pass-through APDU: status byte, CBOR, 90 00.
    reply = device.call(0xC1, bytes([0x80, 0xC5, 0x03, 0x00, 0x01, 0x04]))
    assert reply[-2:] == b"\x90\x00", hexlify(reply)
    assert reply[0] == 0, hexlify(reply)
    body = reply[1:-2]
    assert cbor.encode(cbor.decode(body)) == body, "non-canonical CBOR in the APDU reply"
    show("apdu_", Info(body))
    device.close()


if __name__ == "__main__":
    main()
