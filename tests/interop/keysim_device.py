"""Opens a simulated key for python-fido2: over its HID socket (a path) or,
with "pcsc:NAME", as a card in the PC/SC reader whose name holds NAME (the
pcscd that PCSCLITE_CSOCK_NAME names); runs the actions of a script."""
import socket
import sys

from fido2.ctap import CtapError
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


def run_actions(act, session, actions):
    """Runs each action (words split at ':') and prints "N.ACTION=RESULT":
    the action's own result, "ctap 0xNN" for the key's CTAP error or
    "error ..." for a refusal on the host's side."""
    for i, action in enumerate(actions):
        words = action.split(":")
        try:
            result = act(session, words)
        except CtapError as e:
            result = "ctap 0x%02x" % e.code
        except Exception as e:  # a host-side refusal: shown, not fatal
            result = "error %s: %s" % (type(e).__name__, str(e).replace("\n", " "))
        print("%d.%s=%s" % (i, words[0], result))
        sys.stdout.flush()


def main(make_session, act):
    """A script's command line: TARGET PROTOCOL ACTION..."""
    session = make_session(sys.argv[1], int(sys.argv[2]))
    run_actions(act, session, sys.argv[3:])
    session.device.close()
