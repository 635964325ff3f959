#pragma once

#include "import/backup_reader.h"
#include "store/store_encryption.h"

#include <nlohmann/json.hpp>

#include <QtGlobal>

// 2FAS's backup file (".2fas", JSON): {"services": [...], "groups", "schemaVersion", ...}, each service with its
// "name", "secret" and an "otp" object of its code settings ("account", "issuer", "digits", "period", "algorithm",
// "counter", "tokenType"). A password-protected one leaves "services" empty and holds them in "servicesEncrypted":
// three Base64 parts, "ciphertext:salt:iv", the JSON list of services sealed with AES-256-GCM (the tag after the
// ciphertext) under a key PBKDF2-HMAC-SHA-256 derives from the password and salt. "reference", if there, is a fixed
// text sealed the same way, which tells a wrong password from damaged contents. The cryptography is OpenSSL's.
namespace account_import::twofas_export {

// The rounds of PBKDF2 2FAS derives its key with. The file names no count, so no file can ask for more.
inline constexpr quint32 PBKDF2_ITERATIONS = 10'000;
// A salt longer than this is no 2FAS salt (it writes 256 bytes): refused as damaged before anything is derived.
inline constexpr qsizetype MAX_SALT_BYTES = 1024;

// Whether value has the backup's shape: an object with a "services" list or a "servicesEncrypted" text, and
// neither a "secret" (an account record of ours) nor "accounts" (our store).
bool is_export(const nlohmann::ordered_json &value);

// The backup's services, each through the editor's rules, numbered from 1 in file order: "TOTP", "HOTP" (with its
// counter) and "STEAM" with the account as the name (the service's name where there is none), the issuer (the
// service's name where there is none), secret, digits, period and algorithm; a kind Velmar has not, or one that
// breaks a rule, is refused with its reason. A password-protected backup gives no entries but an unlock function
// (BackupReading::unlock). Refused whole: "services" that are no list, and a backup without a service.
BackupReading read_export(const nlohmann::ordered_json &backup);

// The services of a password-protected backup opened with password (its UTF-8). wrong_password when the reference
// (or, without one, the services) does not open with the key it derives; refused whole as damaged, with one
// message that quotes nothing of the file, when "servicesEncrypted" or "reference" is not three Base64 parts with
// a 12-byte iv and a salt of at most MAX_SALT_BYTES, or the services do not open though the reference does, or
// they hold no JSON list. The derived key and the decrypted contents are wiped once read.
BackupReading open_export(const nlohmann::ordered_json &backup, const store_encryption::SecureBytes &password);

} // namespace account_import::twofas_export
