#pragma once

#include "store/json_store.h"
#include "store/store_encryption.h"
#include "translations/translations.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

class Keyring;

// The lock of an encrypted store: what the lock page shows and does, the key while unlocked, and when to lock.
// Unlocking runs the key derivation off the window's thread; a wrong password is told and the next try waits,
// longer after each failure. While unlocked, the store locks on lock(), after an idle time without a key press or
// a click, and on whatever the window connects to lock() (the desktop locking, the app going to the background).
// Locking tells everyone first (locking()), so every holder of an account lets go, then drops the key. A store
// with a keyring slot also opens through the system keyring, when asked (the window asks once at start).
class LockScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(bool locked READ locked NOTIFY locked_changed FINAL)
    Q_PROPERTY(bool encrypted READ encrypted NOTIFY encrypted_changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busy_changed FINAL)
    Q_PROPERTY(QString message READ message NOTIFY message_changed FINAL)
    Q_PROPERTY(int seconds_to_wait READ seconds_to_wait NOTIFY seconds_to_wait_changed FINAL)
    Q_PROPERTY(bool keyring_offered READ keyring_offered NOTIFY keyring_offered_changed FINAL)

public:
    struct Timings
    {
        std::chrono::milliseconds first_delay{1000};   // after the first wrong password; doubled after each
        std::chrono::milliseconds longest_delay{30000};
        std::chrono::milliseconds idle{std::chrono::minutes(5)};
    };

    LockScreen(QString store_path, const translations::Table &texts, Timings timings, QObject *parent = nullptr);
    ~LockScreen() override;

    bool locked() const { return m_locked; }
    bool encrypted() const { return m_encrypted; }
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    int seconds_to_wait() const { return m_seconds_to_wait; }
    // Locked, and the file has a keyring slot that a keyring of this build may open.
    bool keyring_offered() const;

    // Where the system keyring comes from, made when first needed (null where the build has none).
    void set_keyring_source(std::function<Keyring *()> source) { m_keyring_source = std::move(source); }

    // The store's key while unlocked; none while locked or for a plain store.
    const JsonStore::Key &key() const { return m_key; }

    // The store on disk is encrypted and no key is held: the lock page shows. Reads the file's envelope.
    void start_locked();
    Q_INVOKABLE void unlock(const QString &password);
    Q_INVOKABLE void unlock_with_recovery_key(const QString &recovery_key);
    // Unlocks with the secret the keyring keeps for the file's keyring slot, if it has one. No answer from the
    // keyring holds nothing up: the password may be typed meanwhile. An entry this keyring does not have (the
    // file came from another machine) is no fault to tell.
    Q_INVOKABLE void unlock_with_keyring();
    // Locks an unlocked encrypted store; nothing otherwise.
    Q_INVOKABLE void lock();

    // The store was just encrypted under key (the window holds it unlocked), or written plain again (none).
    void set_key(JsonStore::Key key);
    // Without a key press, a click or a wheel turn for this long, an unlocked store locks; zero never.
    void set_idle_time(std::chrono::milliseconds idle);
    std::chrono::milliseconds idle_time() const { return m_timings.idle; }

Q_SIGNALS:
    void locked_changed();
    void encrypted_changed();
    void busy_changed();
    void message_changed();
    void seconds_to_wait_changed();
    void keyring_offered_changed();
    // key() opens the store now.
    void unlocked();
    // The store is about to lock: let go of every account, close what shows one. key() still holds.
    void locking();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Attempt = std::function<JsonStore::Key(const store_encryption::Envelope &, store_encryption::Refusal *)>;
    void try_unlock(Attempt attempt);
    void accept(JsonStore::Key key);
    void set_locked(bool locked);
    void set_busy(bool busy);
    void set_message(const QString &message);
    void tick_wait();
    void restart_idle();

    QString m_store_path;
    const translations::Table &m_texts;
    Timings m_timings;
    std::optional<store_encryption::Envelope> m_envelope;
    JsonStore::Key m_key;
    bool m_locked = false;
    bool m_encrypted = false;
    bool m_busy = false;
    QString m_message;
    int m_failures = 0;
    int m_seconds_to_wait = 0;
    std::function<Keyring *()> m_keyring_source;
    bool m_asking_keyring = false;
    QTimer m_wait; // ticks while a try must wait
    QDeadlineTimer m_wait_until;
    QTimer m_idle;
    QThreadPool m_pool; // the key derivation's one thread
};
