#include "import/ente_export.h"

#include "translations/tr_key.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <sodium.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

using Json = nlohmann::ordered_json;
using store_encryption::SecureBytes;

namespace account_import::ente_export {

namespace {

static_assert(MAX_MEMORY_BYTES == crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE);
static_assert(MAX_WORK == MAX_MEMORY_BYTES * crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE);

BackupReading refused(const QString &error) { return {BackupFormat::None, {}, error}; }

QString damaged() { return TR_KEY("The Ente Auth file is damaged"); }

// What the file holds apart from its JSON, read before the password is asked for.
struct Sealed
{
    quint64 memory_bytes = 0;
    quint64 passes = 0;
    QByteArray salt;
    QByteArray header;
    QByteArray ciphertext;
};

// The bytes of a Base64 text field; no value when it is absent, no text or no Base64.
std::optional<QByteArray> base64_field(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(it->get_ref<const std::string &>()), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

std::optional<quint64> unsigned_field(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) {
        return std::nullopt;
    }
    return it->get<quint64>();
}

// The entries of the decrypted text: its links, numbered by their line.
BackupReading read_text(const SecureBytes &plaintext)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(plaintext.data(), qsizetype(plaintext.size())));
    const bool utf8 = !decoder.hasError();
    std::optional<BackupReading> links = utf8 ? read_link_lines(text) : std::nullopt;
    store_encryption::wipe(text);
    if (!links) {
        return refused(damaged());
    }
    if (links->format == BackupFormat::LinkList) {
        links->format = BackupFormat::Ente;
    }
    return std::move(*links);
}

BackupReading open(const Sealed &sealed, const SecureBytes &password)
{
    SecureBytes key(crypto_secretstream_xchacha20poly1305_KEYBYTES);
    if (crypto_pwhash(key.data(), key.size(), password.chars(), password.size(),
                      reinterpret_cast<const unsigned char *>(sealed.salt.constData()), sealed.passes,
                      std::size_t(sealed.memory_bytes), crypto_pwhash_ALG_ARGON2ID13) != 0) {
        // The limits were checked: only the memory can have been lacking.
        return refused(TR_KEY("There is not enough free memory to derive this file's key"));
    }
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &state, reinterpret_cast<const unsigned char *>(sealed.header.constData()), key.data()) != 0) {
        return refused(damaged());
    }
    // The export is one message of the stream, the last one.
    SecureBytes plaintext(std::size_t(sealed.ciphertext.size()) - crypto_secretstream_xchacha20poly1305_ABYTES);
    unsigned long long length = 0;
    unsigned char tag = 0;
    const int pulled = crypto_secretstream_xchacha20poly1305_pull(
        &state, plaintext.data(), &length, &tag, reinterpret_cast<const unsigned char *>(sealed.ciphertext.constData()),
        quint64(sealed.ciphertext.size()), nullptr, 0);
    sodium_memzero(&state, sizeof state);
    if (pulled != 0) {
        // Without a check of the key of its own, the file cannot tell a wrong password from changed bytes.
        BackupReading reading = refused(TR_KEY("Wrong password for this file."));
        reading.wrong_password = true;
        return reading;
    }
    // A stream whose message is not marked as its last was cut after it.
    if (tag != crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
        return refused(damaged());
    }
    return read_text(plaintext);
}

} // namespace

bool is_encrypted_export(const Json &value)
{
    return value.is_object() && value.contains("kdfParams") && value.contains("encryptedData") &&
           value.contains("encryptionNonce");
}

BackupReading read_encrypted_export(const Json &value)
{
    const std::optional<quint64> version = unsigned_field(value, "version");
    if (!version || *version == 0) {
        return refused(damaged());
    }
    if (*version > 1) {
        return refused(TR_KEY("This Ente Auth file is of a newer version than Velmar reads"));
    }
    const auto params = value.find("kdfParams");
    if (!params->is_object()) {
        return refused(damaged());
    }
    const std::optional<quint64> memory = unsigned_field(*params, "memLimit");
    const std::optional<quint64> passes = unsigned_field(*params, "opsLimit");
    std::optional<QByteArray> salt = base64_field(*params, "salt");
    std::optional<QByteArray> header = base64_field(value, "encryptionNonce");
    std::optional<QByteArray> ciphertext = base64_field(value, "encryptedData");
    if (!memory || !passes || !salt || salt->size() != crypto_pwhash_SALTBYTES || !header ||
        header->size() != crypto_secretstream_xchacha20poly1305_HEADERBYTES || !ciphertext ||
        ciphertext->size() < qsizetype(crypto_secretstream_xchacha20poly1305_ABYTES)) {
        return refused(damaged());
    }
    // Below what Argon2id takes, no key can be derived: not a file Ente wrote.
    if (*memory < crypto_pwhash_argon2id_MEMLIMIT_MIN || *passes < crypto_pwhash_argon2id_OPSLIMIT_MIN) {
        return refused(damaged());
    }
    if (*memory > MAX_MEMORY_BYTES || *passes > MAX_WORK / *memory) {
        return refused(TR_KEY("The Ente Auth file asks for a key derivation too costly to run"));
    }
    // Sealed: nothing is read before the password comes. What is kept for it holds ciphertext only.
    BackupReading reading{BackupFormat::Ente, {}, {}};
    reading.unlock = [sealed = std::make_shared<const Sealed>(Sealed{*memory, *passes, std::move(*salt),
                                                                      std::move(*header), std::move(*ciphertext)})](
                         const SecureBytes &password) { return open(*sealed, password); };
    return reading;
}

} // namespace account_import::ente_export
