// One window per user: a later start hands its text to the listening window over an owner-only socket, a
// socket left by a crash is replaced, a live one never, and what arrives is held to the message rules.
#include "shell/single_instance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using Role = SingleInstance::Role;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SingleInstance::Role)

class tst_SingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;

    SingleInstance::Place place(const QString &name) const
    {
        return {m_runtime.filePath(name + QStringLiteral(".socket")),
                m_runtime.filePath(name + QStringLiteral(".lock"))};
    }
    // A later start's claim, in a thread of its own as it would be in a process of its own; this thread's
    // event loop runs meanwhile, so the listening instance here can answer.
    static Role claim_elsewhere(const SingleInstance::Place &where, const QString &text)
    {
        std::future<Role> role = std::async(std::launch::async, [where, text] {
            SingleInstance later(where);
            return later.claim(text);
        });
        // get() waits on past the time limit too: a claim that never ends hangs the test, it never passes.
        (void)QTest::qWaitFor([&role] { return role.wait_for(0ms) == std::future_status::ready; }, 30000);
        return role.get();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    void claim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Role>("role");
        const qsizetype max = SingleInstance::MAX_MESSAGE_BYTES;
        QTest::newRow("no text: the window only") << "" << Role::HandedOver;
        QTest::newRow("a link") << "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP" << Role::HandedOver;
        QTest::newRow("text beyond Latin-1") << "otpauth://totp/Zoë ☃?secret=A" << Role::HandedOver;
        QTest::newRow("the largest message") << QString(max, u'a') << Role::HandedOver;
        QTest::newRow("one byte more is refused before sending") << QString(max + 1, u'a') << Role::TooLong;
        QTest::newRow("bytes count, not characters") << QString(max / 2 + 1, u'é') << Role::TooLong;
    }
    void claim()
    {
        QFETCH(QString, text);
        QFETCH(Role, role);
        // Each row's window closes its socket when it goes, so the rows share one name.
        const SingleInstance::Place where = place(QStringLiteral("claim"));
        SingleInstance first(where);
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim(QStringLiteral("ignored: nobody listens yet")), Role::Primary);
        QCOMPARE(received.size(), 0);

        QCOMPARE(claim_elsewhere(where, text), role);
        if (role == Role::HandedOver) {
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().first().toString(), text);
        } else {
            QTest::qWait(100); // a message sent by mistake would arrive in this time
            QCOMPARE(received.size(), 0);
        }
    }

    void live_window_is_never_taken_over()
    {
        const SingleInstance::Place where = place(QStringLiteral("live"));
        SingleInstance first(where);
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);

        // The first cannot answer while this thread waits: it looks hung, and the later start gives up on it
        // instead of listening in its place.
        SingleInstance later(where);
        later.set_answer_timeout(200);
        QCOMPARE(later.claim(QStringLiteral("given up")), Role::Unanswered);

        QCOMPARE(claim_elsewhere(where, QStringLiteral("still reaches the first")), Role::HandedOver);
        QTRY_VERIFY(!received.isEmpty());
        QCOMPARE(received.last().first().toString(), QStringLiteral("still reaches the first"));
    }

    void no_place_means_a_window_of_its_own()
    {
        SingleInstance alone(SingleInstance::Place{});
        QCOMPARE(alone.claim(QStringLiteral("otpauth://totp/a?secret=A")), Role::Alone);
        QVERIFY(!alone.error().isEmpty());
    }

    void place_for_current_user_data()
    {
        QTest::addColumn<QString>("data_dir");
        QTest::addColumn<QString>("other_data_dir");
        QTest::addColumn<bool>("same");
        const QString data_dir = QStringLiteral("/home/u/.local/share/velmar");
        QTest::newRow("another accounts folder, another window") << data_dir << "/srv/velmar" << false;
        QTest::newRow("the same folder written differently") << data_dir << data_dir + "/./" << true;
    }
    void place_for_current_user()
    {
        QFETCH(QString, data_dir);
        QFETCH(QString, other_data_dir);
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        const SingleInstance::Place where = SingleInstance::place_for_current_user(data_dir);
        const SingleInstance::Place other = SingleInstance::place_for_current_user(other_data_dir);
        qputenv("XDG_RUNTIME_DIR", previous);
#ifdef Q_OS_WIN
        QVERIFY(!where.server_name.isEmpty());
#else
        QCOMPARE(QFileInfo(where.server_name).absolutePath(), m_runtime.path());
        QCOMPARE(QFileInfo(where.lock_path).absolutePath(), m_runtime.path());
        QVERIFY2(where.server_name.endsWith(QLatin1String(".socket")), qPrintable(where.server_name));
        QVERIFY(where.server_name.contains(QString::number(::getuid())));
#endif
        QVERIFY(where.lock_path != where.server_name);
        QTEST(where.server_name == other.server_name, "same");
    }

#ifdef Q_OS_UNIX
    void first_start_listens_on_an_owner_only_socket()
    {
        const SingleInstance::Place where = place(QStringLiteral("mode"));
        SingleInstance first(where);
        QCOMPARE(first.claim({}), Role::Primary);
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(where.server_name).constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        QCOMPARE(status.st_mode & 0777, mode_t(0700));
        QCOMPARE(status.st_uid, ::getuid());
    }

    void socket_left_by_a_crash_is_replaced()
    {
        // What a killed process leaves: a socket file that nothing accepts on.
        const SingleInstance::Place where = place(QStringLiteral("stale"));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(where.server_name);
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::copy(path.begin(), path.end(), address.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(where.server_name));

        SingleInstance first(where);
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);
        QCOMPARE(claim_elsewhere(where, QStringLiteral("after the crash")), Role::HandedOver);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("after the crash"));
    }
#endif

    // What any program of the user may write to the socket, byte by byte.
    void untrusted_messages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("text");
        const qsizetype max = SingleInstance::MAX_MESSAGE_BYTES;
        QTest::newRow("the largest message with its end mark")
            << QByteArray(max, 'a') + '\0' << true << QString(max, u'a');
        QTest::newRow("anything after the end mark is ignored") << QByteArray("abc\0def", 7) << true << "abc";
        QTest::newRow("no end mark before the deadline") << QByteArray("otpauth://totp/a?secret=A") << false << "";
        QTest::newRow("too long, no end mark") << QByteArray(max + 1, 'a') << false << "";
        QTest::newRow("end mark one byte too late") << QByteArray(max + 1, 'a') + '\0' << false << "";
        QTest::newRow("bytes that are no UTF-8") << QByteArray("\xff\xfe\0", 3) << false << "";
        QTest::newRow("an overlong encoding") << QByteArray("\xc0\xaf\0", 3) << false << "";
        QTest::newRow("an encoded surrogate") << QByteArray("\xed\xa0\x80\0", 4) << false << "";
    }
    void untrusted_messages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, taken);
        const SingleInstance::Place where = place(QStringLiteral("untrusted"));
        SingleInstance first(where);
        first.set_read_timeout(200);
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);

        QLocalSocket sender;
        QByteArray answer;
        connect(&sender, &QLocalSocket::readyRead, this, [&] { answer += sender.readAll(); });
        sender.connectToServer(where.server_name);
        QVERIFY(sender.waitForConnected(5000));
        sender.write(bytes);
        // The window ends every connection: after its answer, or when it drops the message.
        QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(received.size(), taken ? 1 : 0);
        QCOMPARE(answer, taken ? QByteArray(1, '\0') : QByteArray());
        if (taken) {
            QTEST(received.first().first().toString(), "text");
        }
    }
};

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_single_instance.moc"
