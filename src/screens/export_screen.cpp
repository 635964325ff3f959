#include "screens/export_screen.h"

#include "export_utils/single_file_save.h"
#include "platform/android_bridge.h"
#include "screens/account_list_model.h"
#include "screens/notices.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <algorithm>

ExportScreen::ExportScreen(const AccountListModel *accounts, Notices *notices, Platform platform, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_notices(notices)
    , m_platform(std::move(platform))
{
}

void ExportScreen::notify(const QString &message) { m_notices->show_export_feedback(message); }

void ExportScreen::export_accounts()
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
