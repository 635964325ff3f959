#include "shell/desktop_lock.h"

#if VELMAR_HAS_DBUS
#include "shell/dbus_session_lock.h"
#endif

std::unique_ptr<platform::SessionLock> make_desktop_session_lock(QObject *parent)
{
#if VELMAR_HAS_DBUS
    return std::make_unique<DBusSessionLock>(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent);
#else
    return std::make_unique<platform::SessionLock>(parent);
#endif
}
