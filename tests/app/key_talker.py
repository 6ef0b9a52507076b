"""Another program that keeps talking to every simulated key in a folder,
as a browser or a second client beside the program does: python-fido2
pings each CTAPHID key again and again with a message of several packets,
on a channel of its own and without the key's lock, following keys as they
are plugged and unplugged. Ends when its parent does.

A ping leaves the key's CTAP state alone: a CTAP command of another host
between two steps of a passkey listing ends that listing on the key, as on
a real key, and the program then rightly says the listing failed.

    key_talker.py KEYS-DIR [PAUSE-MS]

Prints "talked N" to standard output every 100 answers."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "interop"))

from fido2.hid.base import HidDescriptor  # noqa: E402
from keysim_device import SharingCtapHidDevice, SimConnection  # noqa: E402

PING = bytes(range(150))
SOCKET = re.compile(r"^[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{2}-.*\.sock$")


class ShortConnection(SimConnection):
    # A key that does not answer (one that speaks feature reports, or one
    # going away) is let go soon, not waited for.
    TIMEOUT_S = 3


def main():
    folder = sys.argv[1]
    pause = (int(sys.argv[2]) if len(sys.argv) > 2 else 20) / 1000.0
    parent = os.getppid()
    keys = {}
    talked = 0
    while os.getppid() == parent:
        present = set(n for n in os.listdir(folder) if SOCKET.match(n))
        for gone in set(keys) - present:
            keys.pop(gone).close()
        for name in sorted(present):
            try:
                if name not in keys:
                    path = os.path.join(folder, name)
                    keys[name] = SharingCtapHidDevice(
                        HidDescriptor(path, 0, 0, 64, 64), ShortConnection(path)
                    )
                keys[name].ping(PING)
                talked += 1
                if talked % 100 == 0:
                    print("talked %d" % talked)
                    sys.stdout.flush()
            except Exception:
                device = keys.pop(name, None)
                if device is not None:
                    device.close()
        time.sleep(pause)


if __name__ == "__main__":
    main()
