#include "totp_logic/totp.h"

#include "totp_logic/base32.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QtEndian>

namespace totp_logic {

std::optional<QString> generate_totp_at(qint64 unix_seconds, const QString &secret, int digits, int period)
{
    if (digits < 1 || digits > MAX_DIGITS || period < 1) {
        return std::nullopt;
    }
    const std::optional<QByteArray> key = base32_decode_strict(pad_base32(normalize_secret(secret)));
    if (!key) {
        return std::nullopt;
    }

    // Floor division, so that a clock before 1970 still counts steps downward.
    qint64 counter = unix_seconds / period;
    if (unix_seconds % period != 0 && unix_seconds < 0) {
        --counter;
    }
    char message[8];
    qToBigEndian(quint64(counter), message);
    const QByteArray digest = QMessageAuthenticationCode::hash(QByteArray::fromRawData(message, sizeof message), *key,
                                                               QCryptographicHash::Sha1);

    // RFC 4226 5.3: dynamic truncation to 31 bits.
    const int offset = digest.back() & 0x0F;
    const quint32 value = qFromBigEndian<quint32>(digest.constData() + offset) & 0x7FFFFFFFu;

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

std::optional<QString> generate_code(const CodeParameters &parameters, qint64 unix_seconds)
{
    return generate_totp_at(unix_seconds, parameters.secret, parameters.digits, parameters.period);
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

} // namespace totp_logic
