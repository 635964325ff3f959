#pragma once

#include "store/account.h"
#include "store/store_encryption.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The accounts as an Aegis vault file, which Aegis (and Velmar's restore) reads: {"version": 1, "header", "db"}
// as Aegis's published description of its vault lays it out. The plain vault holds every secret in the clear; the
// sealed one holds its contents under AES-256-GCM with a random master key that one password slot keeps wrapped
// under scrypt of the password. The cryptography is OpenSSL's, the randomness libsodium's.
namespace export_utils {

// What a password slot asks scrypt for: the values Aegis itself writes (and Android's disk encryption uses).
inline constexpr quint64 AEGIS_SCRYPT_N = 1u << 15;
inline constexpr quint32 AEGIS_SCRYPT_R = 8;
inline constexpr quint32 AEGIS_SCRYPT_P = 1;

// The plain vault as UTF-8 JSON: header slots and params null, db {"version": 3, "entries", "groups": []}, one
// entry per account in list order, each with a fresh random (version 4) uuid, its name and issuer, an empty note,
// no icon, and info {secret (upper case, no blanks, no "=" padding), algo, digits, and period for TOTP and Steam,
// counter for HOTP}. A field the record holds in a form Velmar cannot read (digits as text, an unknown type) is
// written as the record holds it, so the entry is there and the reading app refuses it with its reason. Never
// fails.
QByteArray aegis_vault(const QList<Account> &accounts);

// The same contents sealed under password (its UTF-8, the empty one included): a fresh master key, salt and
// nonces on every call. No value when the random source or OpenSSL fails. The master key, the derived key and the
// contents' plain text are wiped once sealed; the password is the caller's to wipe.
std::optional<QByteArray> aegis_vault_sealed(const QList<Account> &accounts,
                                             const store_encryption::SecureBytes &password);

} // namespace export_utils
