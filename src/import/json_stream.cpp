#include "import/json_stream.h"

#include "store/json_document.h"

using namespace Qt::StringLiterals;

namespace json_stream {

namespace {

// RFC 8259 2: the four blanks allowed around values.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_token(char c)
{
    return is_blank(c) || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':' || c == '"';
}

struct Span
{
    qsizetype end = 0;
    bool complete = false;
};

// Where the object or array at start ends, by its brackets outside strings; cut short at the next line that
// starts with "{", or at the end of the bytes, while it is still open.
Span structure_span(const QByteArray &bytes, qsizetype start)
{
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' && i + 1 < bytes.size() && bytes[i + 1] == '{') {
            return {i, false};
        }
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return {i + 1, true};
        }
    }
    return {bytes.size(), false};
}

// A string or scalar value, which never spans lines; a lone "}", "]", "," or ":" is a span of its own.
Span token_span(const QByteArray &bytes, qsizetype start)
{
    qsizetype i = start + 1;
    if (bytes[start] == '"') {
        bool escaped = false;
        for (; i < bytes.size() && bytes[i] != '\n'; ++i) {
            if (escaped) {
                escaped = false;
            } else if (bytes[i] == '\\') {
                escaped = true;
            } else if (bytes[i] == '"') {
                return {i + 1, true};
            }
        }
        return {i, false};
    }
    if (ends_token(bytes[start])) {
        return {i, true};
    }
    while (i < bytes.size() && !ends_token(bytes[i])) {
        ++i;
    }
    return {i, true};
}

} // namespace

QList<StreamValue> read_values(const QByteArray &bytes, qsizetype max_values)
{
    QList<StreamValue> values;
    int line = 1;
    qsizetype counted = 0; // bytes[0, counted) have been counted into line
    const auto line_at = [&](qsizetype position) {
        for (; counted < position; ++counted) {
            line += bytes[counted] == '\n' ? 1 : 0;
        }
        return line;
    };

    qsizetype position = 0;
    while (values.size() < max_values) {
        while (position < bytes.size() && is_blank(bytes[position])) {
            ++position;
        }
        if (position >= bytes.size()) {
            break;
        }
        const qsizetype start = position;
        const char first = bytes[start];
        const Span span = first == '{' || first == '[' ? structure_span(bytes, start) : token_span(bytes, start);
        StreamValue value;
        value.line = line_at(start);
        // Parsed in place: the bytes of the span are not copied. The JSON reader takes a NUL byte for the end of
        // its input and would drop what follows it, as in "true\0false"; no JSON value holds one (a string writes
        // it \u0000), so a span with one is no valid JSON.
        const QByteArray text = QByteArray::fromRawData(bytes.constData() + start, span.end - start);
        if (span.complete && !text.contains('\0')) {
            value.value = json_document::parse(text);
        }
        if (value.value) {
            values.append(std::move(value));
            position = span.end;
            continue;
        }
        value.error = span.complete ? u"This record is not valid JSON"_s : u"This record is cut short"_s;
        values.append(std::move(value));
        // No open span crosses a line that starts with "{", so this never goes back before span.end.
        const qsizetype next = bytes.indexOf("\n{", start);
        position = next < 0 ? bytes.size() : next + 1;
    }
    return values;
}

} // namespace json_stream
