#pragma once

#include "platform/session_lock.h"

#include <QDBusConnection>

#include <functional>

class QDBusMessage;

// The desktop's lock as freedesktop desktops announce it over D-Bus:
// - the screensaver (org.freedesktop.ScreenSaver on the session bus) emits ActiveChanged(true) when it comes on,
//   on /ScreenSaver (KDE) or /org/freedesktop/ScreenSaver (GNOME, and KDE too);
// - logind (org.freedesktop.login1 on the system bus) emits Lock on the object of the session to lock, for
//   `loginctl lock-session`, the lid or a desktop that asks logind to lock.
// Only the services' own names are heard, and only this process's login session: the one logind gives for its
// pid, or, for a process outside any session (started by a service manager), the user's display session that
// logind calls "auto". A bus that is not there, or a service missing from it, leaves that part silent.
class DBusSessionLock : public platform::SessionLock
{
    Q_OBJECT

public:
    DBusSessionLock(QDBusConnection session_bus, QDBusConnection system_bus, QObject *parent = nullptr);

    // logind's object of the session whose Lock is heard; empty while it is looked up or where there is none.
    QString login_session_path() const { return m_login_session_path; }

Q_SIGNALS:
    // The login session was looked up, found (login_session_path()) or not.
    void login_session_looked_up();

private Q_SLOTS:
    // QDBusConnection::connect calls them by name.
    void on_screensaver_active_changed(bool active);
    void on_login_session_lock();

private:
    using Reply = std::function<void(const QDBusMessage &reply)>;

    void watch_screensaver();
    void find_login_session();
    void find_auto_session();
    void watch_login_session(const QString &path);
    void ask(const QDBusMessage &call, Reply on_reply);

    QDBusConnection m_session_bus;
    QDBusConnection m_system_bus;
    QString m_login_session_path;
};
