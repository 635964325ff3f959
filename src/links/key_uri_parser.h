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
    // Digits and period stay at the generator's 6 and 30 where the link gives none.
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

// otpauth://totp/[ISSUER:]NAME?secret=..[&issuer=..][&digits=..][&period=..][&algorithm=SHA1], scheme and type in
// any case, blanks around the whole link ignored.
// - The label is percent-decoded and split at its first colon, bare or encoded, into issuer and name, each
//   trimmed; without a colon it is all name. An issuer parameter, even an empty one, beats the label's prefix;
//   with neither the issuer is "". The secret and the other values are taken as given, untrimmed, unchecked.
// - In values "+" is a plus, not a blank. Parameter names match in any ASCII case; unknown ones are ignored.
// Refused, with the reason in error: another scheme, a type other than totp (hotp has its own message), an
// algorithm other than SHA1, a missing or empty secret, digits or period that are no decimal integer from 1 to
// the largest int, a parameter we read given twice, a "#" (a fragment would silently cut a name or value short),
// a bad percent escape or bytes that are not UTF-8 anywhere in the label or query. The error names the part or
// parameter and what is wrong with it, and never quotes the link: a missing "&", "=", "/" or "?" runs the secret
// into the text of a type, name or value. Linear in the link's length.
LinkResult parse_key_uri(const QString &link);

// The name and issuer of a link the parser refuses (a HOTP one, say), read from its label alone, for naming it in
// a list: its query is not read, as its pairs may run together (the secret into the issuer). Both empty where the
// label cannot be read, or where it may hold a query run into it (a "=", "&" or "#" in it).
struct LinkLabel
{
    QString name;
    QString issuer;
};
LinkLabel label_of(const QString &link);

} // namespace links
