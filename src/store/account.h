#pragma once

#include "totp_logic/totp.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// One account: a JSON object whose keys keep the order in which they were created. Unknown keys and values
// of any type are kept as they are, so a record read from the store is written back unchanged. A record never
// changes once made, so copies share it: copying a list of accounts copies no JSON.
class Account
{
public:
    static constexpr int DEFAULT_DIGITS = 6;
    static constexpr int DEFAULT_PERIOD = 30;

    Account();
    explicit Account(nlohmann::ordered_json object);

    const nlohmann::ordered_json &json() const { return *m_json; }

    // Text fields: no value when the key is absent or does not hold text.
    std::optional<QString> name() const;
    std::optional<QString> issuer() const;
    std::optional<QString> secret() const;

    // Integer fields: the default when the key is absent; no value when it holds anything but an integer
    // that fits an int.
    std::optional<int> digits() const;
    std::optional<int> period() const;
    // The secret, digits and period together; no value when any of them is not of its type (the code then
    // cannot be made, and the fields above tell which).
    std::optional<totp_logic::CodeParameters> code_parameters() const;

    // Lets the record go; the last holder of it overwrites its text with zeros first (a locked store keeps no
    // secret in memory). Holders that let go otherwise, a background export say, leave it as it was.
    void wipe_if_last();

    // Same account: the same keys with equal values, whatever their order (as JSON objects compare).
    friend bool operator==(const Account &a, const Account &b);

private:
    std::optional<QString> text_field(const char *key) const;
    std::optional<int> integer_field(const char *key, int fallback) const;

    std::shared_ptr<const nlohmann::ordered_json> m_json;
};

// Lets every account of list go, each wiped by its last holder; a list shared with another holder is left to it.
void wipe_accounts(QList<Account> &list);

// Order-insensitive equality of JSON values: objects by key set, arrays element by element, numbers by value.
bool json_values_equal(const nlohmann::ordered_json &a, const nlohmann::ordered_json &b);
