#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// The store sealed under a password: a random data key encrypts the store's JSON (XChaCha20-Poly1305, a fresh
// nonce on every write), and key_slots wrap that key, one for the password (Argon2id), one for the recovery key and
// optionally one for a secret kept in the system keyring. Every byte of the file is covered: a checksum tells
// damage apart from a wrong password, and the payload's authentication covers the header. The format is
// described, with test vectors, in docs/encrypted-store.md. All cryptography is libsodium's.
namespace store_encryption {

// Sets libsodium up; every function below calls it. False when the library cannot start (no random source).
bool initialize();

// Bytes in memory that is locked out of swap and zeroed when freed (sodium_malloc). Move-only.
class SecureBytes
{
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size);
    SecureBytes(const char *data, std::size_t size);
    ~SecureBytes();
    SecureBytes(SecureBytes &&other) noexcept;
    SecureBytes &operator=(SecureBytes &&other) noexcept;
    SecureBytes(const SecureBytes &) = delete;
    SecureBytes &operator=(const SecureBytes &) = delete;

    static SecureBytes from(const QString &text); // its UTF-8
    // sodium_memzero: zeroes that the compiler keeps.
    static void zero(void *data, std::size_t size);
    static SecureBytes random(std::size_t size);

    unsigned char *data() { return m_data; }
    const unsigned char *data() const { return m_data; }
    const char *chars() const { return reinterpret_cast<const char *>(m_data); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // The bytes as a QByteArray that does not own them: valid while this object lives and is not changed.
    QByteArray view() const { return QByteArray::fromRawData(chars(), qsizetype(m_size)); }

private:
    unsigned char *m_data = nullptr;
    std::size_t m_size = 0;
};

// Equal bytes, compared in constant time.
bool equal(const SecureBytes &a, const SecureBytes &b);

// Overwrites a string's characters with zeros (its length stays).
void wipe(std::string &text);
void wipe(QString &text);
void wipe(QByteArray &bytes);

// What Argon2id is asked for.
struct KdfCost
{
    quint64 memory_bytes = 0;
    quint32 passes = 0;
    friend bool operator==(const KdfCost &, const KdfCost &) = default;
};
inline constexpr KdfCost DEFAULT_COST{256ull << 20, 3};
// Never less, even where memory is short.
inline constexpr KdfCost LEAST_COST{19ull << 20, 2};
// A file asking for more is refused: it would stall or exhaust the machine.
inline constexpr KdfCost MOST_COST{4ull << 30, 32};
// DEFAULT_COST, or less where the machine has less than a gigabyte free (never below LEAST_COST).
KdfCost cost_for_this_machine();
KdfCost cost_for_free_memory(quint64 free_bytes);

// The first line of an encrypted store.
inline constexpr char MAGIC[] = "velmar encrypted store\n";
inline constexpr int FORMAT_VERSION = 1;
// Whether bytes begin as an encrypted store does (enough to tell it from JSON and anything else).
bool looks_encrypted(const QByteArray &bytes);

// One wrapping of the data key.
struct Slot
{
    enum class Kind
    {
        Password,
        Recovery,
        Keyring,
    };
    Kind kind = Kind::Password;
    KdfCost cost;       // Password only
    QByteArray salt;    // 16 bytes
    QByteArray nonce;   // 24 bytes
    QByteArray wrapped; // the data key encrypted, with its tag: 48 bytes
    QString keyring_entry; // Keyring only: the name of the keyring's entry
};

// Why a file did not open.
enum class Refusal
{
    None,
    NotEncrypted,  // no encrypted store at all
    Damaged,       // the checksum, the header or the payload does not hold
    NewerVersion,  // written by a newer format; kept as it is
    TooCostly,     // its KDF asks for more than MOST_COST (or less than LEAST_COST)
    WrongPassword, // the password (or keyring secret) does not open its slot
    WrongRecoveryKey,
    NoSuchSlot,    // the file has no slot of the kind asked for
};
// What the user is told of a refusal (a text of the translation table), never quoting the file.
QString refusal_message(Refusal refusal);

// The file as read: header and payload, before any key is known.
struct Envelope
{
    int version = 0;
    QList<Slot> key_slots;
    QByteArray nonce;      // the payload's
    QByteArray covered;    // the magic and the header line: the payload's associated data
    QByteArray ciphertext; // the payload with its tag

    const Slot *slot(Slot::Kind kind) const;
};
// Reads the envelope of bytes; no value, with the reason in *refusal, when bytes are no encrypted store of this
// version or are damaged.
std::optional<Envelope> read_envelope(const QByteArray &bytes, Refusal *refusal = nullptr);

// The data key and the key_slots that wrap it, as the store under it is written. Immutable: a change of password
// makes a new one with the same data key.
class StoreKey
{
public:
    // A new data key with a password slot (Argon2id at cost) and a recovery slot; *recovery_key receives the
    // recovery key to show, grouped ("ABCD-EFGH-…").
    static std::shared_ptr<const StoreKey> create(const SecureBytes &password, KdfCost cost,
                                                  SecureBytes *recovery_key);
    // The data key of envelope, unwrapped from its password slot (slow: Argon2id), its recovery slot or its keyring
    // slot. No value, with the reason, when the slot does not open.
    static std::shared_ptr<const StoreKey> unlock_with_password(const Envelope &envelope, const SecureBytes &password,
                                                                Refusal *refusal = nullptr);
    static std::shared_ptr<const StoreKey> unlock_with_recovery_key(const Envelope &envelope,
                                                                    const SecureBytes &recovery_key,
                                                                    Refusal *refusal = nullptr);
    static std::shared_ptr<const StoreKey> unlock_with_keyring_secret(const Envelope &envelope,
                                                                      const SecureBytes &secret,
                                                                      Refusal *refusal = nullptr);

    // The same data key, its password slot made anew for password (a new salt) at cost; the other key_slots kept.
    std::shared_ptr<const StoreKey> with_password(const SecureBytes &password, KdfCost cost) const;
    // The same data key with a keyring slot for secret (32 random bytes, kept in the keyring under entry), in
    // place of any earlier one; and without it.
    std::shared_ptr<const StoreKey> with_keyring_slot(const SecureBytes &secret, const QString &entry) const;
    std::shared_ptr<const StoreKey> without_keyring_slot() const;

    const QList<Slot> &key_slots() const { return m_slots; }
    // Whether password opens this key's password slot (slow: Argon2id).
    bool password_opens(const SecureBytes &password) const;
    const Slot *slot(Slot::Kind kind) const;

    // The file that holds plaintext (the store's JSON) under this key, with a fresh nonce.
    QByteArray seal(const QByteArray &plaintext) const;
    // The plaintext of a file sealed under this key (or under a key with the same data key). No value, with
    // the reason, when it is not such a file.
    std::optional<SecureBytes> open(const QByteArray &file, Refusal *refusal = nullptr) const;
    std::optional<SecureBytes> open(const Envelope &envelope, Refusal *refusal = nullptr) const;

    // For the format's test vectors: the same seal with the nonce given.
    QByteArray seal_with_nonce(const QByteArray &plaintext, const QByteArray &nonce) const;
    // For test vectors: a key from a data key and key_slots made with the salts and nonces given.
    static std::shared_ptr<const StoreKey> from_parts(SecureBytes data_key, QList<Slot> key_slots);
    static Slot make_password_slot(const SecureBytes &data_key, const SecureBytes &password, KdfCost cost,
                                   const QByteArray &salt, const QByteArray &nonce);
    static Slot make_secret_slot(Slot::Kind kind, const SecureBytes &data_key, const SecureBytes &secret,
                                 const QByteArray &salt, const QByteArray &nonce);

    StoreKey(SecureBytes data_key, QList<Slot> key_slots);

private:
    SecureBytes m_data_key;
    QList<Slot> m_slots;
};

// The recovery key: 20 random bytes as 32 Base32 letters in eight groups of four, and read back from what a
// person types (any case, blanks and dashes anywhere, 0 for O, 1 for I and 8 for B). No value when it is not
// such a key.
SecureBytes recovery_key_text(const SecureBytes &key);
std::optional<SecureBytes> parse_recovery_key(const SecureBytes &typed);
inline constexpr std::size_t RECOVERY_KEY_BYTES = 20;
inline constexpr std::size_t KEYRING_SECRET_BYTES = 32;

} // namespace store_encryption
