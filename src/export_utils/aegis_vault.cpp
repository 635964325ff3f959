#include "export_utils/aegis_vault.h"

#include "store/json_store.h"
#include "store/openssl_crypto.h"
#include "totp_logic/base32.h"
#include "velmar_log.h"

#include <QUuid>

#include <string>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using store_encryption::SecureBytes;

namespace export_utils {

namespace {

constexpr std::size_t KEY_BYTES = 32;
constexpr std::size_t SALT_BYTES = 32;
constexpr int NONCE_BYTES = 12;
constexpr int TAG_BYTES = 16;
// The vault layout and the contents' layout this file writes.
constexpr int VAULT_VERSION = 1;
constexpr int CONTENTS_VERSION = 3;
constexpr int PASSWORD_SLOT = 1;

std::string text_of(const QString &text) { return text.toStdString(); }
std::string text_of(QLatin1StringView text) { return std::string(text.data(), std::size_t(text.size())); }

std::string new_uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The record's value of key where its reader could not read it, fallback where the key is absent.
Json as_held(const Account &account, const char *key, Json fallback)
{
    const auto it = account.json().find(key);
    return it != account.json().end() ? *it : std::move(fallback);
}

// Aegis keeps secrets as Base32 without padding.
std::string aegis_secret(const QString &secret)
{
    QString text = totp_logic::normalize_secret(secret);
    while (text.endsWith(u'=')) {
        text.chop(1);
    }
    std::string bytes = text.toStdString();
    store_encryption::wipe(text);
    return bytes;
}

Json info_of(const Account &account, const std::optional<totp_logic::CodeKind> &kind)
{
    Json info = Json::object();
    std::optional<QString> secret = account.secret();
    info["secret"] = secret ? Json(aegis_secret(*secret)) : as_held(account, "secret", "");
    if (secret) {
        store_encryption::wipe(*secret); // the copy; the record itself is its holders' to wipe
    }
    const auto algorithm = account.algorithm();
    info["algo"] = algorithm ? Json(text_of(algorithm_text(*algorithm))) : as_held(account, "algorithm", "SHA1");
    const auto digits = account.digits();
    if (kind == totp_logic::CodeKind::Steam) {
        info["digits"] = totp_logic::STEAM_CODE_LENGTH; // the code's length, whatever the record says
    } else {
        info["digits"] = digits ? Json(*digits) : as_held(account, "digits", Account::DEFAULT_DIGITS);
    }
    if (kind == totp_logic::CodeKind::Hotp) {
        const auto counter = account.counter();
        info["counter"] = counter ? Json(*counter) : as_held(account, "counter", 0);
    } else {
        // TOTP and Steam count time steps; an unreadable kind keeps the period too, so nothing the record has is lost.
        const auto period = account.period();
        info["period"] = period ? Json(*period) : as_held(account, "period", Account::DEFAULT_PERIOD);
    }
    return info;
}

Json entry_of(const Account &account)
{
    const std::optional<totp_logic::CodeKind> kind = account.kind();
    const std::optional<QString> name = account.name();
    const std::optional<QString> issuer = account.issuer();
    return Json{
        {"type", kind ? Json(text_of(type_text(*kind))) : as_held(account, "type", "totp")},
        {"uuid", new_uuid()},
        {"name", name ? Json(text_of(*name)) : as_held(account, "name", "")},
        {"issuer", issuer ? Json(text_of(*issuer)) : as_held(account, "issuer", "")},
        {"note", ""},
        {"favorite", false},
        {"icon", nullptr},
        {"icon_mime", nullptr},
        {"icon_hash", nullptr},
        {"info", info_of(account, kind)},
        {"groups", Json::array()},
    };
}

// The vault's contents, {"version", "entries", "groups"}.
Json contents_of(const QList<Account> &accounts)
{
    Json entries = Json::array();
    for (const Account &account : accounts) {
        entries.push_back(entry_of(account));
    }
    return Json{{"version", CONTENTS_VERSION}, {"entries", std::move(entries)}, {"groups", Json::array()}};
}

// UTF-8 JSON; text that is not UTF-8 (the store's parser lets none in) comes out as U+FFFD.
std::string json_text(const Json &value) { return value.dump(4, ' ', false, Json::error_handler_t::replace); }

// The key scrypt (RFC 7914) derives from password and salt with Aegis's parameters.
std::optional<SecureBytes> derive(const SecureBytes &password, const SecureBytes &salt)
{
    // Room for scrypt's V (128·r·N bytes) and what comes on top.
    constexpr quint64 memory = 2 * 128 * quint64(AEGIS_SCRYPT_R) * AEGIS_SCRYPT_N;
    return openssl_crypto::scrypt(password, salt.view(), {AEGIS_SCRYPT_N, AEGIS_SCRYPT_R, AEGIS_SCRYPT_P}, KEY_BYTES,
                                  memory);
}

QByteArray random_nonce()
{
    const SecureBytes nonce = SecureBytes::random(NONCE_BYTES);
    return QByteArray(nonce.chars(), NONCE_BYTES); // a copy: the view would outlive the bytes
}

// {"nonce", "tag"} in hexadecimal, of a sealing whose last TAG_BYTES are the tag.
Json gcm_params(const QByteArray &nonce, const QByteArray &sealed)
{
    return Json{{"nonce", nonce.toHex().toStdString()}, {"tag", sealed.last(TAG_BYTES).toHex().toStdString()}};
}

} // namespace

QByteArray aegis_vault(const QList<Account> &accounts)
{
    Json vault{{"version", VAULT_VERSION},
               {"header", {{"slots", nullptr}, {"params", nullptr}}},
               {"db", contents_of(accounts)}};
    std::string text = json_text(vault);
    wipe_strings(vault);
    QByteArray bytes = QByteArray::fromStdString(text);
    store_encryption::wipe(text);
    return bytes;
}

std::optional<QByteArray> aegis_vault_sealed(const QList<Account> &accounts, const SecureBytes &password)
{
    if (!store_encryption::initialize()) {
        return std::nullopt;
    }
    const SecureBytes master_key = SecureBytes::random(KEY_BYTES);
    const SecureBytes salt = SecureBytes::random(SALT_BYTES);
    const std::optional<SecureBytes> slot_key = derive(password, salt);
    const QByteArray slot_nonce = random_nonce();
    const std::optional<QByteArray> wrapped =
        slot_key ? openssl_crypto::gcm_seal(*slot_key, slot_nonce, master_key.view()) : std::nullopt;

    Json contents = contents_of(accounts);
    std::string plaintext = json_text(contents);
    wipe_strings(contents);
    const QByteArray db_nonce = random_nonce();
    const std::optional<QByteArray> sealed_db = openssl_crypto::gcm_seal(master_key, db_nonce, QByteArrayView(plaintext.data(), qsizetype(plaintext.size())));
    store_encryption::wipe(plaintext);
    if (!wrapped || !sealed_db) {
        qCWarning(lc_export) << "the Aegis vault could not be sealed";
        return std::nullopt;
    }

    const Json slot{
        {"type", PASSWORD_SLOT},
        {"uuid", new_uuid()},
        {"key", wrapped->first(qsizetype(KEY_BYTES)).toHex().toStdString()},
        {"key_params", gcm_params(slot_nonce, *wrapped)},
        {"n", AEGIS_SCRYPT_N},
        {"r", AEGIS_SCRYPT_R},
        {"p", AEGIS_SCRYPT_P},
        {"salt", salt.view().toHex().toStdString()},
    };
    const Json vault{
        {"version", VAULT_VERSION},
        {"header", {{"slots", Json::array({slot})}, {"params", gcm_params(db_nonce, *sealed_db)}}},
        {"db", sealed_db->first(sealed_db->size() - TAG_BYTES).toBase64().toStdString()},
    };
    return QByteArray::fromStdString(json_text(vault));
}

} // namespace export_utils
