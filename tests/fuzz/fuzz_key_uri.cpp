// The otpauth:// link parser on any text, against what its result must always be: an account or a reason,
// never both; an account with a secret, digits and period of at least 1, the defaults where the link gives none,
// of the kind its type says.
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
    const totp_logic::CodeParameters &code = account.parameters;
    FUZZ_CHECK(!code.secret.isEmpty());
    FUZZ_CHECK(code.digits >= 1 && code.period >= 1);
    // What the link leaves out is the generator's default; Steam's codes have five characters whatever it says.
    if (code.kind == totp_logic::CodeKind::Steam) {
        FUZZ_CHECK(code.digits == totp_logic::STEAM_CODE_LENGTH);
    } else {
        FUZZ_CHECK(account.digits_given || code.digits == 6);
    }
    FUZZ_CHECK(account.period_given || code.period == 30);
    FUZZ_CHECK(code.kind == totp_logic::CodeKind::Hotp || code.counter == 0);
    // Accepted links are otpauth://totp/, hotp/ or steam/ in some case, hotp links HOTP, steam links Steam, totp
    // links TOTP or Steam (by their encoder).
    const QString type = link.trimmed().mid(10).section(u'/', 0, 0).section(u'?', 0, 0).toLower();
    FUZZ_CHECK(link.trimmed().left(10).compare(QStringLiteral("otpauth://"), Qt::CaseInsensitive) == 0);
    if (type == QStringLiteral("hotp")) {
        FUZZ_CHECK(code.kind == totp_logic::CodeKind::Hotp);
    } else if (type == QStringLiteral("steam")) {
        FUZZ_CHECK(code.kind == totp_logic::CodeKind::Steam);
    } else {
        FUZZ_CHECK(type == QStringLiteral("totp") && code.kind != totp_logic::CodeKind::Hotp);
    }
    return 0;
}
