#include "platform/keyring.h"

#include <QPointer>
#include <QTimer>

#include <sodium.h>

#include <memory>

Q_LOGGING_CATEGORY(lc_keyring, "velmar.keyring")

using store_encryption::SecureBytes;

namespace {

constexpr int BASE64 = sodium_base64_VARIANT_ORIGINAL;

// The answer, dropped when the object that asked is gone before the keyring answers.
Keyring::Answer guarded(QObject *context, Keyring::Answer answer)
{
    if (!context) {
        return answer;
    }
    return [context = QPointer<QObject>(context), answer = std::move(answer)](Keyring::Result result) {
        if (context) {
            answer(std::move(result));
        }
    };
}

} // namespace

Keyring::Keyring(QObject *parent)
    : QObject(parent)
{
}

SecureBytes Keyring::text_of(const SecureBytes &secret)
{
    store_encryption::initialize();
    const std::size_t length = sodium_base64_ENCODED_LEN(secret.size(), BASE64); // its terminating zero included
    SecureBytes text(length);
    sodium_bin2base64(reinterpret_cast<char *>(text.data()), length, secret.data(), secret.size(), BASE64);
    return SecureBytes(text.chars(), length - 1);
}

std::optional<SecureBytes> Keyring::secret_of(const SecureBytes &text)
{
    store_encryption::initialize();
    SecureBytes secret(store_encryption::KEYRING_SECRET_BYTES);
    std::size_t written = 0;
    const char *end = nullptr;
    // A longer secret does not fit and fails; a line break at the end (a keyring's own tools add one) is allowed.
    if (text.empty() ||
        sodium_base642bin(secret.data(), secret.size(), text.chars(), text.size(), "\r\n", &written, &end, BASE64) !=
            0 ||
        end != text.chars() + text.size() || written != secret.size()) {
        return std::nullopt;
    }
    return secret;
}

void Keyring::store(const QString &entry, const SecureBytes &secret, QObject *context, Answer answer)
{
    answer = guarded(context, std::move(answer));
    store_text(entry, text_of(secret), [entry, answer](Outcome outcome, SecureBytes, QString reason) {
        qCDebug(lc_keyring) << "store" << entry << outcome << reason;
        answer({outcome, std::move(reason), {}});
    });
}

void Keyring::read(const QString &entry, QObject *context, Answer answer)
{
    answer = guarded(context, std::move(answer));
    read_text(entry, [entry, answer](Outcome outcome, SecureBytes text, QString reason) {
        std::optional<SecureBytes> secret;
        if (outcome == Outcome::Done) {
            secret = secret_of(text);
            if (!secret) {
                outcome = Outcome::Failed;
                reason = QStringLiteral("the entry holds no secret of Velmar's");
            }
        }
        qCDebug(lc_keyring) << "read" << entry << outcome << reason;
        answer({outcome, std::move(reason), secret ? std::move(*secret) : SecureBytes()});
    });
}

void Keyring::remove(const QString &entry, QObject *context, Answer answer)
{
    answer = guarded(context, std::move(answer));
    remove_entry(entry, [entry, answer](Outcome outcome, SecureBytes, QString reason) {
        qCDebug(lc_keyring) << "remove" << entry << outcome << reason;
        answer({outcome, std::move(reason), {}});
    });
}

MemoryKeyring::MemoryKeyring(QObject *parent)
    : Keyring(parent)
{
}

void MemoryKeyring::fail(Request request, const QString &reason)
{
    if (reason.isEmpty()) {
        m_failures.remove(request);
    } else {
        m_failures.insert(request, reason);
    }
}

QList<QString> MemoryKeyring::entries() const
{
    QList<QString> names;
    for (const auto &[entry, text] : m_entries) {
        names.append(entry);
    }
    return names;
}

QByteArray MemoryKeyring::text(const QString &entry) const
{
    const auto found = m_entries.find(entry);
    return found == m_entries.end() ? QByteArray() : QByteArray(found->second.chars(), qsizetype(found->second.size()));
}

void MemoryKeyring::put_text(const QString &entry, const QByteArray &text)
{
    m_entries.insert_or_assign(entry, SecureBytes(text.constData(), std::size_t(text.size())));
}

void MemoryKeyring::later(std::function<void()> work) { QTimer::singleShot(0, this, std::move(work)); }

void MemoryKeyring::store_text(const QString &entry, SecureBytes text, TextAnswer answer)
{
    const QString failure = m_failures.value(Request::Store);
    if (failure.isEmpty()) {
        m_entries.insert_or_assign(entry, std::move(text));
    }
    later([answer, failure] { answer(failure.isEmpty() ? Outcome::Done : Outcome::Failed, {}, failure); });
}

void MemoryKeyring::read_text(const QString &entry, TextAnswer answer)
{
    const QString failure = m_failures.value(Request::Read);
    const auto found = m_entries.find(entry);
    if (!failure.isEmpty() || found == m_entries.end()) {
        later([answer, failure] { answer(failure.isEmpty() ? Outcome::NotFound : Outcome::Failed, {}, failure); });
        return;
    }
    // Shared, since the work a timer runs is copied; its bytes are still wiped when the answer is given.
    auto text = std::make_shared<SecureBytes>(found->second.chars(), found->second.size());
    later([answer, text] { answer(Outcome::Done, std::move(*text), {}); });
}

void MemoryKeyring::remove_entry(const QString &entry, TextAnswer answer)
{
    const QString failure = m_failures.value(Request::Remove);
    bool found = false;
    if (failure.isEmpty()) {
        found = m_entries.erase(entry) > 0;
    }
    later([answer, failure, found] {
        answer(!failure.isEmpty() ? Outcome::Failed : found ? Outcome::Done : Outcome::NotFound, {}, failure);
    });
}
