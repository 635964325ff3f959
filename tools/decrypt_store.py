#!/usr/bin/env python3
"""Prints the JSON an encrypted Velmar store holds, opened with its password or its recovery key.

A reader of the format of docs/encrypted-store.md written apart from the app, with PyNaCl (Debian: python3-nacl).
Usage: decrypt_store.py [--recovery-key] [--password-stdin] FILE > accounts.json
"""
import argparse, base64, binascii, getpass, json, sys

import nacl.bindings as sodium
from nacl.encoding import HexEncoder, RawEncoder
from nacl.exceptions import CryptoError
from nacl.hash import blake2b

MAGIC, VERSION = b"velmar encrypted store\n", 1
LEAST_COST, MOST_COST = (19 << 20, 2), (4 << 30, 32)  # (memory in bytes, passes)


def refuse(why):
    sys.exit("decrypt_store: " + why)


def unbase64(text, size=None):  # only the one spelling a writer makes, of the size the format has
    raw = base64.b64decode(text, validate=True)
    if (size is not None and len(raw) != size) or base64.b64encode(raw).decode() != text:
        raise ValueError("not canonical base64")
    return raw


def recovery_key(typed):  # any case, blanks and dashes anywhere, 0 for O, 1 for I, 8 for B
    letters = typed.upper().translate(str.maketrans("018", "OIB", " \t-"))
    if len(letters) != 32 or letters.strip("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"):
        refuse("that is not a recovery key (32 letters and digits, in groups of four)")
    return base64.b32decode(letters)


def main():
    parser = argparse.ArgumentParser(description="Prints the JSON an encrypted Velmar store holds.")
    parser.add_argument("file")
    parser.add_argument("--recovery-key", action="store_true", help="open it with the recovery key")
    parser.add_argument("--password-stdin", action="store_true", help="read the password (or key) from stdin")
    args = parser.parse_args()
    kind = "recovery" if args.recovery_key else "password"
    try:
        with open(args.file, "rb") as file:
            data = file.read()
    except OSError as error:
        refuse("cannot read %s: %s" % (args.file, error.strerror))
    lines = data.split(b"\n")
    if not data.startswith(MAGIC):
        refuse("it is not an encrypted Velmar store")
    try:
        header = json.loads(lines[1])
        if type(header["version"]) is not int or header["version"] < VERSION:
            raise ValueError("version")
        if header["version"] > VERSION:
            refuse("it was written by a newer version of Velmar")
        checksum = b"checksum " + blake2b(b"\n".join(lines[:3]) + b"\n", digest_size=32, encoder=HexEncoder)
        if len(lines) != 5 or lines[3:] != [checksum, b""]:
            raise ValueError("checksum")
        if header["cipher"] != "xchacha20poly1305":
            raise ValueError("cipher")
        slot = next((slot for slot in header["slots"] if slot["kind"] == kind), None)
        if slot is None:
            refuse("the store has no %s slot" % kind)
        salt, nonce, wrapped = unbase64(slot["salt"], 16), unbase64(slot["nonce"], 24), unbase64(slot["key"], 48)
        payload_nonce, ciphertext = unbase64(header["nonce"], 24), unbase64(lines[2].decode("ascii"))
        if kind == "password":
            cost = (slot["memory"], slot["passes"])
            if slot["kdf"] != "argon2id" or any(type(value) is not int or value < 0 for value in cost):
                raise ValueError("kdf")
            if not all(least <= value <= most for least, value, most in zip(LEAST_COST, cost, MOST_COST)):
                refuse("its key derivation asks for more memory or time than allowed")
        elif slot["kdf"] != "blake2b":
            raise ValueError("kdf")
    except (LookupError, TypeError, ValueError, RecursionError, binascii.Error):
        refuse("the encrypted store is damaged")
    if args.password_stdin:
        secret = sys.stdin.buffer.readline().removesuffix(b"\n").removesuffix(b"\r")
    else:
        secret = getpass.getpass("Recovery key: " if args.recovery_key else "Password: ").encode("utf-8")
    if kind == "password":  # the password's UTF-8 bytes as typed
        slot_key = sodium.crypto_pwhash_alg(32, secret, salt, cost[1], cost[0], sodium.crypto_pwhash_ALG_ARGON2ID13)
    else:
        key = recovery_key(secret.decode("utf-8", "replace"))
        slot_key = blake2b(salt, digest_size=32, key=key, encoder=RawEncoder)
    try:
        data_key = sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(wrapped, b"velmar slot " + kind.encode(),
                                                                     nonce, slot_key)
    except CryptoError:
        refuse("wrong recovery key" if args.recovery_key else "wrong password")
    try:
        plaintext = sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(ciphertext, MAGIC + lines[1] + b"\n",
                                                                      payload_nonce, data_key)
    except CryptoError:
        refuse("the encrypted store is damaged")
    sys.stdout.buffer.write(plaintext)


if __name__ == "__main__":
    main()
