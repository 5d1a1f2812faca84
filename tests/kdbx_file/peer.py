#!/usr/bin/python3
"""pykeepass side of the KDBX interop tests.

    peer.py make-py4 OUT PASSWORD       a KDBX 4.0 / Argon2d file with groups, history, an attachment,
                                        custom and protected custom fields
    peer.py dump PASSWORD FILE...       writes FILE.dump: the database as pykeepass sees it
    peer.py make-empty OUT PASSWORD     a bare pykeepass database (for password checks)

The dump lists groups depth first (a group's entries, then its subgroups), each entry's string fields
sorted by key with their values, its history, and the attachment pool; the C++ side writes the same form.
"""
import hashlib
import json
import os
import sys

from pykeepass import PyKeePass


def cheap_database(password):
    """A blank pykeepass database (KDBX 4.0, Argon2d) with a cheap key derivation: 2 iterations, 1 MiB."""
    from pykeepass import pykeepass as kpmod
    kp = kpmod.PyKeePass(kpmod.BLANK_DATABASE_LOCATION, kpmod.BLANK_DATABASE_PASSWORD)
    kp.password = password
    kp.keyfile = None
    kdf = kp.kdbx.header.value.dynamic_header.kdf_parameters.data.dict
    kdf["I"].value = 2
    kdf["M"].value = 1 << 20
    kdf["S"].value = os.urandom(32)
    # The parsed header bytes are kept verbatim unless dropped.
    if "data" in kp.kdbx.header:
        del kp.kdbx.header["data"]
    return kp


def make_py4(out, password):
    kp = cheap_database(password)
    work = kp.add_group(kp.root_group, "Work")
    deep = kp.add_group(work, "Deep")
    e1 = kp.add_entry(kp.root_group, "py-entry", "user1", "first-pass", url="https://example.org",
                      notes="line one\nline two")
    e1.set_custom_property("velkar.expiresAt", "2030-01-01")
    e1.save_history()
    e1.password = "second-pass"
    e1.set_custom_property("velkar.type", "api_key")
    kp.add_entry(work, "work-entry", "user2", "p\u00e4ss \U0001F511 <&>", tags=["a", "b"])
    e3 = kp.add_entry(deep, "deep-entry", "user3", "deep-pass")
    ref = kp.add_binary(b"attached bytes\x00\x01\x02\n", compressed=False, protected=True)
    e3.add_attachment(ref, "blob.bin")
    kp.save(out)


def q(text):
    return json.dumps(text, ensure_ascii=False)


def dump(kp):
    lines = []

    def entry(e, indent):
        lines.append(indent + "entry " + e.uuid.hex)
        el = e._element
        fields = {}
        for s in el.findall("String"):
            key = s.findtext("Key") or ""
            fields[key] = s.findtext("Value") or ""
        for k in sorted(fields, key=lambda k: k.encode()):
            lines.append(indent + "  " + q(k) + "=" + q(fields[k]))
        for a in e.attachments:
            lines.append(indent + "  attachment " + q(a.filename) + " " + str(a.id))
        if not e.is_a_history_entry:
            for i, h in enumerate(e.history or []):
                lines.append(indent + "  history " + str(i))
                entry(h, indent + "    ")

    def group(g, indent):
        lines.append(indent + "group " + q(g.name) + " " + g.uuid.hex)
        for e in g.entries:
            entry(e, indent + "  ")
        for sub in g.subgroups:
            group(sub, indent + "  ")

    group(kp.root_group, "")
    for i, b in enumerate(kp.binaries):
        lines.append("pool " + str(i) + " " + hashlib.sha256(b).hexdigest())
    return "\n".join(lines) + "\n"


def empty_password_as_keepass():
    """pykeepass takes the empty password for "no password" (no key component at all); KeePass and
    KeePassXC hash it as a password component like any other. Read such files the KeePass way."""
    from pykeepass.kdbx_parsing import kdbx3, kdbx4

    def composite(password=None, keyfile=None):
        assert keyfile is None
        return hashlib.sha256(hashlib.sha256(b"").digest()).digest()

    kdbx3.compute_key_composite = composite
    kdbx4.compute_key_composite = composite


def main():
    cmd = sys.argv[1]
    if cmd == "make-py4":
        make_py4(sys.argv[2], sys.argv[3])
    elif cmd == "make-empty":
        cheap_database(sys.argv[3]).save(sys.argv[2])
    elif cmd == "dump":
        password = sys.argv[2]
        if password == "":
            empty_password_as_keepass()
        for f in sys.argv[3:]:
            try:
                text = dump(PyKeePass(f, password=password))
            except Exception as e:  # the C++ side shows it
                text = "error " + type(e).__name__ + ": " + str(e) + "\n"
            with open(f + ".dump", "w", encoding="utf-8") as out:
                out.write(text)
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
