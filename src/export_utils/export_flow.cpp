#include "export_utils/export_flow.h"

#include "export_utils/backup_formats.h"
#include "export_utils/export_android.h"
#include "export_utils/single_file_save.h"
#include "platform/background.h"
#include "store/file_writing.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <vector>
#endif

using namespace Qt::StringLiterals;

namespace export_utils {

bool ANDROID = false;

namespace {

const QString DOWNLOADS = QString::fromUtf16(DOWNLOADS_FOLDER);

// The registered folder is taken as it is, even when it is gone; home/Downloads only when it cannot be read.
std::optional<QString> target_folder(const QString &platform_id, const QString &home, const ExportEnvironment &env,
                                     QString *error)
{
    const QDir home_dir(home);
    if (platform_id == u"win"_s) {
        if (const auto registered = registered_downloads_folder(env)) {
            return registered;
        }
    } else if (platform_id == u"linux"_s || platform_id == u"macosx"_s) {
        for (const QString &name : desktop_downloads_names()) {
            const QString candidate = home_dir.filePath(name);
            if (QFileInfo::exists(candidate)) {
                return candidate;
            }
        }
    }
    return existing_or_created_folder(home_dir.filePath(DOWNLOADS), error);
}

void log_failure(const QString &entry, const QString &trace)
{
    qCCritical(lc_export).noquote() << entry;
    // No stack traces here: the chain of steps that failed stands in for one.
    qCCritical(lc_export).noquote() << u"Traceback: %1"_s.arg(trace);
}

// One file of the export's own (the encrypted backup, the Aegis vault) into Downloads: on Android a media store
// entry, which shows its own notice; elsewhere written atomically into the folder of target_folder, then the notice
// saved_notice with the name. False, with the reason in *error and no notice, when it could not be written there.
bool save_one_file(const QString &name, const QByteArray &bytes, const QString &saved_notice,
                   const ExportFeedback &show_export_feedback_func, const QString &platform_id,
                   const QString &user_data_dir, const ExportEnvironment &env, QString *error)
{
    if (platform_id == u"android"_s && ANDROID && env.android) {
        save_file_to_downloads(name, QString::fromUtf8(bytes), platform_id, user_data_dir, *env.android,
                               show_export_feedback_func, env);
        return true;
    }
    if (const auto folder = target_folder(platform_id, home_folder(env), env, error)) {
        const QString path = QDir(*folder).filePath(name);
        if (file_writing::write_atomically(path, bytes, error)) {
            qCInfo(lc_export).noquote() << u"Export saved: %1"_s.arg(path);
            show_export_feedback_func(saved_notice + u'\n' + name);
            return true;
        }
    }
    return false;
}

} // namespace

#ifdef Q_OS_WIN
std::optional<QString> WindowsRegistryReader::read_string(const QString &key_path, const QString &value_name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key_path.utf16()), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    const auto name = reinterpret_cast<LPCWSTR>(value_name.utf16());
    std::optional<QString> result;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // One spare character: the stored text need not end with its terminator.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD read_bytes = DWORD(buffer.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &read_bytes) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            qsizetype length = qsizetype(read_bytes / sizeof(wchar_t));
            while (length > 0 && buffer[length - 1] == L'\0') {
                --length;
            }
            result = QString::fromWCharArray(buffer.data(), length);
        }
    }
    RegCloseKey(key);
    return result;
}
#endif

QStringList desktop_downloads_names() { return {DOWNLOADS, u"Descargas"_s, u"Téléchargements"_s, u"Download"_s}; }

QString home_folder(const ExportEnvironment &env) { return env.home_dir.isEmpty() ? QDir::homePath() : env.home_dir; }

std::optional<QString> registered_downloads_folder(const ExportEnvironment &env)
{
    RegistryReader *reader = env.registry;
#ifdef Q_OS_WIN
    static WindowsRegistryReader system_registry;
    if (!reader) {
        reader = &system_registry;
    }
#endif
    if (!reader) {
        return std::nullopt;
    }
    const std::optional<QString> value = reader->read_string(QStringView(WINDOWS_SHELL_FOLDERS_KEY).toString(),
                                                             QStringView(WINDOWS_DOWNLOADS_VALUE).toString());
    // An empty value names no folder: the files would land in whatever the working directory is.
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return QDir::fromNativeSeparators(*value);
}

std::optional<QString> existing_or_created_folder(const QString &folder, QString *error)
{
    if (QFileInfo::exists(folder) || QDir().mkpath(folder)) {
        return folder;
    }
    *error = u"cannot create the folder %1"_s.arg(folder);
    return std::nullopt;
}

QString backup_base_name(const QDateTime &time)
{
    return u"Velmar-BAK-"_s + time.toLocalTime().toString(u"yyyy-MM-dd-HH-mm-ss"_s);
}

bool export_accounts_to_files(const QList<Account> &accounts, const ExportFeedback &show_export_feedback_func,
                              const QString &platform_id, const QString &user_data_dir, const ExportEnvironment &env)
{
    if (accounts.isEmpty()) {
        show_export_feedback_func(TR_KEY("There are no accounts to export"));
        return false;
    }

    // The notice is shown outside the try block, so a throwing callback cannot bring a second one.
    QString error;
    std::optional<QString> filepath_base;
    try {
        const QDateTime now = env.clock ? env.clock() : QDateTime::currentDateTime();
        if (!now.isValid()) {
            error = u"the clock gave no valid local time"_s;
        } else {
            const QString base_name = backup_base_name(now);
            qCInfo(lc_export).noquote() << u"export_utils: Plataforma detectada para exportar: %1"_s.arg(platform_id);
            if (platform_id == u"android"_s && ANDROID && (env.android_export || env.android)) {
                return env.android_export
                           ? env.android_export(base_name, accounts, show_export_feedback_func, user_data_dir)
                           : export_accounts_android(base_name, accounts, show_export_feedback_func, user_data_dir,
                                                     *env.android);
            }
            const QString home = home_folder(env);
            if (const auto folder = target_folder(platform_id, home, env, &error)) {
                filepath_base = QDir(*folder).filePath(base_name);
            }
        }
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }

    if (!filepath_base) {
        log_failure(u"Error al exportar cuentas en export_utils: %1"_s.arg(error),
                    u"export_accounts_to_files: %1"_s.arg(error));
        show_export_feedback_func(TR_KEY("Error creating backups."));
        return false;
    }
    return _save_txt_and_html_files_other_platforms(*filepath_base, accounts, show_export_feedback_func);
}

bool export_encrypted_backup(const QList<Account> &accounts, const JsonStore::Key &key,
                             const ExportFeedback &show_export_feedback_func, const QString &platform_id,
                             const QString &user_data_dir, const ExportEnvironment &env)
{
    if (accounts.isEmpty()) {
        show_export_feedback_func(TR_KEY("There are no accounts to export"));
        return false;
    }
    const QDateTime now = env.clock ? env.clock() : QDateTime::currentDateTime();
    QString error = key ? QString() : u"the store's key is not at hand (locked)"_s;
    if (key && !now.isValid()) {
        error = u"the clock gave no valid local time"_s;
    }
    // The sealed file is ASCII text: base64 and JSON.
    if (error.isEmpty() && save_one_file(backup_base_name(now) + u".json"_s, generate_store_file(accounts, key),
                                         TR_KEY("Encrypted backup saved in Downloads:"), show_export_feedback_func,
                                         platform_id, user_data_dir, env, &error)) {
        return true;
    }
    log_failure(u"Error al exportar la copia cifrada: %1"_s.arg(error), u"export_encrypted_backup: %1"_s.arg(error));
    show_export_feedback_func(TR_KEY("Error creating the encrypted backup."));
    return false;
}

QString aegis_vault_name(const QDateTime &time)
{
    return u"aegis-export-"_s + time.toLocalTime().toString(u"yyyy-MM-dd-HH-mm-ss"_s) + u".json"_s;
}

bool save_aegis_vault(const QByteArray &vault, const ExportFeedback &show_export_feedback_func,
                      const QString &platform_id, const QString &user_data_dir, const ExportEnvironment &env)
{
    const QDateTime now = env.clock ? env.clock() : QDateTime::currentDateTime();
    QString error = now.isValid() ? QString() : u"the clock gave no valid local time"_s;
    if (error.isEmpty() && save_one_file(aegis_vault_name(now), vault, TR_KEY("Aegis vault saved in Downloads:"),
                                         show_export_feedback_func, platform_id, user_data_dir, env, &error)) {
        return true;
    }
    log_failure(u"Error al exportar la bóveda de Aegis: %1"_s.arg(error), u"save_aegis_vault: %1"_s.arg(error));
    show_export_feedback_func(TR_KEY("Error creating the Aegis vault."));
    return false;
}

bool _save_txt_and_html_files_other_platforms(const QString &filepath_base, const QList<Account> &accounts,
                                              const ExportFeedback &show_export_feedback_func)
{
    const QString txt_path = filepath_base + u".txt"_s;
    const QString html_path = filepath_base + u".html"_s;
    QString step = u"writing the TXT backup"_s;
    QString error;

    // The page is made on a pool thread while the TXT file is made and written (most of that is waiting for the
    // disk); it is looked at only once the TXT file is in place, so a record the page cannot show still leaves that
    // file. The page's work holds a copy of the list (its records are shared, not copied).
    QFuture<std::optional<QString>> page =
        background::run(*QThreadPool::globalInstance(), [accounts, page_title = QFileInfo(filepath_base).fileName()] {
            return generate_html_content(accounts, page_title);
        });
    bool written = write_backup_file(txt_path, generate_txt_content(accounts), &error);
    if (written) {
        qCInfo(lc_export).noquote() << u"Archivo TXT guardado exitosamente: %1"_s.arg(txt_path);
        step = u"making the HTML backup"_s;
        const std::optional<QString> html = page.takeResult();
        if (!html) {
            error = u"a record's name, issuer or secret is not text"_s;
            written = false;
        } else {
            step = u"writing the HTML backup"_s;
            written = write_backup_file(html_path, *html, &error);
        }
    }
    if (!written) {
        log_failure(u"Error al guardar archivos de exportación en otras plataformas: %1"_s.arg(error),
                    u"_save_txt_and_html_files_other_platforms, %1: %2"_s.arg(step, error));
        show_export_feedback_func(u"Error al crear backups"_s);
        return false;
    }
    qCInfo(lc_export).noquote() << u"Archivo HTML guardado exitosamente: %1"_s.arg(html_path);

    const QString names = QFileInfo(txt_path).fileName() + u'\n' + QFileInfo(html_path).fileName();
    show_export_feedback_func(TR_KEY("Backups Saved in Downloads:") + u'\n' + names);
    qCInfo(lc_export).noquote() << u"Backups guardados: "_s + names;
    return true;
}

} // namespace export_utils
