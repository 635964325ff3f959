#include "store/store_encryption.h"

#include "store/json_document.h"
#include "translations/tr_key.h"

#include <QFile>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace store_encryption {

namespace {

constexpr std::size_t KEY_BYTES = crypto_aead_xchacha20poly1305_ietf_KEYBYTES; // 32
constexpr std::size_t NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES; // 24
constexpr std::size_t TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES; // 16
constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t CHECKSUM_BYTES = 32;
constexpr char CHECKSUM_MARK[] = "checksum ";

QByteArray random_bytes(std::size_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    randombytes_buf(bytes.data(), size);
    return bytes;
}

const unsigned char *bytes_of(const QByteArray &bytes) { return reinterpret_cast<const unsigned char *>(bytes.constData()); }

const char *kind_name(Slot::Kind kind)
{
    switch (kind) {
    case Slot::Kind::Password:
        return "password";
    case Slot::Kind::Recovery:
        return "recovery";
    case Slot::Kind::Keyring:
        return "keyring";
    }
    return "";
}

// Between LEAST_COST and MOST_COST: what a file may ask of Argon2id.
bool cost_allowed(const KdfCost &cost)
{
    return cost.memory_bytes >= LEAST_COST.memory_bytes && cost.passes >= LEAST_COST.passes &&
           cost.memory_bytes <= MOST_COST.memory_bytes && cost.passes <= MOST_COST.passes;
}

// Each slot's wrapping is bound to its kind, so a slot cannot stand in for another.
QByteArray slot_associated_data(Slot::Kind kind) { return QByteArray("velmar slot ") + kind_name(kind); }

// The key that wraps the data key in a slot: Argon2id of the password, or keyed BLAKE2b of the salt for a secret
// that is random already (the recovery key, the keyring's).
std::optional<SecureBytes> slot_key(const Slot &slot, const SecureBytes &secret)
{
    SecureBytes key(KEY_BYTES);
    if (slot.kind == Slot::Kind::Password) {
        // read_envelope refuses such a slot already; an envelope put together by hand must not stall Argon2id.
        if (!cost_allowed(slot.cost)) {
            return std::nullopt;
        }
        if (crypto_pwhash(key.data(), key.size(), secret.chars(), secret.size(), bytes_of(slot.salt),
                          slot.cost.passes, std::size_t(slot.cost.memory_bytes), crypto_pwhash_ALG_ARGON2ID13) != 0) {
            return std::nullopt; // out of memory
        }
        return key;
    }
    if (secret.size() < crypto_generichash_KEYBYTES_MIN || secret.size() > crypto_generichash_KEYBYTES_MAX) {
        return std::nullopt;
    }
    crypto_generichash(key.data(), key.size(), bytes_of(slot.salt), std::size_t(slot.salt.size()), secret.data(),
                       secret.size());
    return key;
}

Slot wrap(Slot slot, const SecureBytes &data_key, const SecureBytes &secret)
{
    const std::optional<SecureBytes> key = slot_key(slot, secret);
    slot.wrapped = QByteArray(qsizetype(KEY_BYTES + TAG_BYTES), Qt::Uninitialized);
    if (!key) {
        slot.wrapped.clear();
        return slot;
    }
    const QByteArray ad = slot_associated_data(slot.kind);
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(slot.wrapped.data()), nullptr,
                                               data_key.data(), data_key.size(), bytes_of(ad),
                                               std::size_t(ad.size()), nullptr, bytes_of(slot.nonce), key->data());
    return slot;
}

std::optional<SecureBytes> unwrap(const Slot &slot, const SecureBytes &secret, Refusal *refusal)
{
    const auto refuse = [refusal](Refusal why) -> std::optional<SecureBytes> {
        if (refusal) {
            *refusal = why;
        }
        return std::nullopt;
    };
    const std::optional<SecureBytes> key = slot_key(slot, secret);
    if (!key) {
        return refuse(slot.kind == Slot::Kind::Password ? Refusal::TooCostly : Refusal::WrongPassword);
    }
    SecureBytes data_key(KEY_BYTES);
    const QByteArray ad = slot_associated_data(slot.kind);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(data_key.data(), nullptr, nullptr, bytes_of(slot.wrapped),
                                                   std::size_t(slot.wrapped.size()), bytes_of(ad),
                                                   std::size_t(ad.size()), bytes_of(slot.nonce), key->data()) != 0) {
        return refuse(Refusal::WrongPassword);
    }
    return data_key;
}

QByteArray checksum_line(const QByteArray &covered)
{
    unsigned char sum[CHECKSUM_BYTES];
    crypto_generichash(sum, sizeof sum, bytes_of(covered), std::size_t(covered.size()), nullptr, 0);
    return QByteArray(CHECKSUM_MARK) + QByteArray(reinterpret_cast<const char *>(sum), sizeof sum).toHex() + '\n';
}

std::string base64(const QByteArray &bytes) { return bytes.toBase64().toStdString(); }

// Each value has one spelling (padded, no stray bits in the last letter), so a reader cannot be handed two files
// that differ and mean the same.
template <typename Text>
bool canonical_base64(const QByteArray &decoded, const Text &text)
{
    const QByteArray spelled = decoded.toBase64();
    return std::size_t(spelled.size()) == std::size_t(text.size()) &&
           std::memcmp(spelled.constData(), text.data(), std::size_t(spelled.size())) == 0;
}

std::optional<QByteArray> unbase64(const nlohmann::ordered_json &value, std::size_t size)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string &text = value.get_ref<const std::string &>();
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || std::size_t(decoded.decoded.size()) != size || !canonical_base64(decoded.decoded, text)) {
        return std::nullopt;
    }
    return decoded.decoded;
}

nlohmann::ordered_json slot_json(const Slot &slot)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["kind"] = kind_name(slot.kind);
    if (slot.kind == Slot::Kind::Password) {
        json["kdf"] = "argon2id";
        json["memory"] = slot.cost.memory_bytes;
        json["passes"] = slot.cost.passes;
    } else {
        json["kdf"] = "blake2b";
    }
    if (slot.kind == Slot::Kind::Keyring) {
        json["entry"] = slot.keyring_entry.toStdString();
    }
    json["salt"] = base64(slot.salt);
    json["nonce"] = base64(slot.nonce);
    json["key"] = base64(slot.wrapped);
    return json;
}

std::optional<Slot> slot_from_json(const nlohmann::ordered_json &json, Refusal *refusal)
{
    *refusal = Refusal::Damaged;
    if (!json.is_object() || !json.contains("kind") || !json["kind"].is_string() || !json.contains("kdf")) {
        return std::nullopt;
    }
    Slot slot;
    const std::string kind = json["kind"].get<std::string>();
    const std::string kdf = json["kdf"].is_string() ? json["kdf"].get<std::string>() : std::string();
    if (kind == "password" && kdf == "argon2id") {
        slot.kind = Slot::Kind::Password;
        const auto memory = json.find("memory");
        const auto passes = json.find("passes");
        if (memory == json.end() || passes == json.end() || !memory->is_number_unsigned() ||
            !passes->is_number_unsigned()) {
            return std::nullopt;
        }
        slot.cost = {memory->get<quint64>(), quint32(std::min<quint64>(passes->get<quint64>(), 1u << 30))};
        if (!cost_allowed(slot.cost)) {
            *refusal = Refusal::TooCostly;
            return std::nullopt;
        }
    } else if (kind == "recovery" && kdf == "blake2b") {
        slot.kind = Slot::Kind::Recovery;
    } else if (kind == "keyring" && kdf == "blake2b") {
        slot.kind = Slot::Kind::Keyring;
        const auto entry = json.find("entry");
        if (entry == json.end() || !entry->is_string()) {
            return std::nullopt;
        }
        slot.keyring_entry = QString::fromStdString(entry->get<std::string>());
    } else {
        return std::nullopt;
    }
    std::optional<QByteArray> salt = unbase64(json.value("salt", nlohmann::ordered_json()), SALT_BYTES);
    std::optional<QByteArray> nonce = unbase64(json.value("nonce", nlohmann::ordered_json()), NONCE_BYTES);
    std::optional<QByteArray> wrapped =
        unbase64(json.value("key", nlohmann::ordered_json()), KEY_BYTES + TAG_BYTES);
    if (!salt || !nonce || !wrapped) {
        return std::nullopt;
    }
    slot.salt = std::move(*salt);
    slot.nonce = std::move(*nonce);
    slot.wrapped = std::move(*wrapped);
    *refusal = Refusal::None;
    return slot;
}

const Slot *find_slot(const QList<Slot> &key_slots, Slot::Kind kind)
{
    const auto found =
        std::find_if(key_slots.cbegin(), key_slots.cend(), [kind](const Slot &slot) { return slot.kind == kind; });
    return found == key_slots.cend() ? nullptr : &*found;
}

std::shared_ptr<const StoreKey> unlock(const Envelope &envelope, Slot::Kind kind, const SecureBytes &secret,
                                       Refusal *refusal)
{
    const Slot *slot = envelope.slot(kind);
    if (!slot) {
        if (refusal) {
            *refusal = Refusal::NoSuchSlot;
        }
        return nullptr;
    }
    std::optional<SecureBytes> data_key = unwrap(*slot, secret, refusal);
    if (!data_key) {
        return nullptr;
    }
    auto key = std::make_shared<const StoreKey>(std::move(*data_key), envelope.key_slots);
    // The slot opened; the payload must too, or the file was put together from other files' parts.
    Refusal payload = Refusal::None;
    if (!key->open(envelope, &payload)) {
        if (refusal) {
            *refusal = payload;
        }
        return nullptr;
    }
    if (refusal) {
        *refusal = Refusal::None;
    }
    return key;
}

} // namespace

bool initialize()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

SecureBytes::SecureBytes(std::size_t size)
    : m_data(size ? static_cast<unsigned char *>((initialize(), sodium_malloc(size))) : nullptr)
    , m_size(m_data ? size : 0)
{
    if (size && !m_data) {
        throw std::bad_alloc();
    }
}

SecureBytes::SecureBytes(const char *data, std::size_t size)
    : SecureBytes(size)
{
    if (size) {
        std::memcpy(m_data, data, size);
    }
}

SecureBytes::~SecureBytes()
{
    if (m_data) {
        sodium_free(m_data); // zeroes it first
    }
}

SecureBytes::SecureBytes(SecureBytes &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

SecureBytes &SecureBytes::operator=(SecureBytes &&other) noexcept
{
    if (this != &other) {
        if (m_data) {
            sodium_free(m_data);
        }
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecureBytes SecureBytes::from(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    SecureBytes bytes(utf8.constData(), std::size_t(utf8.size()));
    wipe(utf8);
    return bytes;
}

SecureBytes SecureBytes::random(std::size_t size)
{
    SecureBytes bytes(size);
    randombytes_buf(bytes.data(), size);
    return bytes;
}

bool equal(const SecureBytes &a, const SecureBytes &b)
{
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

void SecureBytes::zero(void *data, std::size_t size) { sodium_memzero(data, size); }

void wipe(std::string &text) { sodium_memzero(text.data(), text.size()); }

void wipe(QString &text)
{
    if (!text.isEmpty() && !text.isDetached()) {
        text.clear(); // shared: another owner still holds the characters
        return;
    }
    sodium_memzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
}

void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes.clear();
        return;
    }
    sodium_memzero(bytes.data(), std::size_t(bytes.size()));
}

KdfCost cost_for_free_memory(quint64 free_bytes)
{
    if (free_bytes >= (1ull << 30)) {
        return DEFAULT_COST;
    }
    const quint64 mib = 1ull << 20;
    const quint64 memory =
        std::clamp<quint64>(free_bytes / 4 / mib * mib, LEAST_COST.memory_bytes, DEFAULT_COST.memory_bytes);
    return {memory, memory >= 64 * mib ? DEFAULT_COST.passes : LEAST_COST.passes};
}

KdfCost cost_for_this_machine()
{
#ifdef Q_OS_LINUX
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            if (line.startsWith("MemAvailable:")) {
                bool ok = false;
                const quint64 kib = line.mid(13).trimmed().split(' ').value(0).toULongLong(&ok);
                if (ok) {
                    return cost_for_free_memory(kib * 1024);
                }
            }
        }
    }
#endif
    return DEFAULT_COST;
}

bool looks_encrypted(const QByteArray &bytes) { return bytes.startsWith(MAGIC); }

QString refusal_message(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::NotEncrypted:
        return TR_KEY("it is not an encrypted Velmar store");
    case Refusal::Damaged:
        return TR_KEY("the encrypted store is damaged; it is kept untouched");
    case Refusal::NewerVersion:
        return TR_KEY("it was written by a newer version of Velmar; it is kept untouched");
    case Refusal::TooCostly:
        return TR_KEY("its key derivation asks for more memory or time than this machine can give");
    case Refusal::WrongPassword:
        return TR_KEY("Wrong password.");
    case Refusal::WrongRecoveryKey:
        return TR_KEY("Wrong recovery key.");
    case Refusal::NoSuchSlot:
        return TR_KEY("this store cannot be opened that way");
    }
    return {};
}

const Slot *Envelope::slot(Slot::Kind kind) const { return find_slot(key_slots, kind); }

std::optional<Envelope> read_envelope(const QByteArray &bytes, Refusal *refusal)
{
    const auto refuse = [refusal](Refusal why) -> std::optional<Envelope> {
        if (refusal) {
            *refusal = why;
        }
        return std::nullopt;
    };
    if (!looks_encrypted(bytes)) {
        return refuse(Refusal::NotEncrypted);
    }
    const qsizetype header_start = qsizetype(sizeof MAGIC - 1);
    const qsizetype header_end = bytes.indexOf('\n', header_start);
    if (header_end < 0) {
        return refuse(Refusal::Damaged);
    }
    // The version is looked at before the rest: a newer format may lay the rest out otherwise.
    const std::optional<nlohmann::ordered_json> header =
        json_document::parse(bytes.mid(header_start, header_end - header_start), nullptr, 4);
    if (!header || !header->is_object()) {
        return refuse(Refusal::Damaged);
    }
    const auto version = header->find("version");
    if (version == header->end() || !version->is_number_unsigned()) {
        return refuse(Refusal::Damaged);
    }
    if (version->get<quint64>() > quint64(FORMAT_VERSION)) {
        return refuse(Refusal::NewerVersion);
    }
    if (version->get<quint64>() != quint64(FORMAT_VERSION)) {
        return refuse(Refusal::Damaged);
    }

    const qsizetype payload_end = bytes.indexOf('\n', header_end + 1);
    if (payload_end < 0) {
        return refuse(Refusal::Damaged);
    }
    const QByteArray covered = bytes.left(header_end + 1);
    if (bytes.mid(payload_end + 1) != checksum_line(bytes.left(payload_end + 1))) {
        return refuse(Refusal::Damaged);
    }

    Envelope envelope;
    envelope.version = FORMAT_VERSION;
    envelope.covered = covered;
    const auto cipher = header->find("cipher");
    const auto nonce = header->find("nonce");
    const auto key_slots = header->find("slots");
    if (cipher == header->end() || *cipher != "xchacha20poly1305" || nonce == header->end() ||
        key_slots == header->end() || !key_slots->is_array()) {
        return refuse(Refusal::Damaged);
    }
    std::optional<QByteArray> payload_nonce = unbase64(*nonce, NONCE_BYTES);
    if (!payload_nonce) {
        return refuse(Refusal::Damaged);
    }
    envelope.nonce = std::move(*payload_nonce);
    for (const auto &json : *key_slots) {
        Refusal why = Refusal::None;
        std::optional<Slot> slot = slot_from_json(json, &why);
        if (!slot) {
            return refuse(why);
        }
        envelope.key_slots.append(std::move(*slot));
    }
    if (!envelope.slot(Slot::Kind::Password) || !envelope.slot(Slot::Kind::Recovery)) {
        return refuse(Refusal::Damaged);
    }
    const QByteArray payload = bytes.mid(header_end + 1, payload_end - header_end - 1);
    const auto ciphertext = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!ciphertext || ciphertext.decoded.size() < qsizetype(TAG_BYTES) ||
        !canonical_base64(ciphertext.decoded, payload)) {
        return refuse(Refusal::Damaged);
    }
    envelope.ciphertext = ciphertext.decoded;
    if (refusal) {
        *refusal = Refusal::None;
    }
    return envelope;
}

StoreKey::StoreKey(SecureBytes data_key, QList<Slot> key_slots)
    : m_data_key(std::move(data_key))
    , m_slots(std::move(key_slots))
{
}

const Slot *StoreKey::slot(Slot::Kind kind) const { return find_slot(m_slots, kind); }

Slot StoreKey::make_password_slot(const SecureBytes &data_key, const SecureBytes &password, KdfCost cost,
                                  const QByteArray &salt, const QByteArray &nonce)
{
    Slot slot;
    slot.kind = Slot::Kind::Password;
    slot.cost = cost;
    slot.salt = salt;
    slot.nonce = nonce;
    return wrap(std::move(slot), data_key, password);
}

Slot StoreKey::make_secret_slot(Slot::Kind kind, const SecureBytes &data_key, const SecureBytes &secret,
                                const QByteArray &salt, const QByteArray &nonce)
{
    Slot slot;
    slot.kind = kind;
    slot.salt = salt;
    slot.nonce = nonce;
    return wrap(std::move(slot), data_key, secret);
}

std::shared_ptr<const StoreKey> StoreKey::from_parts(SecureBytes data_key, QList<Slot> key_slots)
{
    return std::make_shared<const StoreKey>(std::move(data_key), std::move(key_slots));
}

std::shared_ptr<const StoreKey> StoreKey::create(const SecureBytes &password, KdfCost cost, SecureBytes *recovery_key)
{
    initialize();
    SecureBytes data_key = SecureBytes::random(KEY_BYTES);
    const SecureBytes recovery = SecureBytes::random(RECOVERY_KEY_BYTES);
    QList<Slot> key_slots;
    key_slots.append(make_password_slot(data_key, password, cost, random_bytes(SALT_BYTES), random_bytes(NONCE_BYTES)));
    key_slots.append(make_secret_slot(Slot::Kind::Recovery, data_key, recovery, random_bytes(SALT_BYTES),
                                  random_bytes(NONCE_BYTES)));
    if (key_slots.first().wrapped.isEmpty()) {
        return nullptr; // Argon2id could not have its memory
    }
    if (recovery_key) {
        *recovery_key = recovery_key_text(recovery);
    }
    return from_parts(std::move(data_key), std::move(key_slots));
}

std::shared_ptr<const StoreKey> StoreKey::unlock_with_password(const Envelope &envelope, const SecureBytes &password,
                                                               Refusal *refusal)
{
    initialize();
    return unlock(envelope, Slot::Kind::Password, password, refusal);
}

std::shared_ptr<const StoreKey> StoreKey::unlock_with_recovery_key(const Envelope &envelope,
                                                                   const SecureBytes &recovery_key, Refusal *refusal)
{
    initialize();
    std::optional<SecureBytes> key = parse_recovery_key(recovery_key);
    if (!key) {
        if (refusal) {
            *refusal = Refusal::WrongPassword;
        }
        return nullptr;
    }
    return unlock(envelope, Slot::Kind::Recovery, *key, refusal);
}

std::shared_ptr<const StoreKey> StoreKey::unlock_with_keyring_secret(const Envelope &envelope,
                                                                     const SecureBytes &secret, Refusal *refusal)
{
    initialize();
    return unlock(envelope, Slot::Kind::Keyring, secret, refusal);
}

std::shared_ptr<const StoreKey> StoreKey::with_password(const SecureBytes &password, KdfCost cost) const
{
    Slot slot = make_password_slot(m_data_key, password, cost, random_bytes(SALT_BYTES), random_bytes(NONCE_BYTES));
    if (slot.wrapped.isEmpty()) {
        return nullptr;
    }
    QList<Slot> key_slots = m_slots;
    for (Slot &each : key_slots) {
        if (each.kind == Slot::Kind::Password) {
            each = slot;
        }
    }
    return from_parts(SecureBytes(m_data_key.chars(), m_data_key.size()), std::move(key_slots));
}

std::shared_ptr<const StoreKey> StoreKey::with_keyring_slot(const SecureBytes &secret, const QString &entry) const
{
    Slot slot = make_secret_slot(Slot::Kind::Keyring, m_data_key, secret, random_bytes(SALT_BYTES),
                                 random_bytes(NONCE_BYTES));
    slot.keyring_entry = entry;
    QList<Slot> key_slots = m_slots;
    key_slots.removeIf([](const Slot &each) { return each.kind == Slot::Kind::Keyring; });
    key_slots.append(std::move(slot));
    return from_parts(SecureBytes(m_data_key.chars(), m_data_key.size()), std::move(key_slots));
}

std::shared_ptr<const StoreKey> StoreKey::without_keyring_slot() const
{
    QList<Slot> key_slots = m_slots;
    key_slots.removeIf([](const Slot &each) { return each.kind == Slot::Kind::Keyring; });
    return from_parts(SecureBytes(m_data_key.chars(), m_data_key.size()), std::move(key_slots));
}

bool StoreKey::password_opens(const SecureBytes &password) const
{
    initialize();
    const Slot *password_slot = slot(Slot::Kind::Password);
    if (!password_slot) {
        return false;
    }
    const std::optional<SecureBytes> data_key = unwrap(*password_slot, password, nullptr);
    return data_key && data_key->size() == m_data_key.size() &&
           sodium_memcmp(data_key->data(), m_data_key.data(), m_data_key.size()) == 0;
}

QByteArray StoreKey::seal(const QByteArray &plaintext) const
{
    initialize();
    return seal_with_nonce(plaintext, random_bytes(NONCE_BYTES));
}

QByteArray StoreKey::seal_with_nonce(const QByteArray &plaintext, const QByteArray &nonce) const
{
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    header["version"] = FORMAT_VERSION;
    header["cipher"] = "xchacha20poly1305";
    header["nonce"] = base64(nonce);
    header["slots"] = nlohmann::ordered_json::array();
    for (const Slot &slot : m_slots) {
        header["slots"].push_back(slot_json(slot));
    }
    QByteArray file = QByteArray(MAGIC) + QByteArray::fromStdString(header.dump()) + '\n';

    QByteArray ciphertext(plaintext.size() + qsizetype(TAG_BYTES), Qt::Uninitialized);
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char *>(ciphertext.data()), nullptr,
                                               bytes_of(plaintext), std::size_t(plaintext.size()), bytes_of(file),
                                               std::size_t(file.size()), nullptr, bytes_of(nonce),
                                               m_data_key.data());
    file += ciphertext.toBase64() + '\n';
    file += checksum_line(file);
    return file;
}

std::optional<SecureBytes> StoreKey::open(const QByteArray &file, Refusal *refusal) const
{
    const std::optional<Envelope> envelope = read_envelope(file, refusal);
    return envelope ? open(*envelope, refusal) : std::nullopt;
}

std::optional<SecureBytes> StoreKey::open(const Envelope &envelope, Refusal *refusal) const
{
    if (envelope.ciphertext.size() < qsizetype(TAG_BYTES)) {
        if (refusal) {
            *refusal = Refusal::Damaged; // an envelope read_envelope did not make
        }
        return std::nullopt;
    }
    SecureBytes plaintext(std::size_t(envelope.ciphertext.size()) - TAG_BYTES);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plaintext.data(), nullptr, nullptr, bytes_of(envelope.ciphertext),
            std::size_t(envelope.ciphertext.size()), bytes_of(envelope.covered), std::size_t(envelope.covered.size()),
            bytes_of(envelope.nonce), m_data_key.data()) != 0) {
        if (refusal) {
            *refusal = Refusal::Damaged;
        }
        return std::nullopt;
    }
    if (refusal) {
        *refusal = Refusal::None;
    }
    return plaintext;
}

SecureBytes recovery_key_text(const SecureBytes &key)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    const std::size_t letters = (key.size() * 8 + 4) / 5;
    SecureBytes text(letters + (letters - 1) / 4);
    std::size_t out = 0;
    quint32 buffer = 0;
    int bits = 0;
    std::size_t written = 0;
    const auto put = [&](unsigned value) {
        if (written > 0 && written % 4 == 0) {
            text.data()[out++] = '-';
        }
        text.data()[out++] = static_cast<unsigned char>(ALPHABET[value & 31]);
        ++written;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        buffer = (buffer << 8) | key.data()[i];
        bits += 8;
        while (bits >= 5) {
            put(buffer >> (bits - 5));
            bits -= 5;
        }
    }
    if (bits > 0) {
        put(buffer << (5 - bits));
    }
    buffer = 0;
    return text;
}

std::optional<SecureBytes> parse_recovery_key(const SecureBytes &typed)
{
    SecureBytes key(RECOVERY_KEY_BYTES);
    quint32 buffer = 0;
    int bits = 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        char c = typed.chars()[i];
        if (c == ' ' || c == '-' || c == '\t') {
            continue;
        }
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
        c = c == '0' ? 'O' : c == '1' ? 'I' : c == '8' ? 'B' : c;
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= '2' && c <= '7') {
            value = 26 + (c - '2');
        }
        if (value < 0 || out >= RECOVERY_KEY_BYTES) {
            return std::nullopt;
        }
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            key.data()[out++] = static_cast<unsigned char>(buffer >> (bits - 8));
            bits -= 8;
        }
    }
    if (out != RECOVERY_KEY_BYTES || bits != 0) {
        return std::nullopt;
    }
    return key;
}

} // namespace store_encryption
