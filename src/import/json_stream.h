#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A sequence of JSON values one after another, as the TXT backup holds its records: read value by value, so one
// damaged record does not cost the others.
namespace json_stream {

struct StreamValue
{
    int line = 0; // where the value starts, from 1
    std::optional<nlohmann::ordered_json> value;
    QString error; // when the value cannot be read: "cut short" or "not valid JSON", never quoting it
};

// The values in bytes (UTF-8, JSON blanks between them) in order, each read by json_document::parse and so held
// to its depth limit. A value that cannot be read is listed with its error, and reading goes on at the next line
// that starts with "{": where the backup writer starts each record. So a value is also cut short there when it
// is still open, as a record whose end was lost would otherwise swallow the ones after it; a value that means to
// hold a "{" at the start of a line must be read whole, by json_document::parse. A value holding a NUL byte is
// refused as not valid JSON, never read only as far as the NUL. Stops after max_values values.
// Linear in the length of bytes.
QList<StreamValue> read_values(const QByteArray &bytes, qsizetype max_values);

} // namespace json_stream
