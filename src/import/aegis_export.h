#pragma once

#include "import/backup_reader.h"
#include "store/store_encryption.h"

#include <nlohmann/json.hpp>

#include <QtGlobal>

// Aegis's vault file, as its export writes it: {"version", "header", "db"}. A plain vault's "db" is an object
// with "entries"; an encrypted one's is the Base64 of that object's JSON sealed with AES-256-GCM under a master key,
// which each password slot of header.slots holds wrapped (AES-256-GCM) under a key scrypt derives from the
// password. The cryptography is OpenSSL's.
namespace account_import::aegis_export {

// A password slot asking for more than these is refused before anything is derived: scrypt takes 128 * r * n bytes
// and n * r * p block mixings, so a file could otherwise stall or exhaust the machine. Aegis writes n = 2^15,
// r = 8, p = 1 (32 MB).
inline constexpr quint64 MAX_SCRYPT_N = 1u << 20;
inline constexpr quint64 MAX_SCRYPT_R = 32;
inline constexpr quint64 MAX_SCRYPT_P = 16;
inline constexpr quint64 MAX_SCRYPT_MEMORY = 1ull << 30;
inline constexpr quint64 MAX_SCRYPT_WORK = 1ull << 24; // n * r * p

// Whether value has the vault's shape: an object with a "header" object and a "db" object or text.
bool is_vault(const nlohmann::ordered_json &value);

// The vault's entries, each through the editor's rules, numbered from 1 in file order: "totp", "hotp" and
// "steam" entries with their name, issuer, info.secret, digits, period, algorithm and a HOTP counter; an entry of
// a kind Velmar cannot make codes of (Yandex, mOTP) or that breaks a rule is refused with its reason. An
// encrypted vault gives no entries but an unlock function (BackupReading::unlock). Refused whole: a vault whose
// "db" holds no list of entries, or of a newer version.
BackupReading read_vault(const nlohmann::ordered_json &vault);

// The entries of an encrypted vault opened with password (its UTF-8). wrong_password when no password slot opens
// with it; refused whole, with a reason, when the vault has no usable password slot, a slot asks for scrypt
// parameters past the bounds above, or the contents do not open with the master key or hold no vault (damaged).
// The derived keys, the master key and the decrypted contents are wiped once read.
BackupReading open_vault(const nlohmann::ordered_json &vault, const store_encryption::SecureBytes &password);

} // namespace account_import::aegis_export
