#include "export_utils/backup_formats.h"

#include "store/file_writing.h"
#include "velmar_log.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace export_utils {

namespace {

const QString PRODUCT_LABEL = u"Velmar:"_s;
const QString DEFAULT_NAME = u"Sin nombre"_s;
const QString LINK_TEXT = u"+ account \u21D2 Velmar"_s; // U+21D2 rightwards double arrow

struct StyleRule
{
    QString selector;
    QStringList declarations;
};

const QList<StyleRule> PAGE_RULES = {
    {u"body"_s, {u"font-family: Arial, sans-serif"_s, u"margin: 20px"_s}},
    {u"h1"_s, {u"color: #333"_s}},
    {u"table"_s, {u"width: 100%"_s, u"border-collapse: collapse"_s, u"margin-top: 20px"_s}},
    {u"th, td"_s, {u"border: 1px solid #ddd"_s, u"padding: 12px"_s, u"text-align: left"_s}},
    {u"th"_s, {u"background-color: #f2f2f2"_s, u"font-weight: bold"_s}},
    {u"tr:nth-child(even)"_s, {u"background-color: #f9f9f9"_s}},
    {u"a"_s, {u"color: #1a0dab"_s, u"text-decoration: none"_s}},
    {u"a:hover"_s, {u"text-decoration: underline"_s}},
};

// On narrow screens each row becomes a card and each cell is labelled by its data-label.
const QList<StyleRule> NARROW_RULES = {
    {u"table, thead, tbody, th, td, tr"_s, {u"display: block"_s}},
    {u"thead tr"_s, {u"position: absolute"_s, u"top: -9999px"_s, u"left: -9999px"_s}},
    {u"tr"_s,
     {u"border: 1px solid #ccc"_s, u"margin-bottom: 10px"_s, u"padding: 10px"_s,
      u"box-shadow: 0 2px 4px rgba(0,0,0,0.1)"_s}},
    {u"td"_s, {u"border: none"_s, u"position: relative"_s, u"padding-left: 50%"_s, u"text-align: right"_s}},
    {u"td:before"_s,
     {u"content: attr(data-label) \": \""_s, u"position: absolute"_s, u"left: 6px"_s, u"width: 45%"_s,
      u"text-align: left"_s, u"font-weight: bold"_s}},
};

void append_percent_encoded(QString &out, QStringView text);
void append_html_escaped(QString &out, QStringView text);

// The page as it is written, into one buffer: each line with its indent, joined by LF without one after the
// last. Pieces go straight into the buffer, so a page of many accounts costs no string per line.
class PageText
{
public:
    explicit PageText(qsizetype capacity) { m_text.reserve(capacity); }

    // Starts a new line indented by indent spaces.
    PageText &line(int indent)
    {
        if (!m_text.isEmpty()) {
            m_text += u'\n';
        }
        m_text.resize(m_text.size() + indent, u' ');
        return *this;
    }
    PageText &add(int indent, QStringView text)
    {
        line(indent);
        m_text += text;
        return *this;
    }
    PageText &operator<<(QStringView text)
    {
        m_text += text;
        return *this;
    }
    PageText &escaped(QStringView text)
    {
        append_html_escaped(m_text, text);
        return *this;
    }
    PageText &encoded(QStringView text)
    {
        append_percent_encoded(m_text, text);
        return *this;
    }
    void add_rules(int indent, const QList<StyleRule> &rules)
    {
        for (const StyleRule &rule : rules) {
            line(indent) << rule.selector << u" {";
            for (const QString &declaration : rule.declarations) {
                line(indent + 4) << declaration << u";";
            }
            add(indent, u"}");
        }
    }
    QString take() { return std::move(m_text); }

private:
    QString m_text;
};

// What the page shows for name, issuer and secret: the default when the key is absent, no value when the key
// holds anything but text.
std::optional<QString> shown_text(const Account &account, const char *key, std::optional<QString> value,
                                  const QString &fallback)
{
    return account.json().contains(key) ? value : fallback;
}

// A value in its plain text form (a string's own text; any other value's JSON text, 30.0 staying 30.0), encoded
// so that it cannot leave the link's attribute.
QString encoded_text(const Json &value)
{
    const std::string text =
        value.is_string() ? value.get<std::string>() : value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return percent_encode(QString::fromStdString(text));
}

// digits, period and counter: an integer in decimal; a hand-edited value of another kind in its plain text form.
QString number_text(const Json &record, const char *key, int fallback)
{
    const auto it = record.find(key);
    if (it == record.end()) {
        return QString::number(fallback);
    }
    // Whole numbers, nearly every record's: their digits as the JSON text has them, with nothing to encode.
    if (it->is_number_unsigned()) {
        return QString::number(it->get<std::uint64_t>());
    }
    if (it->is_number_integer()) {
        return QString::number(it->get<std::int64_t>());
    }
    return encoded_text(*it);
}

// The link's type: totp for a record without one and for Steam (which is written as an encoder, the way most apps
// read it), hotp; a type no reader takes in its plain text form, so that the link is refused as the record is.
QString type_text_of(const Json &record)
{
    const auto it = record.find("type");
    if (it == record.end() || *it == "steam") {
        return u"totp"_s;
    }
    return encoded_text(*it);
}

QString algorithm_text_of(const Json &record)
{
    const auto it = record.find("algorithm");
    return it == record.end() ? u"SHA1"_s : encoded_text(*it);
}

struct ShownFields
{
    QString name;
    QString issuer;
    QString secret;
};

std::optional<ShownFields> shown_fields(const Account &account)
{
    if (!account.json().is_object()) {
        return std::nullopt;
    }
    const auto name = shown_text(account, "name", account.name(), DEFAULT_NAME);
    const auto issuer = shown_text(account, "issuer", account.issuer(), QString());
    const auto secret = shown_text(account, "secret", account.secret(), QString());
    if (!name || !issuer || !secret) {
        return std::nullopt;
    }
    return ShownFields{*name, *issuer, *secret};
}

void add_key_uri(PageText &page, const Account &account, const ShownFields &fields,
                 KeyUriLabel label = KeyUriLabel::Product)
{
    const Json &record = account.json();
    page << u"otpauth://" << type_text_of(record) << u"/";
    if (label == KeyUriLabel::Product) {
        page.encoded(PRODUCT_LABEL);
    } else if (!fields.issuer.isEmpty() && !fields.issuer.contains(u':')) {
        page.encoded(fields.issuer).encoded(u":"_s);
    } else if (fields.name.contains(u':')) {
        // The label's first colon splits it: a name with one keeps an empty prefix before it, and the issuer
        // parameter says the issuer.
        page.encoded(u":"_s);
    }
    page.encoded(fields.name) << u"?secret=";
    page.encoded(fields.secret) << u"&algorithm=" << algorithm_text_of(record) << u"&digits="
                                << number_text(record, "digits", Account::DEFAULT_DIGITS) << u"&period="
                                << number_text(record, "period", Account::DEFAULT_PERIOD) << u"&issuer=";
    page.encoded(fields.issuer);
    // The kind's own parameters last, so that a default account's link is what it always was.
    const auto type = record.find("type");
    if (type != record.end() && *type == "hotp") {
        page << u"&counter=" << number_text(record, "counter", 0);
    } else if (type != record.end() && *type == "steam") {
        page << u"&encoder=steam";
    }
}

// An empty issuer or secret leaves its line with the indent alone.
void add_small_line(PageText &page, int indent, const QString &text)
{
    page.line(indent);
    if (!text.isEmpty()) {
        page << u"<br><small>";
        page.escaped(text) << u"</small>";
    }
}

QString file_name_of(const QString &path) { return QFileInfo(path).fileName(); }

} // namespace

namespace {

// RFC 3986 2.3's unreserved characters.
constexpr bool is_unreserved(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' ||
           c == u'_' || c == u'~';
}

void append_percent_encoded_bytes(QString &out, QByteArrayView bytes)
{
    static constexpr char16_t HEX[] = u"0123456789ABCDEF";
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (is_unreserved(b)) {
            out += QChar(b);
        } else {
            const char16_t escape[] = {u'%', HEX[b >> 4], HEX[b & 0xF]};
            out += QStringView(escape, 3);
        }
    }
}

void append_percent_encoded(QString &out, QStringView text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii) {
        // Qt's own UTF-8 encoder, so that what it makes of an unpaired surrogate stays as it was.
        append_percent_encoded_bytes(out, text.toUtf8());
        return;
    }
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!is_unreserved(text[i].unicode())) {
            if (i > run) {
                out += text.sliced(run, i - run);
            }
            const char byte = static_cast<char>(text[i].unicode());
            append_percent_encoded_bytes(out, QByteArrayView(&byte, 1));
            run = i + 1;
        }
    }
    out += text.sliced(run);
}

// What c is written as on the page; nothing for a character written as it is.
constexpr QStringView html_entity(char16_t c)
{
    switch (c) {
    case u'&':
        return u"&amp;";
    case u'<':
        return u"&lt;";
    case u'>':
        return u"&gt;";
    case u'"':
        return u"&quot;";
    case u'\'':
        return u"&#x27;";
    default:
        return {};
    }
}

// The characters between two specials go in as one piece: a page of 10,000 accounts is mostly such runs.
void append_html_escaped(QString &out, QStringView text)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QStringView entity = html_entity(text[i].unicode());
        if (!entity.isNull()) {
            if (i > run) {
                out += text.sliced(run, i - run);
            }
            out += entity;
            run = i + 1;
        }
    }
    out += text.sliced(run);
}

} // namespace

QString percent_encode(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size() * 3);
    append_percent_encoded(encoded, text);
    return encoded;
}

QString html_escape(const QString &text)
{
    // Measured first, then written once into a buffer of the right size: replacing in place would move the
    // whole tail at every hit, which made a long name of specials take seconds.
    qsizetype length = text.size();
    for (const QChar c : text) {
        const QStringView entity = html_entity(c.unicode());
        length += entity.isNull() ? 0 : entity.size() - 1;
    }
    if (length == text.size()) {
        return text;
    }
    QString escaped;
    escaped.reserve(length);
    append_html_escaped(escaped, text);
    return escaped;
}

std::optional<QString> build_key_uri(const Account &account, KeyUriLabel label)
{
    const auto fields = shown_fields(account);
    if (!fields) {
        return std::nullopt;
    }
    PageText uri(256);
    add_key_uri(uri, account, *fields, label);
    return uri.take();
}

QString generate_txt_content(const QList<Account> &accounts)
{
    std::string text;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        // ensure_ascii: \u escapes in lower-case hex from U+007F up, surrogate pairs above U+FFFF, "/" left bare.
        text += accounts[i].json().dump(2, ' ', true, Json::error_handler_t::replace);
    }
    return QString::fromStdString(text);
}

std::optional<QString> generate_html_content(const QList<Account> &accounts, const QString &filename)
{
    QString title = filename;
    title.remove(u".html"_s);
    title.remove(u".txt"_s);
    title = percent_encode(title);

    // About 700 characters an account, most of them markup.
    PageText page(4096 + accounts.size() * 768);
    page.add(0, u"<!DOCTYPE html>");
    page.add(0, u"<html>");
    page.add(0, u"<head>");
    page.line(4) << u"<title>" << title << u"</title>";
    page.add(4, u"<meta charset=\"UTF-8\">");
    page.add(4, u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">");
    page.add(4, u"<style>");
    page.add_rules(8, PAGE_RULES);
    page.add(8, u"/* Responsive */");
    page.add(8, u"@media (max-width: 600px) {");
    page.add_rules(12, NARROW_RULES);
    page.add(8, u"}");
    page.add(4, u"</style>");
    page.add(0, u"</head>");
    page.add(0, u"<body>");
    page.line(4) << u"<h1>" << title << u"</h1>";
    page.add(4, u"<table>");
    page.add(8, u"<thead>");
    page.add(12, u"<tr>");
    page.add(16, u"<th>ACCOUNT</th>");
    page.add(16, u"<th>LINK</th>");
    page.add(12, u"</tr>");
    page.add(8, u"</thead>");
    page.add(8, u"<tbody>");
    for (const Account &account : accounts) {
        const auto fields = shown_fields(account);
        if (!fields) {
            return std::nullopt;
        }
        page.add(12, u"<tr>");
        page.add(16, u"<td data-label=\"ACCOUNT\">");
        page.line(20) << u"<strong>";
        page.escaped(fields->name) << u"</strong>";
        add_small_line(page, 20, fields->issuer);
        add_small_line(page, 20, fields->secret);
        page.add(16, u"</td>");
        page.add(16, u"<td data-label=\"LINK\">");
        // The URI goes in unescaped: percent-encoding leaves nothing in it that could end the attribute.
        page.line(20) << u"<a href=\"";
        add_key_uri(page, account, *fields);
        page << u"\" target=\"_blank\" rel=\"noopener noreferrer\">" << LINK_TEXT << u"</a>";
        page.add(16, u"</td>");
        page.add(12, u"</tr>");
    }
    page.add(8, u"</tbody>");
    page.add(4, u"</table>");
    page.add(0, u"</body>");
    page.add(0, u"</html>");
    return page.take();
}

QByteArray generate_store_file(const QList<Account> &accounts, const JsonStore::Key &key)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account &account : accounts) {
        list.push_back(account.json());
    }
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    data["accounts"]["list"] = std::move(list);
    QByteArray bytes = store_file_bytes(data, key);
    wipe_strings(data);
    return bytes;
}

bool write_backup_file(const QString &path, const QString &content, QString *error)
{
    QByteArray bytes = content.toUtf8();
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n"); // as a file written in text mode
#endif
    // Written whole or not at all: a failed backup leaves no file, and a planted link is replaced, not followed.
    return file_writing::write_atomically(path, bytes, error);
}

bool save_txt_file(const QString &filepath, const QList<Account> &accounts,
                   const std::function<void(const QString &)> &show_export_feedback_func)
{
    QString error;
    if (!write_backup_file(filepath, generate_txt_content(accounts), &error)) {
        qCCritical(lc_export).noquote() << u"Error al guardar archivo TXT: %1"_s.arg(error);
        show_export_feedback_func(u"Error creating TXT backup"_s);
        return false;
    }
    show_export_feedback_func(u"Backup TXT saved:\n%1"_s.arg(file_name_of(filepath)));
    qCInfo(lc_export).noquote() << u"Backup TXT guardado exitosamente: %1"_s.arg(filepath);
    return true;
}

bool save_html_file(const QString &filepath, const QList<Account> &accounts,
                    const std::function<void(const QString &)> &show_export_feedback_func)
{
    QString error;
    const std::optional<QString> content = generate_html_content(accounts, file_name_of(filepath).remove(u".html"_s));
    if (!content) {
        error = u"a record's name, issuer or secret is not text"_s;
    }
    if (!content || !write_backup_file(filepath, *content, &error)) {
        qCCritical(lc_export).noquote() << u"Error al guardar archivo HTML: %1"_s.arg(error);
        show_export_feedback_func(u"Error creating HTML backup"_s);
        return false;
    }
    show_export_feedback_func(u"Backup HTML saved:\n%1"_s.arg(file_name_of(filepath)));
    qCInfo(lc_export).noquote() << u"Backup HTML guardado exitosamente: %1"_s.arg(filepath);
    return true;
}

} // namespace export_utils
