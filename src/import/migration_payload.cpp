#include "import/migration_payload.h"

#include "import/protobuf_wire.h"
#include "links/uri_text.h"
#include "totp_logic/base32.h"
#include "translations/tr_key.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;
using protobuf_wire::WireType;

namespace account_import {

namespace {

using links::ascii_lower;
using links::percent_decode;

constexpr QLatin1StringView PREFIX("otpauth-migration://offline");

// The fields of OtpParameters and the values of its enums, as the message is publicly described; 0 means
// the value was not set.
enum OtpField : quint32
{
    OTP_SECRET = 1,
    OTP_NAME = 2,
    OTP_ISSUER = 3,
    OTP_ALGORITHM = 4,
    OTP_DIGITS = 5,
    OTP_TYPE = 6,
    OTP_COUNTER = 7,
};
enum PayloadField : quint32
{
    OTP_PARAMETERS = 1,
    PAYLOAD_VERSION = 2,
    PAYLOAD_BATCH_SIZE = 3,
    PAYLOAD_BATCH_INDEX = 4,
    PAYLOAD_BATCH_ID = 5,
};
constexpr quint64 ALGORITHM_UNSET = 0, ALGORITHM_SHA1 = 1, ALGORITHM_SHA256 = 2, ALGORITHM_SHA512 = 3,
                  ALGORITHM_MD5 = 4;
constexpr quint64 DIGITS_UNSET = 0, DIGITS_SIX = 1, DIGITS_EIGHT = 2;
constexpr quint64 TYPE_UNSET = 0, TYPE_HOTP = 1, TYPE_TOTP = 2;
// The counter is an int64: a negative one comes as ten bytes, at or above 2^63 read unsigned.
constexpr quint64 FIRST_NEGATIVE_COUNTER = quint64(1) << 63;

constexpr int MIGRATION_PERIOD = 30;

MigrationResult refused(const QString &error) { return {std::nullopt, error}; }

AccountResult account_refused(const QString &error) { return {std::nullopt, error}; }

// RFC 4648 4, the standard alphabet; the "=" padding may be left out, but not be wrong.
std::optional<QByteArray> base64_decode(const QByteArray &text)
{
    qsizetype data_length = text.size();
    while (data_length > 0 && text[data_length - 1] == '=') {
        --data_length;
    }
    // One character left over carries only 6 bits, no whole byte: Qt would drop it silently.
    if (data_length % 4 == 1) {
        return std::nullopt;
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return decoded.decoded;
}

std::optional<QString> utf8_text(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// One OtpParameters message.
AccountResult read_account(QByteArrayView message)
{
    const QString damaged = TR_KEY("This account's data is damaged");
    QByteArrayView secret, name, issuer;
    quint64 algorithm = ALGORITHM_UNSET, digits = DIGITS_UNSET, type = TYPE_UNSET, counter = 0;
    protobuf_wire::Reader reader(message);
    while (const std::optional<protobuf_wire::Field> field = reader.next()) {
        const bool text = field->type == WireType::Len;
        const bool number = field->type == WireType::Varint;
        switch (field->number) {
        case OTP_SECRET:
        case OTP_NAME:
        case OTP_ISSUER:
            if (!text) {
                return account_refused(damaged);
            }
            if (field->number == OTP_SECRET) {
                secret = field->bytes;
            } else if (field->number == OTP_NAME) {
                name = field->bytes;
            } else {
                issuer = field->bytes;
            }
            break;
        case OTP_ALGORITHM:
        case OTP_DIGITS:
        case OTP_TYPE:
        case OTP_COUNTER:
            if (!number) {
                return account_refused(damaged);
            }
            if (field->number == OTP_ALGORITHM) {
                algorithm = field->value;
            } else if (field->number == OTP_DIGITS) {
                digits = field->value;
            } else if (field->number == OTP_TYPE) {
                type = field->value;
            } else {
                counter = field->value;
            }
            break;
        default:
            break;
        }
    }
    if (reader.failed()) {
        return account_refused(damaged);
    }
    // Read before the checks, so a refused account is still named in the preview where its name is text.
    const std::optional<QString> name_text = utf8_text(name);
    const std::optional<QString> issuer_text = utf8_text(issuer);
    const auto refuse = [&name_text, &issuer_text](const QString &error) {
        AccountResult result = account_refused(error);
        result.name = name_text.value_or(QString());
        result.issuer = issuer_text.value_or(QString());
        return result;
    };

    totp_logic::CodeParameters parameters;
    if (type == TYPE_HOTP) {
        if (counter >= FIRST_NEGATIVE_COUNTER) {
            return refuse(TR_KEY("The HOTP counter is negative"));
        }
        parameters.kind = totp_logic::CodeKind::Hotp;
        parameters.counter = counter; // a TOTP account's counter means nothing and is not read
    } else if (type != TYPE_UNSET && type != TYPE_TOTP) {
        return refuse(TR_KEY("Unknown account type: only TOTP, HOTP and Steam accounts are supported"));
    }
    if (algorithm == ALGORITHM_SHA256) {
        parameters.algorithm = totp_logic::Algorithm::Sha256;
    } else if (algorithm == ALGORITHM_SHA512) {
        parameters.algorithm = totp_logic::Algorithm::Sha512;
    } else if (algorithm == ALGORITHM_MD5) {
        return refuse(TR_KEY("%1 accounts are not supported").arg("MD5"_L1));
    } else if (algorithm != ALGORITHM_UNSET && algorithm != ALGORITHM_SHA1) {
        return refuse(TR_KEY("Unknown algorithm: only SHA1, SHA256 and SHA512 accounts are supported"));
    }
    if (digits != DIGITS_UNSET && digits != DIGITS_SIX && digits != DIGITS_EIGHT) {
        return refuse(TR_KEY("Unknown number of digits"));
    }
    if (!name_text) {
        return refuse(TR_KEY("The account's name is not UTF-8 text"));
    }
    if (!issuer_text) {
        return refuse(TR_KEY("The account's issuer is not UTF-8 text"));
    }
    parameters.secret = base32_encode(secret.toByteArray());
    parameters.digits = digits == DIGITS_EIGHT ? 8 : 6;
    parameters.period = MIGRATION_PERIOD;
    return account_from_fields(field_texts(*name_text, *issuer_text, parameters));
}

} // namespace

// RFC 4648 6, padded with "=" to a whole block of 8 characters only when the bytes do not fill the last one.
QString base32_encode(const QByteArray &bytes)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString text;
    text.reserve((bytes.size() + 4) / 5 * 8);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += QLatin1Char(ALPHABET[(buffer >> bits) & 0x1F]);
        }
    }
    if (bits > 0) {
        text += QLatin1Char(ALPHABET[(buffer << (5 - bits)) & 0x1F]);
    }
    return totp_logic::pad_base32(text);
}

MigrationResult read_migration_link(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (!trimmed.startsWith(PREFIX, Qt::CaseInsensitive)) {
        return refused(TR_KEY("This is not a migration link"));
    }
    // Nothing between the host and the query: "offline/" or "offline2" is some other link.
    const QByteArray bytes = trimmed.toUtf8();
    const qsizetype query_start = PREFIX.size();
    if (query_start < bytes.size() && bytes[query_start] != '?') {
        return refused(TR_KEY("This is not a migration link"));
    }

    std::optional<QByteArray> data;
    const QByteArrayView query =
        query_start < bytes.size() ? QByteArrayView(bytes).sliced(query_start + 1) : QByteArrayView();
    qsizetype start = 0;
    while (start < query.size()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0) {
            end = query.size();
        }
        const QByteArrayView pair = query.sliced(start, end - start);
        start = end + 1;
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0 || ascii_lower(QString::fromUtf8(pair.first(equals))) != "data"_L1) {
            continue;
        }
        if (data) {
            return refused(TR_KEY("The migration link gives its data twice"));
        }
        data = percent_decode(pair.sliced(equals + 1));
        if (!data) {
            return refused(TR_KEY("Bad percent escape in the migration link's data"));
        }
    }
    if (!data || data->isEmpty()) {
        return refused(TR_KEY("The migration link has no data"));
    }
    const std::optional<QByteArray> message = base64_decode(*data);
    if (!message) {
        return refused(TR_KEY("The migration link's data is not valid base64"));
    }
    return read_migration_payload(*message);
}

MigrationResult read_migration_payload(const QByteArray &message)
{
    const QString damaged = TR_KEY("The migration link's data is damaged");
    QList<QByteArrayView> accounts;
    protobuf_wire::Reader reader(message);
    while (const std::optional<protobuf_wire::Field> field = reader.next()) {
        switch (field->number) {
        case OTP_PARAMETERS:
            if (field->type != WireType::Len) {
                return refused(damaged);
            }
            if (accounts.size() == MAX_MIGRATION_ACCOUNTS) {
                return refused(TR_KEY("The migration link holds more than %1 accounts").arg(MAX_MIGRATION_ACCOUNTS));
            }
            accounts.append(field->bytes);
            break;
        case PAYLOAD_VERSION:
        case PAYLOAD_BATCH_SIZE:
        case PAYLOAD_BATCH_INDEX:
        case PAYLOAD_BATCH_ID:
            // Read only to be checked: one link is read whole, whatever batch it belongs to.
            if (field->type != WireType::Varint) {
                return refused(damaged);
            }
            break;
        default:
            break;
        }
    }
    if (reader.failed()) {
        return refused(damaged);
    }
    QList<AccountResult> results;
    results.reserve(accounts.size());
    for (const QByteArrayView account : accounts) {
        results.append(read_account(account));
    }
    return {std::move(results), QString()};
}

} // namespace account_import
