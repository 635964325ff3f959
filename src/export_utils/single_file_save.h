#pragma once

#include "export_utils/export_flow.h"

#include <QString>

class AndroidBridge;

namespace export_utils {

// Saves one text as filename in a Downloads folder chosen by platform_id: on Android a new entry of the media
// store (the text lands in user_data_dir when that fails; entries made on the way stay), on Windows the registered
// folder, on Linux the first Downloads-like folder of the home, elsewhere home/Downloads. Shows exactly one
// notice: "Backup saved:\n{name}", or "Error creating backup" when even the fall-back could not be written.
void save_file_to_downloads(const QString &filename, const QString &content, const QString &platform_id,
                            const QString &user_data_dir, AndroidBridge &bridge,
                            const ExportFeedback &show_export_feedback_func, const ExportEnvironment &env = {});

} // namespace export_utils
