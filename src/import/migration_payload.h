#pragma once

#include "import/account_fields.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Migration links, otpauth-migration://offline?data=..., which carry several accounts at once: data is a
// percent-encoded base64 MigrationPayload message in the Protocol Buffers wire format (field numbers below).
namespace account_import {

// A link holding more accounts than this is refused: an export comes in batches of a few dozen.
inline constexpr qsizetype MAX_MIGRATION_ACCOUNTS = 100'000;

// Either the link's accounts or, when the link itself cannot be read, the reason; never both.
struct MigrationResult
{
    std::optional<QList<AccountResult>> accounts;
    QString error;
};

// The accounts in the message's order, each built by account_from_fields: the secret's bytes as Base32 (padded
// as RFC 4648 writes it, where the bytes leave the last block short), name and issuer as given, digits 6 or 8,
// period 30, the algorithm SHA1, SHA256 or SHA512, and TOTP or HOTP with its counter (0 when left out).
// An algorithm, digits or type left at 0 means SHA1, 6 and TOTP; MD5, a negative HOTP counter and unknown values
// are refused with the reason, each account on its own. The data may be unpadded and keep "+" and "/" unescaped.
// The link is refused as a whole when it is no such link, its data is missing, given twice, not base64, or not a
// well-formed message (truncated, or a known field of the wrong wire type), or holds more than
// MAX_MIGRATION_ACCOUNTS accounts. No reason quotes the data.
MigrationResult read_migration_link(const QString &link);

// MigrationPayload { repeated OtpParameters otp_parameters = 1; int32 version = 2; int32 batch_size = 3;
// int32 batch_index = 4; int32 batch_id = 5; }, unknown fields skipped.
MigrationResult read_migration_payload(const QByteArray &message);

// A secret's bytes as the editor's strict Base32 takes them (RFC 4648 6), padded with "=" only when the bytes do
// not fill the last block of 8 characters.
QString base32_encode(const QByteArray &bytes);

} // namespace account_import
