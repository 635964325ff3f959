#pragma once

#include <QString>

namespace shell {

// The name of the running platform: "android", "win", "linux", "macosx", "ios", or "unknown".
QString current_platform_id();

} // namespace shell
