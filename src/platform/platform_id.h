#pragma once

#include <QString>

namespace platform {

// The name of the running platform: "android", "win", "linux", "macosx", "ios", or "unknown".
QString current_platform_id();

} // namespace platform
