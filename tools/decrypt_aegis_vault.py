#!/usr/bin/env python3
"""Prints the entries of an encrypted Aegis vault (the file Velmar's Aegis export writes), one JSON object a line.

Written from Aegis's published description of its vault file (docs/vault.md of its repository), apart from the
app's writer, with Python's hashlib.scrypt and python3-cryptography's AESGCM (Debian: python3-cryptography).
The password slot (type 1) holds the master key sealed with AES-256-GCM under scrypt(password, salt, n, r, p, 32
bytes); the master key opens "db", the Base64 of the contents' JSON sealed with AES-256-GCM, its nonce and tag in
header.params. Each entry is printed as {"type", "name", "issuer", "note", "info"} with sorted keys.

Usage: decrypt_aegis_vault.py FILE < password   (from a terminal, the password is asked for without echo)
Exit status 1 with a message on standard error when no password slot opens with the password or the file is damaged.
"""
import base64, getpass, hashlib, json, sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def refuse(why):
    sys.exit("decrypt_aegis_vault: " + why)


def gcm_open(key, params, ciphertext):  # the tag is kept apart from the ciphertext in the vault
    return AESGCM(key).decrypt(bytes.fromhex(params["nonce"]), ciphertext + bytes.fromhex(params["tag"]), None)


def master_key(slots, password):
    for slot in slots:
        if slot.get("type") != 1:
            continue  # a phone's biometric key: no password opens it
        derived = hashlib.scrypt(password, salt=bytes.fromhex(slot["salt"]), n=slot["n"], r=slot["r"], p=slot["p"],
                                 maxmem=128 * slot["r"] * slot["n"] + (1 << 24), dklen=32)
        try:
            return gcm_open(derived, slot["key_params"], bytes.fromhex(slot["key"]))
        except InvalidTag:
            continue
    refuse("wrong password: no password slot opens with it")


def main():
    if len(sys.argv) != 2:
        refuse("usage: decrypt_aegis_vault.py FILE < password")
    with open(sys.argv[1], encoding="utf-8") as file:
        vault = json.load(file)
    if vault.get("version") != 1 or not isinstance(vault.get("db"), str):
        refuse("not an encrypted Aegis vault of version 1")
    if sys.stdin.isatty():
        password = getpass.getpass("Password: ").encode()
    else:
        password = sys.stdin.buffer.read().removesuffix(b"\n")
    header = vault["header"]
    key = master_key(header["slots"], password)
    try:
        contents = json.loads(gcm_open(key, header["params"], base64.b64decode(vault["db"], validate=True)))
    except (InvalidTag, ValueError):
        refuse("the file is damaged")
    for entry in contents["entries"]:
        shown = {field: entry[field] for field in ("type", "name", "issuer", "note", "info")}
        print(json.dumps(shown, sort_keys=True, ensure_ascii=False))


if __name__ == "__main__":
    main()
