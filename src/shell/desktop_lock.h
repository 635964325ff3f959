#pragma once

#include "platform/session_lock.h"

#include <memory>

// The desktop's lock signals where the platform has D-Bus (the screensaver on the session bus, logind on the
// system bus); elsewhere a SessionLock that never reports: Android locks the app when it is suspended instead.
std::unique_ptr<platform::SessionLock> make_desktop_session_lock(QObject *parent = nullptr);
