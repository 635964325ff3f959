#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace totp_logic {

// Strict RFC 4648 Base32: only A-Z and 2-7 followed by trailing "=", a length that is a multiple of 8 and
// 0, 1, 3, 4 or 6 padding characters. Spare bits of the last character are dropped untested.
// No value when the text is not such a Base32 text. The empty text decodes to an empty key.
std::optional<QByteArray> base32_decode_strict(QStringView text);

// Upper-cases (ASCII only) and deletes every U+0020, the normalisation a stored or typed secret gets.
QString normalize_secret(QStringView secret);

// Appends "=" up to the next multiple of 8 characters.
QString pad_base32(QStringView text);

// Whether a normalised secret (normalize_secret) is one the generator makes codes of: A-Z and 2-7, then "="
// padding that may be left out in whole or in part, as the Key URI format leaves it out, but is never wrong.
// So unpadded lengths leaving 1, 3 or 6 after division by 8, which no Base32 text has, are refused. False for
// the empty secret too, which the generator takes but no account may have.
bool usable_secret(QStringView secret);

} // namespace totp_logic
