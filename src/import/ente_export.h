#pragma once

#include "import/backup_reader.h"
#include "store/store_encryption.h"

#include <nlohmann/json.hpp>

#include <QtGlobal>

// Ente Auth's exports, as Ente's own description of its export format gives them. The plain export is a text of
// otpauth:// links, one a line, read as every list of links is (BackupFormat::LinkList). The encrypted export is
// JSON, {"version": 1, "kdfParams": {"memLimit", "opsLimit", "salt"}, "encryptedData", "encryptionNonce"}: a key
// Argon2id derives from the password with those limits encrypts that same text with XChaCha20-Poly1305, as
// libsodium's secretstream does it (the nonce is the stream's header), the salt, header and data in Base64. The
// cryptography is libsodium's.
namespace account_import::ente_export {

// A file asking Argon2id for more than libsodium's SENSITIVE limits is refused before anything is derived: it
// would otherwise stall or exhaust the machine. Ente's description of its keys lets the memory be halved where a
// device has too little and the passes doubled for it, so the passes are bounded by the work they make together
// with the memory (at most the SENSITIVE memory times the SENSITIVE passes), not on their own.
inline constexpr quint64 MAX_MEMORY_BYTES = 1ull << 30; // crypto_pwhash_MEMLIMIT_SENSITIVE
inline constexpr quint64 MAX_WORK = MAX_MEMORY_BYTES * 4; // memory times passes; crypto_pwhash_OPSLIMIT_SENSITIVE is 4

// Whether value has the encrypted export's shape: an object with "kdfParams", "encryptedData" and
// "encryptionNonce".
bool is_encrypted_export(const nlohmann::ordered_json &value);

// The encrypted export, before its password: no entries but an unlock function (BackupReading::unlock), whose
// reading holds the decrypted text's links numbered by their line in it (BackupFormat::Ente), each through the
// editor's rules. Refused whole before any password, with one message quoting nothing of the file: a version other
// than 1, a salt, header or data that is no Base64 of the right size, limits past the bounds above or below what
// libsodium takes. Once the password is given: wrong_password when the data does not open with it (a changed byte
// of the salt, the limits, the header or the data reads the same way, as nothing tells the two apart), refused as
// damaged when the text it holds is not UTF-8 or holds no link. The key and the decrypted text are wiped once read.
BackupReading read_encrypted_export(const nlohmann::ordered_json &value);

} // namespace account_import::ente_export
