#include "screens/security_screen.h"

#include "platform/background.h"
#include "screens/account_list_model.h"
#include "screens/lock_screen.h"
#include "screens/notices.h"
#include "translations/tr_key.h"

#include <chrono>

using store_encryption::SecureBytes;
using store_encryption::StoreKey;

namespace {

constexpr int DEFAULT_IDLE_MINUTES = 5;
const QString IDLE_KEY = QStringLiteral("lock/idle_minutes");

} // namespace

SecurityScreen::SecurityScreen(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_cost(store_encryption::cost_for_this_machine())
{
    m_pool.setMaxThreadCount(1);
    // The settings file is read only once there is a store to lock: a plain store's start reads no file for it.
    connect(m_services.lock, &LockScreen::encrypted_changed, this, [this] {
        if (m_services.lock->encrypted()) {
            m_services.lock->set_idle_time(std::chrono::minutes(idle_minutes()));
        }
    });
    // Locking closes the settings: nothing typed or shown in them stays.
    connect(m_services.lock, &LockScreen::locking, this, &SecurityScreen::close);
}

SecurityScreen::~SecurityScreen() { m_pool.waitForDone(); }

QSettings &SecurityScreen::settings() const
{
    if (!m_settings) {
        m_settings.emplace(m_services.settings_path, QSettings::IniFormat);
    }
    return *m_settings;
}

int SecurityScreen::idle_minutes() const
{
    bool ok = false;
    const int minutes = settings().value(IDLE_KEY, DEFAULT_IDLE_MINUTES).toInt(&ok);
    return ok && minutes >= 0 ? minutes : DEFAULT_IDLE_MINUTES;
}

void SecurityScreen::set_idle_minutes(int minutes)
{
    minutes = std::clamp(minutes, 0, 24 * 60);
    if (minutes == idle_minutes() && settings().contains(IDLE_KEY)) {
        return;
    }
    settings().setValue(IDLE_KEY, minutes);
    settings().sync();
    m_services.lock->set_idle_time(std::chrono::minutes(minutes));
    Q_EMIT idle_minutes_changed();
}

void SecurityScreen::set_stage(Stage stage)
{
    if (stage != Stage::ShowRecoveryKey && stage != Stage::ConfirmRecoveryKey) {
        // The recovery key is shown once: leaving the set-up forgets it and the key waiting for it.
        m_recovery_key.reset();
        m_pending_key.reset();
    }
    set_message(QString());
    if (std::exchange(m_stage, stage) != stage) {
        Q_EMIT stage_changed();
    }
}

void SecurityScreen::set_busy(bool busy)
{
    if (std::exchange(m_busy, busy) != busy) {
        Q_EMIT busy_changed();
    }
}

void SecurityScreen::set_message(const QString &message)
{
    const QString shown = m_services.texts ? m_services.texts->translate(message) : message;
    if (m_message != shown) {
        m_message = shown;
        Q_EMIT message_changed();
    }
}

void SecurityScreen::open_settings()
{
    if (m_services.lock->locked()) {
        return;
    }
    set_stage(Stage::Overview);
    if (!std::exchange(m_open, true)) {
        Q_EMIT open_changed();
    }
}

void SecurityScreen::close()
{
    set_stage(Stage::Overview);
    if (std::exchange(m_open, false)) {
        Q_EMIT open_changed();
    }
}

void SecurityScreen::go_to(Stage stage)
{
    if (!m_busy) {
        set_stage(stage);
    }
}

bool SecurityScreen::acceptable(const QString &password, const QString &repeated)
{
    if (password.isEmpty()) {
        set_message(TR_KEY("Type a password."));
        return false;
    }
    if (password != repeated) {
        set_message(TR_KEY("The two passwords are not the same."));
        return false;
    }
    return true;
}

void SecurityScreen::set_password(const QString &password, const QString &repeated)
{
    if (m_busy || m_services.lock->encrypted() || !acceptable(password, repeated)) {
        return;
    }
    set_busy(true);
    set_message(TR_KEY("Making the key…"));
    struct Made
    {
        JsonStore::Key key;
        std::shared_ptr<SecureBytes> recovery = std::make_shared<SecureBytes>();
    };
    auto future = background::run(m_pool, [secret = std::make_shared<SecureBytes>(SecureBytes::from(password)),
                                            cost = m_cost] {
        Made made;
        made.key = StoreKey::create(*secret, cost, made.recovery.get());
        return made;
    });
    background::when_done(this, std::move(future), [this](QFuture<Made> done) {
        Made made = done.result();
        set_busy(false);
        if (!made.key) {
            set_message(TR_KEY("The key could not be made: not enough memory."));
            return;
        }
        m_pending_key = std::move(made.key);
        m_recovery_key = std::move(*made.recovery);
        set_stage(Stage::ShowRecoveryKey);
    });
}

void SecurityScreen::confirm_recovery_key(const QString &typed)
{
    if (!m_pending_key || !m_recovery_key) {
        return;
    }
    const std::optional<SecureBytes> shown = store_encryption::parse_recovery_key(*m_recovery_key);
    const std::optional<SecureBytes> given = store_encryption::parse_recovery_key(SecureBytes::from(typed));
    if (!shown || !given || !store_encryption::equal(*shown, *given)) {
        set_message(TR_KEY("That is not the recovery key shown. Type it as it was shown."));
        return;
    }
    JsonStore::Key key = std::exchange(m_pending_key, nullptr);
    m_services.accounts->save_under(key);
    m_services.lock->set_key(std::move(key));
    finish(TR_KEY("Password protection is on. Keep the recovery key somewhere safe."));
}

void SecurityScreen::change_password(const QString &current, const QString &password, const QString &repeated)
{
    const JsonStore::Key key = m_services.lock->key();
    if (m_busy || !key || !acceptable(password, repeated)) {
        return;
    }
    set_busy(true);
    set_message(TR_KEY("Checking the password…"));
    auto future = background::run(m_pool, [key, cost = m_cost,
                                            old = std::make_shared<SecureBytes>(SecureBytes::from(current)),
                                            fresh = std::make_shared<SecureBytes>(SecureBytes::from(password))] {
        return key->password_opens(*old) ? key->with_password(*fresh, cost) : JsonStore::Key();
    });
    background::when_done(this, std::move(future), [this](QFuture<JsonStore::Key> done) {
        JsonStore::Key changed = done.result();
        set_busy(false);
        if (!changed) {
            set_message(TR_KEY("Wrong password."));
            return;
        }
        m_services.accounts->save_under(changed);
        m_services.lock->set_key(std::move(changed));
        finish(TR_KEY("The password is changed."));
    });
}

void SecurityScreen::remove_password(const QString &current)
{
    const JsonStore::Key key = m_services.lock->key();
    if (m_busy || !key) {
        return;
    }
    set_busy(true);
    set_message(TR_KEY("Checking the password…"));
    auto future = background::run(m_pool, [key, old = std::make_shared<SecureBytes>(SecureBytes::from(current))] {
        return key->password_opens(*old);
    });
    background::when_done(this, std::move(future), [this](QFuture<bool> done) {
        set_busy(false);
        if (!done.result()) {
            set_message(TR_KEY("Wrong password."));
            return;
        }
        m_services.accounts->save_under(nullptr);
        m_services.lock->set_key(nullptr);
        finish(TR_KEY("Password protection is off: accounts.json holds every secret in the clear again."));
    });
}

void SecurityScreen::finish(const QString &notice)
{
    close();
    m_services.notices->show_export_feedback(notice);
}
