"""Opens a simulated key for python-fido2: over its HID socket (a path) or,
with "pcsc:NAME", as a card in the PC/SC reader whose name holds NAME (the
pcscd that PCSCLITE_CSOCK_NAME names); runs the actions of a script."""
import socket
import sys
import time

from fido2.ctap import CtapError
from fido2.hid import CtapHidDevice
from fido2.hid.base import CtapHidConnection, HidDescriptor


class SimConnection(CtapHidConnection):
    """A CTAPHID connection over the simulated key's data socket.

    Every input report of the key reaches every open connection, as on a
    hidraw node. Beside another host on the same key this connection acts
    as a host sharing a key must, where python-fido2 alone would not: it
    passes over reports of other channels and INIT replies that echo
    another host's nonce (python-fido2 takes them for a fault, "Wrong
    channel"), and drops what was queued before each request (a queue that
    stays full loses the reply)."""

    BROADCAST = b"\xff\xff\xff\xff"
    INIT = 0x86
    CANCEL = 0x91
    # Silence on our channel for this long is a dead key, not a wait.
    TIMEOUT_S = 30

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.connect(path)
        self.sock.send(b"D")
        self.channel = None  # ours, from the INIT reply
        self.nonce = None  # of our INIT, while it waits

    def read_packet(self):
        self.sock.settimeout(self.TIMEOUT_S)
        while True:
            packet = self.sock.recv(64)
            cid = packet[:4]
            if cid == self.BROADCAST:
                if packet[4] == self.INIT and packet[7:15] == self.nonce:
                    self.channel = packet[15:19]
                    self.nonce = None
                    return packet
            elif cid == self.channel:
                return packet

    def drop_queued(self):
        self.sock.setblocking(False)
        try:
            while self.sock.recv(64):
                pass
        except BlockingIOError:
            pass

    def write_packet(self, data):
        if data[4] & 0x80 and data[4] != self.CANCEL:  # a new request
            self.drop_queued()
            if data[:4] == self.BROADCAST and data[4] == self.INIT:
                self.nonce = data[7:15]
        # Output reports carry the report id 0 in front.
        self.sock.send(b"\0" + data)

    def close(self):
        self.sock.close()


class SharingCtapHidDevice(CtapHidDevice):
    """Asks again, for a while, when the key is busy with another host's
    message (python-fido2 gives up at once)."""

    BUSY_FOR_S = 5

    def call(self, cmd, data=b"", event=None, on_keepalive=None):
        deadline = time.monotonic() + self.BUSY_FOR_S
        while True:
            try:
                return CtapHidDevice.call(self, cmd, data, event, on_keepalive)
            except CtapError as e:
                if e.code != CtapError.ERR.CHANNEL_BUSY or time.monotonic() > deadline:
                    raise
            time.sleep(0.01)


def open_device(target):
    if target.startswith("pcsc:"):
        from fido2.pcsc import CtapPcscDevice

        devices = list(CtapPcscDevice.list_devices(target[5:]))
        if len(devices) != 1:
            raise RuntimeError("%d readers match %s" % (len(devices), target[5:]))
        return devices[0]
    descriptor = HidDescriptor(target, 0, 0, 64, 64)
    return SharingCtapHidDevice(descriptor, SimConnection(target))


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
