#include "import/html_links.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace html_links {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct NamedReference
{
    QStringView name; // with its ";"
    char16_t character;
};

const NamedReference NAMED[] = {
    {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''}, {u"nbsp;", u'\u00A0'},
};

bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// HTML's ASCII whitespace: tab, line feed, form feed, carriage return and space.
bool is_html_space(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

int digit_value(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9') {
        value = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
        value = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'F') {
        value = u - u'A' + 10;
    }
    return value < base ? value : -1;
}

// A numeric reference at text[at] == '&' followed by '#': the characters it spans and its code point.
qsizetype numeric_reference(QStringView text, qsizetype at, char32_t *code_point)
{
    qsizetype i = at + 2;
    int base = 10;
    if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    }
    const qsizetype digits_start = i;
    char32_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = digit_value(text[i], base);
        if (digit < 0) {
            break;
        }
        // Anything past U+10FFFF is out of range already; stop growing there.
        value = std::min<char32_t>(value * char32_t(base) + char32_t(digit), 0x110000);
    }
    if (i == digits_start || i >= text.size() || text[i] != u';') {
        return 0;
    }
    const bool valid = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    *code_point = valid ? value : REPLACEMENT;
    return i + 1 - at;
}

QString ascii_lower(QStringView text)
{
    QString lower = text.toString();
    for (QChar &c : lower) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return lower;
}

} // namespace

QString unescape(QStringView text)
{
    if (!text.contains(u'&')) {
        return text.toString();
    }
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            plain += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'#') {
            char32_t code_point = 0;
            if (const qsizetype length = numeric_reference(text, i, &code_point); length > 0) {
                plain += QStringView(QString::fromUcs4(&code_point, 1));
                i += length - 1;
                continue;
            }
        }
        bool named = false;
        for (const NamedReference &reference : NAMED) {
            if (text.sliced(i + 1).startsWith(reference.name)) {
                plain += QChar(reference.character);
                i += reference.name.size();
                named = true;
                break;
            }
        }
        if (!named) {
            plain += u'&';
        }
    }
    return plain;
}

void for_each_href(QStringView html, const std::function<bool(const QString &)> &visit)
{
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) {
            break;
        }
        if (html.sliced(open).startsWith(u"<!--")) {
            const qsizetype end = html.indexOf(u"-->", open + 4);
            if (end < 0) {
                break;
            }
            i = end + 3;
            continue;
        }
        // Only a letter starts a tag: "</a>", "<!DOCTYPE" and a lone "<" in text hold no attributes.
        if (open + 1 >= n || !is_ascii_letter(html[open + 1])) {
            i = open + 1;
            continue;
        }
        qsizetype j = open + 1;
        while (j < n && !is_html_space(html[j]) && html[j] != u'/' && html[j] != u'>') {
            ++j;
        }
        const QString tag = ascii_lower(html.sliced(open + 1, j - open - 1));

        QStringList hrefs;
        bool closed = false;
        while (j < n) {
            while (j < n && (is_html_space(html[j]) || html[j] == u'/')) {
                ++j;
            }
            if (j >= n) {
                break;
            }
            if (html[j] == u'>') {
                closed = true;
                ++j;
                break;
            }
            const qsizetype name_start = j;
            // A "=" first belongs to the name, as HTML reads it; so every round moves on.
            ++j;
            while (j < n && !is_html_space(html[j]) && html[j] != u'=' && html[j] != u'>' && html[j] != u'/') {
                ++j;
            }
            const QStringView name = html.sliced(name_start, j - name_start);
            while (j < n && is_html_space(html[j])) {
                ++j;
            }
            if (j >= n || html[j] != u'=') {
                continue;
            }
            ++j;
            while (j < n && is_html_space(html[j])) {
                ++j;
            }
            QStringView value;
            if (j < n && (html[j] == u'"' || html[j] == u'\'')) {
                const qsizetype close = html.indexOf(html[j], j + 1);
                if (close < 0) {
                    j = n;
                    break;
                }
                value = html.sliced(j + 1, close - j - 1);
                j = close + 1;
            } else {
                const qsizetype value_start = j;
                while (j < n && !is_html_space(html[j]) && html[j] != u'>') {
                    ++j;
                }
                value = html.sliced(value_start, j - value_start);
            }
            if (ascii_lower(name) == "href"_L1) {
                hrefs << unescape(value).trimmed();
            }
        }
        if (!closed) {
            break; // the page ends inside the tag
        }
        for (const QString &href : std::as_const(hrefs)) {
            if (!visit(href)) {
                return;
            }
        }
        i = j;
        if (tag == "script"_L1 || tag == "style"_L1) {
            const qsizetype end = html.indexOf(QString(u"</"_s + tag), j, Qt::CaseInsensitive);
            if (end < 0) {
                break;
            }
            i = end;
        }
    }
}

} // namespace html_links
