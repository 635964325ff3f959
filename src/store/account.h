#pragma once

#include "totp_logic/totp.h"

#include <QLatin1StringView>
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

    // The kind ("type": "totp", "hotp" or "steam") and the HMAC's algorithm ("algorithm": "SHA1", "SHA256" or
    // "SHA512"): TOTP and SHA-1 when the key is absent; no value when it holds anything else.
    std::optional<totp_logic::CodeKind> kind() const;
    std::optional<totp_logic::Algorithm> algorithm() const;
    // A HOTP account's counter: 0 when the key is absent; no value when it holds anything but a JSON integer
    // from 0 to 2^64 - 1.
    std::optional<quint64> counter() const;

    // What makes the code, together; no value when a field the code reads is not of its type (the code then
    // cannot be made, and the fields above tell which). The digits are not read for Steam (its codes have
    // STEAM_CODE_LENGTH characters, given as the digits), the counter only for HOTP.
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

// The record's texts of a kind ("totp", "hotp", "steam") and of an algorithm ("SHA1", "SHA256", "SHA512"), and
// back, in that case only: no value for any other text.
QLatin1StringView type_text(totp_logic::CodeKind kind);
QLatin1StringView algorithm_text(totp_logic::Algorithm algorithm);
std::optional<totp_logic::CodeKind> kind_of_type_text(QStringView text);
std::optional<totp_logic::Algorithm> algorithm_of_text(QStringView text);

// Lets every account of list go, each wiped by its last holder; a list shared with another holder is left to it.
void wipe_accounts(QList<Account> &list);

// Order-insensitive equality of JSON values: objects by key set, arrays element by element, numbers by value.
bool json_values_equal(const nlohmann::ordered_json &a, const nlohmann::ordered_json &b);
