#!/usr/bin/python3
"""Re-encrypts a KeePass 1.x (KDB) file under another password and cipher, for what no peer here writes.

    kdb_rewrap.py IN PASSWORD OUT NEW_PASSWORD aes|twofish

The content (records and contents hash) stays as the peer wrote it; seeds and IV are fresh, the rounds
fewer. Decryption checks the contents hash, so IN is also read by an implementation other than ours:
AES from pycryptodomex, Twofish from pykeepass's own pure-Python module.
"""
import hashlib
import os
import struct
import sys

from Cryptodome.Cipher import AES
from pykeepass.kdbx_parsing.twofish import Twofish

HEADER = "<IIII16s16sII32s32sI"  # sig1 sig2 flags version seed iv groups entries hash transform_seed rounds
FLAG_AES, FLAG_TWOFISH = 2, 8


def cipher_key(password, seed, transform_seed, rounds):
    key = hashlib.sha256(password.encode("utf-8")).digest()
    ecb = AES.new(transform_seed, AES.MODE_ECB)
    for _ in range(rounds):
        key = ecb.encrypt(key)
    return hashlib.sha256(seed + hashlib.sha256(key).digest()).digest()


def main():
    src, password, out, new_password, cipher = sys.argv[1:6]
    data = open(src, "rb").read()
    h = list(struct.unpack(HEADER, data[:124]))
    key = cipher_key(password, h[4], h[9], h[10])
    plain = AES.new(key, AES.MODE_CBC, h[5]).decrypt(data[124:])
    plain = plain[: -plain[-1]]
    assert hashlib.sha256(plain).digest() == h[8], "contents hash mismatch"

    h[2] = 1 | (FLAG_TWOFISH if cipher == "twofish" else FLAG_AES)  # 1: SHA-2, as KeePass 1.x sets it
    h[4], h[5], h[9], h[10] = os.urandom(16), os.urandom(16), os.urandom(32), 1000
    key = cipher_key(new_password, h[4], h[9], h[10])
    pad = 16 - len(plain) % 16
    padded = plain + bytes([pad]) * pad
    if cipher == "twofish":
        body = Twofish.new(key, mode=Twofish.MODE_CBC, IV=h[5]).encrypt(padded)
    else:
        body = AES.new(key, AES.MODE_CBC, h[5]).encrypt(padded)
    assert len(body) == len(padded)
    with open(out, "wb") as f:
        f.write(struct.pack(HEADER, *h) + body)


if __name__ == "__main__":
    main()
