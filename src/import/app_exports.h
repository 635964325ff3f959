#pragma once

#include "import/backup_reader.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Other apps' plain exports, each told from its content: Bitwarden's JSON and CSV, FreeOTP+'s JSON, Authenticator
// Pro's (Stratum's) JSON, andOTP's JSON and KeePassXC's CSV. Every entry is built as the editor builds an account
// (account_from_fields), so it is held to the editor's rules; one the app cannot use (no secret, MD5, a kind the
// app has not) is refused with its reason, never dropped. Items that hold no one-time code at all (a password
// manager's logins without a code key, its notes) are no accounts: they are counted in BackupReading::left_out.
namespace account_import {

// The entries of a JSON value that is one of these exports, numbered by their place in the file's list from 1;
// no value when it is none of them. Refused as a whole, with the reason in error: an encrypted Bitwarden export,
// a list of entries that is no JSON array, more than MAX_IMPORT_ENTRIES entries, and an export that holds no
// account (only logins without a code key, say). No reason quotes a value.
std::optional<BackupReading> read_app_json(const nlohmann::ordered_json &value);

// The entries of a CSV export (RFC 4180: "," between fields, fields in double quotes may hold commas, quotes
// doubled and line breaks) whose first line is Bitwarden's header (a "login_totp" column) or KeePassXC's ("Title"
// and "TOTP" or "TOTP Seed"), numbered by the line where each row starts; no value when the first line is neither
// header. KeePassXC's TOTP column holds an otpauth:// link or the legacy "key=...&step=...&size=..." seed
// (is_legacy_seed); where it is empty, the "TOTP Seed" and "TOTP Settings" columns are read; anything else in it
// is refused with its reason.
// Refused as a whole: a file cut short (it ends inside quotes, or its last row has fewer fields than the header),
// more than MAX_IMPORT_ENTRIES rows, and no account in it.
std::optional<BackupReading> read_app_csv(const QString &text);

} // namespace account_import
