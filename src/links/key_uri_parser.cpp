#include "links/key_uri_parser.h"

#include <utility>

#include "links/uri_text.h"
#include "totp_logic/totp.h"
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
constexpr QLatin1StringView STEAM("steam");
// The algorithm a refusal names; any other text we do not take is an unknown algorithm.
constexpr QLatin1StringView MD5("MD5");

// The link's algorithm in any case.
std::optional<totp_logic::Algorithm> algorithm_of(const QString &lower)
{
    if (lower == "sha1"_L1) {
        return totp_logic::Algorithm::Sha1;
    }
    if (lower == "sha256"_L1) {
        return totp_logic::Algorithm::Sha256;
    }
    if (lower == "sha512"_L1) {
        return totp_logic::Algorithm::Sha512;
    }
    return std::nullopt;
}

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

// The parameters we read; every other one is ignored. The counter is read for HOTP links only, as the Key URI
// format gives it to them alone.
struct Parameters
{
    bool counter_read = false;
    std::optional<QString> secret;
    std::optional<QString> issuer;
    std::optional<QString> digits;
    std::optional<QString> period;
    std::optional<QString> algorithm;
    std::optional<QString> counter;
    std::optional<QString> encoder;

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
        if (lower_name == "counter"_L1 && counter_read) {
            return &counter;
        }
        if (lower_name == "encoder"_L1) {
            return &encoder;
        }
        return nullptr;
    }
};

// The query: "&"-separated name=value pairs, a pair without "=" having an empty value; empty pairs are skipped.
std::optional<Parameters> read_query(QByteArrayView query, bool counter_read, QString *error)
{
    Parameters parameters;
    parameters.counter_read = counter_read;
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
        // The same value twice says the same; two values leave no way to tell which one is meant.
        if (slot->has_value() && **slot != *value) {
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
    const QString lower_type = ascii_lower(type);
    if (lower_type != TOTP && lower_type != HOTP && lower_type != STEAM) {
        // The type runs on up to the path or query: without its "/" or "?", it holds the whole link.
        return refused(TR_KEY("Unknown account type: only TOTP, HOTP and Steam accounts are supported"));
    }
    const bool hotp = lower_type == HOTP;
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
        query_start < bytes.size() ? QByteArrayView(bytes).sliced(query_start + 1) : QByteArrayView(), hotp, &error);
    if (!parameters) {
        return refused(error);
    }

    std::optional<totp_logic::Algorithm> algorithm = totp_logic::Algorithm::Sha1;
    if (parameters->algorithm) {
        if (parameters->algorithm->isEmpty()) {
            return refused(TR_KEY("The link's \"algorithm\" parameter is empty"));
        }
        algorithm = algorithm_of(ascii_lower(*parameters->algorithm));
        if (!algorithm) {
            // Named from our own list, never as the link writes it: a missing "&" runs the next pair into it.
            if (ascii_lower(*parameters->algorithm) == ascii_lower(MD5)) {
                return refused(TR_KEY("%1 accounts are not supported").arg(MD5));
            }
            return refused(TR_KEY("Unknown algorithm: only SHA1, SHA256 and SHA512 accounts are supported"));
        }
    }
    // Steam as most apps write it, an encoder on a TOTP link, or as its own type.
    const bool steam_encoder = parameters->encoder && ascii_lower(*parameters->encoder) == STEAM;
    if (parameters->encoder && !steam_encoder) {
        return refused(TR_KEY("Unknown encoder: only Steam codes are supported"));
    }
    if (hotp && steam_encoder) {
        return refused(TR_KEY("A HOTP link cannot give Steam codes, which count time steps"));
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
    if (hotp && !parameters->counter) {
        return refused(TR_KEY("The link has no counter, which a HOTP account needs"));
    }
    const std::optional<quint64> counter = parameters->counter ? totp_logic::parse_counter(*parameters->counter) : std::nullopt;
    if (parameters->counter && !counter) {
        return refused(TR_KEY("The link's \"counter\" parameter is not a whole number"));
    }

    const auto [name, issuer] = name_and_issuer(*label, parameters->issuer);

    totp_logic::CodeParameters code{*parameters->secret};
    code.digits = digits.value_or(code.digits);
    code.period = period.value_or(code.period);
    code.algorithm = *algorithm;
    code.kind = hotp                                   ? totp_logic::CodeKind::Hotp
                : lower_type == STEAM || steam_encoder ? totp_logic::CodeKind::Steam
                                                       : totp_logic::CodeKind::Totp;
    code.counter = counter.value_or(0);
    if (code.kind == totp_logic::CodeKind::Steam) {
        code.digits = totp_logic::STEAM_CODE_LENGTH; // Steam's codes have five characters, whatever a link says
    }
    return {LinkAccount{name, issuer, std::move(code), digits.has_value(), period.has_value()}, QString()};
}

} // namespace links
