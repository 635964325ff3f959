// The backup writers (TXT, HTML, key URI) and their escaping on any records and any text.
//
// Input: JSON text. An array gives one record per element, any other value one record; the text itself, as
// UTF-8 and as UTF-16, also goes through the escaping and as the HTML page's file name.
#include "fuzz_support.h"

#include "export_utils/backup_formats.h"
#include "store/account.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

bool is_unreserved(QChar c)
{
    // Plain ASCII ranges are used because QChar's own letter and digit tests also accept
    // characters such as é, which must be encoded.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' ||
           c == u'_' || c == u'~';
}

bool is_upper_hex(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// Only unreserved characters and %XX with upper-case hex digits.
bool is_percent_encoded(const QString &encoded)
{
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == u'%') {
            // The length is tested first, so the two digits are read only if they exist: in "a%4"
            // the sign is at 1, and 1 + 2 reaches the size 3, so the text is refused.
            if (i + 2 >= encoded.size() || !is_upper_hex(encoded[i + 1]) || !is_upper_hex(encoded[i + 2])) {
                return false;
            }
            // Together with the loop's own step this passes the whole triplet.
            i += 2;
        } else if (!is_unreserved(encoded[i])) {
            return false;
        }
    }
    return true;
}

QString percent_decoded(const QString &encoded)
{
    // The Latin-1 step loses nothing, because callers first check that the text holds only
    // unreserved characters and escapes, all of them ASCII.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toLatin1()));
}

void check_percent_encode(const QString &text)
{
    const QString encoded = export_utils::percent_encode(text);
    FUZZ_CHECK(is_percent_encoded(encoded));
    // Compared as UTF-8 bytes, because a lone surrogate has no UTF-8 form and could not come back
    // as the same QString; toUtf8 puts a replacement on the expected side.
    FUZZ_CHECK(QByteArray::fromPercentEncoding(encoded.toLatin1()) == text.toUtf8());
}

void check_html_escape(const QString &text)
{
    const QString escaped = export_utils::html_escape(text);
    // The exact length is worked out independently of the escaper: "a<b&" must give 1 + 4 + 1 + 5
    // = 11. A character escaped twice or left out changes the total.
    qsizetype expected_size = 0;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            expected_size += 5;
            break; // &amp;
        case u'<':
            expected_size += 4;
            break; // &lt;
        case u'>':
            expected_size += 4;
            break; // &gt;
        case u'"':
            expected_size += 6;
            break; // &quot;
        case u'\'':
            expected_size += 6;
            break; // &#x27;
        default:
            expected_size += 1;
        }
    }
    FUZZ_CHECK(escaped.size() == expected_size);
    for (const QChar c : escaped) {
        // The ampersand is not in this list, since every escape begins with one.
        FUZZ_CHECK(c != u'<' && c != u'>' && c != u'"' && c != u'\'');
    }
    // &amp; has to be undone last. The text "&lt;" escapes to "&amp;lt;"; undoing the ampersand
    // first would leave "&lt;", which the next replacement would wrongly turn into "<".
    QString unescaped = escaped;
    unescaped.replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#x27;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
    FUZZ_CHECK(unescaped == text);
}

// A record's value as the link writes it: a string's own text, any other value's JSON text.
QString plain_text(const Json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>()
                                                    : value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The parts of a key URI: otpauth://{type}/{label}?secret=..&algorithm=..&digits=..&period=..&issuer=.., then
// &counter=.. for HOTP or &encoder=steam for Steam. The type is totp for a record without one and for Steam.
void check_key_uri(const Account &account, const QString &uri)
{
    FUZZ_CHECK(fuzz::is_ascii(uri));
    const Json &record = account.json();
    const auto type = record.find("type");
    const bool hotp = type != record.end() && *type == "hotp";
    const bool steam = type != record.end() && *type == "steam";
    const QString prefix = u"otpauth://"_s;
    FUZZ_CHECK(uri.startsWith(prefix));
    const qsizetype slash = uri.indexOf(u'/', prefix.size());
    FUZZ_CHECK(slash > 0);
    const QString type_text = uri.mid(prefix.size(), slash - prefix.size());
    FUZZ_CHECK(is_percent_encoded(type_text));
    FUZZ_CHECK(percent_decoded(type_text) == (type == record.end() || steam ? u"totp"_s : plain_text(*type)));
    const qsizetype question = uri.indexOf(u'?');
    FUZZ_CHECK(question > slash);
    const QString label = uri.mid(slash + 1, question - slash - 1);
    FUZZ_CHECK(is_percent_encoded(label));
    const QStringList parameters = uri.mid(question + 1).split(u'&');
    QStringList names{u"secret"_s, u"algorithm"_s, u"digits"_s, u"period"_s, u"issuer"_s};
    if (hotp) {
        names << u"counter"_s;
    } else if (steam) {
        names << u"encoder"_s;
    }
    FUZZ_CHECK(parameters.size() == names.size());
    QStringList values;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        FUZZ_CHECK(parameters[i].startsWith(names[i] + u'='));
        values << parameters[i].mid(names[i].size() + 1);
        FUZZ_CHECK(is_percent_encoded(values.back()));
    }
    FUZZ_CHECK(percent_decoded(label) == u"Velmar:"_s + (record.contains("name") ? *account.name() : u"Sin nombre"_s));
    FUZZ_CHECK(percent_decoded(values[0]) == account.secret().value_or(QString()));
    FUZZ_CHECK(percent_decoded(values[1]) ==
               (record.contains("algorithm") ? plain_text(record.at("algorithm")) : u"SHA1"_s));
    if (account.digits()) {
        FUZZ_CHECK(values[2] == QString::number(*account.digits()));
    }
    if (account.period()) {
        FUZZ_CHECK(values[3] == QString::number(*account.period()));
    }
    FUZZ_CHECK(percent_decoded(values[4]) == account.issuer().value_or(QString()));
    if (hotp && account.counter()) {
        FUZZ_CHECK(values[5] == QString::number(*account.counter()));
    }
    if (steam) {
        FUZZ_CHECK(values[5] == u"steam"_s);
    }
}

// Whether the record's name, issuer and secret are each absent or text, which a page and a URI need.
bool showable(const Account &account)
{
    const Json &record = account.json();
    // A record can be any JSON value, such as 5 or a list, and those have no fields to look up.
    if (!record.is_object()) {
        return false;
    }
    for (const char *key : {"name", "issuer", "secret"}) {
        // A field holding null is present but not text, so it counts as unusable, unlike an absent
        // one.
        if (record.contains(key) && !record.at(key).is_string()) {
            return false;
        }
    }
    return true;
}

// The same page structure with plain texts: its markup characters are all the page's own.
Account plain_twin(const Account &account)
{
    Json twin = Json::object();
    twin["name"] = "n";
    // Whether the issuer and secret are empty is carried over, so that any markup that depends on
    // it appears in both pages.
    twin["issuer"] = account.issuer().value_or(QString()).isEmpty() ? "" : "i";
    twin["secret"] = account.secret().value_or(QString()).isEmpty() ? "" : "s";
    return Account(std::move(twin));
}

void check_html(const QList<Account> &accounts, const QString &filename)
{
    const std::optional<QString> page = export_utils::generate_html_content(accounts, filename);
    bool all_showable = true;
    for (const Account &account : accounts) {
        all_showable = all_showable && showable(account);
    }
    // One unusable record refuses the whole page. An empty list leaves all_showable true, so a
    // page without accounts must still be produced.
    FUZZ_CHECK(page.has_value() == all_showable);
    if (!page) {
        return;
    }
    QList<Account> twins;
    for (const Account &account : accounts) {
        twins << plain_twin(account);
        // The link has to stand in the href exactly as built, its ampersands included. The
        // dereference relies on the page existing, which means every record was showable.
        FUZZ_CHECK(page->contains(u"<a href=\""_s + *export_utils::build_key_uri(account) + u"\" "_s));
    }
    const std::optional<QString> plain = export_utils::generate_html_content(twins, u"plain"_s);
    FUZZ_CHECK(plain);
    // If some name or file name got through unescaped, its markup would raise a count above the
    // twin's. Ampersands are not counted, because correct escaping adds them.
    for (const QChar markup : {u'<', u'>', u'"', u'\''}) {
        FUZZ_CHECK(page->count(markup) == plain->count(markup));
    }
}

void check_txt(const QList<Account> &accounts, bool compare_back)
{
    const QString txt = export_utils::generate_txt_content(accounts);
    FUZZ_CHECK(fuzz::is_ascii(txt));
    FUZZ_CHECK(!txt.endsWith(u'\n'));
    QStringList parts;
    for (const Account &account : accounts) {
        parts << export_utils::generate_txt_content({account});
    }
    // The output for a list must equal the single outputs joined by one newline, so no record
    // affects another's text. An empty list must give empty text.
    FUZZ_CHECK(txt == parts.join(u'\n'));
    if (!compare_back) {
        return;
    }
    // Each record reads back as it was, keys in the same order.
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        // With exceptions turned off, a parse failure yields a discarded value, which the next
        // check catches.
        const Json back = Json::parse(parts[i].toStdString(), nullptr, false);
        FUZZ_CHECK(!back.is_discarded());
        FUZZ_CHECK(back == accounts[i].json());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    // The bytes as UTF-16 too: lone surrogates and all.
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    // An odd last byte is dropped: 5 bytes give 2 UTF-16 units and 4 bytes copied. This fills the
    // whole string, which was created uninitialised.
    std::memcpy(utf16.data(), data, size / 2 * 2);
    for (const QString &raw : {text, utf16}) {
        check_percent_encode(raw);
        check_html_escape(raw);
    }

    Json parsed = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (parsed.is_discarded()) {
        // Input that is not JSON still serves as a file name, on a page with no accounts.
        check_html({}, text);
        return 0;
    }
    // Only what nests shallowly enough is compared back; the records themselves are moved, never copied here.
    const bool shallow = fuzz::json_depth(parsed) <= fuzz::HARNESS_MAX_DEPTH;
    QList<Account> accounts;
    if (parsed.is_array()) {
        // Moving the elements out leaves parsed hollow, so its depth had to be measured before
        // this loop.
        for (Json &element : parsed) {
            accounts << Account(std::move(element));
        }
    } else {
        accounts << Account(std::move(parsed));
    }

    // The text export takes every record, whatever its type, so it runs without a showable test.
    check_txt(accounts, shallow);
    for (const Account &account : accounts) {
        const std::optional<QString> uri = export_utils::build_key_uri(account);
        // A link must exist exactly when showable says so, which check_key_uri and check_html then
        // rely on.
        FUZZ_CHECK(uri.has_value() == showable(account));
        if (uri) {
            check_key_uri(account, *uri);
        }
        // Text fields are tested on their own even if the record has no link, for example when the
        // name is text but the issuer is a number.
        for (const std::optional<QString> &field : {account.name(), account.issuer(), account.secret()}) {
            if (field) {
                check_percent_encode(*field);
                check_html_escape(*field);
            }
        }
    }
    check_html(accounts, text);
    return 0;
}
