#pragma once

#include "store/account.h"
#include "store/json_store.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The two backup formats: a TXT file of pretty-printed JSON objects and an HTML page that links every account
// to its otpauth:// key URI. Both hold every secret in the clear.
namespace export_utils {

// RFC 3986 2.3: the UTF-8 bytes of the unreserved characters stay, every other byte becomes %XX (upper case).
QString percent_encode(const QString &text);

// &, <, >, " and ' as entities (& first); every other character, non-ASCII ones included, unchanged.
QString html_escape(const QString &text);

// The label's prefix: the HTML backup's fixed "Velmar:", or the account's issuer, as other authenticators want
// it to match the issuer parameter (none when the issuer is empty). The QR code shown to another app uses
// the issuer.
enum class KeyUriLabel
{
    Product,
    Issuer,
};

// otpauth://totp/Velmar%3A{name}?secret=..&algorithm=SHA1&digits=..&period=..&issuer=.., with the HTML
// page's defaults for absent keys; with KeyUriLabel::Issuer, {issuer}%3A{name} in place of Velmar%3A{name}.
// The record's algorithm in place of SHA1; a HOTP record's link is otpauth://hotp/..&counter=.. after the
// issuer, a Steam record's an otpauth://totp one ending &encoder=steam. No value when the record is no object
// or its name, issuer or secret is present but not text. A digits, period or counter that is not an integer, or
// a type or algorithm no reader takes, is written percent-encoded in its plain text form (a number's JSON text,
// so 30.0 stays 30.0; a string's own text): the link says what the record holds.
std::optional<QString> build_key_uri(const Account &account, KeyUriLabel label = KeyUriLabel::Product);

// Every record as JSON indented by 2, in its own key order, ASCII only, joined by one LF, no LF at the end.
// Never fails: bytes that are not UTF-8 (the store's parser lets none in) come out as \ufffd.
QString generate_txt_content(const QList<Account> &accounts);

// The page, titled by filename without ".html" and ".txt". No value when a record cannot be shown, as for
// build_key_uri.
std::optional<QString> generate_html_content(const QList<Account> &accounts, const QString &filename);

// A store file of accounts, byte for byte what accounts.json holds for that list: its JSON, or that JSON sealed
// under key when there is one (then it opens with the store's password and recovery key). Never fails.
QByteArray generate_store_file(const QList<Account> &accounts, const JsonStore::Key &key);

// Writes content as UTF-8 with the platform's line ends (CR LF on Windows), atomically: the file appears whole
// or not at all, readable by its owner only on POSIX, replacing a file or link of that name; the folder must
// exist. False, with the reason in *error, when it was not written; nothing is then left behind.
bool write_backup_file(const QString &path, const QString &content, QString *error = nullptr);

// The single-file writers: write one backup to filepath and show one notice. False when anything failed.
bool save_txt_file(const QString &filepath, const QList<Account> &accounts,
                   const std::function<void(const QString &)> &show_export_feedback_func);
bool save_html_file(const QString &filepath, const QList<Account> &accounts,
                    const std::function<void(const QString &)> &show_export_feedback_func);

} // namespace export_utils
