// The system keyring through QtKeychain, against a real Secret Service: a GNOME Keyring daemon, its login keyring
// unlocked with a password on its standard input, on a D-Bus session bus of the test's own, all in a temporary
// home. The secret is checked where the daemon keeps it with secret-tool, and taken away there behind the app's
// back.
#include "platform/keyring.h"
#include "platform/keyring_slot.h"
#include "platform/system_keyring.h"
#include "support/keyring_test.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

using keyring_test::Awaited;
using keyring_test::SealedStore;
using store_encryption::SecureBytes;
using store_encryption::Slot;

namespace {

const QString SECRETS_NAME = QStringLiteral("org.freedesktop.secrets");
const QString PROBE_CONNECTION = QStringLiteral("velmar_test_keyring_probe");
constexpr int START_MS = 20000;

#ifdef Q_OS_LINUX
// The process goes with the test even when the test is killed.
void end_with_the_test(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}
#else
void end_with_the_test(QProcess &) {}
#endif

} // namespace

class tst_SystemKeyring : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    PrivateBus m_bus; // before the daemon: it goes after it
    QProcess m_daemon;
    QString m_address;
    QString m_not_started; // why there is no keyring daemon to test against
    std::unique_ptr<Keyring> m_keyring;

    // A bus that activates no services: only the test's daemon can answer as the Secret Service.
    QString start_bus()
    {
        const QString missing = PrivateBus::missing();
        if (!missing.isEmpty()) {
            return missing;
        }
        if (!m_bus.start()) {
            return QStringLiteral("the test's own dbus-daemon did not start");
        }
        m_address = m_bus.address();
        return {};
    }

    // gnome-keyring-daemon with only its Secret Service, creating and unlocking the login keyring with the password
    // it reads on standard input (--start, which joins a running daemon, refuses --unlock).
    QString start_daemon()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (program.isEmpty()) {
            return QStringLiteral("gnome-keyring-daemon is not installed (Debian package gnome-keyring)");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *folder : {"home", "data", "config", "cache", "runtime"}) {
            QDir(m_root.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        // Never the desktop's own daemon.
        environment.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        m_daemon.setProcessEnvironment(environment);
        end_with_the_test(m_daemon);
        m_daemon.start(program, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                 QStringLiteral("--components=secrets")});
        if (!m_daemon.waitForStarted()) {
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
        }
        m_daemon.write("velmar test keyring");
        m_daemon.closeWriteChannel();

        // Ready once the bus knows it and its default collection (the login keyring) exists.
        QDBusConnection probe = QDBusConnection::connectToBus(m_address, PROBE_CONNECTION);
        const auto ready = [&] {
            if (!probe.interface()->isServiceRegistered(SECRETS_NAME)) {
                return false;
            }
            QDBusMessage alias = QDBusMessage::createMethodCall(
                SECRETS_NAME, QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
            alias << QStringLiteral("default");
            const QDBusMessage reply = probe.call(alias);
            return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                   reply.arguments().first().value<QDBusObjectPath>().path() != QLatin1String("/");
        };
        const bool settled =
            QTest::qWaitFor([&] { return m_daemon.state() != QProcess::Running || ready(); }, START_MS);
        const QString said = QString::fromUtf8(m_daemon.readAllStandardError()).simplified();
        if (m_daemon.state() != QProcess::Running) {
            return QStringLiteral("gnome-keyring-daemon ended (exit code %1) before it served the Secret Service: %2")
                .arg(m_daemon.exitCode())
                .arg(said);
        }
        if (!settled) {
            return QStringLiteral(
                       "gnome-keyring-daemon gave no unlocked login keyring on the test's bus within %1 s: %2")
                .arg(START_MS / 1000)
                .arg(said);
        }
        return {};
    }

    // secret-tool on the test's bus (the test's own environment names it), as a person would use it.
    QByteArray secret_tool(const QStringList &arguments, int *exit_code = nullptr)
    {
        QProcess tool;
        tool.start(QStandardPaths::findExecutable(QStringLiteral("secret-tool")), arguments);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(START_MS)) {
            tool.kill();
            tool.waitForFinished();
        }
        if (exit_code) {
            *exit_code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        }
        return tool.readAllStandardOutput();
    }
    // The entry's attributes as QtKeychain gives them to the Secret Service.
    static QStringList attributes(const QString &entry)
    {
        return {QStringLiteral("server"), QString::fromLatin1(Keyring::SERVICE), QStringLiteral("user"), entry};
    }

    Keyring::Result asked(void (Keyring::*request)(const QString &, QObject *, Keyring::Answer), const QString &entry)
    {
        Awaited<Keyring::Result> result;
        (m_keyring.get()->*request)(entry, this, result.callback());
        result.check_not_yet();
        if (!result.wait(START_MS)) {
            return {Keyring::Outcome::Failed, QStringLiteral("no single, later answer"), {}};
        }
        return std::move(result.value());
    }

    // The store's key with a keyring slot whose secret the daemon keeps; null (told) when it keeps none.
    keyring_slot::StoreKeyPtr turned_on(const SealedStore &store)
    {
        Awaited<keyring_slot::Change> change;
        keyring_slot::turn_on(*m_keyring, store.key, this, change.callback());
        if (!change.wait(START_MS) || !change.value().key) {
            qWarning().noquote() << "the keyring slot was not turned on:"
                                 << (change.answered() ? change.value().reason : QStringLiteral("no answer"));
            return nullptr;
        }
        return change.value().key;
    }

    keyring_slot::Unlocked unlocked(const store_encryption::Envelope &envelope)
    {
        Awaited<keyring_slot::Unlocked> result;
        keyring_slot::unlock(*m_keyring, envelope, this, result.callback());
        result.check_not_yet();
        if (!result.wait(START_MS)) {
            return {nullptr, QStringLiteral("no single, later answer")};
        }
        return std::move(result.value());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(),
                 "secret-tool should be installed (Debian package libsecret-tools)");
        m_not_started = start_bus();
        if (m_not_started.isEmpty()) {
            m_not_started = start_daemon();
        }
        // QtKeychain and libsecret find the session bus here; no desktop's name steers them to KWallet.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION"}) {
            qunsetenv(name);
        }
        m_keyring = make_system_keyring();
        QVERIFY2(m_keyring, "a build with QtKeychain should have the system keyring");
    }
    void init()
    {
        if (!m_not_started.isEmpty()) {
            QSKIP(qPrintable(m_not_started));
        }
    }
    void cleanupTestCase()
    {
        m_keyring.reset();
        QDBusConnection::disconnectFromBus(PROBE_CONNECTION);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(START_MS)) {
                m_daemon.kill();
                m_daemon.waitForFinished();
            }
        }
    }

    void store_read_remove()
    {
        const QString entry = keyring_slot::new_entry_name();
        const SecureBytes secret = SecureBytes::random(store_encryption::KEYRING_SECRET_BYTES);
        Awaited<Keyring::Result> stored;
        m_keyring->store(entry, secret, this, stored.callback());
        stored.check_not_yet();
        QVERIFY(stored.wait(START_MS));
        QVERIFY2(stored.value().outcome == Keyring::Outcome::Done, qPrintable(stored.value().reason));

        // The daemon holds the one Base64 line under the service and the entry.
        int code = 0;
        QCOMPARE(secret_tool(QStringList{QStringLiteral("lookup")} + attributes(entry), &code).trimmed(),
                 Keyring::text_of(secret).view());
        QCOMPARE(code, 0);

        Keyring::Result read = asked(&Keyring::read, entry);
        QVERIFY2(read.outcome == Keyring::Outcome::Done, qPrintable(read.reason));
        QCOMPARE(read.secret.view(), secret.view());

        const Keyring::Result removed = asked(&Keyring::remove, entry);
        QVERIFY2(removed.outcome == Keyring::Outcome::Done, qPrintable(removed.reason));
        QCOMPARE(asked(&Keyring::read, entry).outcome, Keyring::Outcome::NotFound);
        QVERIFY(secret_tool(QStringList{QStringLiteral("lookup")} + attributes(entry), &code).isEmpty());
        QVERIFY(code != 0);
    }

    void secret_removed_behind_its_back()
    {
        SealedStore store;
        QVERIFY(store.create());
        const keyring_slot::StoreKeyPtr with_slot = turned_on(store);
        QVERIFY(with_slot);
        const QString entry = with_slot->slot(Slot::Kind::Keyring)->keyring_entry;
        const store_encryption::Envelope envelope = store.envelope_under(*with_slot);

        const keyring_slot::Unlocked before = unlocked(envelope);
        QVERIFY2(before.key, qPrintable(before.reason));
        QVERIFY(store.opens(*before.key, envelope));

        int code = -1;
        secret_tool(QStringList{QStringLiteral("clear")} + attributes(entry), &code);
        QCOMPARE(code, 0);
        const keyring_slot::Unlocked after = unlocked(envelope);
        QVERIFY(!after.key);
        QVERIFY(!after.reason.isEmpty());
        QVERIFY(store.opens_without_keyring(envelope));
    }

    // The keyring object may go before the daemon answers (the app quits while it asks): the answer goes nowhere.
    void keyring_gone_before_its_answer()
    {
        const QString entry = keyring_slot::new_entry_name();
        Awaited<Keyring::Result> stored;
        m_keyring->store(entry, SecureBytes::random(store_encryption::KEYRING_SECRET_BYTES), this, stored.callback());
        QVERIFY(stored.wait(START_MS));
        QVERIFY2(stored.value().outcome == Keyring::Outcome::Done, qPrintable(stored.value().reason));

        std::unique_ptr<Keyring> gone = make_system_keyring();
        Awaited<Keyring::Result> never;
        gone->read(entry, nullptr, never.callback());
        gone->read(entry, nullptr, never.callback());
        gone.reset();
        // Asked after them on the same connection, so answered after them.
        QCOMPARE(asked(&Keyring::read, entry).outcome, Keyring::Outcome::Done);
        QVERIFY(!never.answered());
        QVERIFY(asked(&Keyring::remove, entry).outcome == Keyring::Outcome::Done);
    }

    // velmar decrypt, as the real binary on the test's bus: the plain store written, the keyring's secret taken out.
    void decrypt_on_the_command_line_takes_the_secret_out()
    {
        SealedStore store;
        QVERIFY(store.create());
        const keyring_slot::StoreKeyPtr with_slot = turned_on(store);
        QVERIFY(with_slot);
        const QString entry = with_slot->slot(Slot::Kind::Keyring)->keyring_entry;
        const QByteArray plain = QByteArrayLiteral(R"({"accounts":{"list":[{"name":"alice","secret":"JBSWY3DPEHPK3PXP"}]}})");
        const QString data = m_root.filePath(QStringLiteral("data"));
        QVERIFY(QDir(data).mkpath(QStringLiteral("velmar")));
        QFile file(data + QStringLiteral("/velmar/accounts.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(with_slot->seal(plain)) > 0);
        file.close();

        QProcess velmar;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        velmar.setProcessEnvironment(environment);
        velmar.start(QStringLiteral(VELMAR_BINARY), {QStringLiteral("decrypt"), QStringLiteral("--password-stdin")});
        velmar.write(store.password.view() + '\n');
        velmar.closeWriteChannel();
        QVERIFY(velmar.waitForFinished(START_MS));
        QCOMPARE(velmar.exitCode(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("JBSWY3DPEHPK3PXP"));
        QCOMPARE(asked(&Keyring::read, entry).outcome, Keyring::Outcome::NotFound);
    }

    // A keyring that is gone (its daemon ended) is "not available" too, and answers rather than hangs.
    void daemon_gone()
    {
        SealedStore store;
        QVERIFY(store.create());
        const keyring_slot::StoreKeyPtr with_slot = turned_on(store);
        QVERIFY(with_slot);
        const store_encryption::Envelope envelope = store.envelope_under(*with_slot);

        m_daemon.terminate();
        QVERIFY(m_daemon.waitForFinished(START_MS));
        const keyring_slot::Unlocked result = unlocked(envelope);
        QVERIFY(!result.key);
        QVERIFY(!result.reason.isEmpty());
        QVERIFY(store.opens_without_keyring(envelope));
    }
};

QTEST_GUILESS_MAIN(tst_SystemKeyring)
#include "tst_system_keyring.moc"
