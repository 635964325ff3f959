#include "screens/lock_screen.h"

#include "platform/background.h"
#include "platform/keyring_slot.h"
#include "translations/tr_key.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

using store_encryption::Envelope;
using store_encryption::Refusal;
using store_encryption::SecureBytes;
using store_encryption::StoreKey;

namespace {

// While the store is open its key and accounts are in memory: no core dump is to hold them, and no other
// process of the user's may attach to read them. Kept so until the process ends, since what was freed on
// locking may linger in the heap.
void keep_memory_private()
{
#ifdef Q_OS_LINUX
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace

LockScreen::LockScreen(QString store_path, const translations::Table &texts, Timings timings, QObject *parent)
    : QObject(parent)
    , m_store_path(std::move(store_path))
    , m_texts(texts)
    , m_timings(timings)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("velmar-unlock"));
    m_wait.setInterval(std::chrono::milliseconds(100));
    connect(&m_wait, &QTimer::timeout, this, &LockScreen::tick_wait);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &LockScreen::lock);
    QCoreApplication::instance()->installEventFilter(this);
}

LockScreen::~LockScreen() { m_pool.waitForDone(); }

void LockScreen::set_locked(bool locked)
{
    if (std::exchange(m_locked, locked) != locked) {
        Q_EMIT locked_changed();
        Q_EMIT keyring_offered_changed();
    }
}

bool LockScreen::keyring_offered() const
{
    return m_locked && m_envelope && m_envelope->slot(store_encryption::Slot::Kind::Keyring) && m_keyring_source &&
           m_keyring_source();
}

void LockScreen::set_busy(bool busy)
{
    if (std::exchange(m_busy, busy) != busy) {
        Q_EMIT busy_changed();
    }
}

void LockScreen::set_message(const QString &message)
{
    const QString shown = m_texts.translate(message);
    if (m_message != shown) {
        m_message = shown;
        Q_EMIT message_changed();
    }
}

void LockScreen::start_locked()
{
    m_key.reset();
    m_idle.stop();
    if (!std::exchange(m_encrypted, true)) {
        Q_EMIT encrypted_changed();
    }
    // The file as it is now: another device or a command may have changed its password meanwhile.
    m_envelope.reset();
    Refusal refusal = Refusal::None;
    QFile file(m_store_path);
    if (file.open(QIODevice::ReadOnly)) {
        m_envelope = store_encryption::read_envelope(file.readAll(), &refusal);
    } else {
        refusal = Refusal::NotEncrypted;
    }
    if (refusal == Refusal::NotEncrypted && file.exists()) {
        // Written plain after all (turning the password on did not reach the disk): nothing to unlock.
        m_encrypted = false;
        Q_EMIT encrypted_changed();
        set_locked(false);
        Q_EMIT unlocked();
        return;
    }
    set_message(m_envelope ? QString() : store_encryption::refusal_message(refusal));
    set_locked(true);
    Q_EMIT keyring_offered_changed(); // the file read may have a keyring slot now, or none
}

void LockScreen::unlock(const QString &password)
{
    auto secret = std::make_shared<const SecureBytes>(SecureBytes::from(password));
    try_unlock([secret](const Envelope &envelope, Refusal *refusal) {
        return StoreKey::unlock_with_password(envelope, *secret, refusal);
    });
}

void LockScreen::unlock_with_recovery_key(const QString &recovery_key)
{
    auto secret = std::make_shared<const SecureBytes>(SecureBytes::from(recovery_key));
    try_unlock([secret](const Envelope &envelope, Refusal *refusal) {
        JsonStore::Key key = StoreKey::unlock_with_recovery_key(envelope, *secret, refusal);
        if (*refusal == Refusal::WrongPassword) {
            *refusal = Refusal::WrongRecoveryKey;
        }
        return key;
    });
}

void LockScreen::unlock_with_keyring()
{
    if (!keyring_offered() || m_asking_keyring) {
        return;
    }
    Keyring *keyring = m_keyring_source();
    if (!keyring) {
        return;
    }
    m_asking_keyring = true;
    keyring_slot::unlock(*keyring, *m_envelope, this, [this](keyring_slot::Unlocked unlocked) {
        m_asking_keyring = false;
        if (!m_locked) {
            return; // the password came first
        }
        if (unlocked.key) {
            accept(std::move(unlocked.key));
            return;
        }
        qCInfo(lc_app).noquote() << "El llavero no desbloquea el almacén:" << unlocked.reason;
        if (!unlocked.absent && !m_busy) {
            set_message(TR_KEY("The system keyring did not unlock Velmar. Type the password."));
        }
    });
}

void LockScreen::try_unlock(Attempt attempt)
{
    if (!m_locked || m_busy || m_seconds_to_wait > 0) {
        return;
    }
    if (!m_envelope) {
        start_locked(); // the file may be readable now
        if (!m_envelope) {
            return;
        }
    }
    set_busy(true);
    set_message(QString());
    struct Outcome
    {
        JsonStore::Key key;
        Refusal refusal = Refusal::None;
    };
    auto future = background::run(m_pool, [attempt = std::move(attempt), envelope = *m_envelope] {
        Outcome outcome;
        outcome.key = attempt(envelope, &outcome.refusal);
        return outcome;
    });
    background::when_done(this, std::move(future), [this](QFuture<Outcome> done) {
        Outcome outcome = done.result();
        set_busy(false);
        if (!m_locked) {
            return; // the keyring came first
        }
        if (outcome.key) {
            accept(std::move(outcome.key));
            return;
        }
        set_message(store_encryption::refusal_message(outcome.refusal));
        if (outcome.refusal == Refusal::WrongPassword || outcome.refusal == Refusal::WrongRecoveryKey) {
            // Each wrong try doubles the wait before the next one.
            const auto delay = std::min(m_timings.longest_delay, m_timings.first_delay * (1 << std::min(m_failures, 16)));
            ++m_failures;
            m_wait_until = QDeadlineTimer(delay);
            tick_wait();
            m_wait.start();
        }
    });
}

void LockScreen::accept(JsonStore::Key key)
{
    keep_memory_private();
    m_failures = 0;
    m_key = std::move(key);
    set_message(QString());
    set_locked(false);
    restart_idle();
    qCInfo(lc_app) << "Almacén desbloqueado";
    Q_EMIT unlocked();
}

void LockScreen::tick_wait()
{
    const qint64 left = m_wait_until.remainingTime();
    const int seconds = left <= 0 ? 0 : int((left + 999) / 1000);
    if (seconds == 0) {
        m_wait.stop();
    }
    if (std::exchange(m_seconds_to_wait, seconds) != seconds) {
        Q_EMIT seconds_to_wait_changed();
    }
}

void LockScreen::lock()
{
    if (!m_encrypted || m_locked) {
        return;
    }
    Q_EMIT locking();
    start_locked();
    qCInfo(lc_app) << "Almacén bloqueado";
}

void LockScreen::set_key(JsonStore::Key key)
{
    m_key = std::move(key);
    const bool encrypted = bool(m_key);
    if (encrypted) {
        keep_memory_private();
    }
    if (std::exchange(m_encrypted, encrypted) != encrypted) {
        Q_EMIT encrypted_changed();
    }
    set_locked(false);
    restart_idle();
}

void LockScreen::set_idle_time(std::chrono::milliseconds idle)
{
    m_timings.idle = idle;
    restart_idle();
}

void LockScreen::restart_idle()
{
    if (m_encrypted && !m_locked && m_timings.idle.count() > 0) {
        m_idle.start(m_timings.idle);
    } else {
        m_idle.stop();
    }
}

bool LockScreen::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        if (m_idle.isActive()) {
            m_idle.start(m_timings.idle);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
