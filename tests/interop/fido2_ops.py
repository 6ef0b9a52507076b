#!/usr/bin/python3
"""Drives a simulated key's PIN, credential management, configuration and
reset with python-fido2, an independent host stack.

usage: fido2_ops.py TARGET PROTOCOL ACTION...
  TARGET    the key's HID socket, or pcsc:NAME for a card in a PC/SC reader
  PROTOCOL  PIN/UV auth protocol to use: 1 or 2 (0: python-fido2 chooses)
  ACTION    info | retries | set:PIN | change:OLD:NEW | token:PIN |
            make:PIN:RPID:USERNAME[:LONG] | meta:PIN | list:PIN | delete:PIN:CREDID |
            update:PIN:CREDID:NAME | alwaysuv:PIN | minpin:PIN:N[:force] | reset |
            pause:MS
Prints one line per action, "N.ACTION=RESULT" with RESULT "ok ...",
"ctap 0xNN" (the key's CTAP error) or "error ...".
make with LONG n: the name and display name go on with n two-byte
characters and the user entity has an icon of 20 + 2n bytes."""
import hashlib
import os
import sys
import time
from binascii import hexlify, unhexlify

from fido2.ctap2 import ClientPin, Config, CredentialManagement, Ctap2
from fido2.ctap2.pin import PinProtocolV1, PinProtocolV2

from keysim_device import main, open_device

PERM = ClientPin.PERMISSION


def hexs(b):
    return hexlify(b).decode()


class Session(object):
    def __init__(self, target, protocol):
        self.device = open_device(target)
        self.ctap = Ctap2(self.device, strict_cbor=True)
        self.protocol = {1: PinProtocolV1, 2: PinProtocolV2}.get(protocol)

    def pin(self):
        return ClientPin(self.ctap, self.protocol() if self.protocol else None)

    def token(self, pin, permissions, rp_id=None):
        client_pin = self.pin()
        return client_pin, client_pin.get_pin_token(pin, permissions, rp_id)

    def credman(self, pin):
        client_pin, token = self.token(pin, PERM.CREDENTIAL_MGMT)
        return CredentialManagement(self.ctap, client_pin.protocol, token)

    def config(self, pin):
        if pin == "":
            return Config(self.ctap)
        client_pin, token = self.token(pin, PERM.AUTHENTICATOR_CFG)
        return Config(self.ctap, client_pin.protocol, token)


def act(s, words):
    name = words[0]
    if name == "info":
        info = s.ctap.get_info()
        opts = ",".join("%s:%d" % (k, int(v)) for k, v in sorted(info.options.items()))
        return "ok options=%s min_pin_length=%s force_pin_change=%s protocols=%s" % (
            opts, info.min_pin_length, int(bool(info.force_pin_change)),
            ",".join(str(p) for p in info.pin_uv_protocols))
    if name == "retries":
        retries, power_cycle = s.pin().get_pin_retries()
        return "ok %d %s" % (retries, "-" if power_cycle is None else int(power_cycle))
    if name == "set":
        s.pin().set_pin(words[1])
        return "ok"
    if name == "change":
        s.pin().change_pin(words[1], words[2])
        return "ok"
    if name == "token":
        client_pin, token = s.token(words[1], PERM.CREDENTIAL_MGMT)
        return "ok %d %s %s" % (client_pin.protocol.VERSION, len(token), hexs(token))
    if name == "make":
        rp_id, user_name = words[2], words[3]
        user = {"id": user_name.encode(), "name": user_name, "displayName": user_name.title()}
        if len(words) > 4:
            n = int(words[4])
            user["name"] += u"\u00e9" * n
            user["displayName"] += u"\u00e9" * n
            user["icon"] = "https://example.com/" + "i" * (2 * n)
        client_pin, token = s.token(words[1], PERM.MAKE_CREDENTIAL, rp_id)
        cdh = hashlib.sha256(os.urandom(16)).digest()
        att = s.ctap.make_credential(
            cdh, {"id": rp_id, "name": rp_id.upper()}, user,
            [{"type": "public-key", "alg": -7}], options={"rk": True},
            pin_uv_param=client_pin.protocol.authenticate(token, cdh),
            pin_uv_protocol=client_pin.protocol.VERSION)
        cred = att.auth_data.credential_data
        return "ok %s fmt=%s flags=%02x" % (hexs(cred.credential_id), att.fmt, att.auth_data.flags)
    if name == "meta":
        m = s.credman(words[1]).get_metadata()
        return "ok %d %d" % (m[1], m[2])
    if name == "list":
        cm = s.credman(words[1])
        rps = cm.enumerate_rps()
        out = []
        for rp in rps:
            for c in cm.enumerate_creds(rp[4]):
                user = c[6]
                out.append("%s/%s/%s/%s" % (rp[3]["id"], user.get("name", ""),
                                            user.get("displayName", ""), hexs(c[7]["id"])))
        return "ok %d %s" % (len(rps), " ".join(out))
    if name == "delete":
        s.credman(words[1]).delete_cred({"id": unhexlify(words[2]), "type": "public-key"})
        return "ok"
    if name == "update":
        cm = s.credman(words[1])
        user_id = None
        for rp in cm.enumerate_rps():
            for c in cm.enumerate_creds(rp[4]):
                if hexs(c[7]["id"]) == words[2]:
                    user_id = c[6]["id"]
        cm = s.credman(words[1])
        cm.update_user_info({"id": unhexlify(words[2]), "type": "public-key"},
                            {"id": user_id, "name": words[3]})
        return "ok"
    if name == "alwaysuv":
        s.config(words[1]).toggle_always_uv()
        return "ok"
    if name == "minpin":
        force = len(words) > 3 and words[3] == "force"
        s.config(words[1]).set_min_pin_length(int(words[2]), force_change_pin=force or None)
        return "ok"
    if name == "reset":
        s.ctap.reset()
        return "ok"
    if name == "pause":
        time.sleep(int(words[1]) / 1000.0)
        return "ok"
    return "error unknown action"


if __name__ == "__main__":
    main(Session, act)
