"""Opens a simulated key for python-fido2: over its HID socket (a path) or,
with "pcsc:NAME", as a card in the PC/SC reader whose name holds NAME (the
pcscd that PCSCLITE_CSOCK_NAME names)."""
import socket

from fido2.hid import CtapHidDevice
from fido2.hid.base import CtapHidConnection, HidDescriptor


class SimConnection(CtapHidConnection):
    """A CTAPHID connection over the simulated key's data socket."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.connect(path)
        self.sock.send(b"D")

    def read_packet(self):
        return self.sock.recv(64)

    def write_packet(self, data):
        # Output reports carry the report id 0 in front.
        self.sock.send(b"\0" + data)

    def close(self):
        self.sock.close()


def open_device(target):
    if target.startswith("pcsc:"):
        from fido2.pcsc import CtapPcscDevice

        devices = list(CtapPcscDevice.list_devices(target[5:]))
        if len(devices) != 1:
            raise RuntimeError("%d readers match %s" % (len(devices), target[5:]))
        return devices[0]
    descriptor = HidDescriptor(target, 0, 0, 64, 64)
    return CtapHidDevice(descriptor, SimConnection(target))
