#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Fields of another app's JSON export, read as the editor would have them typed, so that every entry goes
// through the editor's rules (account_fields.h) like an account typed by hand.
namespace account_import::export_fields {

// A text field: absent or null counts as empty; false for any other kind of value.
inline bool text_of(const nlohmann::ordered_json &object, const char *key, QString *text)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return true;
    }
    if (!it->is_string()) {
        return false;
    }
    *text = QString::fromStdString(it->get_ref<const std::string &>());
    return true;
}

// A number field (digits, period, counter): a JSON integer in decimal, absent or null as empty; any other value a
// lone sign, which the editor refuses as invalid without the value being read.
inline QString integer_text_of(const nlohmann::ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return QString();
    }
    return it->is_number_integer() ? QString::fromStdString(it->dump()) : QStringLiteral("-");
}

} // namespace account_import::export_fields
