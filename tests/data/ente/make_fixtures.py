#!/usr/bin/env python3
"""Writes the Ente Auth fixtures beside this script, from Ente's published description of its export format (the
"Auth Encrypted Export format" page of its help, and the cryptography its architecture document names): a plain
export, and the same text sealed under the password "test".

The plain export is a text of otpauth:// links, one a line. Sealing, as described there: a 256-bit key derived from
the password with Argon2id (libsodium's crypto_pwhash with the file's opsLimit and memLimit, in bytes, and its
16-byte salt) encrypts the text with XChaCha20-Poly1305 as libsodium's secretstream does, as one message tagged
final; "encryptionNonce" is the stream's 24-byte header, and the salt, header and data are Base64. The file asks for
8 MiB and 2 passes, so the tests derive its key quickly.

The salt and header come from a fixed seed, so running this again writes the same files: libsodium's
init_push picks a random header, and init_pull sets up from a given header the same state init_push would, so the
stream is begun with init_pull and pushed from there.

It also writes ente_encrypted_variants.json, files the tests refuse: a stream whose only message is not tagged
final (cut after it) and one whose text holds no link; and the seeds of the fuzz target fuzz_ente_export.

Run: python3 make_fixtures.py  (calls the system's libsodium through ctypes; Debian's libsodium23)
"""

import base64
import ctypes
import ctypes.util
import hashlib
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
FUZZ_SEEDS = HERE.parent.parent / "fuzz" / "corpus" / "fuzz_ente_export"
PASSWORD = b"test"
MEMORY = 8 << 20
PASSES = 2

sodium = ctypes.CDLL(ctypes.util.find_library("sodium") or "libsodium.so.23")
if sodium.sodium_init() < 0:
    raise SystemExit("libsodium does not start")
sodium.crypto_secretstream_xchacha20poly1305_statebytes.restype = ctypes.c_size_t
sodium.crypto_secretstream_xchacha20poly1305_tag_message.restype = ctypes.c_ubyte
sodium.crypto_secretstream_xchacha20poly1305_tag_final.restype = ctypes.c_ubyte
sodium.crypto_pwhash.argtypes = [ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_char_p, ctypes.c_ulonglong,
                                 ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_size_t, ctypes.c_int]
sodium.crypto_secretstream_xchacha20poly1305_push.argtypes = [
    ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_ulonglong), ctypes.c_char_p, ctypes.c_ulonglong,
    ctypes.c_char_p, ctypes.c_ulonglong, ctypes.c_ubyte]
ABYTES = 17

# One link of each kind and algorithm Velmar reads, one with a query parameter more (a display setting as
# percent-encoded JSON, which is ignored), then the ones it refuses; a blank line between.
TEXT = "\n".join([
    "otpauth://totp/Google:bob%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Google&algorithm=SHA1&digits=6"
    "&period=30",
    "otpauth://totp/Bank:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Bank&algorithm=SHA256&digits=8"
    "&period=60&codeDisplay=%7B%22pinned%22%3Atrue%2C%22tags%22%3A%5B%22work%22%5D%7D",
    "otpauth://hotp/Forge:Counter?secret=KRSXG5CTMVRXEZLU&issuer=Forge&algorithm=SHA512&digits=6&counter=7",
    "otpauth://steam/Steam:gamer?secret=NZX5KTLQ&issuer=Steam",
    "",
    "otpauth://totp/Legacy:md5?secret=JBSWY3DPEHPK3PXP&issuer=Legacy&algorithm=MD5",
    "otpauth://totp/Typo:broken?secret=JBSWY3DPEHPK3PX1&issuer=Typo",
]) + "\n"


def seeded(label, size):
    return hashlib.sha256(b"velmar ente fixture " + label.encode()).digest()[:size]


def sealed(text, tag_final=True, memory=MEMORY, passes=PASSES):
    """text sealed under PASSWORD as the encrypted export holds it."""
    salt = seeded("salt", 16)
    header = seeded("header", 24)
    key = ctypes.create_string_buffer(32)
    if sodium.crypto_pwhash(key, 32, PASSWORD, len(PASSWORD), salt, passes, memory,
                            sodium.crypto_pwhash_alg_argon2id13()) != 0:
        raise SystemExit("crypto_pwhash failed")
    state = ctypes.create_string_buffer(sodium.crypto_secretstream_xchacha20poly1305_statebytes())
    if sodium.crypto_secretstream_xchacha20poly1305_init_pull(state, header, key) != 0:
        raise SystemExit("init_pull failed")
    message = text.encode()
    ciphertext = ctypes.create_string_buffer(len(message) + ABYTES)
    length = ctypes.c_ulonglong(0)
    tag = (sodium.crypto_secretstream_xchacha20poly1305_tag_final() if tag_final
           else sodium.crypto_secretstream_xchacha20poly1305_tag_message())
    if sodium.crypto_secretstream_xchacha20poly1305_push(state, ciphertext, ctypes.byref(length), message,
                                                         len(message), None, 0, tag) != 0:
        raise SystemExit("push failed")
    return {
        "version": 1,
        "kdfParams": {"memLimit": memory, "opsLimit": passes, "salt": base64.b64encode(salt).decode()},
        "encryptedData": base64.b64encode(ciphertext.raw[:length.value]).decode(),
        "encryptionNonce": base64.b64encode(header).decode(),
    }


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def main():
    write(HERE / "ente_plain.txt", TEXT)
    write(HERE / "ente_encrypted.json", json.dumps(sealed(TEXT), indent=2) + "\n")
    variants = {
        "not_final": sealed(TEXT, tag_final=False),
        "no_links": sealed("Velmar fixture: a text without a link\n"),
    }
    write(HERE / "ente_encrypted_variants.json", json.dumps(variants, indent=2) + "\n")
    write(FUZZ_SEEDS / "plain", TEXT)
    # The fuzz target opens a file with "test" only when it asks Argon2id for the least: 8 KiB, 1 pass.
    write(FUZZ_SEEDS / "sealed_cheap", json.dumps(sealed(TEXT, memory=8192, passes=1)))


if __name__ == "__main__":
    main()
