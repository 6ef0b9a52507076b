#!/usr/bin/python3
"""Reads a simulated card's getInfo with python-fido2 through PC/SC (the
pcscd that PCSCLITE_CSOCK_NAME names): the card speaks CTAP over ISO 7816
to a host stack that is not ours.

usage: fido2_pcsc_getinfo.py READER-NAME-PART
Prints one line per field: name=value."""
import sys
from binascii import hexlify

from fido2.ctap2 import Ctap2
from fido2.pcsc import CtapPcscDevice


def main():
    devices = list(CtapPcscDevice.list_devices(sys.argv[1]))
    print("devices=%d" % len(devices))
    device = devices[0]
    ctap2 = Ctap2(device, strict_cbor=True)
    info = ctap2.info
    print("versions=%s" % ",".join(info.versions))
    print("aaguid=%s" % hexlify(info.aaguid).decode())
    print("options=%s" % ",".join("%s:%d" % (k, int(v)) for k, v in sorted(info.options.items())))
    print("max_msg_size=%d" % info.max_msg_size)
    device.close()


if __name__ == "__main__":
    main()
