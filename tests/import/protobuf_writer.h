#pragma once

// A tiny Protocol Buffers writer for the tests: builds migration payloads field by field from the message's
// public description, so that the reader is checked against bytes it did not make itself.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace protobuf_writer {

enum WireType
{
    VARINT = 0,
    FIXED64 = 1,
    LEN = 2,
    START_GROUP = 3,
    END_GROUP = 4,
    FIXED32 = 5,
};

inline QByteArray varint(quint64 value)
{
    QByteArray bytes;
    do {
        const auto low = char(value & 0x7F);
        value >>= 7;
        bytes += value != 0 ? char(low | 0x80) : low;
    } while (value != 0);
    return bytes;
}

inline QByteArray tag(quint32 number, WireType type) { return varint((quint64(number) << 3) | quint64(type)); }

inline QByteArray varint_field(quint32 number, quint64 value) { return tag(number, VARINT) + varint(value); }

inline QByteArray len_field(quint32 number, const QByteArray &bytes)
{
    return tag(number, LEN) + varint(quint64(bytes.size())) + bytes;
}

inline QByteArray fixed_field(quint32 number, quint64 value, int size)
{
    QByteArray bytes = tag(number, size == 8 ? FIXED64 : FIXED32);
    for (int i = 0; i < size; ++i) {
        bytes += char((value >> (8 * i)) & 0xFF);
    }
    return bytes;
}

inline QByteArray group_field(quint32 number, const QByteArray &content)
{
    return tag(number, START_GROUP) + content + tag(number, END_GROUP);
}

// OtpParameters: secret 1, name 2, issuer 3, algorithm 4, digits 5, type 6, counter 7. Zero values are left
// out, as proto3 writers do.
struct OtpAccount
{
    QByteArray secret;
    QByteArray name;
    QByteArray issuer;
    quint64 algorithm = 1; // SHA1
    quint64 digits = 1;    // SIX
    quint64 type = 2;      // TOTP
    quint64 counter = 0;   // int64: a negative one as its two's complement
    QByteArray extra{};    // further fields, appended as given
};

inline QByteArray otp_parameters(const OtpAccount &account)
{
    QByteArray bytes;
    if (!account.secret.isEmpty()) {
        bytes += len_field(1, account.secret);
    }
    if (!account.name.isEmpty()) {
        bytes += len_field(2, account.name);
    }
    if (!account.issuer.isEmpty()) {
        bytes += len_field(3, account.issuer);
    }
    if (account.algorithm != 0) {
        bytes += varint_field(4, account.algorithm);
    }
    if (account.digits != 0) {
        bytes += varint_field(5, account.digits);
    }
    if (account.type != 0) {
        bytes += varint_field(6, account.type);
    }
    if (account.counter != 0) {
        bytes += varint_field(7, account.counter);
    }
    return bytes + account.extra;
}

// MigrationPayload: otp_parameters 1 (repeated), version 2, batch_size 3, batch_index 4, batch_id 5.
inline QByteArray payload(const QList<OtpAccount> &accounts, const QByteArray &extra = {})
{
    QByteArray bytes;
    for (const OtpAccount &account : accounts) {
        bytes += len_field(1, otp_parameters(account));
    }
    return bytes + varint_field(2, 1) + varint_field(3, 1) + varint_field(4, 0) + varint_field(5, 12345) + extra;
}

// otpauth-migration://offline?data=..., the base64 percent-encoded as an exporting app writes it.
inline QString migration_link(const QByteArray &message)
{
    return QStringLiteral("otpauth-migration://offline?data=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(message.toBase64())));
}

} // namespace protobuf_writer
