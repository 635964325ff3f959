#pragma once

#include "store/account.h"
#include "store/json_store.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Reading a file to restore or import accounts from: the app's own store and backups, any HTML page of account
// links, a list of links and migration links, and other apps' exports (import/app_exports.h). The format is found
// from the content, never the file's name.
namespace account_import {

// Files above this are refused before they are read.
inline constexpr qint64 MAX_IMPORT_BYTES = 50 * 1024 * 1024;
// A file holding more entries than this is refused: no backup of ours comes near it, and a list that long
// would only take the memory.
inline constexpr qsizetype MAX_IMPORT_ENTRIES = 100'000;

enum class BackupFormat
{
    None,      // the file was refused as a whole
    Store,     // accounts.json: {"accounts": {"list": [...]}} or {"accounts": [...]}
    Txt,       // the TXT backup: JSON records one after another
    Html,      // the HTML backup, or any page with otpauth:// links in href attributes
    LinkList,  // otpauth:// links, one a line; migration links among them are read too
    Migration, // otpauth-migration:// links only, one a line
    Aegis,     // Aegis's vault export, plain or sealed under its password
    // Other apps' exports (import/app_exports.h).
    Bitwarden,        // Bitwarden's JSON: {"items": [{"login": {"totp": ...}}]}
    BitwardenCsv,     // Bitwarden's CSV: a "login_totp" column
    FreeOtpPlus,      // FreeOTP+'s JSON: {"tokens": [...]}
    AuthenticatorPro, // Authenticator Pro's (Stratum's) plain JSON: {"Authenticators": [...]}
    AndOtp,           // andOTP's plain JSON: [{"secret": ..., "type": ...}]
    KeePassXcCsv,     // KeePassXC's CSV: "Title" and "TOTP" columns, the TOTP an otpauth:// link
    Ente,             // Ente Auth's encrypted export (import/ente_export.h), its links numbered by their line
    TwoFas,           // 2FAS's backup (.2fas), the plain one (import/twofas_export.h)
};

// One account of the file: accepted (account) or refused (reason), never both.
struct BackupEntry
{
    // The line where it starts for Txt and LinkList; its place among the file's accounts, from 1, otherwise.
    int number = 0;
    std::optional<Account> account;
    QString reason;
    // A refused account's name and issuer, where they could be read.
    QString name{};
    QString issuer{};
};

struct BackupReading;
// Opens a file sealed under a password of its own with that password (its UTF-8): the file's reading, or a refusal
// with wrong_password set when the password does not open it. Runs the key derivation: call it off the window's
// thread. Safe to call again with another password.
using Unlock = std::function<BackupReading(const store_encryption::SecureBytes &password)>;

// Either the entries in file order or, when the file is refused as a whole, the reason and no entries; or, for a
// file sealed under a password of its own (another app's encrypted export), neither but an unlock function.
struct BackupReading
{
    BackupFormat format = BackupFormat::None;
    QList<BackupEntry> entries;
    QString error;
    // The file was an encrypted store, opened with the key given.
    bool encrypted = false;
    // Set when the file needs its password: nothing has been read from it yet.
    Unlock unlock{};
    // Refused because the password given does not open it; another may.
    bool wrong_password = false;

    bool needs_password() const { return bool(unlock); }
    // Items of the file that hold no one-time code at all, left out: a password manager's logins without a code key.
    int left_out = 0;
};

// Whether BackupEntry::number is a line number for this format.
bool numbered_by_line(BackupFormat format);

// The accounts in bytes. Records of the store and the TXT backup are held to the editor's rules
// (accept_record) and, when accepted, kept exactly as they are, extra keys and key order included; links and
// migration entries are built as the editor builds them (account_from_fields).
// The TXT backup is read as a stream of JSON values: a record that is cut short or not valid JSON is refused on
// its own, and reading goes on at the next line that starts with "{", where the writer starts each record.
// Refused as a whole, with one short message: no bytes, more than MAX_IMPORT_BYTES, a NUL byte (binary), not
// UTF-8, JSON of which not one value can be read (the message says where it breaks), more than
// MAX_IMPORT_ENTRIES entries, and no account in a recognisable format. No message quotes the file.
// An encrypted store file (an encrypted backup, or the store itself) is opened with key, the window's, and read
// as the store it holds; it is refused when there is no key or its data key is another one (encrypted under
// another password), and when it is damaged or of a newer format.
BackupReading read_backup(const QByteArray &bytes, const JsonStore::Key &key = {});

// The same for a file, whose size is checked before it is read. A file that cannot be read is refused with the
// system's reason, as is a folder or anything but a regular file (a pipe, a device, a socket), which is never
// opened in a way that waits (local_file::open_to_read).
BackupReading read_backup_file(const QString &path, const JsonStore::Key &key = {});

// The accounts of a text of links one a line, as read_backup reads it (LinkList; Migration when it holds migration
// links alone): for a file whose decrypted contents are such a text. No value when the text holds no link at all.
std::optional<BackupReading> read_link_lines(const QString &text);

} // namespace account_import
