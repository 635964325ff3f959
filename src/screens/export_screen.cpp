#include "screens/export_screen.h"

#include "export_utils/aegis_vault.h"
#include "export_utils/single_file_save.h"
#include "platform/android_bridge.h"
#include "platform/background.h"
#include "screens/account_list_model.h"
#include "screens/notices.h"
#include "translations/tr_key.h"
#include "velmar_log.h"

#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <memory>

ExportScreen::ExportScreen(const AccountListModel *accounts, Notices *notices, Platform platform, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_notices(notices)
    , m_platform(std::move(platform))
{
}

void ExportScreen::notify(const QString &message) { m_notices->show_export_feedback(message); }

void ExportScreen::set_encrypted(bool encrypted)
{
    if (encrypted == m_encrypted) {
        return;
    }
    m_encrypted = encrypted;
    // A question about the other kind of store has no answer any more.
    set_asking(NOT_ASKING);
    set_password_problem(NO_PROBLEM);
    Q_EMIT encrypted_changed();
}

void ExportScreen::set_asking(Asking asking)
{
    if (asking != m_asking) {
        m_asking = asking;
        Q_EMIT asking_changed();
    }
}

void ExportScreen::export_accounts()
{
    // With no accounts there is nothing to choose between: the plain export says so.
    if (m_encrypted && !m_accounts->accounts().isEmpty()) {
        set_asking(CHOOSING);
        return;
    }
    export_plain();
}

void ExportScreen::choose_encrypted_backup()
{
    if (m_asking != CHOOSING) {
        return;
    }
    set_asking(NOT_ASKING);
    qCInfo(lc_export) << "Exportando una copia cifrada";
    export_utils::ExportEnvironment env = m_env;
    env.android = m_platform.android;
    export_utils::export_encrypted_backup(
        m_accounts->accounts(), m_key_provider ? m_key_provider() : nullptr,
        [this](const QString &message) { notify(message); }, m_platform.platform_id, m_platform.user_data_dir, env);
}

void ExportScreen::choose_plain_export()
{
    if (m_asking == CHOOSING) {
        set_asking(WARNING_PLAIN);
    }
}

void ExportScreen::confirm_plain_export()
{
    if (m_asking == WARNING_PLAIN) {
        set_asking(NOT_ASKING);
        export_plain();
    } else if (m_asking == WARNING_AEGIS_PLAIN) {
        set_asking(NOT_ASKING);
        qCInfo(lc_export) << "Exportando una bóveda de Aegis sin cifrar";
        if (m_accounts->accounts().isEmpty()) {
            notify(TR_KEY("There are no accounts to export"));
            return;
        }
        // Made in place: without a key derivation it takes no longer than the TXT backup.
        std::optional<QByteArray> vault = export_utils::aegis_vault(m_accounts->accounts());
        save_aegis_vault(vault);
        store_encryption::wipe(*vault);
    }
}

void ExportScreen::cancel()
{
    set_asking(NOT_ASKING);
    set_password_problem(NO_PROBLEM);
}

void ExportScreen::choose_aegis_vault()
{
    if (m_asking == CHOOSING) {
        set_password_problem(NO_PROBLEM);
        set_asking(AEGIS_PASSWORD);
    }
}

void ExportScreen::export_aegis_vault()
{
    if (m_accounts->accounts().isEmpty()) {
        notify(TR_KEY("There are no accounts to export"));
        return;
    }
    set_password_problem(NO_PROBLEM);
    set_asking(AEGIS_PASSWORD);
}

void ExportScreen::choose_plain_aegis_vault()
{
    if (m_asking == AEGIS_PASSWORD) {
        set_password_problem(NO_PROBLEM);
        set_asking(WARNING_AEGIS_PLAIN);
    }
}

void ExportScreen::seal_aegis_vault(const QString &password, const QString &repeated)
{
    if (m_asking != AEGIS_PASSWORD) {
        return;
    }
    if (password.isEmpty()) {
        set_password_problem(EMPTY_PASSWORD);
        return;
    }
    if (password != repeated) {
        set_password_problem(PASSWORDS_DIFFER);
        return;
    }
    set_password_problem(NO_PROBLEM);
    set_asking(NOT_ASKING);
    if (m_accounts->accounts().isEmpty()) {
        notify(TR_KEY("There are no accounts to export"));
        return;
    }
    qCInfo(lc_export) << "Exportando una bóveda de Aegis cifrada";
    // Another vault asked for meanwhile is sealed beside this one; each tells its own outcome.
    if (m_sealings++ == 0) {
        Q_EMIT sealing_changed();
    }
    // scrypt takes a noticeable time and 32 MB: a pool thread seals a copy of the list (its records are shared, not
    // copied) under the password's bytes, and wipes them as soon as the vault is sealed.
    auto secret = std::make_shared<const store_encryption::SecureBytes>(store_encryption::SecureBytes::from(password));
    background::when_done(this,
                          background::run(*QThreadPool::globalInstance(),
                                          [accounts = m_accounts->accounts(), secret]() mutable {
                                              std::optional<QByteArray> vault =
                                                  export_utils::aegis_vault_sealed(accounts, *secret);
                                              secret.reset();
                                              return vault;
                                          }),
                          [this](QFuture<std::optional<QByteArray>> future) {
                              if (--m_sealings == 0) {
                                  Q_EMIT sealing_changed();
                              }
                              std::optional<QByteArray> vault;
                              try {
                                  vault = future.takeResult();
                              } catch (const std::exception &error) {
                                  qCCritical(lc_export) << "Error al sellar la bóveda de Aegis:" << error.what();
                              }
                              save_aegis_vault(vault);
                          });
}

void ExportScreen::save_aegis_vault(const std::optional<QByteArray> &vault)
{
    if (!vault) {
        notify(TR_KEY("Error creating the Aegis vault."));
        return;
    }
    export_utils::ExportEnvironment env = m_env;
    env.android = m_platform.android;
    export_utils::save_aegis_vault(
        *vault, [this](const QString &message) { notify(message); }, m_platform.platform_id, m_platform.user_data_dir,
        env);
}

void ExportScreen::set_password_problem(PasswordProblem problem)
{
    if (problem != m_password_problem) {
        m_password_problem = problem;
        Q_EMIT password_problem_changed();
    }
}

void ExportScreen::export_plain()
{
    qCInfo(lc_export) << "Iniciando exportación de cuentas OK";
    export_utils::ExportEnvironment env = m_env;
    env.android = m_platform.android;
    try {
        const bool exported = export_utils::export_accounts_to_files(
            m_accounts->accounts(), [this](const QString &message) { notify(message); }, m_platform.platform_id,
            m_platform.user_data_dir, env);
        if (exported) {
            qCInfo(lc_export) << "Exportación completada (éxito o fallback manejado por export_utils).";
        } else {
            qCWarning(lc_export) << "La exportación no se completó exitosamente según export_utils.";
        }
    } catch (const std::exception &error) {
        qCCritical(lc_export) << "Error al llamar a export_utils.export_accounts_to_files:" << error.what();
        qCCritical(lc_export) << "Traceback:"
                              << "MainScreen::export_accounts" << error.what();
        notify(TR_KEY("Error starting export"));
    }
}

void ExportScreen::_save_file_to_downloads(const QString &filename, const QString &content)
{
    export_utils::save_file_to_downloads(
        filename, content, m_platform.platform_id, m_platform.user_data_dir, *m_platform.android,
        [this](const QString &message) { notify(message); }, m_env);
}

void ExportScreen::_on_permissions_GRANTED(const QStringList &, const QList<bool> &grants, const QString &filename,
                                           const QString &content)
{
    if (std::all_of(grants.begin(), grants.end(), [](bool granted) { return granted; })) {
        qCInfo(lc_export) << "Permisos concedidos, procediendo a guardar archivo";
        _save_file_to_downloads(filename, content);
        return;
    }
    qCCritical(lc_export) << "Permisos denegados, no se puede guardar en Downloads";
    notify(TR_KEY("Permissions denied to save to Downloads"));
}
