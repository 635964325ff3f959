#pragma once

#include "export_utils/export_flow.h"

#include <QObject>
#include <QString>
#include <QStringList>

class AccountListModel;
class AndroidBridge;
class Notices;

// The export control and the single-file save: the backups of the account list into the platform's Downloads
// folder, each outcome told in the backup notice.
class ExportScreen : public QObject
{
    Q_OBJECT

public:
    struct Platform
    {
        QString platform_id;
        QString user_data_dir;
        AndroidBridge *android = nullptr;
    };

    ExportScreen(const AccountListModel *accounts, Notices *notices, Platform platform, QObject *parent = nullptr);

    // Both backups into Downloads; the export shows its own notice.
    void export_accounts();
    // content as filename in a Downloads folder of the platform, with one notice.
    void _save_file_to_downloads(const QString &filename, const QString &content);
    // The reply to an Android storage permission request: saves only when every grant is true (none counts too).
    void _on_permissions_GRANTED(const QStringList &permissions, const QList<bool> &grants, const QString &filename,
                                 const QString &content);
    // Tests give the exports a home folder and a registry of their own; the Android bridge is the platform's.
    void set_export_environment(export_utils::ExportEnvironment env) { m_env = std::move(env); }

private:
    void notify(const QString &message);

    const AccountListModel *m_accounts;
    Notices *m_notices;
    Platform m_platform;
    export_utils::ExportEnvironment m_env;
};
