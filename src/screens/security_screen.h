#pragma once

#include "store/json_store.h"
#include "store/store_encryption.h"
#include "translations/translations.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QThreadPool>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class AccountListModel;
class LockScreen;
class Notices;

// The security settings: turning the password on (a new password twice, then the recovery key shown once and
// typed back before anything is written), changing it, turning it off (the current password asked), and the
// idle time after which the window locks, kept in the settings file. Each key derivation runs off the window's
// thread; the store is rewritten under the new key (or plain) by the saver, as one atomic replacement.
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

public:
    enum class Stage
    {
        Overview,
        NewPassword,        // turning it on: the password twice
        ShowRecoveryKey,    // the recovery key, shown once
        ConfirmRecoveryKey, // typed back
        ChangePassword,     // the current one, the new one twice
        RemovePassword,     // the current one
    };
    Q_ENUM(Stage)

    struct Services
    {
        AccountListModel *accounts = nullptr;
        LockScreen *lock = nullptr;
        Notices *notices = nullptr;
        const translations::Table *texts = nullptr;
        QString settings_path; // the settings file (INI)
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

    // The cost the key derivation is asked for (tests lower it).
    void set_cost(store_encryption::KdfCost cost) { m_cost = cost; }

    Q_INVOKABLE void open_settings();
    Q_INVOKABLE void close();
    Q_INVOKABLE void go_to(SecurityScreen::Stage stage);
    Q_INVOKABLE void set_password(const QString &password, const QString &repeated);
    Q_INVOKABLE void confirm_recovery_key(const QString &typed);
    Q_INVOKABLE void change_password(const QString &current, const QString &password, const QString &repeated);
    Q_INVOKABLE void remove_password(const QString &current);

Q_SIGNALS:
    void open_changed();
    void stage_changed();
    void busy_changed();
    void message_changed();
    void idle_minutes_changed();

private:
    void set_stage(Stage stage);
    void set_busy(bool busy);
    void set_message(const QString &message);
    // A new password fit to take: both typed alike, not empty. Tells why not.
    bool acceptable(const QString &password, const QString &repeated);
    void finish(const QString &notice);

    Services m_services;
    QSettings &settings() const;
    mutable std::optional<QSettings> m_settings; // opened when first needed
    bool m_open = false;
    Stage m_stage = Stage::Overview;
    bool m_busy = false;
    QString m_message;
    store_encryption::KdfCost m_cost;
    JsonStore::Key m_pending_key; // made, waiting for its recovery key to be typed back
    std::optional<store_encryption::SecureBytes> m_recovery_key;
    QThreadPool m_pool;
};
