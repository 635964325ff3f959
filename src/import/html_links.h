#pragma once

#include <QString>

#include <functional>

// The links of an HTML page, read without a browser: enough of HTML's tag syntax to find every href attribute,
// wherever the page came from.
namespace html_links {

// Character references as HTML writes them: &#NNN; and &#xHHH; (a code point that is 0, a surrogate or above
// U+10FFFF becomes U+FFFD) and the named ones &amp; &lt; &gt; &quot; &apos; &nbsp;. A reference without its ";"
// or of another name stays as it is.
QString unescape(QStringView text);

// Calls visit with the value of every href attribute, in page order, unescaped and trimmed, until it returns
// false: in any tag, in any ASCII case, quoted with " or ' or unquoted. Comments and the contents of script and style
// elements are skipped; a tag cut short at the end of the page yields nothing. Linear in the page's length.
void for_each_href(QStringView html, const std::function<bool(const QString &)> &visit);

} // namespace html_links
