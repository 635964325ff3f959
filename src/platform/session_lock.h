#pragma once

#include <QObject>

namespace platform {

// Tells when the desktop locks the screen, so the app can lock its store with it. The platform's watcher derives
// from it; by itself it never reports, which is what a platform without such a signal gets (Android instead
// locks when the app is suspended in the background). One lock of the desktop may be reported more than once
// (a desktop speaks through several of its services), so whoever listens makes locking twice harmless.
class SessionLock : public QObject
{
    Q_OBJECT

public:
    explicit SessionLock(QObject *parent = nullptr);

Q_SIGNALS:
    // The desktop locked the screen (or its screensaver, which locks it, came on).
    void locked();
};

// A session lock the app's own code (and the tests) drive: lock_now() reports a lock at once.
class ManualSessionLock : public SessionLock
{
    Q_OBJECT

public:
    using SessionLock::SessionLock;

    void lock_now();
};

} // namespace platform
