#pragma once

// What the keyring tests share: an answer waited for, and a store sealed under a real key with its password and
// recovery key.
#include "platform/keyring.h"
#include "store/store_encryption.h"

#include <QByteArray>
#include <QTest>

#include <memory>
#include <optional>

namespace keyring_test {

// The one answer of an asynchronous request. The request must not answer before it returns.
template <typename T>
class Awaited
{
public:
    auto callback()
    {
        return [this](T value) {
            ++m_answers;
            m_value = std::move(value);
        };
    }
    // Whether exactly one answer came within the time, and none while the request was being made.
    bool wait(int timeout_ms = 10000)
    {
        if (m_answers != 0 || m_early) {
            return false;
        }
        return QTest::qWaitFor([this] { return m_answers > 0; }, timeout_ms) && m_answers == 1;
    }
    // Called right after the request returns: an answer by then came too early.
    void check_not_yet() { m_early = m_answers != 0; }
    bool answered() const { return m_answers > 0; }
    T &value() { return *m_value; }

private:
    std::optional<T> m_value;
    int m_answers = 0;
    bool m_early = false;
};

// A store's JSON sealed under a new key at the least cost, with what opens it.
struct SealedStore
{
    store_encryption::SecureBytes password = store_encryption::SecureBytes::from(QStringLiteral("correct horse"));
    store_encryption::SecureBytes recovery_key;
    std::shared_ptr<const store_encryption::StoreKey> key;
    QByteArray plaintext = QByteArrayLiteral(R"([{"name":"alice@example.com","issuer":"Example"}])");

    bool create()
    {
        key = store_encryption::StoreKey::create(password, store_encryption::LEAST_COST, &recovery_key);
        return key != nullptr;
    }
    // The envelope of the store saved under key.
    store_encryption::Envelope envelope_under(const store_encryption::StoreKey &under) const
    {
        return *store_encryption::read_envelope(under.seal(plaintext));
    }
    // Whether the password and the recovery key each still open a store saved under key.
    bool opens_without_keyring(const store_encryption::Envelope &envelope) const
    {
        const auto by_password = store_encryption::StoreKey::unlock_with_password(envelope, password);
        const auto by_recovery = store_encryption::StoreKey::unlock_with_recovery_key(envelope, recovery_key);
        return by_password && by_recovery && opens(*by_password, envelope) && opens(*by_recovery, envelope);
    }
    bool opens(const store_encryption::StoreKey &with, const store_encryption::Envelope &envelope) const
    {
        const std::optional<store_encryption::SecureBytes> opened = with.open(envelope);
        return opened && opened->view() == plaintext;
    }
};

} // namespace keyring_test
