#!/usr/bin/env python3
"""Writes the Aegis vault fixtures beside this script, from Aegis's published description of its vault file
(docs/vault.md in the Aegis repository): a plain vault, and the same contents sealed under the password "test".

Sealing, as described there: a random 256-bit master key encrypts the contents' JSON with AES-256-GCM (no
associated data; "db" is the Base64 of the ciphertext, header.params the nonce and tag in hex); each password slot
holds the master key encrypted with AES-256-GCM under scrypt(password, salt, n, r, p, 32 bytes). The nonces, salt
and keys come from a fixed seed, so running this again writes the same files.

It also writes the seeds of the fuzz target fuzz_aegis_export: the plain vault, and a sealed one whose scrypt
asks for little work (n = 16), which the target opens.

Run: python3 make_fixtures.py  (needs Debian's python3-cryptography)
"""

import base64
import hashlib
import json
import pathlib

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = pathlib.Path(__file__).resolve().parent
FUZZ_SEEDS = HERE.parent.parent / "fuzz" / "corpus" / "fuzz_aegis_export"
PASSWORD = "test"


def seeded(label, size):
    return hashlib.sha256(b"velmar aegis fixture " + label.encode()).digest()[:size]


def entry(kind, name, issuer, **info):
    return {"type": kind, "uuid": "00000000-0000-4000-8000-%012d" % len(name), "name": name, "issuer": issuer,
            "note": "", "favorite": False, "icon": None, "info": info}


# One entry of each kind and algorithm Velmar reads, then the ones it refuses.
DB = {
    "version": 2,
    "entries": [
        entry("totp", "Bob", "Google", secret="JBSWY3DPEHPK3PXP", algo="SHA1", digits=6, period=30),
        entry("totp", "alice@example.com", "Bank", secret="GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", algo="SHA256",
              digits=8, period=60),
        entry("hotp", "Counter", "Forge", secret="KRSXG5CTMVRXEZLU", algo="SHA512", digits=6, counter=7),
        entry("steam", "gamer", "Steam", secret="NZX5KTLQ", algo="SHA1", digits=5, period=30),
        entry("yandex", "ya", "Yandex", secret="JBSWY3DPEHPK3PXP", algo="SHA256", digits=8, period=30,
              pin="1234"),
        entry("motp", "m", "Old VPN", secret="0123456789abcdef", algo="MD5", digits=6, period=10, pin="1234"),
        entry("totp", "md5", "Legacy", secret="JBSWY3DPEHPK3PXP", algo="MD5", digits=6, period=30),
        entry("totp", "broken", "Typo", secret="JBSWY3DPEHPK3PX1", algo="SHA1", digits=6, period=30),
    ],
}


def write(path, value, indent=4):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, indent=indent) + "\n", encoding="utf-8")


def sealed(db, n, r, p, biometric):
    """The vault of db sealed under PASSWORD, its password slot asking scrypt for n, r and p."""
    master_key = seeded("master key", 32)
    salt = seeded("salt", 32)
    slot_key = hashlib.scrypt(PASSWORD.encode(), salt=salt, n=n, r=r, p=p, maxmem=64 << 20, dklen=32)
    slot_nonce = seeded("slot nonce", 12)
    sealed_key = AESGCM(slot_key).encrypt(slot_nonce, master_key, None)
    db_nonce = seeded("db nonce", 12)
    sealed_db = AESGCM(master_key).encrypt(db_nonce, json.dumps(db).encode(), None)
    slots = [
        {"type": 1, "uuid": "00000000-0000-4000-8000-000000000001", "key": sealed_key[:32].hex(),
         "key_params": {"nonce": slot_nonce.hex(), "tag": sealed_key[32:].hex()},
         "n": n, "r": r, "p": p, "salt": salt.hex(), "repaired": True, "is_backup": False},
    ]
    if biometric:
        # A phone's key, which a password never opens, before the password slot.
        biometric_nonce = seeded("biometric nonce", 12)
        sealed_biometric = AESGCM(seeded("biometric key", 32)).encrypt(biometric_nonce, master_key, None)
        slots.insert(0, {"type": 2, "uuid": "00000000-0000-4000-8000-000000000002",
                         "key": sealed_biometric[:32].hex(),
                         "key_params": {"nonce": biometric_nonce.hex(), "tag": sealed_biometric[32:].hex()}})
    return {
        "version": 1,
        "header": {"slots": slots, "params": {"nonce": db_nonce.hex(), "tag": sealed_db[-16:].hex()}},
        "db": base64.b64encode(sealed_db[:-16]).decode(),
    }


def main():
    plain = {"version": 1, "header": {"slots": None, "params": None}, "db": DB}
    write(HERE / "aegis_plain.json", plain)
    write(HERE / "aegis_encrypted.json", sealed(DB, 1 << 15, 8, 1, biometric=True))  # what Aegis writes
    write(FUZZ_SEEDS / "plain", plain, indent=None)
    write(FUZZ_SEEDS / "sealed_cheap", sealed(DB, 16, 1, 1, biometric=False), indent=None)


if __name__ == "__main__":
    main()
