#pragma once

#include "export_utils/export_flow.h"

#include <QList>
#include <QString>

class AndroidBridge;

// The export on Android: the backup pair is written as temporary files into the user data folder and then stored
// in the media store's Downloads collection, or copied into the public Downloads directory, or left in place.
namespace export_utils {

// The media-store copy streams the file in blocks of this size.
inline constexpr qsizetype MEDIA_STORE_BLOCK_SIZE = 8192;

// The Android branch of export_accounts_to_files, for the base name already chosen. Shows exactly one notice and
// returns true in every case: "Backups in app dir:\n{base}.txt" when neither the media store nor the public
// directory took both files, or when the temporary files could not be made; those then stay in user_data_dir.
bool export_accounts_android(const QString &base_name, const QList<Account> &accounts,
                             const ExportFeedback &show_export_feedback_func, const QString &user_data_dir,
                             AndroidBridge &bridge);

// Stores an existing file as a new entry named display_filename in MediaStore.Downloads (MediaStore's own
// collection where the device has no Downloads). False, after logging why, when ANDROID is false or no collection,
// entry or stream could be had, or the copy failed; an entry whose copy failed is deleted, one that got no stream
// stays.
bool _save_single_file_to_downloads_media_store_android(const QString &source_file_path,
                                                        const QString &display_filename, AndroidBridge &bridge);

} // namespace export_utils
