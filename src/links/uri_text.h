#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The pieces of a URI's text that the link readers share.
namespace links {

// ASCII letters lower-cased, nothing else: no other letter may pass for one of a scheme's, type's or parameter's
// name, as Unicode case folding would let U+017F long s pass for "s".
QString ascii_lower(QString text);

// RFC 3986 2.1: "%" and two hex digits of either case stand for one byte; any other "%" is an error (no value).
// A "+" is itself: the blank it means in HTML forms has no place in a URI, and base64 uses it.
std::optional<QByteArray> percent_decode(QByteArrayView part);

} // namespace links
