#include "export_utils/export_android.h"

#include "export_utils/backup_formats.h"
#include "platform/android_bridge.h"
#include "velmar_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace Qt::StringLiterals;

namespace export_utils {

namespace {

const QString MEDIA_STORE_SAVE = u"_save_single_file_to_downloads_media_store_android"_s;

// The error's description, then where it happened: the chain of steps stands in for a stack trace.
void log_error_and_trace(const QString &entry, const QString &error, const QString &trace)
{
    qCCritical(lc_export).noquote() << entry;
    qCCritical(lc_export).noquote() << error + u'\n' + trace;
}

// MediaStore.Downloads where the device has it, else MediaStore's own collection; none after a failed lookup.
std::optional<QString> downloads_collection(AndroidBridge &bridge)
{
    QString error;
    std::optional<QString> uri;
    if (bridge.media_collection(MediaCollection::Downloads, &uri, &error)) {
        if (uri) {
            qCInfo(lc_export) << "Usando MediaStore.Downloads.EXTERNAL_CONTENT_URI (método preferido)";
            return uri;
        }
        if (bridge.media_collection(MediaCollection::MediaStore, &uri, &error)) {
            if (uri) {
                qCInfo(lc_export) << "Usando MediaStore.EXTERNAL_CONTENT_URI (fallback genérico)";
            }
            return uri;
        }
    }
    qCCritical(lc_export).noquote() << u"Error al obtener URI de MediaStore: %1"_s.arg(error);
    return std::nullopt;
}

// The file into the stream, block by block, then the stream closed. The success entry comes before the close,
// so a failing close follows it.
bool copy_into_stream(const QString &source_file_path, const QString &display_filename, AndroidOutputStream &stream,
                      QString *error)
{
    QFile source(source_file_path);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = u"cannot open %1: %2"_s.arg(source_file_path, source.errorString());
        return false;
    }
    for (;;) {
        const QByteArray block = source.read(MEDIA_STORE_BLOCK_SIZE);
        if (source.error() != QFileDevice::NoError) {
            *error = u"cannot read %1: %2"_s.arg(source_file_path, source.errorString());
            return false;
        }
        if (block.isEmpty()) {
            break;
        }
        if (!stream.write(block, error)) {
            return false;
        }
    }
    qCInfo(lc_export).noquote() << u"Archivo %1 escrito exitosamente usando MediaStore."_s.arg(display_filename);
    return stream.close(error);
}

// Replaces target with a copy of source that keeps its permission bits and its access and modification times.
bool copy_with_metadata(const QString &source, const QString &target, QString *error)
{
    const QFileInfo info(source);
    // Taken before the copy reads the file and moves its access time.
    const QDateTime accessed = info.lastRead();
    const QDateTime modified = info.lastModified();
    if (QFileInfo(target).isFile() && !QFile::remove(target)) {
        *error = u"cannot replace %1"_s.arg(target);
        return false;
    }
    QFile original(source);
    if (!original.copy(target)) { // keeps the permission bits
        *error = u"cannot copy %1 to %2: %3"_s.arg(source, target, original.errorString());
        return false;
    }
    QFile copy(target);
    if (!copy.open(QIODevice::ReadWrite) || !copy.setFileTime(accessed, QFileDevice::FileAccessTime) ||
        !copy.setFileTime(modified, QFileDevice::FileModificationTime)) {
        *error = u"cannot set the times of %1: %2"_s.arg(target, copy.errorString());
        return false;
    }
    return true;
}

// Where the media store did not take both files: both copied straight into Environment's public Downloads
// directory, so the two backups stay together; false after logging why.
bool copy_to_public_downloads(AndroidBridge &bridge, const QString &temporary_base, const QString &base_name)
{
    QString error;
    const std::optional<QString> directory = bridge.public_downloads_directory(&error);
    if (directory) {
        if (!QFileInfo::exists(*directory)) {
            qCCritical(lc_export).noquote() << u"Directorio de Downloads no existe: %1"_s.arg(*directory);
            return false;
        }
        qCInfo(lc_export).noquote() << u"Directorio de Downloads encontrado: %1"_s.arg(*directory);
        const QDir downloads(*directory);
        if (copy_with_metadata(temporary_base + u".txt"_s, downloads.filePath(base_name + u".txt"_s), &error) &&
            copy_with_metadata(temporary_base + u".html"_s, downloads.filePath(base_name + u".html"_s), &error)) {
            return true;
        }
    }
    qCCritical(lc_export).noquote() << u"Error guardando directamente en DownloadDir: %1"_s.arg(error);
    return false;
}

// The TXT first: when it cannot go, both stay.
void remove_temporary_files(const QString &temporary_base)
{
    for (const QString &path : {temporary_base + u".txt"_s, temporary_base + u".html"_s}) {
        QFile file(path);
        if (!file.remove()) {
            qCWarning(lc_export).noquote()
                << u"Error eliminando archivos temporales: cannot remove %1: %2"_s.arg(path, file.errorString());
            return;
        }
    }
    qCInfo(lc_export) << "Archivos temporales eliminados.";
}

} // namespace

bool export_accounts_android(const QString &base_name, const QList<Account> &accounts,
                             const ExportFeedback &show_export_feedback_func, const QString &user_data_dir,
                             AndroidBridge &bridge)
{
    qCInfo(lc_export) << "Iniciando exportación en Android";
    const QString temporary_base = QDir(user_data_dir).filePath(base_name);
    qCInfo(lc_export).noquote() << u"Guardando archivos temporales en: %1"_s.arg(temporary_base);
    const QString txt_name = base_name + u".txt"_s;
    const QString html_name = base_name + u".html"_s;
    const QString app_dir_notice = u"Backups in app dir:\n%1"_s.arg(txt_name);
    const QString saved_notice = u"Backups Saved in Downloads:\n%1\n%2"_s.arg(txt_name, html_name);

    // Both contents are made before either file is opened.
    QString error;
    QString step;
    const QString txt = generate_txt_content(accounts);
    const std::optional<QString> html = generate_html_content(accounts, base_name);
    if (!html) {
        step = u"making the HTML backup"_s;
        error = u"a record's name, issuer or secret is not text"_s;
    } else if (!write_backup_file(temporary_base + u".txt"_s, txt, &error)) {
        step = u"writing the temporary TXT file"_s;
    } else if (!write_backup_file(temporary_base + u".html"_s, *html, &error)) {
        step = u"writing the temporary HTML file"_s;
    }
    if (!step.isEmpty()) {
        qCCritical(lc_export).noquote() << u"Error interno en exportación Android: %1"_s.arg(error);
        qCCritical(lc_export).noquote() << u"Traceback: export_accounts_to_files (Android), %1: %2"_s.arg(step, error);
        show_export_feedback_func(app_dir_notice);
        return true;
    }
    qCInfo(lc_export) << "Archivos temporales guardados en user_data_dir";

    // The HTML file is stored whatever happened to the TXT file.
    const bool txt_stored =
        _save_single_file_to_downloads_media_store_android(temporary_base + u".txt"_s, txt_name, bridge);
    const bool html_stored =
        _save_single_file_to_downloads_media_store_android(temporary_base + u".html"_s, html_name, bridge);
    if (txt_stored && html_stored) {
        show_export_feedback_func(saved_notice);
        qCInfo(lc_export) << "Ambos archivos movidos exitosamente a Downloads usando MediaStore.";
        remove_temporary_files(temporary_base);
        return true;
    }

    qCWarning(lc_export) << "MediaStore falló, intentando guardar directamente en DownloadDir";
    // Both files are copied, even one the media store took.
    if (copy_to_public_downloads(bridge, temporary_base, base_name)) {
        show_export_feedback_func(saved_notice);
        qCInfo(lc_export).noquote() << u"Backups guardados: %1"_s.arg(txt_name);
        qCInfo(lc_export).noquote() << u"Backups guardados: %1"_s.arg(html_name);
        qCInfo(lc_export) << "Archivos copiados exitosamente a DownloadDir.";
        remove_temporary_files(temporary_base);
        return true;
    }

    show_export_feedback_func(app_dir_notice);
    qCInfo(lc_export) << "Archivos dejados en user_data_dir como fallback final.";
    return true;
}

bool _save_single_file_to_downloads_media_store_android(const QString &source_file_path,
                                                        const QString &display_filename, AndroidBridge &bridge)
{
    if (!ANDROID) {
        qCWarning(lc_export) << "_save_single_file_to_downloads_media_store_android called on non-Android platform";
        return false;
    }
    const ContentValues values{display_filename,
                               display_filename.endsWith(u".html"_s) ? u"text/html"_s : u"text/plain"_s};
    QString error;
    const std::unique_ptr<AndroidContentResolver> resolver = bridge.content_resolver(&error);
    if (!resolver) {
        log_error_and_trace(u"Error general en %1 para %2: %3"_s.arg(MEDIA_STORE_SAVE, display_filename, error), error,
                            MEDIA_STORE_SAVE + u", getting the content resolver"_s);
        return false;
    }

    const std::optional<QString> collection = downloads_collection(bridge);
    if (!collection) {
        qCCritical(lc_export).noquote() << u"No se pudo obtener un URI válido de MediaStore para %1"_s.arg(
            display_filename);
        return false;
    }

    const auto insert_or_open_failed = [&](const QString &step) {
        log_error_and_trace(
            u"Error durante insert o escritura con MediaStore para %1: %2"_s.arg(display_filename, error), error,
            MEDIA_STORE_SAVE + u", "_s + step);
        return false;
    };
    std::optional<QString> entry;
    if (!resolver->insert(*collection, values, &entry, &error)) {
        return insert_or_open_failed(u"insert"_s);
    }
    if (!entry) {
        qCCritical(lc_export).noquote() << u"MediaStore insert devolvió un URI nulo para %1"_s.arg(display_filename);
        return false;
    }
    std::unique_ptr<AndroidOutputStream> stream;
    if (!resolver->open_output_stream(*entry, &stream, &error)) {
        return insert_or_open_failed(u"openOutputStream"_s);
    }
    if (!stream) {
        // The entry stays: nothing was written into it.
        qCCritical(lc_export).noquote() << u"No se pudo abrir OutputStream para %1"_s.arg(display_filename);
        return false;
    }

    if (copy_into_stream(source_file_path, display_filename, *stream, &error)) {
        return true;
    }
    qCCritical(lc_export).noquote() << u"Error escribiendo datos al OutputStream: %1"_s.arg(error);
    QString ignored;
    stream->close(&ignored);
    // An incomplete entry would show in Downloads as a backup that is not one.
    if (resolver->delete_entry(*entry, &error)) {
        qCInfo(lc_export) << "Entrada MediaStore eliminada debido a error de escritura.";
    } else {
        qCCritical(lc_export).noquote() << u"Error eliminando entrada MediaStore incompleta: %1"_s.arg(error);
    }
    return false;
}

} // namespace export_utils
