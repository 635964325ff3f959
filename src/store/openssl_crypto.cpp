#include "store/openssl_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <climits>
#include <memory>

using store_encryption::SecureBytes;

namespace openssl_crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes_of(QByteArrayView view) { return reinterpret_cast<const unsigned char *>(view.data()); }

} // namespace

std::optional<SecureBytes> scrypt(const SecureBytes &password, QByteArrayView salt, ScryptCost cost,
                                  std::size_t key_bytes, quint64 max_memory)
{
    const std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr),
                                                                &EVP_KDF_free);
    const std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr,
                                                                            &EVP_KDF_CTX_free);
    if (!context) {
        return std::nullopt;
    }
    static char empty = 0; // OpenSSL takes no null pointer for an empty password or salt
    uint64_t n = cost.n;
    uint32_t r = cost.r;
    uint32_t p = cost.p;
    uint64_t most_memory = max_memory;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          password.empty() ? &empty : const_cast<char *>(password.chars()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          salt.isEmpty() ? &empty : const_cast<char *>(salt.data()),
                                          std::size_t(salt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &most_memory),
        OSSL_PARAM_construct_end(),
    };
    SecureBytes key(key_bytes);
    if (EVP_KDF_derive(context.get(), key.data(), key.size(), params) != 1) {
        return std::nullopt;
    }
    return key;
}

std::optional<QByteArray> gcm_seal(const SecureBytes &key, QByteArrayView nonce, QByteArrayView plaintext)
{
    if (key.size() != GCM_KEY_BYTES || nonce.size() != GCM_NONCE_BYTES ||
        plaintext.size() > qsizetype(INT_MAX - GCM_TAG_BYTES)) {
        return std::nullopt;
    }
    const CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray sealed(plaintext.size() + GCM_TAG_BYTES, '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    int written = 0;
    int final_written = 0;
    const bool done =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(GCM_NONCE_BYTES), nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) == 1 &&
        EVP_EncryptUpdate(context.get(), out, &written, bytes_of(plaintext), int(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + written, &final_written) == 1 &&
        written + final_written == int(plaintext.size()) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(GCM_TAG_BYTES), out + plaintext.size()) == 1;
    if (!done) {
        return std::nullopt;
    }
    return sealed;
}

std::optional<SecureBytes> gcm_open(const SecureBytes &key, QByteArrayView nonce, QByteArrayView tag,
                                    QByteArrayView ciphertext)
{
    if (key.size() != GCM_KEY_BYTES || nonce.size() != GCM_NONCE_BYTES || tag.size() != GCM_TAG_BYTES ||
        ciphertext.isEmpty() || ciphertext.size() > INT_MAX) {
        return std::nullopt;
    }
    const CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    SecureBytes plaintext(std::size_t(ciphertext.size()));
    int written = 0;
    int final_written = 0;
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(GCM_NONCE_BYTES), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) == 1 &&
        EVP_DecryptUpdate(context.get(), plaintext.data(), &written, bytes_of(ciphertext), int(ciphertext.size())) ==
            1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(GCM_TAG_BYTES), const_cast<char *>(tag.data())) ==
            1 &&
        EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &final_written) == 1;
    if (!opened || written + final_written != int(ciphertext.size())) {
        return std::nullopt; // plaintext is zeroed as it goes
    }
    return plaintext;
}

} // namespace openssl_crypto
