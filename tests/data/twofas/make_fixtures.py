#!/usr/bin/env python3
"""Writes the plain 2FAS backup fixture beside this script, and the same services as the plain seed of the fuzz
target fuzz_twofas_export.

2FAS publishes no document of its backup file. What it has said in public is that the ".2fas" file is JSON, its
services under "services" and, in a password-protected one, sealed under "servicesEncrypted". The rest is the plain
layout as it is generally known: each service has "name", "secret" and an "otp" object ("account", "issuer",
"digits", "period", "algorithm", "counter", "tokenType" of TOTP, HOTP or STEAM). A password-protected backup is not
read, its sealed layout being unpublished; twofas_password_protected.2fas beside this script, which only has that
backup's shape (its Base64 parts are made-up text), and the fuzz target's seed password_protected were written by
hand.

Run: python3 make_fixtures.py
"""

import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
FUZZ_SEEDS = HERE.parent.parent / "fuzz" / "corpus" / "fuzz_twofas_export"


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


def backup(services):
    return {"services": services, "groups": [], "updatedAt": 1767225600000, "schemaVersion": 4,
            "appVersionCode": 5000000, "appVersionName": "5.0.0", "appOrigin": "android"}


def write(path, value, indent=None):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(value, indent=indent) + "\n", encoding="utf-8")


def main():
    write(HERE / "twofas_plain.2fas", backup(SERVICES), indent=4)
    write(FUZZ_SEEDS / "plain", backup(SERVICES))


if __name__ == "__main__":
    main()
