#pragma once

#include "store/json_store.h"

#include <QString>

#include <functional>

// The store moved into another folder for good, from the window: a folder that a file-sync engine shares with the
// user's other devices, say, or back to the standard one. The store file's bytes are written into the folder as
// they are (plain or sealed, its "sync" record with them); a folder that holds another device's copy already gets
// the two merged account by account (account_sync). What was written is read back before anything else changes,
// and the old file is set aside beside itself, never deleted. Until the very end nothing of the old store changes,
// and any step that fails undoes those before it.
namespace store_move {

// Where the settings file keeps the store's folder; absent: the standard folder (the user data folder).
inline const QString SETTINGS_KEY = QStringLiteral("store/folder");
// The old file's name becomes "accounts.json.moved-<yyyyMMdd-HHmmss>".
inline const QString MOVED_SUFFIX = QStringLiteral(".moved-");

// What the move asks of the window, in this order, once the folder holds the store.
struct Steps
{
    std::function<bool()> keep_folder;    // the folder kept in the settings file; false when it could not be
    std::function<void()> restore_folder; // the settings as they were before keep_folder
    std::function<bool()> restart;        // Velmar starts again on the folder; false when it could not
};

struct Outcome
{
    bool moved = false;
    bool merged = false; // the folder held a copy, which now holds both
    QString error;       // why nothing moved, as the user is told (a TR_KEY pattern, filled in)
    QString set_aside;   // the old file's new path; empty when there was no old file
};

// Moves the store at store_path (its file may be absent: nothing yet written) into folder, which is made when
// missing, its copy there opened with key. Refused, with everything as it was, when folder is the store's own, a
// file stands where it should be, a copy there cannot be opened with key or holds no account list, or a write, the
// read back, a step or the setting aside fails. now_ms names the old file.
Outcome move(const QString &store_path, const QString &folder, const JsonStore::Key &key, qint64 now_ms,
             const Steps &steps);

} // namespace store_move
