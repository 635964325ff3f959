#include "store/json_document.h"

#include "translations/tr_key.h"

#include <string>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

namespace json_document {

namespace {

// What a parse error says, without the part that quotes the input ("; last read: '...'") and without
// nlohmann's own prefix and position, which the caller words itself.
std::string error_kind(const nlohmann::json::exception &ex)
{
    std::string text = ex.what();
    if (const auto bracket = text.find("] "); bracket != std::string::npos) {
        text.erase(0, bracket + 2);
    }
    if (text.rfind("parse error", 0) == 0) {
        if (const auto colon = text.find(": "); colon != std::string::npos) {
            text.erase(0, colon + 2);
        }
    }
    if (const auto quoted = text.find("; last read:"); quoted != std::string::npos) {
        text.erase(quoted);
    }
    // Other errors ("number overflow parsing '1e400'") quote the token itself.
    if (ex.id != 101) {
        if (const auto quoted = text.find(" '"); quoted != std::string::npos) {
            text.erase(quoted);
        }
    }
    return text;
}

// The DOM builder of nlohmann, with a depth count in front and the error kept instead of thrown.
class BoundedSax
{
public:
    BoundedSax(Json &root, int max_depth)
        : m_dom(root, false)
        , m_max_depth(max_depth)
    {
    }

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &text)
    {
        return m_dom.number_float(value, text);
    }
    bool string(Json::string_t &value) { return m_dom.string(value); }
    bool binary(Json::binary_t &value) { return m_dom.binary(value); }
    bool key(Json::string_t &value) { return m_dom.key(value); }
    bool start_object(std::size_t size) { return enter() && m_dom.start_object(size); }
    bool end_object() { return leave() && m_dom.end_object(); }
    bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
    bool end_array() { return leave() && m_dom.end_array(); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string &, const Exception &ex)
    {
        m_error_position = position;
        m_error_kind = error_kind(ex);
        return false;
    }

    bool too_deep() const { return m_too_deep; }
    std::size_t error_position() const { return m_error_position; }
    const std::string &error_kind_text() const { return m_error_kind; }

private:
    bool enter()
    {
        if (++m_depth > m_max_depth) {
            m_too_deep = true;
            return false;
        }
        return true;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    int m_max_depth;
    int m_depth = 0;
    bool m_too_deep = false;
    std::size_t m_error_position = 0;
    std::string m_error_kind;
};

// Line and column (both from 1) of the byte before position, as an editor shows them.
QString where(const QByteArray &bytes, std::size_t position)
{
    const qsizetype end = qMin(qsizetype(position), bytes.size());
    qsizetype line = 1;
    qsizetype line_start = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return TR_KEY("line %1, column %2").arg(line).arg(qMax<qsizetype>(1, end - line_start));
}

} // namespace

std::optional<Json> parse(const QByteArray &bytes, QString *error, int max_depth)
{
    // nlohmann's reader takes a NUL byte for the end of the input, so a document followed by one and more text
    // would be read as if the rest were not there. JSON has no NUL byte outside a string, and none inside one
    // unescaped, so any NUL makes the bytes no JSON.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        if (error) {
            *error = where(bytes, std::size_t(nul) + 1) + QStringLiteral(": syntax error - a NUL byte (U+0000)");
        }
        return std::nullopt;
    }
    Json root;
    BoundedSax sax(root, max_depth);
    const bool parsed = Json::sax_parse(bytes.cbegin(), bytes.cend(), &sax);
    if (parsed) {
        return root;
    }
    if (error) {
        *error = sax.too_deep() ? TR_KEY("nested deeper than %1 levels").arg(max_depth)
                                : where(bytes, sax.error_position()) + QStringLiteral(": ") +
                                      QString::fromStdString(sax.error_kind_text());
    }
    return std::nullopt;
}

bool depth_within(const Json &value, int max_depth)
{
    std::vector<std::pair<const Json *, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) {
            continue;
        }
        if (depth + 1 > max_depth) {
            return false;
        }
        for (const Json &child : *current) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return true;
}

} // namespace json_document
