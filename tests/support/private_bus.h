#pragma once

// A D-Bus daemon of the test's own, so a fake desktop service can be played on it without any real one
// answering in its place: the bus activates no services, and anyone on it may send, receive and own any name.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

class PrivateBus
{
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus()
    {
        for (const QString &name : std::as_const(m_connections)) {
            QDBusConnection::disconnectFromBus(name);
        }
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished();
        }
    }

    // Why the tests cannot have a bus (dbus-daemon is not installed); empty when they can.
    static QString missing()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            return QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon), so there is no bus to "
                                  "run on");
        }
        return {};
    }

    // Starts the daemon and waits for its address; false when it does not come up.
    bool start()
    {
        if (!m_dir.isValid()) {
            return false;
        }
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            return false;
        }
        // Without the receive rule no reply arrives.
        const QString text = QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                            "<auth>EXTERNAL</auth><policy context=\"default\">"
                                            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                            "<allow own=\"*\"/></policy></busconfig>\n");
        config.write(text.arg(m_dir.path()).toUtf8());
        config.close();
#ifdef Q_OS_LINUX
        // The bus goes with the test even when the test is killed.
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        m_daemon.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--print-address"),
                        QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted()) {
            return false;
        }
        while (!m_daemon.canReadLine()) {
            if (!m_daemon.waitForReadyRead(10000)) {
                return false;
            }
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    // The bus's address, once started: for a process of the test's to connect to it.
    const QString &address() const { return m_address; }

    // A connection of its own to the bus under a name unique in the process; closed with the bus.
    QDBusConnection connect(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

    // Waits until the bus has handled everything the connection sent before: a signal subscription made on it
    // then counts for every message sent from now on, and a signal it sent is on its way to its listeners ahead of
    // anything sent later.
    static bool round_trip(const QDBusConnection &bus)
    {
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
