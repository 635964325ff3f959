#include "shell/dbus_session_lock.h"

#include "velmar_log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <utility>

namespace {

// freedesktop.org's screensaver interface, as KDE and GNOME serve it.
const QString SCREENSAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREENSAVER_INTERFACE = QStringLiteral("org.freedesktop.ScreenSaver");
const QStringList SCREENSAVER_PATHS = {QStringLiteral("/ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver")};

// systemd-logind's names (org.freedesktop.login1(5)); elogind serves the same.
const QString LOGIN_SERVICE = QStringLiteral("org.freedesktop.login1");
const QString LOGIN_MANAGER_PATH = QStringLiteral("/org/freedesktop/login1");
const QString LOGIN_MANAGER_INTERFACE = QStringLiteral("org.freedesktop.login1.Manager");
const QString LOGIN_SESSION_INTERFACE = QStringLiteral("org.freedesktop.login1.Session");
// Stands for the caller's session or, outside one, the user's display session; logind answers calls on this path
// but emits the session's signals on its real one.
const QString LOGIN_AUTO_SESSION_PATH = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

DBusSessionLock::DBusSessionLock(QDBusConnection session_bus, QDBusConnection system_bus, QObject *parent)
    : SessionLock(parent)
    , m_session_bus(std::move(session_bus))
    , m_system_bus(std::move(system_bus))
{
    watch_screensaver();
    find_login_session();
}

void DBusSessionLock::watch_screensaver()
{
    if (!m_session_bus.isConnected()) {
        qCDebug(lc_app) << "no session bus: the screensaver's lock is not heard";
        return;
    }
    // Listening for the name, not its present owner: a screensaver that starts (or starts again) later is heard.
    for (const QString &path : SCREENSAVER_PATHS) {
        if (!m_session_bus.connect(SCREENSAVER_SERVICE, path, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                                   QStringLiteral("b"), this, SLOT(on_screensaver_active_changed(bool)))) {
            qCWarning(lc_app) << "cannot listen for the screensaver on" << path;
        }
    }
}

void DBusSessionLock::find_login_session()
{
    if (!m_system_bus.isConnected()) {
        qCDebug(lc_app) << "no system bus: logind's lock is not heard";
        // Later, as after a look-up: whoever made this object has connected to it by then.
        QMetaObject::invokeMethod(this, &DBusSessionLock::login_session_looked_up, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(LOGIN_SERVICE, LOGIN_MANAGER_PATH, LOGIN_MANAGER_INTERFACE,
                                                       QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(QCoreApplication::applicationPid());
    ask(call, [this](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ReplyMessage) {
            watch_login_session(qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path());
            return;
        }
        qCDebug(lc_app) << "logind knows no session of this process:" << reply.errorName();
        find_auto_session();
    });
}

void DBusSessionLock::find_auto_session()
{
    // The Id of the "auto" session names its real object, where its Lock is emitted.
    QDBusMessage get = QDBusMessage::createMethodCall(LOGIN_SERVICE, LOGIN_AUTO_SESSION_PATH, PROPERTIES_INTERFACE,
                                                      QStringLiteral("Get"));
    get << LOGIN_SESSION_INTERFACE << QStringLiteral("Id");
    ask(get, [this](const QDBusMessage &id_reply) {
        const QString id = id_reply.type() == QDBusMessage::ReplyMessage
                               ? qvariant_cast<QDBusVariant>(id_reply.arguments().value(0)).variant().toString()
                               : QString();
        if (id.isEmpty()) {
            qCDebug(lc_app) << "no login session to hear the lock of:" << id_reply.errorName();
            Q_EMIT login_session_looked_up();
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(LOGIN_SERVICE, LOGIN_MANAGER_PATH, LOGIN_MANAGER_INTERFACE,
                                                           QStringLiteral("GetSession"));
        call << id;
        ask(call, [this](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage) {
                qCDebug(lc_app) << "logind did not name the display session's object:" << reply.errorName();
                Q_EMIT login_session_looked_up();
                return;
            }
            watch_login_session(qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path());
        });
    });
}

void DBusSessionLock::watch_login_session(const QString &path)
{
    if (path.isEmpty()) {
        Q_EMIT login_session_looked_up();
        return;
    }
    if (m_system_bus.connect(LOGIN_SERVICE, path, LOGIN_SESSION_INTERFACE, QStringLiteral("Lock"), QString(), this,
                             SLOT(on_login_session_lock()))) {
        m_login_session_path = path;
        qCDebug(lc_app) << "listening for logind's lock of" << path;
    } else {
        qCWarning(lc_app) << "cannot listen for logind's lock of" << path;
    }
    Q_EMIT login_session_looked_up();
}

void DBusSessionLock::ask(const QDBusMessage &call, Reply on_reply)
{
    auto *watcher = new QDBusPendingCallWatcher(m_system_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, on_reply = std::move(on_reply)] {
        watcher->deleteLater();
        on_reply(watcher->reply());
    });
}

void DBusSessionLock::on_screensaver_active_changed(bool active)
{
    if (active) {
        qCInfo(lc_app) << "the screensaver came on";
        Q_EMIT locked();
    }
}

void DBusSessionLock::on_login_session_lock()
{
    qCInfo(lc_app) << "logind locked the session";
    Q_EMIT locked();
}
