#include "platform/session_lock.h"

namespace platform {

SessionLock::SessionLock(QObject *parent)
    : QObject(parent)
{
}

void ManualSessionLock::lock_now() { Q_EMIT locked(); }

} // namespace platform
