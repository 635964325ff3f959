#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace totp_logic {

// The longest code there is: the account editor accepts no more, and a longer one would only be padding.
inline constexpr int MAX_DIGITS = 16;

// A Steam Guard code's length: five characters of STEAM_ALPHABET, whatever the digits say.
inline constexpr int STEAM_CODE_LENGTH = 5;
inline constexpr char STEAM_ALPHABET[] = "23456789BCDFGHJKMNPQRTVWXY";

// The HMAC's hash (RFC 6238 1.2 allows the SHA-2 ones beside RFC 4226's SHA-1).
enum class Algorithm
{
    Sha1,
    Sha256,
    Sha512,
};

// How the moving factor is made and the code written: RFC 6238's time steps, RFC 4226's counter, or Steam's
// time steps written in its own alphabet.
enum class CodeKind
{
    Totp,
    Hotp,
    Steam,
};

// What makes an account's code: its secret and the parameters of RFC 6238 and RFC 4226. The one value the
// generator takes; the account record gives it (Account::code_parameters), so a further parameter is added here
// and there. The defaults are the SHA-1 TOTP every account had before the other kinds came.
struct CodeParameters
{
    QString secret;
    int digits = 6;
    int period = 30;
    Algorithm algorithm = Algorithm::Sha1;
    CodeKind kind = CodeKind::Totp;
    // The moving factor of a HOTP account; the other kinds count time steps instead.
    quint64 counter = 0;

    friend bool operator==(const CodeParameters &, const CodeParameters &) = default;
};

// The code of parameters at the given Unix time: TOTP as generate_totp_at with the parameters' algorithm; HOTP
// of the counter, the time and period unread; Steam's five characters of the time step, the digits unread. No
// value when the secret does not decode, or when a digits or period that is read is out of range as for
// generate_totp_at.
std::optional<QString> generate_code(const CodeParameters &parameters, qint64 unix_seconds);

// RFC 6238 TOTP with HMAC-SHA-1 at the given Unix time. No value when the secret does not decode as Base32,
// when digits is below 1 or above MAX_DIGITS or when period is below 1; digits of 10 and more only zero-pad the
// 31-bit value.
std::optional<QString> generate_totp_at(qint64 unix_seconds, const QString &secret, int digits = 6, int period = 30);

// The same at the wall clock's current second.
std::optional<QString> generate_totp(const QString &secret, int digits = 6, int period = 30);

// Seconds left in the current time step, from period down to 1; 0 for a period below 1.
int seconds_left_in_step(qint64 unix_seconds, int period);

// A HOTP counter written out: ASCII decimal digits only, from 0 to 2^64 - 1. No value for anything else, the
// empty text included.
std::optional<quint64> parse_counter(QStringView digits);

} // namespace totp_logic
