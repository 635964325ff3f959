#include "store/account.h"

#include "store/json_store.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

Account::Account()
    : Account(nlohmann::ordered_json::object())
{
}

Account::Account(nlohmann::ordered_json object)
    : m_json(std::make_shared<const nlohmann::ordered_json>(std::move(object)))
{
}

void Account::wipe_if_last()
{
    if (m_json.use_count() == 1) {
        // The one holder: no copy reads it any more, so the record that never changes may be wiped in place.
        wipe_strings(const_cast<nlohmann::ordered_json &>(*m_json));
    }
    m_json = std::make_shared<const nlohmann::ordered_json>(nlohmann::ordered_json::object());
}

void wipe_accounts(QList<Account> &list)
{
    if (list.isDetached()) {
        for (Account &account : list) {
            account.wipe_if_last();
        }
    }
    list.clear();
}

std::optional<QString> Account::text_field(const char *key) const
{
    const nlohmann::ordered_json &json = *m_json;
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get_ref<const std::string &>());
}

std::optional<int> Account::integer_field(const char *key, int fallback) const
{
    const nlohmann::ordered_json &json = *m_json;
    if (!json.is_object()) {
        return fallback;
    }
    const auto it = json.find(key);
    if (it == json.end()) {
        return fallback;
    }
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<int>::max())) {
            return int(value);
        }
    } else if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
            return int(value);
        }
    }
    return std::nullopt;
}

std::optional<QString> Account::name() const { return text_field("name"); }
std::optional<QString> Account::issuer() const { return text_field("issuer"); }
std::optional<QString> Account::secret() const { return text_field("secret"); }
std::optional<int> Account::digits() const { return integer_field("digits", DEFAULT_DIGITS); }
std::optional<int> Account::period() const { return integer_field("period", DEFAULT_PERIOD); }

std::optional<totp_logic::CodeKind> Account::kind() const
{
    if (!m_json->is_object() || !m_json->contains("type")) {
        return totp_logic::CodeKind::Totp;
    }
    const std::optional<QString> type = text_field("type");
    return type ? kind_of_type_text(*type) : std::nullopt;
}

std::optional<totp_logic::Algorithm> Account::algorithm() const
{
    if (!m_json->is_object() || !m_json->contains("algorithm")) {
        return totp_logic::Algorithm::Sha1;
    }
    const std::optional<QString> algorithm = text_field("algorithm");
    return algorithm ? algorithm_of_text(*algorithm) : std::nullopt;
}

std::optional<quint64> Account::counter() const
{
    const nlohmann::ordered_json &json = *m_json;
    const auto it = json.is_object() ? json.find("counter") : json.end();
    if (it == json.end()) {
        return 0;
    }
    // A parsed number from 0 up is unsigned; one set in code may be signed.
    if (it->is_number_unsigned()) {
        return it->get<std::uint64_t>();
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
        return quint64(it->get<std::int64_t>());
    }
    return std::nullopt;
}

std::optional<totp_logic::CodeParameters> Account::code_parameters() const
{
    const std::optional<QString> secret = this->secret();
    const std::optional<totp_logic::CodeKind> kind = this->kind();
    const std::optional<totp_logic::Algorithm> algorithm = this->algorithm();
    const std::optional<int> period = this->period();
    if (!secret || !kind || !algorithm || !period) {
        return std::nullopt;
    }
    const std::optional<int> digits =
        *kind == totp_logic::CodeKind::Steam ? totp_logic::STEAM_CODE_LENGTH : this->digits();
    const std::optional<quint64> counter = *kind == totp_logic::CodeKind::Hotp ? this->counter() : 0;
    if (!digits || !counter) {
        return std::nullopt;
    }
    return totp_logic::CodeParameters{*secret, *digits, *period, *algorithm, *kind, *counter};
}

namespace {

constexpr std::pair<totp_logic::CodeKind, QLatin1StringView> TYPE_TEXTS[] = {
    {totp_logic::CodeKind::Totp, QLatin1StringView("totp")},
    {totp_logic::CodeKind::Hotp, QLatin1StringView("hotp")},
    {totp_logic::CodeKind::Steam, QLatin1StringView("steam")},
};
constexpr std::pair<totp_logic::Algorithm, QLatin1StringView> ALGORITHM_TEXTS[] = {
    {totp_logic::Algorithm::Sha1, QLatin1StringView("SHA1")},
    {totp_logic::Algorithm::Sha256, QLatin1StringView("SHA256")},
    {totp_logic::Algorithm::Sha512, QLatin1StringView("SHA512")},
};

template <class Value, std::size_t N>
QLatin1StringView text_of(const std::pair<Value, QLatin1StringView> (&texts)[N], Value value)
{
    for (const auto &[each, text] : texts) {
        if (each == value) {
            return text;
        }
    }
    Q_UNREACHABLE();
}

template <class Value, std::size_t N>
std::optional<Value> value_of(const std::pair<Value, QLatin1StringView> (&texts)[N], QStringView text)
{
    for (const auto &[value, each] : texts) {
        if (text == each) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

QLatin1StringView type_text(totp_logic::CodeKind kind) { return text_of(TYPE_TEXTS, kind); }
QLatin1StringView algorithm_text(totp_logic::Algorithm algorithm) { return text_of(ALGORITHM_TEXTS, algorithm); }
std::optional<totp_logic::CodeKind> kind_of_type_text(QStringView text) { return value_of(TYPE_TEXTS, text); }
std::optional<totp_logic::Algorithm> algorithm_of_text(QStringView text) { return value_of(ALGORITHM_TEXTS, text); }

bool operator==(const Account &a, const Account &b)
{
    return a.m_json == b.m_json || json_values_equal(*a.m_json, *b.m_json);
}

bool json_values_equal(const nlohmann::ordered_json &a, const nlohmann::ordered_json &b)
{
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !json_values_equal(it.value(), *other)) {
                return false;
            }
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_values_equal(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    // Scalars, and values of different kinds: nlohmann compares numbers across int and float (30 == 30.0).
    return a == b;
}
