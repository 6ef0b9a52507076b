#!/usr/bin/python3
"""Drives a simulated key's fingerprints with python-fido2's FPBioEnrollment,
an independent host stack.

usage: fido2_bio.py TARGET PROTOCOL ACTION...
  TARGET    the key's HID socket
  PROTOCOL  PIN/UV auth protocol to use: 1 or 2
  ACTION    info | enroll:PIN | list:PIN | rename:PIN:ID:NAME |
            remove:PIN:ID | cancel:PIN | token:PIN
Prints one line per action, "N.ACTION=RESULT" with RESULT "ok ...",
"ctap 0xNN" (the key's CTAP error) or "error ..."."""
from binascii import unhexlify

from fido2.ctap2 import ClientPin
from fido2.ctap2.bio import CaptureError, FPBioEnrollment

import fido2_ops
from fido2_ops import hexs
from keysim_device import main


class Session(fido2_ops.Session):
    def bio(self, pin):
        client_pin, token = self.token(pin, ClientPin.PERMISSION.BIO_ENROLL)
        return FPBioEnrollment(self.ctap, client_pin.protocol, token)


def enroll(bio):
    """Captures until the template is done; a poor sample is noted and
    the capture goes on."""
    context = bio.enroll(timeout=10000)
    steps = []
    template_id = None
    while template_id is None:
        try:
            template_id = context.capture()
            steps.append(str(context.remaining))
        except CaptureError as e:
            steps.append("feedback%d" % e.code)
    return "ok %s %s" % (hexs(template_id), ",".join(steps))


def act(s, words):
    name = words[0]
    if name == "info":
        options = s.ctap.get_info().options
        bio = FPBioEnrollment(s.ctap, None, None)
        sensor = bio.get_fingerprint_sensor_info()
        return "ok bioEnroll=%s preview=%s modality=%d kind=%d samples=%d" % (
            options.get("bioEnroll"), options.get("userVerificationMgmtPreview"), bio.modality,
            sensor[2], sensor[3])
    if name == "enroll":
        return enroll(s.bio(words[1]))
    if name == "list":
        templates = s.bio(words[1]).enumerate_enrollments()
        return "ok %d %s" % (len(templates), " ".join(
            "%s:%s" % (hexs(k), v) for k, v in sorted(templates.items())))
    if name == "rename":
        s.bio(words[1]).set_name(unhexlify(words[2]), words[3])
        return "ok"
    if name == "remove":
        s.bio(words[1]).remove_enrollment(unhexlify(words[2]))
        return "ok"
    if name == "token":
        # A token with the bio enrolment permission, for another host to use.
        return "ok %s" % hexs(s.token(words[1], ClientPin.PERMISSION.BIO_ENROLL)[1])
    if name == "cancel":
        bio = s.bio(words[1])
        template_id, status, remaining = bio.enroll_begin(10000)
        bio.enroll_cancel()
        return "ok %s %d" % (hexs(template_id), remaining)
    return "error unknown action"


if __name__ == "__main__":
    main(Session, act)
