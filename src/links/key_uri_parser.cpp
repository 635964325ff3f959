#include "links/key_uri_parser.h"

#include <utility>

#include "links/uri_text.h"
#include "translations/tr_key.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <limits>

using namespace Qt::StringLiterals;

namespace links {

namespace {

constexpr QLatin1StringView SCHEME("otpauth://");
constexpr QLatin1StringView TOTP("totp");
constexpr QLatin1StringView HOTP("hotp");
constexpr QLatin1StringView SHA1("sha1");

// The algorithms other than SHA1 that a refusal names; any other text is an unknown algorithm.
constexpr QLatin1StringView OTHER_ALGORITHMS[] = {QLatin1StringView("SHA256"), QLatin1StringView("SHA512"),
                                                  QLatin1StringView("MD5")};

LinkResult refused(const QString &error) { return {std::nullopt, error}; }

// Strict UTF-8 (RFC 3629): overlong forms, surrogates and code points above U+10FFFF are errors; a leading BOM
// is kept as a character.
std::optional<QString> utf8_text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// One part of the link as text; what names the part in the refusal.
std::optional<QString> decode_part(QByteArrayView part, const QString &what, QString *error)
{
    const std::optional<QByteArray> bytes = percent_decode(part);
    if (!bytes) {
        *error = TR_KEY("Bad percent escape in %1").arg(what);
        return std::nullopt;
    }
    std::optional<QString> text = utf8_text(*bytes);
    if (!text) {
        *error = TR_KEY("Invalid UTF-8 text in %1").arg(what);
    }
    return text;
}

// Digits and period: ASCII decimal digits only, no sign, blank or fraction, from 1 to the largest int. A 0
// is refused as the editor would silently replace it with its default.
std::optional<int> positive_integer(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
    }
    if (value < 1) {
        return std::nullopt;
    }
    return int(value);
}

QString not_a_number(const QString &name)
{
    return TR_KEY("The link's \"%1\" parameter is not a positive whole number").arg(name);
}

// The parameters we read; every other one is ignored.
struct Parameters
{
    std::optional<QString> secret;
    std::optional<QString> issuer;
    std::optional<QString> digits;
    std::optional<QString> period;
    std::optional<QString> algorithm;

    std::optional<QString> *slot(const QString &lower_name)
    {
        if (lower_name == "secret"_L1) {
            return &secret;
        }
        if (lower_name == "issuer"_L1) {
            return &issuer;
        }
        if (lower_name == "digits"_L1) {
            return &digits;
        }
        if (lower_name == "period"_L1) {
            return &period;
        }
        if (lower_name == "algorithm"_L1) {
            return &algorithm;
        }
        return nullptr;
    }
};

// The query: "&"-separated name=value pairs, a pair without "=" having an empty value; empty pairs are skipped.
std::optional<Parameters> read_query(QByteArrayView query, QString *error)
{
    Parameters parameters;
    qsizetype start = 0;
    while (start <= query.size()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0) {
            end = query.size();
        }
        const QByteArrayView pair = query.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty()) {
            continue;
        }
        const qsizetype equals = pair.indexOf('=');
        const std::optional<QString> name =
            decode_part(equals < 0 ? pair : pair.first(equals), TR_KEY("a parameter name of the link"), error);
        if (!name) {
            return std::nullopt;
        }
        const QString lower_name = ascii_lower(*name);
        std::optional<QString> *slot = parameters.slot(lower_name);
        // Only a name we read is named: any other may be a secret run into it by a missing "&" or "=".
        std::optional<QString> value = decode_part(
            equals < 0 ? QByteArrayView() : pair.sliced(equals + 1),
            slot ? TR_KEY("the link's \"%1\" parameter").arg(lower_name) : TR_KEY("an unknown parameter of the link"), error);
        if (!value) {
            return std::nullopt;
        }
        if (!slot) {
            continue;
        }
        if (slot->has_value()) {
            *error = TR_KEY("The link gives the \"%1\" parameter twice").arg(lower_name);
            return std::nullopt;
        }
        *slot = std::move(value);
    }
    return parameters;
}

// Key URI labels are written "Issuer:name" or "Issuer: name"; only the first colon splits. An issuer parameter,
// even an empty one, beats the label's prefix.
std::pair<QString, QString> name_and_issuer(const QString &label, const std::optional<QString> &issuer_parameter)
{
    const qsizetype colon = label.indexOf(u':');
    const QString name = (colon < 0 ? label : label.sliced(colon + 1)).trimmed();
    const QString prefix = colon < 0 ? QString() : label.first(colon).trimmed();
    return {name, issuer_parameter.value_or(prefix)};
}

} // namespace

LinkLabel label_of(const QString &link)
{
    const QByteArray bytes = link.trimmed().toUtf8();
    if (!ascii_lower(QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), SCHEME.size()))))
             .startsWith(SCHEME)) {
        return {};
    }
    const qsizetype type_end = bytes.indexOf('/', SCHEME.size());
    const qsizetype query_start = bytes.indexOf('?', SCHEME.size());
    if (type_end < 0 || query_start < type_end) {
        return {};
    }
    const QByteArrayView label_bytes = QByteArrayView(bytes).sliced(type_end + 1, query_start - type_end - 1);
    // A label holding "=", "&" or "#" may be a query run into it by a missing "?": it may hold the secret.
    if (label_bytes.contains('=') || label_bytes.contains('&') || label_bytes.contains('#')) {
        return {};
    }
    QString ignored;
    const std::optional<QString> label = decode_part(label_bytes, QString(), &ignored);
    if (!label) {
        return {};
    }
    // The label alone: in a refused link the query may have its pairs run together, the secret into the issuer.
    const auto [name, issuer] = name_and_issuer(*label, std::nullopt);
    return {name, issuer};
}

LinkResult parse_key_uri(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (!ascii_lower(trimmed.first(std::min(trimmed.size(), SCHEME.size()))).startsWith(SCHEME)) {
        return refused(TR_KEY("This is not an account link"));
    }
    if (!trimmed.isValidUtf16()) {
        return refused(TR_KEY("The link holds a broken character (a lone UTF-16 surrogate)"));
    }
    const QByteArray bytes = trimmed.toUtf8();

    // RFC 3986 3.2: the type stands where the host would, up to the path, the query or a fragment.
    qsizetype type_end = SCHEME.size();
    while (type_end < bytes.size() && bytes[type_end] != '/' && bytes[type_end] != '?' && bytes[type_end] != '#') {
        ++type_end;
    }
    const QString type = QString::fromUtf8(bytes.sliced(SCHEME.size(), type_end - SCHEME.size()));
    if (type.isEmpty()) {
        return refused(TR_KEY("The link names no account type"));
    }
    if (ascii_lower(type) == HOTP) {
        return refused(TR_KEY("HOTP accounts are not supported"));
    }
    if (ascii_lower(type) != TOTP) {
        // The type runs on up to the path or query: without its "/" or "?", it holds the whole link.
        return refused(TR_KEY("Unknown account type: only TOTP accounts are supported"));
    }
    if (bytes.indexOf('#', type_end) >= 0) {
        return refused(TR_KEY("The link holds a \"#\", which must be written %23 in a name or value"));
    }

    qsizetype query_start = bytes.indexOf('?', type_end);
    if (query_start < 0) {
        query_start = bytes.size();
    }
    const QByteArrayView label_bytes = type_end < query_start
                                           ? QByteArrayView(bytes).sliced(type_end + 1, query_start - type_end - 1)
                                           : QByteArrayView();
    QString error;
    const std::optional<QString> label = decode_part(label_bytes, TR_KEY("the link's label"), &error);
    if (!label) {
        return refused(error);
    }
    const std::optional<Parameters> parameters = read_query(
        query_start < bytes.size() ? QByteArrayView(bytes).sliced(query_start + 1) : QByteArrayView(), &error);
    if (!parameters) {
        return refused(error);
    }

    if (parameters->algorithm) {
        if (parameters->algorithm->isEmpty()) {
            return refused(TR_KEY("The link's \"algorithm\" parameter is empty"));
        }
        const QString algorithm = ascii_lower(*parameters->algorithm);
        if (algorithm != SHA1) {
            // Named from our own list, never as the link writes it: a missing "&" runs the next pair into it.
            for (const QLatin1StringView other : OTHER_ALGORITHMS) {
                if (algorithm == ascii_lower(other)) {
                    return refused(TR_KEY("%1 accounts are not supported").arg(other));
                }
            }
            return refused(TR_KEY("Unknown algorithm: only SHA1 accounts are supported"));
        }
    }
    if (!parameters->secret) {
        return refused(TR_KEY("The link has no secret"));
    }
    if (parameters->secret->isEmpty()) {
        return refused(TR_KEY("The link's secret is empty"));
    }
    const std::optional<int> digits = parameters->digits ? positive_integer(*parameters->digits) : std::nullopt;
    if (parameters->digits && !digits) {
        return refused(not_a_number(u"digits"_s));
    }
    const std::optional<int> period = parameters->period ? positive_integer(*parameters->period) : std::nullopt;
    if (parameters->period && !period) {
        return refused(not_a_number(u"period"_s));
    }

    const auto [name, issuer] = name_and_issuer(*label, parameters->issuer);

    totp_logic::CodeParameters code{*parameters->secret};
    code.digits = digits.value_or(code.digits);
    code.period = period.value_or(code.period);
    return {LinkAccount{name, issuer, std::move(code), digits.has_value(), period.has_value()}, QString()};
}

} // namespace links
