// The desktop's lock over D-Bus: a fake screensaver on a session bus of the test's own and a fake logind on a
// second bus that plays the system bus, each sending the signals a desktop sends and the ones it must not heed.
#include "shell/dbus_session_lock.h"

#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

namespace {

// The service and the interface share one text but play two parts: the name a connection owns on
// the bus, and the field a signal carries. The rows of locked_data() vary them separately.
const QString SCREENSAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREENSAVER_INTERFACE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString KDE_SCREENSAVER_PATH = QStringLiteral("/ScreenSaver");
const QString SCREENSAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString LOGIN_SERVICE = QStringLiteral("org.freedesktop.login1");
const QString LOGIN_MANAGER_PATH = QStringLiteral("/org/freedesktop/login1");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.login1.Session");
// A look-up address only: the display session is found by reading Id here, and a Lock sent on this
// path must not count.
const QString AUTO_SESSION_PATH = QStringLiteral("/org/freedesktop/login1/session/auto");
// The sessions the fake logind knows: the process's own, the user's display session, and someone else's.
const QString OWN_SESSION_PATH = QStringLiteral("/org/freedesktop/login1/session/_32");
// The look-up for a process in no session goes in two steps: "auto" gives the Id "c7", and
// GetSession("c7") gives the path below.
const QString DISPLAY_SESSION_ID = QStringLiteral("c7");
const QString DISPLAY_SESSION_PATH = QStringLiteral("/org/freedesktop/login1/session/c7");
const QString OTHER_SESSION_PATH = QStringLiteral("/org/freedesktop/login1/session/_35");

// Who sends a signal: the services under their names, a connection that owns neither, and a fake logind on the
// session bus, where the real one never is.
enum class Sender
{
    Screensaver,
    SessionStranger,
    Logind,
    SystemStranger,
    LogindOnSessionBus,
};

// What the fake logind knows of the test process.
enum class Login
{
    OwnSession,  // GetSessionByPID names its session
    OnlyDisplay, // the process is in no session; "auto" is the user's display session
    NoSession,   // neither
    Absent,      // no logind on the bus
    NoBus,       // no system bus at all
};

} // namespace

// The test tables carry both enums as column values, which QTest stores as QVariant, so they have
// to be known as meta types.
Q_DECLARE_METATYPE(Sender)
Q_DECLARE_METATYPE(Login)

// org.freedesktop.login1.Session for the "auto" path: only its Id is read.
class FakeAutoSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(QString Id READ id)

public:
    using QObject::QObject;
    QString id() const { return DISPLAY_SESSION_ID; }
};

// org.freedesktop.login1.Manager's two look-ups as systemd-logind answers them, with its error for a process
// outside any session.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Only keeps the connection and the case to play. Nothing appears on the bus before serve(),
    // so a fake that is never served stands for an absent logind.
    FakeLogind(QDBusConnection bus, Login login)
        : m_bus(std::move(bus))
        , m_login(login)
    {
    }
    // The connection outlives the fake and is used again by the next row. Were the name or the
    // objects left on it, a row without logind would still find one. Giving up what was never
    // registered changes nothing.
    ~FakeLogind() override
    {
        m_bus.unregisterService(LOGIN_SERVICE);
        m_bus.unregisterObject(LOGIN_MANAGER_PATH);
        m_bus.unregisterObject(AUTO_SESSION_PATH);
    }
    // The name is claimed last, so whoever finds logind on the bus also finds its objects. The
    // "auto" object is there for OnlyDisplay alone; in the other cases reading its Id fails, which
    // is how NoSession ends with no path.
    bool serve()
    {
        if (m_login == Login::OnlyDisplay &&
            !m_bus.registerObject(AUTO_SESSION_PATH, &m_auto_session, QDBusConnection::ExportAllProperties)) {
            return false;
        }
        return m_bus.registerObject(LOGIN_MANAGER_PATH, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(LOGIN_SERVICE);
    }

    // Every process id asked for, in order, so that a test can check both the id and that it was
    // asked only once.
    QList<uint> asked_pids;

public Q_SLOTS:
    // QtDBus fills a trailing QDBusMessage parameter with the call itself; it is no part of the
    // D-Bus signature, so callers pass only the pid.
    QDBusObjectPath GetSessionByPID(uint pid, const QDBusMessage &message)
    {
        asked_pids.append(pid);
        if (m_login != Login::OwnSession) {
            // A delayed reply keeps QtDBus from answering with the return value. The error sent
            // next is then the only answer, and the empty path returned is dropped.
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                QStringLiteral("PID does not belong to any known session")));
            return {};
        }
        return QDBusObjectPath(OWN_SESSION_PATH);
    }
    // The second step of the look-up: "c7" gives the display session's path, and any other id gets
    // an error, sent the same way as above.
    QDBusObjectPath GetSession(const QString &id, const QDBusMessage &message)
    {
        if (id != DISPLAY_SESSION_ID) {
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                                QStringLiteral("No session '%1' known").arg(id)));
            return {};
        }
        return QDBusObjectPath(DISPLAY_SESSION_PATH);
    }

private:
    QDBusConnection m_bus;
    Login m_login;
    // Held by value and exported by address: the destructor's body takes it off the bus before
    // this member is destroyed.
    FakeAutoSession m_auto_session;
};

class tst_SessionLock : public QObject
{
    Q_OBJECT

private:
    PrivateBus m_session;
    PrivateBus m_system;
    // What the machine lacks for running private buses; empty when the tests can run.
    QString m_missing;
    // The app's two connections, and the fakes' ones.
    QDBusConnection m_app_session{QString()};
    // QDBusConnection has no default constructor, so each one starts as an unconnected handle
    // under an empty name until initTestCase() assigns the real connection.
    QDBusConnection m_app_system{QString()};
    QDBusConnection m_screensaver{QString()};
    QDBusConnection m_session_stranger{QString()};
    QDBusConnection m_logind{QString()};
    QDBusConnection m_system_stranger{QString()};
    QDBusConnection m_logind_on_session_bus{QString()};

    // The connection a row's signal leaves from. There is no default case: a new Sender without a
    // case of its own would go out through the last return, on the session bus.
    QDBusConnection &connection(Sender sender)
    {
        switch (sender) {
        case Sender::Screensaver:
            return m_screensaver;
        case Sender::SessionStranger:
            return m_session_stranger;
        case Sender::Logind:
            return m_logind;
        case Sender::SystemStranger:
            return m_system_stranger;
        case Sender::LogindOnSessionBus:
            break;
        }
        return m_logind_on_session_bus;
    }

    // The message is built by hand, so any connection can send any path and interface without
    // having an object there. A true result means the message was queued, not that it arrived, so
    // the tests follow up with a round trip or a wait.
    static bool emit_signal(const QDBusConnection &bus, const QString &path, const QString &interface,
                            const QString &member, const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, member);
        message.setArguments(arguments);
        return bus.send(message);
    }

    // A lock made the way the app makes one, once its login session is looked up and its subscriptions are in.
    std::unique_ptr<DBusSessionLock> make_lock(bool system_bus = true)
    {
        // No connection was ever made under that last name, so the handle is unconnected, as on a
        // machine without a system bus.
        auto lock = std::make_unique<DBusSessionLock>(
            m_app_session, system_bus ? m_app_system : QDBusConnection(QStringLiteral("velmar_test_no_bus")));
        // The spy can only be attached once the constructor is done, so the signal has to come
        // from the event loop. If none comes within 10 seconds the caller gets null, which the
        // tests check first.
        QSignalSpy looked_up(lock.get(), &DBusSessionLock::login_session_looked_up);
        if (looked_up.isEmpty() && !looked_up.wait(10000)) {
            return nullptr;
        }
        // The bus handles one connection's messages in order, so an answer to a later call shows
        // that the subscriptions sent before it are in place. Without this, a signal sent at once
        // could be missed.
        if (!PrivateBus::round_trip(m_app_session) || !PrivateBus::round_trip(m_app_system)) {
            return nullptr;
        }
        return lock;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_missing = PrivateBus::missing();
        // Returning here is no failure: init() sees the text and skips each test with it as the
        // reason.
        if (!m_missing.isEmpty()) {
            return;
        }
        QVERIFY2(m_session.start() && m_system.start(), "the test's own dbus-daemons should start");
        m_app_session = m_session.connect(QStringLiteral("velmar_test_app_session"));
        m_app_system = m_system.connect(QStringLiteral("velmar_test_app_system"));
        m_screensaver = m_session.connect(QStringLiteral("velmar_test_screensaver"));
        m_session_stranger = m_session.connect(QStringLiteral("velmar_test_session_stranger"));
        m_logind_on_session_bus = m_session.connect(QStringLiteral("velmar_test_logind_on_session_bus"));
        m_logind = m_system.connect(QStringLiteral("velmar_test_logind"));
        m_system_stranger = m_system.connect(QStringLiteral("velmar_test_system_stranger"));
        for (const QDBusConnection *bus : {&m_app_session, &m_app_system, &m_screensaver, &m_session_stranger,
                                           &m_logind_on_session_bus, &m_logind, &m_system_stranger}) {
            QVERIFY(bus->isConnected());
        }
        // Held for the whole run. It does not clash with FakeLogind, which claims the same name on
        // the other bus.
        QVERIFY(m_logind_on_session_bus.registerService(LOGIN_SERVICE));
    }
    void init()
    {
        if (!m_missing.isEmpty()) {
            QSKIP(qPrintable(m_missing));
        }
    }
    // The tests leave the screensaver's name claimed, and this gives it up even after a failed
    // check. screensaver_heard_by_its_name() relies on starting without an owner.
    void cleanup() { m_screensaver.unregisterService(SCREENSAVER_SERVICE); }

    void locked_data()
    {
        QTest::addColumn<Sender>("sender");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<bool>("locks");
        const QString active = QStringLiteral("ActiveChanged");
        const QString lock = QStringLiteral("Lock");

        QTest::newRow("the screensaver comes on, KDE's path")
            << Sender::Screensaver << KDE_SCREENSAVER_PATH << SCREENSAVER_INTERFACE << active << QVariantList{true}
            << true;
        QTest::newRow("the screensaver comes on, freedesktop's path")
            << Sender::Screensaver << SCREENSAVER_PATH << SCREENSAVER_INTERFACE << active << QVariantList{true} << true;
        QTest::newRow("logind locks the process's session")
            << Sender::Logind << OWN_SESSION_PATH << SESSION_INTERFACE << lock << QVariantList{} << true;

        QTest::newRow("the screensaver goes off, KDE's path")
            << Sender::Screensaver << KDE_SCREENSAVER_PATH << SCREENSAVER_INTERFACE << active << QVariantList{false}
            << false;
        QTest::newRow("the screensaver goes off, freedesktop's path")
            << Sender::Screensaver << SCREENSAVER_PATH << SCREENSAVER_INTERFACE << active << QVariantList{false}
            << false;
        // The argument's D-Bus type differs, a string where a boolean belongs, so a text that
        // merely reads "true" must not lock.
        QTest::newRow("ActiveChanged with a text, not a truth value")
            << Sender::Screensaver << SCREENSAVER_PATH << SCREENSAVER_INTERFACE << active
            << QVariantList{QStringLiteral("true")} << false;
        QTest::newRow("ActiveChanged(true) on another path")
            << Sender::Screensaver << QStringLiteral("/org/gnome/ScreenSaver") << SCREENSAVER_INTERFACE << active
            << QVariantList{true} << false;
        QTest::newRow("ActiveChanged(true) of another interface")
            << Sender::Screensaver << SCREENSAVER_PATH << QStringLiteral("org.gnome.ScreenSaver") << active
            << QVariantList{true} << false;
        // Path, interface, member and argument are all those of a real lock; only the sender
        // differs. The two Lock rows at the end do the same for logind, by connection and by bus.
        QTest::newRow("ActiveChanged(true) from a connection without the screensaver's name")
            << Sender::SessionStranger << SCREENSAVER_PATH << SCREENSAVER_INTERFACE << active << QVariantList{true}
            << false;
        QTest::newRow("logind unlocks the session") << Sender::Logind << OWN_SESSION_PATH << SESSION_INTERFACE
                                                    << QStringLiteral("Unlock") << QVariantList{} << false;
        QTest::newRow("logind locks another session")
            << Sender::Logind << OTHER_SESSION_PATH << SESSION_INTERFACE << lock << QVariantList{} << false;
        QTest::newRow("Lock on the session path from a connection without logind's name")
            << Sender::SystemStranger << OWN_SESSION_PATH << SESSION_INTERFACE << lock << QVariantList{} << false;
        QTest::newRow("Lock from logind's name on the session bus")
            << Sender::LogindOnSessionBus << OWN_SESSION_PATH << SESSION_INTERFACE << lock << QVariantList{} << false;
    }
    // Each signal is followed by one that locks, on the same bus: once that has arrived, so has the first.
    void locked()
    {
        QFETCH(Sender, sender);
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QVariantList, arguments);
        QFETCH(bool, locks);
        // The fakes have to be up before make_lock(), because the lock looks up its session as
        // soon as it is made.
        FakeLogind logind(m_logind, Login::OwnSession);
        QVERIFY(logind.serve());
        QVERIFY(m_screensaver.registerService(SCREENSAVER_SERVICE));
        const std::unique_ptr<DBusSessionLock> lock = make_lock();
        QVERIFY(lock);
        QCOMPARE(lock->login_session_path(), OWN_SESSION_PATH);
        QSignalSpy locked(lock.get(), &platform::SessionLock::locked);

        const QDBusConnection &bus = connection(sender);
        QVERIFY(emit_signal(bus, path, interface, member, arguments));
        // The second signal may leave from another connection, and the bus keeps no order between
        // connections that have not yet delivered. The round trip makes sure the first signal has
        // reached the bus before the second is sent.
        QVERIFY(PrivateBus::round_trip(bus));
        // Two buses have no common order, so the closing signal must travel on the bus the row's
        // signal used.
        const bool on_system_bus = sender == Sender::Logind || sender == Sender::SystemStranger;
        if (on_system_bus) {
            QVERIFY(emit_signal(m_logind, OWN_SESSION_PATH, SESSION_INTERFACE, QStringLiteral("Lock")));
        } else {
            QVERIFY(emit_signal(m_screensaver, SCREENSAVER_PATH, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                                {true}));
        }
        // The closing signal always counts once, and the row's signal adds one if it locks:
        // "logind unlocks the session" expects 1, "logind locks the process's session" expects 2.
        const int expected = locks ? 2 : 1;
        // Waiting for at least the expected number lets a surplus end the wait too; the exact
        // comparison after it then fails.
        QTRY_VERIFY_WITH_TIMEOUT(locked.size() >= expected, 10000);
        // Anything the buses sent earlier has come in by the end of the round trips, and
        // processEvents() runs the deliveries still queued, so a surplus lock is counted before
        // the comparison.
        QVERIFY(PrivateBus::round_trip(m_app_session) && PrivateBus::round_trip(m_app_system));
        QCoreApplication::processEvents();
        QCOMPARE(locked.size(), expected);
    }

    // Every lock signal, the screensaver's on both paths and logind's, is heard each time the desktop locks again.
    void locked_every_time()
    {
        FakeLogind logind(m_logind, Login::OwnSession);
        QVERIFY(logind.serve());
        QVERIFY(m_screensaver.registerService(SCREENSAVER_SERVICE));
        const std::unique_ptr<DBusSessionLock> lock = make_lock();
        QVERIFY(lock);
        QSignalSpy locked(lock.get(), &platform::SessionLock::locked);
        for (int round = 1; round <= 3; ++round) {
            QVERIFY(emit_signal(m_screensaver, KDE_SCREENSAVER_PATH, SCREENSAVER_INTERFACE,
                                QStringLiteral("ActiveChanged"), {true}));
            QVERIFY(emit_signal(m_screensaver, SCREENSAVER_PATH, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                                {true}));
            QVERIFY(emit_signal(m_logind, OWN_SESSION_PATH, SESSION_INTERFACE, QStringLiteral("Lock")));
            // Three signals lock in each round, so the totals are 3, 6 and 9. The screensaver
            // going off and the Unlock below must add nothing to them.
            QTRY_COMPARE(locked.size(), 3 * round);
            QVERIFY(emit_signal(m_screensaver, SCREENSAVER_PATH, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                                {false}));
            QVERIFY(emit_signal(m_logind, OWN_SESSION_PATH, SESSION_INTERFACE, QStringLiteral("Unlock")));
        }
    }

    void login_session_data()
    {
        QTest::addColumn<Login>("login");
        QTest::addColumn<QString>("path"); // whose Lock is heard; empty: none

        QTest::newRow("the process's own session") << Login::OwnSession << OWN_SESSION_PATH;
        QTest::newRow("in no session: the user's display session") << Login::OnlyDisplay << DISPLAY_SESSION_PATH;
        QTest::newRow("no session at all") << Login::NoSession << QString();
        // For the lock, this row and the next differ in where the look-up fails: here the bus
        // answers but nobody owns logind's name, there is no connection to ask on.
        QTest::newRow("no logind on the bus") << Login::Absent << QString();
        QTest::newRow("no system bus") << Login::NoBus << QString();
    }
    // Which session's Lock is heard; without one, the screensaver still is.
    void login_session()
    {
        QFETCH(Login, login);
        QFETCH(QString, path);
        // Made in every case but served only where logind exists; unserved, it leaves the bus as
        // it was.
        FakeLogind logind(m_logind, login);
        if (login != Login::Absent && login != Login::NoBus) {
            QVERIFY(logind.serve());
        }
        QVERIFY(m_screensaver.registerService(SCREENSAVER_SERVICE));
        const std::unique_ptr<DBusSessionLock> lock = make_lock(login != Login::NoBus);
        // The end of the look-up is signalled for a failure as well, so null means that it never
        // ended.
        QVERIFY2(lock, "the look-up should end, found or not");
        QCOMPARE(lock->login_session_path(), path);
        if (login != Login::Absent && login != Login::NoBus) {
            // Exactly one question, with this process's own id, even where the answer is an error
            // and the look-up goes on to "auto".
            QCOMPARE(logind.asked_pids, QList<uint>{uint(QCoreApplication::applicationPid())});
        }
        QSignalSpy locked(lock.get(), &platform::SessionLock::locked);
        // Logind emits on the real path only; "auto" names no signals' source.
        for (const QString &session : {OWN_SESSION_PATH, DISPLAY_SESSION_PATH, AUTO_SESSION_PATH}) {
            QVERIFY(emit_signal(m_logind, session, SESSION_INTERFACE, QStringLiteral("Lock")));
        }
        QVERIFY(emit_signal(m_screensaver, SCREENSAVER_PATH, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                            {true}));
        const int expected = path.isEmpty() ? 1 : 2;
        QTRY_VERIFY_WITH_TIMEOUT(locked.size() >= expected, 10000);
        // The screensaver's signal came over the other bus and says nothing about the Locks. The
        // first round trip sees them onto the system bus, the second sees them through to the
        // app's connection.
        QVERIFY(PrivateBus::round_trip(m_logind) && PrivateBus::round_trip(m_app_system));
        QCoreApplication::processEvents();
        QCOMPARE(locked.size(), expected);
    }

    // The screensaver is heard by its name: one that starts after the app, and one that takes over the name, count;
    // the connection that let the name go no longer does.
    void screensaver_heard_by_its_name()
    {
        // Without a system bus only the screensaver can lock, so every count below is its doing,
        // and no fake logind is needed.
        const std::unique_ptr<DBusSessionLock> lock = make_lock(false);
        QVERIFY(lock);
        QSignalSpy locked(lock.get(), &platform::SessionLock::locked);
        QVERIFY(m_screensaver.registerService(SCREENSAVER_SERVICE));
        // The app's connection learns of the name's new owner by a message from the bus. The round
        // trip lets that come in before a signal has to be matched to the name.
        QVERIFY(PrivateBus::round_trip(m_app_session));
        QVERIFY(emit_signal(m_screensaver, SCREENSAVER_PATH, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                            {true}));
        QTRY_COMPARE(locked.size(), 1);

        QVERIFY(m_screensaver.unregisterService(SCREENSAVER_SERVICE));
        QVERIFY(m_session_stranger.registerService(SCREENSAVER_SERVICE));
        QVERIFY(PrivateBus::round_trip(m_app_session));
        // From the connection that has just given up the name, otherwise the same signal that
        // counted above.
        QVERIFY(emit_signal(m_screensaver, SCREENSAVER_PATH, SCREENSAVER_INTERFACE, QStringLiteral("ActiveChanged"),
                            {true}));
        // Puts the old owner's signal on the bus ahead of the new owner's. Once the latter is
        // counted, the former has been dealt with, and a total of 2 instead of 3 shows that it was
        // ignored.
        QVERIFY(PrivateBus::round_trip(m_screensaver));
        QVERIFY(emit_signal(m_session_stranger, KDE_SCREENSAVER_PATH, SCREENSAVER_INTERFACE,
                            QStringLiteral("ActiveChanged"), {true}));
        QTRY_COMPARE(locked.size(), 2);
        QVERIFY(PrivateBus::round_trip(m_app_session));
        QCoreApplication::processEvents();
        QCOMPARE(locked.size(), 2);
        // cleanup() gives up the name only for m_screensaver, so the connection that took it over
        // has to release it here.
        QVERIFY(m_session_stranger.unregisterService(SCREENSAVER_SERVICE));
    }
};

// Runs with a QCoreApplication: D-Bus needs the event loop, but no window or display.
QTEST_GUILESS_MAIN(tst_SessionLock)
#include "tst_session_lock.moc"
