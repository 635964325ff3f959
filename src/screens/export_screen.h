#pragma once

#include "export_utils/export_flow.h"
#include "store/json_store.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AccountListModel;
class AndroidBridge;
class Notices;

// The export control and the single-file save: the backups of the account list into the platform's Downloads
// folder, each outcome told in the backup notice. While the store is encrypted the export asks first: an encrypted
// backup (the store sealed under its key), the plain TXT and HTML once a warning said they hold every secret in
// the clear, or an Aegis vault, sealed under a password typed twice or plain after the same kind of warning. The
// vault's question is also asked straight, for a plain store as for an encrypted one (export_aegis_vault): the
// security settings offer it, leaving a plain store's export control as it always was.
class ExportScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")

public:
    // What the export asks while the store is encrypted; the layout shows its popup for all but NOT_ASKING.
    enum Asking
    {
        NOT_ASKING,
        CHOOSING,            // an encrypted backup, or the plain TXT and HTML
        WARNING_PLAIN,       // the plain files hold every secret in the clear: go on?
        AEGIS_PASSWORD,      // the Aegis vault: a password for it, typed twice, or none
        WARNING_AEGIS_PLAIN, // the vault without a password holds every secret in the clear: go on?
    };
    Q_ENUM(Asking)
    // Why the vault's password was refused; the layout says it.
    enum PasswordProblem
    {
        NO_PROBLEM,
        EMPTY_PASSWORD,
        PASSWORDS_DIFFER,
    };
    Q_ENUM(PasswordProblem)

private:
    Q_PROPERTY(bool encrypted READ encrypted WRITE set_encrypted NOTIFY encrypted_changed FINAL)
    Q_PROPERTY(Asking asking READ asking NOTIFY asking_changed FINAL)
    // Why the vault's password was refused; NO_PROBLEM while none was.
    Q_PROPERTY(PasswordProblem password_problem READ password_problem NOTIFY password_problem_changed FINAL)
    // A vault is being sealed: scrypt runs off the window's thread, its notice comes when it is saved.
    Q_PROPERTY(bool sealing READ sealing NOTIFY sealing_changed FINAL)

public:
    struct Platform
    {
        QString platform_id;
        QString user_data_dir;
        AndroidBridge *android = nullptr;
    };

    ExportScreen(const AccountListModel *accounts, Notices *notices, Platform platform, QObject *parent = nullptr);

    // Whether the store is encrypted; the window sets it.
    bool encrypted() const { return m_encrypted; }
    void set_encrypted(bool encrypted);
    // The store's key while it is encrypted and open (none otherwise): the encrypted backup is sealed under it.
    using KeyProvider = std::function<JsonStore::Key()>;
    void set_key_provider(KeyProvider provider) { m_key_provider = std::move(provider); }
    Asking asking() const { return m_asking; }

    // Both backups into Downloads, each shown its own notice; an encrypted store with accounts asks first which.
    void export_accounts();
    // The answers: the encrypted backup now; the plain files after the warning (confirm_plain_export); or nothing.
    Q_INVOKABLE void choose_encrypted_backup();
    Q_INVOKABLE void choose_plain_export();
    Q_INVOKABLE void confirm_plain_export();
    Q_INVOKABLE void cancel();
    // The Aegis vault: asks for its password; sealed under it once typed the same twice (an empty one or two that
    // differ are refused in password_problem and asked again); or, without one, plain once the warning is
    // confirmed (confirm_plain_export). The vault is saved where the encrypted backup goes.
    Q_INVOKABLE void choose_aegis_vault();
    // The vault's password asked for at once, whatever the store; with no accounts the export's notice says so.
    Q_INVOKABLE void export_aegis_vault();
    Q_INVOKABLE void seal_aegis_vault(const QString &password, const QString &repeated);
    Q_INVOKABLE void choose_plain_aegis_vault();
    PasswordProblem password_problem() const { return m_password_problem; }
    bool sealing() const { return m_sealings > 0; }
    // content as filename in a Downloads folder of the platform, with one notice.
    void _save_file_to_downloads(const QString &filename, const QString &content);
    // The reply to an Android storage permission request: saves only when every grant is true (none counts too).
    void _on_permissions_GRANTED(const QStringList &permissions, const QList<bool> &grants, const QString &filename,
                                 const QString &content);
    // Tests give the exports a home folder and a registry of their own; the Android bridge is the platform's.
    void set_export_environment(export_utils::ExportEnvironment env) { m_env = std::move(env); }

Q_SIGNALS:
    void encrypted_changed();
    void asking_changed();
    void password_problem_changed();
    void sealing_changed();

private:
    void notify(const QString &message);
    void set_asking(Asking asking);
    void export_plain();
    void set_password_problem(PasswordProblem problem);
    void save_aegis_vault(const std::optional<QByteArray> &vault);

    const AccountListModel *m_accounts;
    Notices *m_notices;
    Platform m_platform;
    export_utils::ExportEnvironment m_env;
    bool m_encrypted = false;
    KeyProvider m_key_provider;
    Asking m_asking = NOT_ASKING;
    PasswordProblem m_password_problem = NO_PROBLEM;
    int m_sealings = 0; // vaults being sealed
};
