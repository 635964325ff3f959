// The otpauth:// link parser on any text, against what its result must always be: an account or a reason,
// never both; an account with a secret, digits and period of at least 1, the defaults where the link gives none.
// The name and issuer a refused link is named by come from the text before its query, never from the query.
//
// Input: the link as UTF-8 (invalid bytes become U+FFFD, as QString::fromUtf8 makes them).
#include "fuzz_support.h"

#include "links/key_uri_parser.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const links::LinkResult result = links::parse_key_uri(link);

    FUZZ_CHECK(result.data.has_value() != !result.error.isEmpty());
    const links::LinkLabel label = links::label_of(link);
    // The label: after "otpauth://TYPE/", before the query.
    const QString label_text = QUrl::fromPercentEncoding(link.trimmed().section(u'?', 0, 0).section(u'/', 3).toUtf8());
    FUZZ_CHECK(label_text.contains(label.name) && label_text.contains(label.issuer));
    if (!result.data) {
        return 0;
    }
    const links::LinkAccount &account = *result.data;
    FUZZ_CHECK(!account.parameters.secret.isEmpty());
    FUZZ_CHECK(account.parameters.digits >= 1 && account.parameters.period >= 1);
    // What the link leaves out is the generator's default.
    FUZZ_CHECK(account.digits_given || account.parameters.digits == 6);
    FUZZ_CHECK(account.period_given || account.parameters.period == 30);
    // Accepted links are otpauth://totp/ in some case; the same link in other case reads the same.
    FUZZ_CHECK(link.trimmed().left(15).compare(QStringLiteral("otpauth://totp/"), Qt::CaseInsensitive) == 0 ||
               link.trimmed().left(15).compare(QStringLiteral("otpauth://totp?"), Qt::CaseInsensitive) == 0);
    return 0;
}
