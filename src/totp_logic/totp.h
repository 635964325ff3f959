#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace totp_logic {

// The longest code there is: the account editor accepts no more, and a longer one would only be padding.
inline constexpr int MAX_DIGITS = 16;

// What makes an account's code: its secret and the parameters of RFC 6238. The one value the generator takes;
// the account record gives it (Account::code_parameters), so a further parameter is added here and there.
struct CodeParameters
{
    QString secret;
    int digits = 6;
    int period = 30;

    friend bool operator==(const CodeParameters &, const CodeParameters &) = default;
};

// The code of parameters at the given Unix time; no value as generate_totp_at.
std::optional<QString> generate_code(const CodeParameters &parameters, qint64 unix_seconds);

// RFC 6238 TOTP with HMAC-SHA-1 at the given Unix time. No value when the secret does not decode as Base32,
// when digits is below 1 or above MAX_DIGITS or when period is below 1; digits of 10 and more only zero-pad the
// 31-bit value.
std::optional<QString> generate_totp_at(qint64 unix_seconds, const QString &secret, int digits = 6, int period = 30);

// The same at the wall clock's current second.
std::optional<QString> generate_totp(const QString &secret, int digits = 6, int period = 30);

// Seconds left in the current time step, from period down to 1; 0 for a period below 1.
int seconds_left_in_step(qint64 unix_seconds, int period);

} // namespace totp_logic
