#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Reading JSON from outside (the store file, link data) with a bound on how deeply it nests, so that no
// copy, comparison or dump of what was read can run out of stack.
namespace json_document {

// Deeper than any record of ours needs by far; a file nested further is refused as unreadable.
inline constexpr int MAX_DEPTH = 64;

// The one JSON value in bytes (UTF-8, nothing but blanks after it). No value when the bytes are no such
// value or it nests deeper than max_depth arrays and objects; *error then says where and what went wrong
// ("line 3, column 14: syntax error while parsing object - invalid literal"), never quoting the bytes, which may
// hold a secret.
std::optional<nlohmann::ordered_json> parse(const QByteArray &bytes, QString *error = nullptr,
                                            int max_depth = MAX_DEPTH);

// Whether value nests no deeper than max_depth arrays and objects; a scalar has depth 0. Never recurses.
bool depth_within(const nlohmann::ordered_json &value, int max_depth = MAX_DEPTH);

} // namespace json_document
