#include "screens/security_screen.h"

#include "export_utils/auto_backup.h"
#include "platform/background.h"
#include "platform/keyring_slot.h"
#include "screens/account_list_model.h"
#include "screens/lock_screen.h"
#include "screens/notices.h"
#include "store/store_move.h"
#include "translations/tr_key.h"
#include "velmar_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <chrono>

using store_encryption::SecureBytes;
using store_encryption::StoreKey;

namespace {

constexpr int DEFAULT_IDLE_MINUTES = 5;
const QString IDLE_KEY = QStringLiteral("lock/idle_minutes");
const QString BACKUP_FOLDER_KEY = QStringLiteral("backup/folder");
const QString BACKUP_KEEP_KEY = QStringLiteral("backup/keep");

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
    connect(m_services.lock, &LockScreen::unlocked, this, &SecurityScreen::keyring_on_changed);
    if (AutoBackup *backup = m_services.backup) {
        // Each outcome of the window's saves is a change the backups follow; a look at the file (0) is none.
        connect(m_services.accounts, &AccountListModel::save_reported, this, [this](quint64 last_change) {
            if (last_change > 0) {
                back_up_soon();
            }
        });
        // The list and the key a backup waits with go on locking; a change just made is backed up first.
        connect(m_services.lock, &LockScreen::locking, backup, &AutoBackup::forget);
        connect(m_services.lock, &LockScreen::unlocked, this, &SecurityScreen::catch_up_backup);
        connect(backup, &AutoBackup::reminder_due_changed, this, &SecurityScreen::catch_up_backup);
        connect(backup, &AutoBackup::backup_checked, this, [this] {
            m_first_backup_asked = false;
            Q_EMIT backup_changed();
        });
        connect(backup, &AutoBackup::folder_read, this, &SecurityScreen::backup_changed);
        connect(backup, &AutoBackup::backup_failed, this, [this](const QString &message) {
            m_first_backup_asked = false;
            m_services.notices->show_export_feedback(message);
            Q_EMIT backup_changed();
        });
    }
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

bool SecurityScreen::keyring_offered() const { return m_services.keyring && m_services.keyring(); }

bool SecurityScreen::keyring_on() const
{
    const JsonStore::Key &key = m_services.lock->key();
    return key && key->slot(store_encryption::Slot::Kind::Keyring);
}

void SecurityScreen::set_keyring_on(bool on)
{
    const JsonStore::Key key = m_services.lock->key();
    Keyring *keyring = keyring_offered() ? m_services.keyring() : nullptr;
    if (m_busy || !key || !keyring || on == keyring_on()) {
        Q_EMIT keyring_on_changed(); // a switch flipped for nothing goes back
        return;
    }
    set_busy(true);
    set_message(QString());
    const auto done = [this, on](keyring_slot::Change change) {
        set_busy(false);
        if (!change.reason.isEmpty()) {
            qCWarning(lc_app).noquote() << "El llavero del sistema:" << change.reason;
        }
        if (!change.key) {
            set_message(TR_KEY("The system keyring did not keep the secret, so Velmar still asks for the password."));
            Q_EMIT keyring_on_changed();
            return;
        }
        take_key(std::move(change.key));
        m_services.notices->show_export_feedback(
            on ? TR_KEY("Velmar now opens on this machine without asking for the password.")
               : TR_KEY("Velmar asks for the password on this machine again."));
    };
    if (on) {
        keyring_slot::turn_on(*keyring, key, this, done);
    } else {
        keyring_slot::turn_off(*keyring, key, this, done);
    }
}

void SecurityScreen::take_key(JsonStore::Key key)
{
    m_services.accounts->save_under(key);
    m_services.lock->set_key(std::move(key));
    Q_EMIT keyring_on_changed();
}

QString SecurityScreen::backup_folder() const { return m_services.backup ? m_services.backup->folder() : QString(); }

int SecurityScreen::backup_keep() const
{
    return m_services.backup ? m_services.backup->keep() : AutoBackup::DEFAULT_KEEP;
}

void SecurityScreen::set_backup_keep(int count)
{
    count = std::clamp(count, 1, 1000);
    if (!m_services.backup || count == backup_keep()) {
        return;
    }
    m_services.backup->set_keep(count);
    settings().setValue(BACKUP_KEEP_KEY, count);
    settings().sync();
    Q_EMIT backup_changed();
}

QString SecurityScreen::backup_state() const
{
    if (!m_services.backup || !m_services.backup->enabled()) {
        return {};
    }
    const auto text = [this](const QString &key) { return m_services.texts ? m_services.texts->lookup(key) : key; };
    const std::optional<QDateTime> &last = m_services.backup->last_checked();
    if (!last) {
        return text(TR_KEY("No checked backup yet."));
    }
    return text(TR_KEY("Last checked backup: %1")).arg(QLocale().toString(last->toLocalTime(), QLocale::ShortFormat));
}

void SecurityScreen::load_backup_settings()
{
    if (!m_services.backup || std::exchange(m_backup_settings_loaded, true)) {
        return;
    }
    bool ok = false;
    const int keep = settings().value(BACKUP_KEEP_KEY, AutoBackup::DEFAULT_KEEP).toInt(&ok);
    m_services.backup->set_keep(ok && keep > 0 ? keep : AutoBackup::DEFAULT_KEEP);
    m_services.backup->set_folder(settings().value(BACKUP_FOLDER_KEY).toString());
    Q_EMIT backup_changed();
}

void SecurityScreen::set_backup_folder_url(const QUrl &folder)
{
    set_backup_folder(folder.isLocalFile() ? folder.toLocalFile() : QString());
}

void SecurityScreen::set_backup_folder(const QString &folder)
{
    if (!m_services.backup) {
        return;
    }
    load_backup_settings();
    const QString chosen = folder.trimmed().isEmpty() ? QString() : QDir::cleanPath(QDir(folder.trimmed()).absolutePath());
    if (chosen == m_services.backup->folder()) {
        return;
    }
    m_services.backup->set_folder(chosen);
    settings().setValue(BACKUP_FOLDER_KEY, chosen);
    settings().sync();
    // The first backup is made at once: a folder that cannot take one is told now, not after the next change.
    m_first_backup_asked = !chosen.isEmpty();
    back_up_soon();
    m_services.backup->flush();
    Q_EMIT backup_changed();
}

QUrl SecurityScreen::backup_dialog_folder() const
{
    const QString folder = backup_folder();
    return QUrl::fromLocalFile(folder.isEmpty() ? QDir::homePath() : folder);
}

QString SecurityScreen::store_folder() const
{
    return QDir::toNativeSeparators(QFileInfo(m_services.store_path).absolutePath());
}

bool SecurityScreen::store_in_standard_folder() const
{
    return QDir::cleanPath(QFileInfo(m_services.store_path).absolutePath()) ==
           QDir::cleanPath(QDir(m_services.standard_store_dir).absolutePath());
}

QUrl SecurityScreen::store_dialog_folder() const
{
    return QUrl::fromLocalFile(QFileInfo(m_services.store_path).absolutePath());
}

void SecurityScreen::move_store_url(const QUrl &folder)
{
    if (folder.isLocalFile()) {
        move_store(folder.toLocalFile());
    }
}

void SecurityScreen::move_store_back() { move_store(m_services.standard_store_dir); }

void SecurityScreen::move_store(const QString &folder)
{
    if (m_busy || m_services.lock->locked() || !m_services.restart || folder.trimmed().isEmpty()) {
        return;
    }
    // The file is what moves: a change still on its way to it would stay behind.
    if (m_services.accounts->last_change() != m_services.accounts->reported_change()) {
        set_message(TR_KEY("The latest change is still being saved. Move the accounts in a moment."));
        return;
    }
    const QString chosen = QDir::cleanPath(QDir(folder.trimmed()).absolutePath());
    // The standard folder is kept as no setting at all, so it follows the data folder wherever that is.
    const bool standard = chosen == QDir::cleanPath(QDir(m_services.standard_store_dir).absolutePath());
    const QVariant was = settings().value(store_move::SETTINGS_KEY);
    store_move::Steps steps;
    steps.keep_folder = [this, &chosen, standard] {
        if (standard) {
            settings().remove(store_move::SETTINGS_KEY);
        } else {
            settings().setValue(store_move::SETTINGS_KEY, chosen);
        }
        settings().sync();
        return settings().status() == QSettings::NoError;
    };
    steps.restore_folder = [this, &was] {
        if (was.isValid()) {
            settings().setValue(store_move::SETTINGS_KEY, was);
        } else {
            settings().remove(store_move::SETTINGS_KEY);
        }
        settings().sync();
    };
    steps.restart = [this, &chosen] { return m_services.restart(chosen); };
    set_message(QString());
    const store_move::Outcome outcome = store_move::move(m_services.store_path, chosen, m_services.lock->key(),
                                                         QDateTime::currentMSecsSinceEpoch(), steps);
    if (!outcome.moved) {
        qCWarning(lc_app).noquote() << "La carpeta de las cuentas no cambió:" << outcome.error;
        set_message(outcome.error);
        return;
    }
    qCInfo(lc_app).noquote() << "Las cuentas están ahora en" << chosen
                             << (outcome.merged ? "(unidas con la copia de allí)" : "");
}

void SecurityScreen::back_up_soon()
{
    if (m_services.backup && !m_services.lock->locked()) {
        m_services.backup->changed(m_services.accounts->accounts(), m_services.lock->key());
    }
}

void SecurityScreen::catch_up_backup()
{
    AutoBackup *backup = m_services.backup;
    // A folder just chosen has its first backup on the way already.
    if (!backup || !backup->reminder_due() || m_services.lock->locked() || m_first_backup_asked) {
        return;
    }
    m_services.notices->show_export_feedback(
        TR_KEY("No automatic backup from the last 30 days has been checked. Velmar makes one now."));
    back_up_soon();
    backup->flush();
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

void SecurityScreen::export_aegis_vault()
{
    if (!m_open || m_busy) {
        return;
    }
    close();
    Q_EMIT aegis_vault_wanted();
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
    take_key(std::exchange(m_pending_key, nullptr));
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
        take_key(std::move(changed));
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
        const JsonStore::Key was = m_services.lock->key();
        take_key(nullptr);
        // The keyring's secret opens nothing now: it goes too (the plain store is saved already if this fails).
        if (Keyring *keyring = was && was->slot(store_encryption::Slot::Kind::Keyring) && keyring_offered()
                                   ? m_services.keyring()
                                   : nullptr) {
            keyring_slot::turn_off(*keyring, was, nullptr, [](const keyring_slot::Change &change) {
                if (!change.reason.isEmpty()) {
                    qCWarning(lc_app).noquote() << "El llavero del sistema:" << change.reason;
                }
            });
        }
        finish(TR_KEY("Password protection is off: accounts.json holds every secret in the clear again."));
    });
}

void SecurityScreen::finish(const QString &notice)
{
    close();
    m_services.notices->show_export_feedback(notice);
}
