#pragma once

#include "store/json_store.h"
#include "store/store_encryption.h"
#include "translations/translations.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AccountListModel;
class AutoBackup;
class Keyring;
class LockScreen;
class Notices;

// The security settings: turning the password on (a new password twice, then the recovery key shown once and
// typed back before anything is written), changing it, turning it off (the current password asked), unlocking
// through the system keyring on this machine, the idle time after which the window locks, and the automatic
// backups (their folder and how many are kept), the last two kept in the settings file. Each key derivation runs
// off the window's thread; the store is rewritten under the new key (or plain) by the saver, as one atomic
// replacement. The backups follow the window's saves, and tell when they fail or are overdue. Beside them, the way
// to an Aegis vault of the list, which the export then asks for.
class SecurityScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")
    Q_PROPERTY(bool open READ is_open NOTIFY open_changed FINAL)
    Q_PROPERTY(Stage stage READ stage NOTIFY stage_changed FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY busy_changed FINAL)
    Q_PROPERTY(QString message READ message NOTIFY message_changed FINAL)
    Q_PROPERTY(QString recovery_key READ recovery_key NOTIFY stage_changed FINAL)
    Q_PROPERTY(int idle_minutes READ idle_minutes WRITE set_idle_minutes NOTIFY idle_minutes_changed FINAL)
    Q_PROPERTY(bool keyring_offered READ keyring_offered CONSTANT FINAL)
    Q_PROPERTY(bool keyring_on READ keyring_on NOTIFY keyring_on_changed FINAL)
    Q_PROPERTY(QString backup_folder READ backup_folder NOTIFY backup_changed FINAL)
    Q_PROPERTY(int backup_keep READ backup_keep WRITE set_backup_keep NOTIFY backup_changed FINAL)
    Q_PROPERTY(QString backup_state READ backup_state NOTIFY backup_changed FINAL)
    Q_PROPERTY(QString store_folder READ store_folder CONSTANT FINAL)
    Q_PROPERTY(bool store_in_standard_folder READ store_in_standard_folder CONSTANT FINAL)

public:
    enum class Stage
    {
        Overview,
        NewPassword,        // turning it on: the password twice
        ShowRecoveryKey,    // the recovery key, shown once
        ConfirmRecoveryKey, // typed back
        ChangePassword,     // the current one, the new one twice
        RemovePassword,     // the current one
        StoreFolder,        // where the accounts are kept, and the way to move them
    };
    Q_ENUM(Stage)

    struct Services
    {
        AccountListModel *accounts = nullptr;
        LockScreen *lock = nullptr;
        Notices *notices = nullptr;
        const translations::Table *texts = nullptr;
        QString settings_path; // the settings file (INI)
        // The system keyring, made when first asked for; null, or giving null, where the build has none.
        std::function<Keyring *()> keyring;
        AutoBackup *backup = nullptr;
        QString store_path;         // accounts.json where the window keeps it now
        QString standard_store_dir; // where it is kept when it was never moved (the user data folder)
        // Starts Velmar again on the store in folder and ends this window; false when it could not start.
        std::function<bool(const QString &folder)> restart;
    };
    explicit SecurityScreen(Services services, QObject *parent = nullptr);
    ~SecurityScreen() override;

    bool is_open() const { return m_open; }
    Stage stage() const { return m_stage; }
    bool busy() const { return m_busy; }
    QString message() const { return m_message; }
    QString recovery_key() const { return m_recovery_key ? QString::fromUtf8(m_recovery_key->view()) : QString(); }
    int idle_minutes() const;
    void set_idle_minutes(int minutes);
    bool keyring_offered() const;
    bool keyring_on() const;
    QString backup_folder() const;
    int backup_keep() const;
    void set_backup_keep(int count);
    // When the newest checked backup was made, or that there is none yet; empty while backups are off.
    QString backup_state() const;
    // The backups' folder and count from the settings file, to the backups (the window calls it once it shows).
    void load_backup_settings();

    // The cost the key derivation is asked for (tests lower it).
    void set_cost(store_encryption::KdfCost cost) { m_cost = cost; }

    Q_INVOKABLE void open_settings();
    Q_INVOKABLE void close();
    Q_INVOKABLE void go_to(SecurityScreen::Stage stage);
    Q_INVOKABLE void set_password(const QString &password, const QString &repeated);
    Q_INVOKABLE void confirm_recovery_key(const QString &typed);
    Q_INVOKABLE void change_password(const QString &current, const QString &password, const QString &repeated);
    Q_INVOKABLE void remove_password(const QString &current);
    // Keeps a secret in the system keyring that opens the store on this machine, or takes it out again.
    Q_INVOKABLE void set_keyring_on(bool on);
    // Backups go into folder (a local file URL or a path) from now on, beginning with one at once; empty turns
    // them off. Files already there stay.
    Q_INVOKABLE void set_backup_folder(const QString &folder);
    Q_INVOKABLE void set_backup_folder_url(const QUrl &folder);
    // Where the folder dialog opens: the backups' folder, or the home folder.
    Q_INVOKABLE QUrl backup_dialog_folder() const;
    // The folder accounts.json is in, as the user reads it; whether that is the standard one.
    QString store_folder() const;
    bool store_in_standard_folder() const;
    // The store moves into folder (a local file URL or a path) for good, merged with a copy already there
    // (store_move), and Velmar starts again on it; refused with a message, nothing changed, when it cannot.
    Q_INVOKABLE void move_store(const QString &folder);
    Q_INVOKABLE void move_store_url(const QUrl &folder);
    // The same towards the standard folder.
    Q_INVOKABLE void move_store_back();
    // Where the folder dialog opens: the store's folder.
    Q_INVOKABLE QUrl store_dialog_folder() const;
    // The settings close and the export asks for an Aegis vault's password (aegis_vault_wanted); not while a key
    // derivation or the keyring is at work.
    Q_INVOKABLE void export_aegis_vault();

Q_SIGNALS:
    void open_changed();
    void stage_changed();
    void busy_changed();
    void message_changed();
    void idle_minutes_changed();
    void keyring_on_changed();
    void backup_changed();
    void aegis_vault_wanted();

private:
    void set_stage(Stage stage);
    void set_busy(bool busy);
    void set_message(const QString &message);
    // A new password fit to take: both typed alike, not empty. Tells why not.
    bool acceptable(const QString &password, const QString &repeated);
    void finish(const QString &notice);
    // The store is saved under key from now on and the lock holds it.
    void take_key(JsonStore::Key key);
    // A backup of the list as it is now, soon; none while locked.
    void back_up_soon();
    // Overdue backups are made at once and told, once the store is open.
    void catch_up_backup();

    Services m_services;
    QSettings &settings() const;
    mutable std::optional<QSettings> m_settings; // opened when first needed
    bool m_open = false;
    Stage m_stage = Stage::Overview;
    bool m_busy = false;
    bool m_backup_settings_loaded = false;
    bool m_first_backup_asked = false; // a folder was chosen and its first backup has not answered yet
    QString m_message;
    store_encryption::KdfCost m_cost;
    JsonStore::Key m_pending_key; // made, waiting for its recovery key to be typed back
    std::optional<store_encryption::SecureBytes> m_recovery_key;
    QThreadPool m_pool;
};
