#pragma once

#include "store/store_encryption.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lc_keyring) // velmar.keyring: the system keyring and the store's keyring slot

// The system keyring (Secret Service, Keychain, Credential Manager), where a trusted machine keeps the secret that
// opens the store's keyring slot. Every request is answered later, once, on this object's thread: the keyrings
// answer over D-Bus or after a prompt of their own. A secret is kept as one line of Base64 under the service
// "velmar" and the entry's name; the lines this side makes are wiped once handed over.
class Keyring : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Done,
        NotFound, // no entry of that name (read, remove)
        Failed,   // the keyring refused, is locked, absent or holds no secret of ours there: see reason
    };
    Q_ENUM(Outcome)

    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString reason;                       // why it failed, in the keyring's words: for the log, no secret
        store_encryption::SecureBytes secret; // read only: the secret's bytes
    };
    using Answer = std::function<void(Result)>;

    static constexpr char SERVICE[] = "velmar";

    explicit Keyring(QObject *parent = nullptr);

    // Each calls answer once, later, unless context (when given) is gone by then.
    // Keeps secret under entry, in place of any earlier secret there.
    void store(const QString &entry, const store_encryption::SecureBytes &secret, QObject *context, Answer answer);
    // The secret under entry; Failed when the entry holds anything but one Base64 line of KEYRING_SECRET_BYTES.
    void read(const QString &entry, QObject *context, Answer answer);
    void remove(const QString &entry, QObject *context, Answer answer);

    // The line a secret is kept as, and the secret read back from one (no value when it is no such line).
    static store_encryption::SecureBytes text_of(const store_encryption::SecureBytes &secret);
    static std::optional<store_encryption::SecureBytes> secret_of(const store_encryption::SecureBytes &text);

protected:
    // What an implementation answers: the outcome, the entry's text (read only) and the reason of a failure.
    using TextAnswer = std::function<void(Outcome, store_encryption::SecureBytes text, QString reason)>;
    // Each calls answer exactly once, after returning, on this object's thread.
    virtual void store_text(const QString &entry, store_encryption::SecureBytes text, TextAnswer answer) = 0;
    virtual void read_text(const QString &entry, TextAnswer answer) = 0;
    virtual void remove_entry(const QString &entry, TextAnswer answer) = 0;
};

// A keyring in this process, for the tests: entries kept in locked memory, answers after a turn of the event loop,
// and any kind of request made to fail as a keyring that refuses, or is locked, would.
class MemoryKeyring : public Keyring
{
    Q_OBJECT
public:
    enum class Request
    {
        Store,
        Read,
        Remove,
    };

    explicit MemoryKeyring(QObject *parent = nullptr);

    // Requests of that kind fail with reason from now on; an empty reason makes them work again.
    void fail(Request request, const QString &reason);

    bool contains(const QString &entry) const { return m_entries.contains(entry); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    QList<QString> entries() const;
    // The text kept under entry (empty when none), and changes made behind the app's back.
    QByteArray text(const QString &entry) const;
    void put_text(const QString &entry, const QByteArray &text);
    void erase(const QString &entry) { m_entries.erase(entry); }

protected:
    void store_text(const QString &entry, store_encryption::SecureBytes text, TextAnswer answer) override;
    void read_text(const QString &entry, TextAnswer answer) override;
    void remove_entry(const QString &entry, TextAnswer answer) override;

private:
    // Calls answer after a turn of the event loop, as a real keyring answers.
    void later(std::function<void()> work);

    std::map<QString, store_encryption::SecureBytes> m_entries;
    QHash<Request, QString> m_failures;
};
