#include "import/account_fields.h"

#include "totp_logic/base32.h"
#include "totp_logic/totp.h"
#include "translations/tr_key.h"

#include <algorithm>
#include <cstdint>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace account_import {

namespace {

// How the digits and period fields read: blanks trimmed, empty means the default, an optional sign and ASCII
// digits, clamped far outside every bound so nothing overflows.
struct IntegerText
{
    enum Kind
    {
        Empty,
        Integer,
        Invalid,
    } kind;
    qint64 value = 0;
};

IntegerText read_integer_text(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {IntegerText::Empty};
    }
    qsizetype i = 0;
    bool negative = false;
    if (trimmed[0] == u'+' || trimmed[0] == u'-') {
        negative = trimmed[0] == u'-';
        i = 1;
    }
    if (i == trimmed.size()) {
        return {IntegerText::Invalid};
    }
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9') {
            return {IntegerText::Invalid};
        }
        value = std::min<qint64>(value * 10 + (c - u'0'), 1'000'000'000);
    }
    return {IntegerText::Integer, negative ? -value : value};
}

AccountResult refused(const QString &error) { return {std::nullopt, error}; }

// A record's text field: absent counts as empty, any other kind of value is refused.
bool text_of(const Json &record, const char *key, QString *text)
{
    const auto it = record.find(key);
    if (it == record.end()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    *text = QString::fromStdString(it->get_ref<const std::string &>());
    return true;
}

// A record's digits or period as the editor would have it typed: a JSON integer in decimal, absent as empty.
// Any other kind of value becomes a text the editor calls invalid, without reading the value.
QString integer_text_of(const Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end()) {
        return QString();
    }
    if (it->is_number_integer()) {
        return QString::fromStdString(it->dump());
    }
    return u"-"_s; // a lone sign: what the editor refuses as "Invalid"
}

// A record's type or algorithm as the editor would carry it: its text, absent as empty. Any other kind of value
// becomes a text no record names, which the editor refuses, without reading the value.
QString kind_text_of(const Json &record, const char *key)
{
    QString text;
    if (!text_of(record, key, &text) || (text.isEmpty() && record.contains(key))) {
        return u"-"_s; // no type or algorithm is written so
    }
    return text;
}

// A HOTP counter: ASCII digits, blanks around them trimmed, up to 2^64 - 1; empty is 0.
std::optional<quint64> read_counter_text(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::optional<quint64>(0) : totp_logic::parse_counter(trimmed);
}

// Adds the kind, algorithm and counter the texts carry to the record, each only where it is not the default;
// the editor's message when one is not what a record may hold.
QString add_kind_fields(const FieldTexts &texts, Json *record)
{
    const std::optional<totp_logic::CodeKind> kind = kind_of_form(texts);
    if (!kind) {
        return TR_KEY("Error: Unknown account type.");
    }
    const std::optional<totp_logic::Algorithm> algorithm = algorithm_of_form(texts);
    if (!algorithm) {
        return TR_KEY("Error: Unknown algorithm.");
    }
    const std::optional<quint64> counter = read_counter_text(texts.counter);
    if (*kind == totp_logic::CodeKind::Hotp && !counter) {
        return TR_KEY("Error: Invalid counter.");
    }
    if (*algorithm != totp_logic::Algorithm::Sha1) {
        (*record)["algorithm"] = QString(algorithm_text(*algorithm)).toStdString();
    }
    if (*kind != totp_logic::CodeKind::Totp) {
        (*record)["type"] = QString(type_text(*kind)).toStdString();
    }
    if (*kind == totp_logic::CodeKind::Hotp) {
        (*record)["counter"] = std::uint64_t(*counter);
    }
    return QString();
}

} // namespace

std::optional<totp_logic::CodeKind> kind_of_form(const FieldTexts &texts)
{
    return texts.type.isEmpty() ? totp_logic::CodeKind::Totp : kind_of_type_text(texts.type);
}

std::optional<totp_logic::Algorithm> algorithm_of_form(const FieldTexts &texts)
{
    return texts.algorithm.isEmpty() ? totp_logic::Algorithm::Sha1 : algorithm_of_text(texts.algorithm);
}

FieldTexts field_texts(const QString &name, const QString &issuer, const totp_logic::CodeParameters &parameters)
{
    FieldTexts texts{name, issuer, parameters.secret, QString::number(parameters.digits),
                     QString::number(parameters.period)};
    if (parameters.kind != totp_logic::CodeKind::Totp) {
        texts.type = type_text(parameters.kind);
    }
    if (parameters.algorithm != totp_logic::Algorithm::Sha1) {
        texts.algorithm = algorithm_text(parameters.algorithm);
    }
    if (parameters.kind == totp_logic::CodeKind::Hotp) {
        texts.counter = QString::number(parameters.counter);
    }
    return texts;
}

namespace {
AccountResult checked_fields(const FieldTexts &texts);
} // namespace

AccountResult account_from_fields(const FieldTexts &texts)
{
    AccountResult result = checked_fields(texts);
    if (!result.account) {
        result.name = texts.name;
        result.issuer = texts.issuer;
    }
    return result;
}

namespace {

// The editor's rules, in their order; the first broken one refuses.
AccountResult checked_fields(const FieldTexts &texts)
{
    const QString secret = totp_logic::normalize_secret(texts.secret);

    const IntegerText digits = read_integer_text(texts.digits);
    if (digits.kind == IntegerText::Invalid) {
        return refused(TR_KEY("Error: Invalid digits."));
    }
    const qint64 digits_value = digits.kind == IntegerText::Empty ? Account::DEFAULT_DIGITS : digits.value;
    if (digits_value < MIN_DIGITS || digits_value > MAX_DIGITS) {
        return refused(TR_KEY("Error: Digits must be between 2 and 16"));
    }
    const IntegerText period = read_integer_text(texts.period);
    if (period.kind == IntegerText::Invalid) {
        return refused(TR_KEY("Error: Invalid period."));
    }
    const qint64 period_value = period.kind == IntegerText::Empty ? Account::DEFAULT_PERIOD : period.value;
    if (period_value < MIN_PERIOD || period_value > MAX_PERIOD) {
        return refused(TR_KEY("Error: The period must be between 5 and 120 seconds."));
    }
    if (secret.isEmpty()) {
        return refused(TR_KEY("Error: The secret key cannot be empty."));
    }
    // Any secret the generator makes a code of, its padding left out or not; it is saved as typed, not padded.
    if (!totp_logic::usable_secret(secret)) {
        return refused(TR_KEY("Error: The key is not a valid Base32 key."));
    }

    Json record = Json::object();
    record["name"] = (texts.name.isEmpty() ? UNTITLED : texts.name).toStdString();
    record["issuer"] = texts.issuer.toStdString();
    record["secret"] = secret.toStdString();
    record["digits"] = int(digits_value);
    record["period"] = int(period_value);
    if (const QString error = add_kind_fields(texts, &record); !error.isEmpty()) {
        return refused(error);
    }
    return {Account(std::move(record)), QString()};
}

} // namespace

AccountResult accept_record(const Account &record)
{
    const Json &json = record.json();
    if (!json.is_object()) {
        return refused(TR_KEY("The record is not a JSON object"));
    }
    FieldTexts texts;
    if (!text_of(json, "name", &texts.name)) {
        return refused(TR_KEY("The record's name is not text"));
    }
    if (!text_of(json, "issuer", &texts.issuer)) {
        return refused(TR_KEY("The record's issuer is not text"));
    }
    if (!text_of(json, "secret", &texts.secret)) {
        AccountResult result = refused(TR_KEY("The record's secret is not text"));
        result.name = texts.name;
        result.issuer = texts.issuer;
        return result;
    }
    texts.digits = integer_text_of(json, "digits");
    texts.period = integer_text_of(json, "period");
    texts.type = kind_text_of(json, "type");
    texts.algorithm = kind_text_of(json, "algorithm");
    texts.counter = integer_text_of(json, "counter");
    const AccountResult checked = account_from_fields(texts);
    if (!checked.account) {
        return checked;
    }
    return {record, QString()};
}

} // namespace account_import
