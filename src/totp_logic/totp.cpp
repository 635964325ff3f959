#include "totp_logic/totp.h"

#include "totp_logic/base32.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QtEndian>

#include <limits>

namespace totp_logic {

namespace {

QCryptographicHash::Algorithm hash_of(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Sha1:
        return QCryptographicHash::Sha1;
    case Algorithm::Sha256:
        return QCryptographicHash::Sha256;
    case Algorithm::Sha512:
        return QCryptographicHash::Sha512;
    }
    Q_UNREACHABLE();
}

// RFC 4226 5.3: the HMAC of the counter as eight big-endian bytes, dynamically truncated to 31 bits. RFC 6238's
// SHA-2 variants take the offset from the last byte of their longer digests alike.
quint32 truncated_hmac(const QByteArray &key, quint64 counter, Algorithm algorithm)
{
    char message[8];
    qToBigEndian(counter, message);
    const QByteArray digest =
        QMessageAuthenticationCode::hash(QByteArray::fromRawData(message, sizeof message), key, hash_of(algorithm));
    const int offset = digest.back() & 0x0F;
    return qFromBigEndian<quint32>(digest.constData() + offset) & 0x7FFFFFFFu;
}

// RFC 6238 4.2's T, by floor division, so that a clock before 1970 still counts steps downward.
quint64 time_step(qint64 unix_seconds, int period)
{
    qint64 step = unix_seconds / period;
    if (unix_seconds % period != 0 && unix_seconds < 0) {
        --step;
    }
    return quint64(step);
}

QString decimal_code(quint32 value, int digits)
{
    // 10^10 exceeds every 31-bit value, so from 10 digits on the value is only padded.
    quint32 code = value;
    if (digits < 10) {
        quint32 modulus = 1;
        for (int i = 0; i < digits; ++i) {
            modulus *= 10;
        }
        code = value % modulus;
    }
    return QString::number(code).rightJustified(digits, u'0');
}

// Steam Guard: the value written in base 26 of Steam's alphabet, its lowest place first.
QString steam_code(quint32 value)
{
    constexpr quint32 BASE = sizeof STEAM_ALPHABET - 1;
    QString code(STEAM_CODE_LENGTH, Qt::Uninitialized);
    for (QChar &c : code) {
        c = QLatin1Char(STEAM_ALPHABET[value % BASE]);
        value /= BASE;
    }
    return code;
}

} // namespace

std::optional<QString> generate_code(const CodeParameters &parameters, qint64 unix_seconds)
{
    const bool digits_read = parameters.kind != CodeKind::Steam;
    const bool period_read = parameters.kind != CodeKind::Hotp;
    if ((digits_read && (parameters.digits < 1 || parameters.digits > MAX_DIGITS)) ||
        (period_read && parameters.period < 1)) {
        return std::nullopt;
    }
    const std::optional<QByteArray> key = base32_decode_strict(pad_base32(normalize_secret(parameters.secret)));
    if (!key) {
        return std::nullopt;
    }

    const quint64 counter =
        parameters.kind == CodeKind::Hotp ? parameters.counter : time_step(unix_seconds, parameters.period);
    const quint32 value = truncated_hmac(*key, counter, parameters.algorithm);
    return parameters.kind == CodeKind::Steam ? steam_code(value) : decimal_code(value, parameters.digits);
}

std::optional<QString> generate_totp_at(qint64 unix_seconds, const QString &secret, int digits, int period)
{
    return generate_code(CodeParameters{secret, digits, period}, unix_seconds);
}

std::optional<QString> generate_totp(const QString &secret, int digits, int period)
{
    return generate_totp_at(QDateTime::currentSecsSinceEpoch(), secret, digits, period);
}

int seconds_left_in_step(qint64 unix_seconds, int period)
{
    if (period < 1) {
        return 0;
    }
    qint64 into_step = unix_seconds % period;
    if (into_step < 0) {
        into_step += period;
    }
    return int(period - into_step);
}

std::optional<quint64> parse_counter(QStringView digits)
{
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (const QChar c : digits) {
        const quint64 digit = c.unicode() - u'0';
        if (c < u'0' || c > u'9' || value > (std::numeric_limits<quint64>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace totp_logic
