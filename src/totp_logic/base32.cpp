#include "totp_logic/base32.h"

namespace totp_logic {

namespace {

int alphabet_value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'A' && u <= u'Z') {
        return u - u'A';
    }
    if (u >= u'2' && u <= u'7') {
        return 26 + (u - u'2');
    }
    return -1;
}

} // namespace

std::optional<QByteArray> base32_decode_strict(QStringView text)
{
    if (text.size() % 8 != 0) {
        return std::nullopt;
    }
    qsizetype data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == u'=') {
        --data_length;
    }
    // RFC 4648 6: a final quantum of 8, 16, 24 or 32 bits leaves 6, 4, 3 or 1 padding characters.
    switch (text.size() - data_length) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 6:
        break;
    default:
        return std::nullopt;
    }

    QByteArray key;
    key.reserve(data_length * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < data_length; ++i) {
        const int value = alphabet_value(text[i]);
        if (value < 0) {
            return std::nullopt; // also a "=" in the middle
        }
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            key.append(char((buffer >> bits) & 0xFF));
        }
    }
    return key;
}

QString normalize_secret(QStringView secret)
{
    QString normalized;
    normalized.reserve(secret.size());
    for (const QChar c : secret) {
        const char16_t u = c.unicode();
        if (u == u' ') {
            continue;
        }
        normalized.append(u >= u'a' && u <= u'z' ? QChar(u - (u'a' - u'A')) : c);
    }
    return normalized;
}

QString pad_base32(QStringView text)
{
    QString padded = text.toString();
    const qsizetype remainder = padded.size() % 8;
    if (remainder != 0) {
        padded.append(QString(8 - remainder, u'='));
    }
    return padded;
}

bool usable_secret(QStringView secret)
{
    // The generator's own steps: whatever it decodes is usable.
    return !secret.isEmpty() && base32_decode_strict(pad_base32(secret)).has_value();
}

} // namespace totp_logic
