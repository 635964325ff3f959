#include "export_utils/single_file_save.h"

#include "export_utils/backup_formats.h"
#include "platform/android_bridge.h"
#include "velmar_log.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace export_utils {

namespace {

const QString DOWNLOADS = QString::fromUtf16(DOWNLOADS_FOLDER);
const QString FUNCTION = u"_save_file_to_downloads"_s;

// The error's description, then where it happened: the chain of steps stands in for a stack trace.
void log_description_and_trace(const QString &error, const QString &step)
{
    qCCritical(lc_export).noquote() << error + u'\n' + FUNCTION + u", "_s + step;
}

// Downloads, else Images.Media, and MediaStore's own collection only after Images.Media failed outright.
std::optional<QString> media_collection(AndroidBridge &bridge)
{
    QString error;
    std::optional<QString> uri;
    if (bridge.media_collection(MediaCollection::Downloads, &uri, &error) && uri) {
        qCInfo(lc_export) << "Usando MediaStore.Downloads.EXTERNAL_CONTENT_URI (método 1)";
        return uri;
    }
    qCDebug(lc_export).noquote() << u"MediaStore$Downloads no disponible: %1"_s.arg(
        error.isEmpty() ? u"MediaStore.Downloads has no EXTERNAL_CONTENT_URI on this device"_s : error);
    error.clear();
    if (bridge.media_collection(MediaCollection::ImagesMedia, &uri, &error)) {
        if (uri) {
            qCInfo(lc_export) << "Usando MediaStore.Images.Media.EXTERNAL_CONTENT_URI (método 2)";
        }
        return uri;
    }
    qCDebug(lc_export).noquote() << u"MediaStore.Images.Media.EXTERNAL_CONTENT_URI falló: %1"_s.arg(error);
    if (bridge.media_collection(MediaCollection::MediaStore, &uri, &error)) {
        if (uri) {
            qCInfo(lc_export) << "Usando MediaStore.EXTERNAL_CONTENT_URI (método 3)";
        }
        return uri;
    }
    qCDebug(lc_export).noquote() << u"MediaStore.EXTERNAL_CONTENT_URI falló: %1"_s.arg(error);
    return std::nullopt;
}

// A new entry holding the text, written in one write. Entries made before a failure stay.
bool store_in_entry(AndroidContentResolver &resolver, const QString &collection, const QString &filename,
                    const QString &content)
{
    QString error;
    const auto failed = [&](const QString &step) {
        qCCritical(lc_export).noquote() << u"Error insertando o escribiendo con MediaStore: %1"_s.arg(error);
        log_description_and_trace(error, step);
        return false;
    };
    std::optional<QString> entry;
    if (!resolver.insert(collection, ContentValues{filename, u"text/plain; charset=utf-8"_s}, &entry, &error)) {
        return failed(u"insert"_s);
    }
    if (!entry) {
        qCCritical(lc_export) << "MediaStore insert devolvió un URI nulo";
        return false;
    }
    std::unique_ptr<AndroidOutputStream> stream;
    if (!resolver.open_output_stream(*entry, &stream, &error)) {
        return failed(u"openOutputStream"_s);
    }
    if (!stream) {
        qCCritical(lc_export) << "No se pudo abrir OutputStream para el URI de MediaStore";
        return false;
    }
    if (!stream->write(content.toUtf8(), &error)) {
        QString ignored;
        stream->close(&ignored); // the Java stream is not left open
        return failed(u"write"_s);
    }
    if (!stream->close(&error)) {
        return failed(u"close"_s);
    }
    return true;
}

// On Android an app reaches the shared Downloads through the media store: true once the entry holds the text
// and the notice is shown; false leaves the save to the app's own folder.
bool save_to_media_store(const QString &filename, const QString &content, AndroidBridge &bridge,
                         const ExportFeedback &show_export_feedback_func)
{
    QString error;
    const std::unique_ptr<AndroidContentResolver> resolver = bridge.content_resolver(&error);
    if (!resolver) {
        qCCritical(lc_export).noquote() << u"Error usando MediaStore API o preparando fallback: %1"_s.arg(error);
        log_description_and_trace(error, u"getting the content resolver"_s);
        return false;
    }
    if (const std::optional<QString> collection = media_collection(bridge)) {
        if (store_in_entry(*resolver, *collection, filename, content)) {
            show_export_feedback_func(u"Backup saved:\n%1"_s.arg(filename));
            qCInfo(lc_export).noquote() << u"Backup guardado exitosamente en Downloads usando MediaStore: %1"_s.arg(
                filename);
            return true;
        }
    } else {
        qCCritical(lc_export) << "No se pudo obtener un URI válido de MediaStore para guardar el archivo";
    }
    qCWarning(lc_export) << "MediaStore API falló, usando fallback a user_data_dir";
    const QString reason = u"MediaStore API no disponible o falló"_s;
    qCCritical(lc_export).noquote() << u"Error usando MediaStore API o preparando fallback: %1"_s.arg(reason);
    log_description_and_trace(reason, u"MediaStore"_s);
    return false;
}

std::optional<QString> windows_path(const QString &filename, const ExportEnvironment &env, QString *error)
{
    if (const std::optional<QString> folder = registered_downloads_folder(env)) {
        const QString path = QDir(*folder).filePath(filename);
        qCInfo(lc_export).noquote() << u"Intentando guardar en Downloads de Windows: %1"_s.arg(path);
        return path;
    }
    qCCritical(lc_export).noquote() << u"Error al acceder a Downloads en Windows: %1"_s.arg(
        u"the value %1 under %2 cannot be read"_s.arg(QStringView(WINDOWS_DOWNLOADS_VALUE),
                                                      QStringView(WINDOWS_SHELL_FOLDERS_KEY)));
    const std::optional<QString> downloads =
        existing_or_created_folder(QDir(home_folder(env)).filePath(DOWNLOADS), error);
    if (!downloads) {
        return std::nullopt;
    }
    const QString path = QDir(*downloads).filePath(filename);
    qCInfo(lc_export).noquote() << u"Usando ~/Downloads como fallback: %1"_s.arg(path);
    return path;
}

// The first Downloads-like folder of the home, with diagnostic entries for the folders a user may miss.
QString linux_path(const QString &filename, const ExportEnvironment &env)
{
    qCInfo(lc_export) << "Iniciando diagnóstico de directorios en Linux";
    const QString home = home_folder(env);
    const QDir home_dir(home);
    qCInfo(lc_export).noquote() << u"Directorio home: %1"_s.arg(home);
    if (QFileInfo(home).isDir() && QFileInfo(home).isReadable()) {
        const QStringList entries =
            home_dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        qCInfo(lc_export).noquote() << u"Contenido del home: %1"_s.arg(entries.join(u", "_s));
    } else {
        qCCritical(lc_export).noquote() << u"Error listando el contenido del home: %1 is no readable folder"_s.arg(
            home);
    }

    QStringList names = desktop_downloads_names();
    names << u"Transferências"_s;
    QStringList candidates;
    for (const QString &name : std::as_const(names)) {
        candidates << home_dir.filePath(name);
    }
    qCInfo(lc_export).noquote() << u"Candidatos: %1"_s.arg(candidates.join(u", "_s));
    QString folder;
    for (const QString &candidate : std::as_const(candidates)) {
        const bool exists = QFileInfo::exists(candidate);
        qCInfo(lc_export).noquote() << u"Probando %1: existe=%2"_s.arg(candidate, exists ? u"True"_s : u"False"_s);
        if (exists) {
            folder = candidate;
            qCInfo(lc_export).noquote() << u"Directorio elegido: %1"_s.arg(folder);
            break;
        }
    }
    if (folder.isEmpty()) {
        const QString downloads = home_dir.filePath(DOWNLOADS);
        if (QDir().mkpath(downloads)) {
            qCInfo(lc_export).noquote() << u"Creado el directorio Downloads: %1"_s.arg(downloads);
            folder = downloads;
        } else {
            qCCritical(lc_export).noquote()
                << u"Error al crear Downloads: cannot create the folder %1"_s.arg(downloads);
            folder = home;
        }
    }
    const QString path = QDir(folder).filePath(filename);
    qCInfo(lc_export).noquote() << u"Ruta final seleccionada: %1"_s.arg(path);
    return path;
}

// home/Downloads, created when missing; otherwise the fall-back folder, with the entries of that platform.
QString downloads_or_fallback(const QString &filename, const QString &home, const QString &fallback_folder,
                              const QString &trying, const QString &failed, const QString &falling_back)
{
    QString error;
    if (const auto downloads = existing_or_created_folder(QDir(home).filePath(DOWNLOADS), &error)) {
        const QString path = QDir(*downloads).filePath(filename);
        qCInfo(lc_export).noquote() << trying.arg(path);
        return path;
    }
    qCCritical(lc_export).noquote() << failed.arg(error);
    const QString path = QDir(fallback_folder).filePath(filename);
    qCInfo(lc_export).noquote() << falling_back.arg(path);
    return path;
}

} // namespace

void save_file_to_downloads(const QString &filename, const QString &content, const QString &platform_id,
                            const QString &user_data_dir, AndroidBridge &bridge,
                            const ExportFeedback &show_export_feedback_func, const ExportEnvironment &env)
{
    qCInfo(lc_export).noquote() << u"PLATAFORMA en _save_file_to_downloads: %1"_s.arg(platform_id);
    QString error;
    QString step = u"choosing the folder"_s;
    std::optional<QString> path;
    if (platform_id == u"android"_s) {
        // This save runs on the platform id alone; the export module's flag plays no part.
        if (save_to_media_store(filename, content, bridge, show_export_feedback_func)) {
            return;
        }
        path = QDir(user_data_dir).filePath(filename);
    } else if (platform_id == u"win"_s) {
        path = windows_path(filename, env, &error);
    } else if (platform_id == u"linux"_s) {
        path = linux_path(filename, env);
    } else if (platform_id == u"macosx"_s) {
        const QString home = home_folder(env);
        path =
            downloads_or_fallback(filename, home, home, u"Intentando guardar en Downloads de macOS: %1"_s,
                                  u"Error al acceder a Downloads en macOS: %1"_s, u"Usando home como fallback: %1"_s);
    } else {
        path = downloads_or_fallback(filename, home_folder(env), QDir::currentPath(),
                                     u"Intentando guardar en Downloads: %1"_s, u"Error al acceder a Downloads: %1"_s,
                                     u"Usando directorio actual como fallback: %1"_s);
    }

    if (path) {
        qCInfo(lc_export).noquote() << u"Intentando guardar en: %1"_s.arg(*path);
        const QString folder = QFileInfo(*path).absolutePath();
        step = u"writing %1"_s.arg(*path);
        if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
            error = u"cannot create the folder %1"_s.arg(folder);
        } else if (write_backup_file(*path, content, &error)) {
            show_export_feedback_func(u"Backup saved:\n%1"_s.arg(QFileInfo(*path).fileName()));
            qCInfo(lc_export).noquote() << u"Backup guardado exitosamente en: %1"_s.arg(*path);
            return;
        }
    }
    qCCritical(lc_export).noquote() << u"Error al guardar archivo: %1"_s.arg(error);
    qCCritical(lc_export).noquote() << u"Traceback: %1, %2: %3"_s.arg(FUNCTION, step, error);
    show_export_feedback_func(u"Error creating backup"_s);
}

} // namespace export_utils
