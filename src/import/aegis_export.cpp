#include "import/aegis_export.h"

#include "import/account_fields.h"
#include "import/export_fields.h"
#include "store/json_document.h"
#include "store/json_store.h"
#include "store/openssl_crypto.h"
#include "translations/tr_key.h"

#include <QByteArray>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using store_encryption::SecureBytes;
using store_encryption::wipe;

namespace account_import::aegis_export {

namespace {

using export_fields::integer_text_of;
using export_fields::text_of;

constexpr qsizetype KEY_BYTES = 32;
constexpr qsizetype NONCE_BYTES = 12;
constexpr qsizetype TAG_BYTES = 16;

BackupReading refused(const QString &error) { return {BackupFormat::None, {}, error}; }

QString damaged() { return TR_KEY("The Aegis file is damaged"); }

// The kinds Aegis has and Velmar cannot make codes of, by the names their apps give them.
QString unsupported_kind_name(const std::string &type)
{
    if (type == "yandex") {
        return u"Yandex"_s;
    }
    if (type == "motp") {
        return u"mOTP"_s;
    }
    return QString();
}

BackupEntry entry_of(int number, const Json &entry)
{
    if (!entry.is_object()) {
        return {number, std::nullopt, TR_KEY("The entry is not a JSON object")};
    }
    FieldTexts texts;
    if (!text_of(entry, "name", &texts.name) || !text_of(entry, "issuer", &texts.issuer)) {
        return {number, std::nullopt, TR_KEY("The entry's name or issuer is not text")};
    }
    auto refused_entry = [&](const QString &reason) {
        return BackupEntry{number, std::nullopt, reason, texts.name, texts.issuer};
    };
    const auto type = entry.find("type");
    const std::string kind = type != entry.end() && type->is_string() ? type->get<std::string>() : std::string();
    if (const QString name = unsupported_kind_name(kind); !name.isEmpty()) {
        return refused_entry(TR_KEY("Velmar cannot make %1 codes").arg(name));
    }
    if (kind != "totp" && kind != "hotp" && kind != "steam") {
        return refused_entry(TR_KEY("This kind of account is unknown to Velmar"));
    }
    const auto info = entry.find("info");
    if (info == entry.end() || !info->is_object()) {
        return refused_entry(TR_KEY("The entry holds no \"info\" with its secret"));
    }
    if (!text_of(*info, "secret", &texts.secret)) {
        return refused_entry(TR_KEY("The entry's secret is not text"));
    }
    texts.digits = integer_text_of(*info, "digits");
    texts.period = integer_text_of(*info, "period");
    if (const auto algo = info->find("algo"); algo != info->end()) {
        texts.algorithm = algo->is_string() ? QString::fromStdString(algo->get<std::string>()) : u"-"_s;
    }
    if (kind != "totp") {
        texts.type = QString::fromStdString(kind);
    }
    if (kind == "hotp") {
        // The editor's counter reads digits alone: a negative or fractional one is refused by it.
        const auto counter = info->find("counter");
        texts.counter = counter == info->end()           ? QString()
                        : counter->is_number_unsigned() ? QString::fromStdString(counter->dump())
                                                         : u"-"_s;
    }
    AccountResult result = account_from_fields(texts);
    wipe(texts.secret);
    return {number, std::move(result.account), std::move(result.error), std::move(result.name),
            std::move(result.issuer)};
}

// The plain contents, {"version", "entries": [...]}.
BackupReading read_db(const Json &db)
{
    const auto entries = db.is_object() ? db.find("entries") : db.end();
    if (!db.is_object() || entries == db.end() || !entries->is_array()) {
        return refused(TR_KEY("The Aegis file holds no list of entries"));
    }
    if (qsizetype(entries->size()) > MAX_IMPORT_ENTRIES) {
        return refused(TR_KEY("The file holds more than %1 accounts").arg(MAX_IMPORT_ENTRIES));
    }
    if (entries->empty()) {
        return refused(TR_KEY("No accounts found in this file"));
    }
    BackupReading reading{BackupFormat::Aegis, {}, {}};
    reading.entries.reserve(qsizetype(entries->size()));
    int number = 0;
    for (const Json &entry : *entries) {
        reading.entries.append(entry_of(++number, entry));
    }
    return reading;
}

// Exactly size bytes written as hexadecimal text; no value for anything else.
std::optional<QByteArray> hex_field(const Json &object, const char *key, qsizetype size)
{
    const auto it = object.is_object() ? object.find(key) : object.end();
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    const std::string &text = it->get_ref<const std::string &>();
    if (qsizetype(text.size()) != 2 * size) {
        return std::nullopt;
    }
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    return QByteArray::fromHex(QByteArray::fromStdString(text));
}

// A nonce and tag, as header.params and each slot's key_params hold them.
struct GcmParams
{
    QByteArray nonce;
    QByteArray tag;
};

std::optional<GcmParams> gcm_params(const Json &object, const char *key)
{
    const auto it = object.is_object() ? object.find(key) : object.end();
    if (it == object.end()) {
        return std::nullopt;
    }
    std::optional<QByteArray> nonce = hex_field(*it, "nonce", NONCE_BYTES);
    std::optional<QByteArray> tag = hex_field(*it, "tag", TAG_BYTES);
    if (!nonce || !tag) {
        return std::nullopt;
    }
    return GcmParams{std::move(*nonce), std::move(*tag)};
}

std::optional<SecureBytes> gcm_open(const SecureBytes &key, const GcmParams &params, QByteArrayView ciphertext)
{
    return openssl_crypto::gcm_open(key, params.nonce, params.tag, ciphertext);
}

struct PasswordSlot
{
    quint64 n = 0;
    quint64 r = 0;
    quint64 p = 0;
    QByteArray salt;
    QByteArray wrapped_key;
    GcmParams key_params;
};

quint64 unsigned_field(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_unsigned() ? it->get<quint64>() : 0;
}

bool within_bounds(const PasswordSlot &slot)
{
    const bool power_of_two = slot.n >= 2 && (slot.n & (slot.n - 1)) == 0;
    return power_of_two && slot.n <= MAX_SCRYPT_N && slot.r >= 1 && slot.r <= MAX_SCRYPT_R && slot.p >= 1 &&
           slot.p <= MAX_SCRYPT_P && 128 * slot.r * slot.n <= MAX_SCRYPT_MEMORY &&
           slot.n * slot.r * slot.p <= MAX_SCRYPT_WORK;
}

// The key scrypt (RFC 7914) derives from password for slot, whose parameters are within the bounds.
std::optional<SecureBytes> derive(const SecureBytes &password, const PasswordSlot &slot)
{
    // The bounds already hold V; B and the rest come on top.
    return openssl_crypto::scrypt(password, slot.salt, {slot.n, quint32(slot.r), quint32(slot.p)},
                                  std::size_t(KEY_BYTES), 2 * MAX_SCRYPT_MEMORY);
}

// The password slots (type 1) of header.slots; other kinds (a phone's biometric key) are passed over. No value
// when a password slot is malformed.
std::optional<QList<PasswordSlot>> password_slots(const Json &slot_list)
{
    QList<PasswordSlot> found;
    for (const Json &slot : slot_list) {
        if (!slot.is_object() || !slot.contains("type") || !slot["type"].is_number_integer()) {
            return std::nullopt;
        }
        if (slot["type"].get<qint64>() != 1) {
            continue;
        }
        const auto salt = slot.find("salt");
        std::optional<QByteArray> wrapped = hex_field(slot, "key", KEY_BYTES);
        std::optional<GcmParams> params = gcm_params(slot, "key_params");
        if (salt == slot.end() || !salt->is_string() || !wrapped || !params) {
            return std::nullopt;
        }
        const std::string &salt_text = salt->get_ref<const std::string &>();
        std::optional<QByteArray> salt_bytes = hex_field(slot, "salt", qsizetype(salt_text.size() / 2));
        if (!salt_bytes || salt_bytes->isEmpty()) {
            return std::nullopt;
        }
        found.append({unsigned_field(slot, "n"), unsigned_field(slot, "r"), unsigned_field(slot, "p"),
                      std::move(*salt_bytes), std::move(*wrapped), std::move(*params)});
    }
    return found;
}

} // namespace

bool is_vault(const Json &value)
{
    if (!value.is_object()) {
        return false;
    }
    const auto header = value.find("header");
    const auto db = value.find("db");
    return header != value.end() && header->is_object() && db != value.end() && (db->is_object() || db->is_string());
}

BackupReading read_vault(const Json &vault)
{
    if (const auto version = vault.find("version");
        version != vault.end() && (!version->is_number_unsigned() || version->get<quint64>() > 1)) {
        return refused(TR_KEY("This Aegis file is of a newer version than Velmar reads"));
    }
    const Json &db = vault["db"];
    if (!db.is_string()) {
        return read_db(db);
    }
    // Sealed: nothing is read before the password comes. The vault kept for it holds ciphertext only.
    BackupReading reading{BackupFormat::Aegis, {}, {}};
    reading.unlock = [sealed = std::make_shared<const Json>(vault)](const SecureBytes &password) {
        return open_vault(*sealed, password);
    };
    return reading;
}

BackupReading open_vault(const Json &vault, const SecureBytes &password)
{
    const Json &header = vault["header"];
    const auto slot_list = header.find("slots");
    const std::optional<GcmParams> db_params = gcm_params(header, "params");
    const auto db = vault.find("db");
    if (slot_list == header.end() || !slot_list->is_array() || !db_params || db == vault.end() || !db->is_string()) {
        return refused(damaged());
    }
    const QByteArray::FromBase64Result ciphertext = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(db->get_ref<const std::string &>()), QByteArray::AbortOnBase64DecodingErrors);
    const std::optional<QList<PasswordSlot>> found = password_slots(*slot_list);
    if (!ciphertext || !found) {
        return refused(damaged());
    }
    if (found->isEmpty()) {
        return refused(TR_KEY("The Aegis file has no password slot to open it with"));
    }
    // Every slot is checked before any is derived: the file as a whole asks too much or not.
    for (const PasswordSlot &slot : *found) {
        if (!within_bounds(slot)) {
            return refused(TR_KEY("The Aegis file asks for a key derivation too costly to run"));
        }
    }
    std::optional<SecureBytes> master_key;
    for (const PasswordSlot &slot : *found) {
        const std::optional<SecureBytes> slot_key = derive(password, slot);
        if (!slot_key) {
            return refused(damaged());
        }
        master_key = gcm_open(*slot_key, slot.key_params, slot.wrapped_key);
        if (master_key) {
            break;
        }
    }
    if (!master_key) {
        BackupReading reading = refused(TR_KEY("Wrong password for this file."));
        reading.wrong_password = true;
        return reading;
    }
    const std::optional<SecureBytes> plaintext = gcm_open(*master_key, *db_params, *ciphertext);
    std::optional<Json> contents = plaintext ? json_document::parse(plaintext->view()) : std::nullopt;
    if (!contents) {
        return refused(damaged());
    }
    BackupReading reading = read_db(*contents);
    wipe_strings(*contents);
    return reading;
}

} // namespace account_import::aegis_export
