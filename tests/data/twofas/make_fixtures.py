#!/usr/bin/env python3
"""Writes the 2FAS backup fixtures beside this script: a plain backup, and the same services sealed under the
password "test".

2FAS publishes no document of its backup file. What it has said in public is that the ".2fas" file is JSON; its
issue tracker names the fields "services", "servicesEncrypted" and "reference", each sealed part with its salt
and iv. The rest is the layout as it is generally known: each service has "name", "secret" and an "otp" object
("account", "issuer", "digits", "period", "algorithm", "counter", "tokenType" of TOTP, HOTP or STEAM); a sealed
backup leaves "services" empty and holds "servicesEncrypted" = "ciphertext:salt:iv", each part Base64, the
ciphertext being the services' JSON list sealed with AES-256-GCM (its tag appended) under
PBKDF2-HMAC-SHA-256(password, salt, 10000 rounds, 32 bytes). "reference" is a fixed text sealed the same way
under the same salt and another iv; Velmar only checks that it opens, so the text here is our own.

The salt and ivs come from a fixed seed, so running this again writes the same files. It also writes the seeds of
the fuzz target fuzz_twofas_export.

Run: python3 make_fixtures.py  (needs Debian's python3-cryptography)
"""

import base64
import hashlib
import json
import pathlib

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = pathlib.Path(__file__).resolve().parent
FUZZ_SEEDS = HERE.parent.parent / "fuzz" / "corpus" / "fuzz_twofas_export"
PASSWORD = "test"
ITERATIONS = 10000


def seeded(label, size):
    out = b""
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(b"velmar 2fas fixture %s %d" % (label.encode(), counter)).digest()
        counter += 1
    return out[:size]


def service(name, secret, position, **otp):
    return {"name": name, "secret": secret, "updatedAt": 1767225600000, "otp": otp, "order": {"position": position},
            "badge": {"color": "Default"}}


# One service of each kind and algorithm Velmar reads, the name and issuer stand-ins, then the ones it refuses.
SERVICES = [
    service("Google", "JBSWY3DPEHPK3PXP", 0, label="Google:bob@example.com", account="bob@example.com",
            issuer="Google", digits=6, period=30, algorithm="SHA1", counter=0, tokenType="TOTP", source="Link"),
    service("Bank", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 1, account="alice@example.com", issuer="", digits=8,
            period=60, algorithm="SHA256", tokenType="TOTP", source="Manual"),
    service("Forge", "KRSXG5CTMVRXEZLU", 2, account="Counter", issuer="Forge", digits=6, period=30,
            algorithm="SHA512", counter=7, tokenType="HOTP", source="Manual"),
    service("Steam", "NZX5KTLQ", 3, account="gamer", issuer="Steam", digits=5, period=30, algorithm="SHA1",
            tokenType="STEAM", source="Manual"),
    service("Work mail", "MFRGGZDFMZTWQ2LK", 4, account="", issuer="Example", digits=6, period=30,
            algorithm="SHA1", tokenType="TOTP", source="Manual"),
    service("Text", "JBSWY3DPEHPK3PXP", 5, account="sms", issuer="Phone", digits=6, period=30, algorithm="SHA1",
            tokenType="SMS", source="Manual"),
    service("Legacy", "JBSWY3DPEHPK3PXP", 6, account="md5", issuer="Legacy", digits=6, period=30,
            algorithm="MD5", tokenType="TOTP", source="Manual"),
    service("Typo", "JBSWY3DPEHPK3PX1", 7, account="broken", issuer="Typo", digits=6, period=30,
            algorithm="SHA1", tokenType="TOTP", source="Manual"),
]


def backup(services, **sealed):
    value = {"services": services, "groups": [], "updatedAt": 1767225600000, "schemaVersion": 4,
             "appVersionCode": 5000000, "appVersionName": "5.0.0", "appOrigin": "android"}
    value.update(sealed)
    return value


def sealed_text(key, salt, iv, plaintext):
    sealed = AESGCM(key).encrypt(iv, plaintext, None)
    return ":".join(base64.b64encode(part).decode() for part in (sealed, salt, iv))


def sealed_backup(services):
    salt = seeded("salt", 256)
    key = hashlib.pbkdf2_hmac("sha256", PASSWORD.encode(), salt, ITERATIONS, 32)
    contents = sealed_text(key, salt, seeded("services iv", 12), json.dumps(services).encode())
    reference = sealed_text(key, salt, seeded("reference iv", 12), b"Velmar's own reference text")
    return backup([], servicesEncrypted=contents, reference=reference)


def write(path, value, indent=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, indent=indent) + "\n", encoding="utf-8")


def main():
    write(HERE / "twofas_plain.2fas", backup(SERVICES), indent=4)
    write(HERE / "twofas_encrypted.2fas", sealed_backup(SERVICES), indent=4)
    write(FUZZ_SEEDS / "plain", backup(SERVICES))
    write(FUZZ_SEEDS / "sealed", sealed_backup(SERVICES[:2]))


if __name__ == "__main__":
    main()
