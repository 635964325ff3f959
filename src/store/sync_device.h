#pragma once

#include <QString>

// The id that stamps this device's changes to a store shared with other devices (account_sync.h). Random, made
// once and kept in the settings file, which stays on this device: never in the store's folder, which a file-sync
// engine may share.
namespace sync_device {

// The id kept in the settings file at settings_path, made and kept there on the first call. Where the file cannot
// keep it, an id for this run only: changes are still stamped, as by a device of their own.
QString device_id(const QString &settings_path);

} // namespace sync_device
