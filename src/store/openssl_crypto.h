#pragma once

#include "store/store_encryption.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <optional>

// What other apps' vaults are sealed with and libsodium has not: scrypt and AES-256-GCM, from OpenSSL 3. Keys
// and plaintexts are held in SecureBytes; nothing here is hand-written cryptography.
namespace openssl_crypto {

inline constexpr std::size_t GCM_KEY_BYTES = 32;
inline constexpr qsizetype GCM_NONCE_BYTES = 12;
inline constexpr qsizetype GCM_TAG_BYTES = 16;

struct ScryptCost
{
    quint64 n = 0;
    quint32 r = 0;
    quint32 p = 0;
};

// The key_bytes scrypt (RFC 7914) derives from password and salt at cost; no value when OpenSSL refuses (a cost
// needing more than max_memory bytes among others). The caller bounds the cost a file asks for first.
std::optional<store_encryption::SecureBytes> scrypt(const store_encryption::SecureBytes &password,
                                                    QByteArrayView salt, ScryptCost cost, std::size_t key_bytes,
                                                    quint64 max_memory);

// AES-256-GCM (NIST SP 800-38D) without associated data: the ciphertext with its GCM_TAG_BYTES tag appended. No
// value for a key or nonce of the wrong size, or when OpenSSL fails.
std::optional<QByteArray> gcm_seal(const store_encryption::SecureBytes &key, QByteArrayView nonce,
                                   QByteArrayView plaintext);
// The plaintext of ciphertext under key, nonce and tag; no value when the tag does not match.
std::optional<store_encryption::SecureBytes> gcm_open(const store_encryption::SecureBytes &key, QByteArrayView nonce,
                                                      QByteArrayView tag, QByteArrayView ciphertext);

} // namespace openssl_crypto
