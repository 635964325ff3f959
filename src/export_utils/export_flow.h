#pragma once

#include "store/account.h"
#include "store/json_store.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AndroidBridge;

// The export command: both backups, named by the local time, into the platform's Downloads folder.
namespace export_utils {

// Whether the Android branch can run; the Android build sets it once the bridge's permission facility loads.
// Tests set it too. Only together with the platform id "android" does it select the branch.
extern bool ANDROID;

// Reads one string value under HKEY_CURRENT_USER.
class RegistryReader
{
public:
    virtual ~RegistryReader() = default;
    // No value when the key cannot be opened or the value is missing or no string.
    virtual std::optional<QString> read_string(const QString &key_path, const QString &value_name) = 0;
};

#ifdef Q_OS_WIN
// The Win32 registry: RegOpenKeyExW, RegQueryValueExW, RegCloseKey.
class WindowsRegistryReader : public RegistryReader
{
public:
    std::optional<QString> read_string(const QString &key_path, const QString &value_name) override;
};
#endif

using ExportFeedback = std::function<void(const QString &)>;

// What the export takes from the machine; each member left empty means the real thing.
struct ExportEnvironment
{
    QString home_dir;                   // empty: QDir::homePath()
    std::function<QDateTime()> clock;   // empty: QDateTime::currentDateTime()
    RegistryReader *registry = nullptr; // not owned; null: the Win32 registry on Windows, none elsewhere
    // A stand-in for the Android branch, taking the base name, the accounts, the notice callback and the user
    // data folder; it shows its own notice.
    std::function<bool(const QString &, const QList<Account> &, const ExportFeedback &, const QString &)>
        android_export;
    // Not owned. Without android_export, "android" runs the branch of export_android.h over this bridge; without
    // either, "android" exports like any other platform.
    AndroidBridge *android = nullptr;
};

// Where the Downloads folder of the current user is registered on Windows.
inline constexpr char16_t WINDOWS_SHELL_FOLDERS_KEY[] =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr char16_t WINDOWS_DOWNLOADS_VALUE[] = u"{374DE290-123F-4565-9164-39C4925E467B}";

// The names desktop systems give the Downloads folder, in the order they are looked for.
QStringList desktop_downloads_names();

// env.home_dir, or the user's own home folder when it is empty.
QString home_folder(const ExportEnvironment &env);

// The Downloads folder registered for the user on Windows. No value when there is no registry, the key or the
// value cannot be read, or the value is empty.
std::optional<QString> registered_downloads_folder(const ExportEnvironment &env);

// The folder when anything of that name exists (a plain file too: the write into it fails later and says so),
// else the folder made with its missing parents. No value, with the reason in *error, when it cannot be made.
std::optional<QString> existing_or_created_folder(const QString &folder, QString *error);

// The folder made in the home when no Downloads-like folder is found.
inline constexpr char16_t DOWNLOADS_FOLDER[] = u"Downloads";

// "Velmar-BAK-%Y-%m-%d-%H-%M-%S" of the given time in local time.
QString backup_base_name(const QDateTime &time);

// Writes "{base}.txt" and "{base}.html" into the folder chosen for platform_id and shows exactly one notice.
// False when the list is empty, a file could not be made or written, or the folder could not be chosen or
// created; a TXT file written before the HTML failed stays.
bool export_accounts_to_files(const QList<Account> &accounts, const ExportFeedback &show_export_feedback_func,
                              const QString &platform_id, const QString &user_data_dir,
                              const ExportEnvironment &env = {});

// "{base}.json": the store's JSON sealed under key (generate_store_file), which the store's password and recovery
// key open, into the folder export_accounts_to_files chooses (on Android the media store's Downloads), readable by
// its owner only on POSIX; exactly one notice. False when the list is empty, there is no key, or the folder could
// not be chosen or the file not be written.
bool export_encrypted_backup(const QList<Account> &accounts, const JsonStore::Key &key,
                             const ExportFeedback &show_export_feedback_func, const QString &platform_id,
                             const QString &user_data_dir, const ExportEnvironment &env = {});

// "aegis-export-%Y-%m-%d-%H-%M-%S.json" of the given time in local time: the Aegis vault's name, which says
// whose file it is and does not meet the backups' names.
QString aegis_vault_name(const QDateTime &time);

// A made Aegis vault (export_utils::aegis_vault or aegis_vault_sealed) saved as aegis_vault_name() the way the
// encrypted backup is: into the folder export_accounts_to_files chooses, written atomically and readable by its
// owner only on POSIX, on Android through the media store's Downloads; exactly one notice. False when the clock
// gives no valid time or the folder could not be chosen or the file not be written.
bool save_aegis_vault(const QByteArray &vault, const ExportFeedback &show_export_feedback_func,
                      const QString &platform_id, const QString &user_data_dir, const ExportEnvironment &env = {});

// The writer outside Android: the TXT file, then the HTML page (made only once the TXT file is written), then
// the notice. False, after the notice "Error al crear backups", when either step failed.
bool _save_txt_and_html_files_other_platforms(const QString &filepath_base, const QList<Account> &accounts,
                                              const ExportFeedback &show_export_feedback_func);

} // namespace export_utils
