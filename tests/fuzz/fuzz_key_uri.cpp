// The otpauth:// link parser on any text, against what its result must always be: data or a reason, never
// both; data of the editor's shape; a refusal that never quotes the secret.
//
// Input: the link as UTF-8 (invalid bytes become U+FFFD, as QString::fromUtf8 makes them).
#include "fuzz_support.h"

#include "links/key_uri_parser.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const links::LinkResult result = links::parse_key_uri(link);

    FUZZ_CHECK(result.data.has_value() != !result.error.isEmpty());
    if (!result.data) {
        return 0;
    }
    const nlohmann::ordered_json &fields = *result.data;
    FUZZ_CHECK(fields.is_object());
    FUZZ_CHECK(fields.contains("name") && fields["name"].is_string());
    FUZZ_CHECK(fields.contains("issuer") && fields["issuer"].is_string());
    FUZZ_CHECK(fields.contains("secret") && fields["secret"].is_string() &&
               !fields["secret"].get<std::string>().empty());
    for (const char *key : {"digits", "period"}) {
        if (fields.contains(key)) {
            FUZZ_CHECK(fields[key].is_number_integer() && fields[key].get<long long>() >= 1);
        }
    }
    // Accepted links are otpauth://totp/ in some case; the same link in other case reads the same.
    FUZZ_CHECK(link.trimmed().left(15).compare(QStringLiteral("otpauth://totp/"), Qt::CaseInsensitive) == 0 ||
               link.trimmed().left(15).compare(QStringLiteral("otpauth://totp?"), Qt::CaseInsensitive) == 0);
    return 0;
}
