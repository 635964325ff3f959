#pragma once

#include "store/account.h"
#include "totp_logic/totp.h"

#include <QString>

#include <optional>

// The account editor's save rules as a function of the form's five texts: the editor saves through it, and
// accounts from a backup, a link list or a migration link are held to exactly the same rules.
namespace account_import {

inline constexpr int MIN_DIGITS = 2;
inline constexpr int MAX_DIGITS = totp_logic::MAX_DIGITS;
inline constexpr int MIN_PERIOD = 5;
inline constexpr int MAX_PERIOD = 120;
inline const QString UNTITLED = QStringLiteral("Untitled Account");

// The editor's form: its five fields, as typed, and the kind, algorithm and counter as the record writes them
// ("hotp", "SHA256", "5"), empty for TOTP, SHA1 and none. The editor's choices write the kind and algorithm
// texts; a link or a record opened gives them as they came, and they go to the record saved so.
struct FieldTexts
{
    QString name;
    QString issuer;
    QString secret;
    QString digits;
    QString period;
    QString type{};
    QString algorithm{};
    QString counter{};

    friend bool operator==(const FieldTexts &, const FieldTexts &) = default;
};

// The kind and the algorithm the form's texts name, as the record saved of them has them: empty text is TOTP
// and SHA-1; no value for a text no record holds.
std::optional<totp_logic::CodeKind> kind_of_form(const FieldTexts &texts);
std::optional<totp_logic::Algorithm> algorithm_of_form(const FieldTexts &texts);

// The form showing an account that comes as its name, issuer and code parameters (a link, a migration link):
// digits, period and a HOTP counter as decimal numbers, the secret as given.
FieldTexts field_texts(const QString &name, const QString &issuer, const totp_logic::CodeParameters &parameters);

// Either the account or, when it is refused, the reason to show; never both.
struct AccountResult
{
    std::optional<Account> account;
    QString error;
    // A refused account's name and issuer as given, where they could be read: the restore's preview names it.
    QString name{};
    QString issuer{};
};

// The record the editor saves for these texts: name (empty becomes "Untitled Account"), issuer, the secret
// upper-cased without blanks, digits and period as integers (empty means 6 and 30), in that key order; then,
// only where they are not the defaults, "algorithm", "type" and, for HOTP, "counter" as an integer (empty
// means 0). Refused with the editor's own message, checked in its order: digits not an integer, digits outside
// 2..16, period not an integer, period outside 5..120, empty secret, secret the generator cannot use (usable_secret), a type
// other than totp, hotp and steam, an algorithm other than SHA1, SHA256 and SHA512, a HOTP counter that is no
// integer from 0 to 2^64 - 1.
AccountResult account_from_fields(const FieldTexts &texts);

// The same rules over a record read from a file, which is kept exactly as it is when it passes: name and issuer
// absent or text, secret text, digits, period and a HOTP account's counter absent or JSON integers, type and
// algorithm absent or one of their texts. Refused with the editor's message, or, for a name, issuer or secret of
// the wrong kind, a short one naming the key; the reason never quotes a value.
AccountResult accept_record(const Account &record);

} // namespace account_import
