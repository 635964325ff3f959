#pragma once

#include "totp_logic/totp.h"

#include <QString>

#include <optional>

// Reading an otpauth:// key URI, the link in an authenticator QR code or in the HTML backup, into the account the
// editor takes (AddAccountScreen::populate_from_intent).
namespace links {

// An account as a link gives it: its name, its issuer and what makes its code.
struct LinkAccount
{
    QString name;
    QString issuer;
    // Digits and period stay at the generator's 6 and 30 where the link gives none; the kind, algorithm and
    // counter are the link's.
    totp_logic::CodeParameters parameters;
    // Whether the link gives digits and period: the editor tells which values the link set.
    bool digits_given = false;
    bool period_given = false;
};

// Either the account or, when the link is refused, the reason to show the user; never both.
struct LinkResult
{
    std::optional<LinkAccount> data;
    QString error;
};

// otpauth://TYPE/[ISSUER:]NAME?secret=..[&issuer=..][&digits=..][&period=..][&algorithm=..][&counter=..]
// [&encoder=steam], scheme and type in any case, blanks around the whole link ignored.
// - TYPE is totp, hotp (its counter required, a decimal integer from 0 to 2^64 - 1, read for hotp alone) or
//   steam; "encoder=steam" (in any case) on a totp link is Steam too, whose digits are then STEAM_CODE_LENGTH
//   whatever the link gives. The algorithm is SHA1 (the default), SHA256 or SHA512, in any case.
// - The label is percent-decoded and split at its first colon, bare or encoded, into issuer and name, each
//   trimmed; without a colon it is all name. An issuer parameter, even an empty one, beats the label's prefix;
//   with neither the issuer is "". The secret and the other values are taken as given, untrimmed, unchecked.
// - In values "+" is a plus, not a blank. Parameter names match in any ASCII case; unknown ones are ignored. A
//   parameter we read may come twice with the same decoded value.
// Refused, with the reason in error: another scheme, another type, another algorithm (MD5 has its own message),
// another encoder, a Steam encoder on a hotp link, a missing or empty secret, digits or period that are no
// decimal integer from 1 to the largest int, a hotp link without its counter or with a bad one, a parameter we
// read given twice with different values, a "#" (a fragment would silently cut a name or value short), a bad
// percent escape or bytes that are not UTF-8 anywhere in the label or query. The error names the part or
// parameter and what is wrong with it, and never quotes the link: a missing "&", "=", "/" or "?" runs the secret
// into the text of a type, name or value. Linear in the link's length.
LinkResult parse_key_uri(const QString &link);

// The name and issuer of a link the parser refuses (an MD5 one, say), read from its label alone, for naming it in
// a list: its query is not read, as its pairs may run together (the secret into the issuer). Both empty where the
// label cannot be read, or where it may hold a query run into it (a "=", "&" or "#" in it).
struct LinkLabel
{
    QString name;
    QString issuer;
};
LinkLabel label_of(const QString &link);

} // namespace links
