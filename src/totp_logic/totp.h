#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace totp_logic {

// The longest code there is: the account editor accepts no more, and a longer one would only be padding.
inline constexpr int MAX_DIGITS = 16;

// RFC 6238 TOTP with HMAC-SHA-1 at the given Unix time. No value when the secret does not decode as Base32,
// when digits is below 1 or above MAX_DIGITS or when period is below 1; digits of 10 and more only zero-pad the
// 31-bit value.
std::optional<QString> generate_totp_at(qint64 unix_seconds, const QString &secret, int digits = 6, int period = 30);

// The same at the wall clock's current second.
std::optional<QString> generate_totp(const QString &secret, int digits = 6, int period = 30);

// Seconds left in the current time step, from period down to 1; 0 for a period below 1.
int seconds_left_in_step(qint64 unix_seconds, int period);

} // namespace totp_logic
