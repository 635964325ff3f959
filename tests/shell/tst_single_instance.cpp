// One window per user: a later start hands its text to the listening window over an owner-only socket, a
// socket left by a crash is replaced, a live one never, and what arrives is held to the message rules.
#include "shell/single_instance.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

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
    static qsizetype connected(const std::vector<std::unique_ptr<QLocalSocket>> &sockets)
    {
        return std::count_if(sockets.begin(), sockets.end(), [](const std::unique_ptr<QLocalSocket> &socket) {
            return socket->state() == QLocalSocket::ConnectedState;
        });
    }
    // Later starts that connect and send nothing, once the window has taken them: it takes connections in
    // the order they come, so when one more is closed at once (it is past the limit), all before it were taken.
    static std::vector<std::unique_ptr<QLocalSocket>> fill_with_idle_senders(const SingleInstance::Place &where)
    {
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i <= SingleInstance::MAX_CONNECTIONS; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(where.server_name);
            if (!idle.back()->waitForConnected(5000)) {
                return {};
            }
        }
        if (!QTest::qWaitFor([&idle] { return idle.back()->state() == QLocalSocket::UnconnectedState; }, 5000)) {
            return {};
        }
        idle.pop_back();
        // Closed for the limit, not for its time: the others are still held.
        if (connected(idle) != SingleInstance::MAX_CONNECTIONS) {
            return {};
        }
        return idle;
    }
#ifdef Q_OS_UNIX
    // What a killed process leaves: a socket file that nothing accepts on.
    static bool bind_without_listening(const QString &path)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (size_t(name.size()) >= sizeof(address.sun_path)) {
            ::close(fd);
            return false;
        }
        std::copy(name.begin(), name.end(), address.sun_path);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        ::close(fd);
        return bound;
    }
    static ino_t inode(const QString &path)
    {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }
#endif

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
            // The window takes connections in the order they come: once a later start's text is answered, one
            // the refused start sent by mistake would have been read before it.
            QCOMPARE(claim_elsewhere(where, QStringLiteral("after")), Role::HandedOver);
            QCOMPARE(received.size(), 1);
            QCOMPARE(received.first().first().toString(), QStringLiteral("after"));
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
        later.set_answer_timeout(200ms);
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
        const SingleInstance::Place where = place(QStringLiteral("stale"));
        QVERIFY(bind_without_listening(where.server_name));
        QVERIFY(QFileInfo::exists(where.server_name));

        SingleInstance first(where);
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);
        QCOMPARE(claim_elsewhere(where, QStringLiteral("after the crash")), Role::HandedOver);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("after the crash"));
    }

    // A window runs (it holds the lock) but later starts cannot reach it, as while it listens again after its
    // socket stopped: they wait for it and then give up, and never listen in its place.
    void running_window_is_never_displaced_data()
    {
        QTest::addColumn<bool>("dead_socket");
        QTest::addColumn<bool>("old_lock");
        QTest::newRow("its socket file is gone") << false << false;
        QTest::newRow("a socket file nothing accepts on") << true << false;
        // Qt calls a lock older than its stale time (30 s) stale; the running window's hold on it still counts.
        QTest::newRow("a window running for hours") << false << true;
    }
    void running_window_is_never_displaced()
    {
        QFETCH(bool, dead_socket);
        QFETCH(bool, old_lock);
        const SingleInstance::Place where = place(QStringLiteral("unreachable"));
        SingleInstance first(where);
        QCOMPARE(first.claim({}), Role::Primary);
        QVERIFY(QFile::remove(where.server_name));
        if (dead_socket) {
            QVERIFY(bind_without_listening(where.server_name));
        }
        if (old_lock) {
            QFile lock(where.lock_path);
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(
                lock.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600), QFileDevice::FileModificationTime));
        }
        const ino_t before = inode(where.server_name);

        SingleInstance later(where);
        later.set_answer_timeout(300ms);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(later.claim(QStringLiteral("otpauth://totp/a?secret=A")), Role::Unanswered);
        QVERIFY2(waited.elapsed() >= 300, "it gave up before its time");
        // Neither removed nor replaced: the later start did not listen.
        QCOMPARE(inode(where.server_name), before);
        QVERIFY(QFileInfo::exists(where.lock_path));
    }
#endif

    // An idle sender is cut off when the time it is given has passed, not before.
    void idle_sender_is_dropped_in_time_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("timeout_ms");
        QTest::newRow("nothing sent, 150 ms") << QByteArray() << 150;
        QTest::newRow("nothing sent, 600 ms") << QByteArray() << 600;
        QTest::newRow("part of a message, 400 ms") << QByteArray("otpauth://totp/a?secret=") << 400;
    }
    void idle_sender_is_dropped_in_time()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, timeout_ms);
        const SingleInstance::Place where = place(QStringLiteral("idle"));
        SingleInstance first(where);
        first.set_read_timeout(std::chrono::milliseconds(timeout_ms));
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);

        QLocalSocket sender;
        QElapsedTimer connected_for;
        connected_for.start();
        sender.connectToServer(where.server_name);
        QVERIFY(sender.waitForConnected(5000));
        sender.write(bytes);
        QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 10000);
        QVERIFY2(connected_for.elapsed() >= timeout_ms, qPrintable(QString::number(connected_for.elapsed())));
        // The default time is far longer: the duration given is the one in use.
        QVERIFY2(connected_for.elapsed() < SingleInstance::DEFAULT_READ_TIMEOUT.count(),
                 qPrintable(QString::number(connected_for.elapsed())));
        QCOMPARE(received.size(), 0);
    }

    void connections_beyond_the_limit_are_closed_at_once()
    {
        const SingleInstance::Place where = place(QStringLiteral("limit"));
        SingleInstance first(where);
        first.set_read_timeout(60s); // no sender is dropped for its time during the test
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);

        std::vector<std::unique_ptr<QLocalSocket>> senders = fill_with_idle_senders(where);
        QCOMPARE(qsizetype(senders.size()), qsizetype(SingleInstance::MAX_CONNECTIONS));
        std::vector<std::unique_ptr<QLocalSocket>> beyond;
        for (int i = 0; i < 3; ++i) {
            beyond.push_back(std::make_unique<QLocalSocket>());
            beyond.back()->connectToServer(where.server_name);
            QVERIFY(beyond.back()->waitForConnected(5000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(connected(beyond), 0, 5000);
        QCOMPARE(connected(senders), qsizetype(SingleInstance::MAX_CONNECTIONS));

        // A held sender still delivers, and the room it leaves takes a later start.
        QByteArray answer;
        connect(senders.front().get(), &QLocalSocket::readyRead, this, [&] { answer += senders.front()->readAll(); });
        senders.front()->write(QByteArray("held\0", 5));
        QTRY_COMPARE(answer, QByteArray(1, '\0'));
        QCOMPARE(claim_elsewhere(where, QStringLiteral("in the room left")), Role::HandedOver);
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(0).first().toString(), QStringLiteral("held"));
        QCOMPARE(received.at(1).first().toString(), QStringLiteral("in the room left"));
        QCOMPARE(connected(senders), qsizetype(SingleInstance::MAX_CONNECTIONS - 1));
    }

    // A later start whose connection is closed at once tries again until idle senders are dropped.
    void later_start_waits_for_room()
    {
        const SingleInstance::Place where = place(QStringLiteral("room"));
        SingleInstance first(where);
        first.set_read_timeout(500ms);
        QSignalSpy received(&first, &SingleInstance::message_received);
        QCOMPARE(first.claim({}), Role::Primary);
        std::vector<std::unique_ptr<QLocalSocket>> idle = fill_with_idle_senders(where);
        QCOMPARE(qsizetype(idle.size()), qsizetype(SingleInstance::MAX_CONNECTIONS));

        QCOMPARE(claim_elsewhere(where, QStringLiteral("after the idle ones")), Role::HandedOver);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QStringLiteral("after the idle ones"));
        QTRY_COMPARE(connected(idle), 0);
    }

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
        first.set_read_timeout(200ms);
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
