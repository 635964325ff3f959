// The built velmar binary, started as a user would, headless and with a home of its own.
#include "shell/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char LINK[] = "otpauth://totp/Flood:alice?secret=JBSWY3DPEHPK3PXP";

// Connections that are opened and then say nothing, as a careless or hostile program of the user's would hold
// them; they close with this object.
class IdleConnections
{
public:
    IdleConnections(const QString &socket_path, int count)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socket_path);
        std::copy(path.begin(), path.begin() + std::min<qsizetype>(path.size(), sizeof(address.sun_path) - 1),
                  address.sun_path);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A connect waits while the window's queue of new connections is full, but not for ever.
            const timeval patience{2, 0};
            if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience)) == 0 &&
                ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
                m_open.push_back(fd);
            } else {
                ++m_failed;
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    }
    ~IdleConnections()
    {
        for (const int fd : m_open) {
            ::close(fd);
        }
    }
    IdleConnections(const IdleConnections &) = delete;
    IdleConnections &operator=(const IdleConnections &) = delete;

    int opened() const { return int(m_open.size()); }
    int failed() const { return m_failed; }

private:
    std::vector<int> m_open;
    int m_failed = 0;
};

QStringList open_descriptors(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray descriptor_target(qint64 pid, const QString &fd)
{
    char target[64] = {};
    const QByteArray link = QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd).toLatin1();
    return ::readlink(link.constData(), target, sizeof(target) - 1) > 0 ? QByteArray(target) : QByteArray();
}

qsizetype open_sockets(qint64 pid)
{
    const QStringList open = open_descriptors(pid);
    return std::count_if(open.begin(), open.end(),
                         [pid](const QString &fd) { return descriptor_target(pid, fd).startsWith("socket:"); });
}

// The process's RLIMIT_NOFILE: no descriptor numbered limit or above can be opened.
bool set_descriptor_limit(qint64 pid, rlim_t limit)
{
    rlimit current = {};
    if (::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &current) != 0) {
        return false;
    }
    current.rlim_cur = limit;
    return ::prlimit(pid_t(pid), RLIMIT_NOFILE, &current, nullptr) == 0;
}

// The lowest limit under which the process can open `spare` more descriptors: new ones take the lowest free
// numbers.
int limit_with_spare(const QStringList &open, int spare)
{
    QList<int> numbers;
    for (const QString &fd : open) {
        numbers << fd.toInt();
    }
    int number = 0;
    for (int free = 0;; ++number) {
        if (!numbers.contains(number) && free++ == spare) {
            return number;
        }
    }
}

// The number of the descriptor the process listens on, or -1. The kernel lists listening sockets (flag
// __SO_ACCEPTCON, 0x10000) by inode; /proc/<pid>/fd names each socket by its inode.
int listening_descriptor(qint64 pid)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) {
        return -1;
    }
    QStringList listening;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 7 && (fields.at(3).toUInt(nullptr, 16) & 0x10000) != 0) {
            listening << QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields.at(6)));
        }
    }
    for (const QString &fd : open_descriptors(pid)) {
        if (listening.contains(QString::fromLatin1(descriptor_target(pid, fd)))) {
            return fd.toInt();
        }
    }
    return -1;
}

bool wait_for_output(QProcess &process, QByteArray &seen, const QByteArray &text, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!seen.contains(text) && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(100);
        seen += process.readAllStandardError();
    }
    if (!seen.contains(text)) {
        qWarning("velmar printed: %s", seen.constData());
        return false;
    }
    return true;
}

} // namespace

class tst_VelmarBinary : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_velmar;
    QByteArray m_output; // everything the window has written to standard error

    QString accounts_path() const { return m_home.filePath(QStringLiteral("data/velmar/accounts.json")); }
    QString socket_path() const
    {
        const QStringList sockets =
            QDir(m_home.path()).entryList({QStringLiteral("velmar-*.socket")}, QDir::System | QDir::Files);
        return sockets.size() == 1 ? m_home.filePath(sockets.first()) : QString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        // The app's socket for later starts goes here too, not into a person's runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("velmar.app.info=true;velmar.app.warning=true;velmar.screens.info=true"));
        return env;
    }

    // hang_up_ignored: started as nohup starts a program.
    void start_velmar(const QStringList &arguments = {}, bool hang_up_ignored = false)
    {
        m_output.clear();
        m_velmar.setProcessEnvironment(environment());
        m_velmar.setReadChannel(QProcess::StandardError);
        m_velmar.setWorkingDirectory(m_home.path());
        // A shell starts background jobs with SIGINT ignored; give the app the default so the test proves
        // that the app itself ignores it.
        m_velmar.setChildProcessModifier([hang_up_ignored] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGHUP, hang_up_ignored ? SIG_IGN : SIG_DFL);
        });
        m_velmar.start(QStringLiteral(VELMAR_BINARY), arguments);
        QVERIFY2(m_velmar.waitForStarted(), qPrintable(m_velmar.errorString()));
    }

    // A later start in working_dir, which hands its argument to the open window; its exit code, -1 when it hangs.
    int later_start(const QStringList &arguments, const QString &working_dir) const
    {
        QProcess later;
        later.setProcessEnvironment(environment());
        later.setWorkingDirectory(working_dir);
        later.start(QStringLiteral(VELMAR_BINARY), arguments);
        if (!later.waitForFinished(30000) || later.exitStatus() != QProcess::NormalExit) {
            later.kill();
            later.waitForFinished();
            return -1;
        }
        return later.exitCode();
    }

    // Waits until the app has printed text, since it started.
    bool wait_for_output(const QByteArray &text, int timeout_ms = 15000)
    {
        return ::wait_for_output(m_velmar, m_output, text, timeout_ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The floods below hold more connections than the usual soft limit of 1,024 lets this test open.
        rlimit own = {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
        own.rlim_cur = own.rlim_max;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &own), 0);
        QVERIFY2(own.rlim_cur >= 2048, "the hard limit of descriptors is too low for the floods");
    }

    void cleanup()
    {
        if (m_velmar.state() != QProcess::NotRunning) {
            m_velmar.kill();
            m_velmar.waitForFinished();
        }
    }

    void first_start_shows_window_and_stores_sample_account()
    {
        QVERIFY(m_home.isValid());
        start_velmar();
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));

        // The store is written in the background, so it may land just after the first frame.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(accounts_path()), 5000);
        QFile file(accounts_path());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(accounts_path()));
        const auto stored = nlohmann::ordered_json::parse(file.readAll().toStdString());
        const auto &account = stored.at("accounts").at("list").at(0);
        std::vector<std::string> keys;
        for (auto it = account.begin(); it != account.end(); ++it) {
            keys.push_back(it.key());
        }
        QVERIFY(keys == (std::vector<std::string>{"name", "secret", "issuer", "digits", "period"}));
        QCOMPARE(account.at("name").get<std::string>(), "Test Account [Default]");
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(accounts_path()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, mode_t(0600));
    }

    // --store FOLDER: the store is made in that folder, not in the data folder, and a later start for the same
    // folder, named relative or absolute, hands over to this window.
    void a_store_folder_of_its_own()
    {
        const QString folder = m_home.filePath(QStringLiteral("synced"));
        QFile::remove(accounts_path());
        start_velmar({QStringLiteral("--store"), QStringLiteral("synced")});
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("accounts.json"))), 5000);
        QVERIFY(!QFileInfo::exists(accounts_path()));
        QCOMPARE(later_start({QStringLiteral("--store"), folder + QStringLiteral("/./")}, m_home.path()), 0);
        QCOMPARE(later_start({QStringLiteral("--store=synced")}, m_home.path()), 0);
        QCOMPARE(m_velmar.state(), QProcess::Running);

        // Another folder's store has a window of its own: that start stays, and makes its store.
        QProcess other;
        other.setProcessEnvironment(environment());
        other.setWorkingDirectory(m_home.path());
        other.start(QStringLiteral(VELMAR_BINARY), {QStringLiteral("--store"), QStringLiteral("other")});
        // Both windows go, and their sockets with them: the other tests find the one of the data folder's store.
        const auto stop_both = qScopeGuard([&] {
            for (QProcess *window : {&other, &m_velmar}) {
                window->kill();
                window->waitForFinished();
            }
            const QDir home(m_home.path());
            for (const QString &name : home.entryList({QStringLiteral("velmar-*")}, QDir::System | QDir::Files)) {
                QFile::remove(home.filePath(name));
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_home.filePath(QStringLiteral("other/accounts.json"))), 15000);
        QCOMPARE(other.state(), QProcess::Running);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir(m_home.filePath(QStringLiteral("other"))).removeRecursively());
    }

    // The folder the window moved the store to, kept in settings.ini: a start without --store opens the store
    // there (made at once, the folder too), and a later start that names it with --store hands over to it.
    void the_kept_store_folder()
    {
        const QString kept = m_home.filePath(QStringLiteral("kept/velmar"));
        const QString settings_path = m_home.filePath(QStringLiteral("data/velmar/settings.ini"));
        QFile::remove(accounts_path());
        QSettings(settings_path, QSettings::IniFormat).setValue(QStringLiteral("store/folder"), kept);
        const auto forget = qScopeGuard([&] {
            m_velmar.kill();
            m_velmar.waitForFinished();
            QSettings(settings_path, QSettings::IniFormat).remove(QStringLiteral("store/folder"));
            const QDir home(m_home.path());
            for (const QString &name : home.entryList({QStringLiteral("velmar-*")}, QDir::System | QDir::Files)) {
                QFile::remove(home.filePath(name));
            }
            QDir(m_home.filePath(QStringLiteral("kept"))).removeRecursively();
        });
        start_velmar();
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(kept).filePath(QStringLiteral("accounts.json"))), 5000);
        QVERIFY(!QFileInfo::exists(accounts_path()));
        QCOMPARE(later_start({QStringLiteral("--store"), kept}, m_home.path()), 0);
        QCOMPARE(m_velmar.state(), QProcess::Running);
    }

    void names_handed_in_from_outside_data()
    {
        QTest::addColumn<bool>("at_first_start"); // else a later start, in another folder, hands it over
        QTest::addColumn<QString>("name");        // in the folder "elsewhere"
        QTest::addColumn<QString>("kind");        // what it is there: fifo, links, or nothing
        QTest::addColumn<QByteArray>("logged");
        const QByteArray pipe = "IMPORT: the file was refused: Cannot read the file: it is a pipe, not a regular file";
        QTest::newRow("a pipe at the first start") << true << "elsewhere/p.txt"
                                                   << "fifo" << pipe;
        QTest::newRow("a pipe handed over") << false << "p.txt"
                                            << "fifo" << pipe;
        // Relative to the later start's folder, not the window's, and never one of the app's own resources.
        QTest::newRow("a backup named \":x\" handed over") << false << ":x"
                                                           << "links" << QByteArray("IMPORT: 1 entries read");
        QTest::newRow("the name of one of the app's resources handed over")
            << false << ":/Velmar/otp_app.qml"
            << "nothing" << QByteArray("IMPORT: the file was refused: Cannot read the file: No such file or directory");
    }
    void names_handed_in_from_outside()
    {
        QFETCH(bool, at_first_start);
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir(elsewhere).removeRecursively() && QDir().mkpath(elsewhere));
        const QString file = elsewhere + u'/' + QFileInfo(name).fileName();
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("links")) {
            QFile links(elsewhere + u'/' + name);
            QVERIFY(links.open(QIODevice::WriteOnly));
            links.write("otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK&issuer=Mail\n");
        }

        start_velmar(at_first_start ? QStringList{name} : QStringList{});
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        if (!at_first_start) {
            QCOMPARE(later_start({name}, elsewhere), 0);
        }
        QFETCH(QByteArray, logged);
        QVERIFY(wait_for_output(logged));
        // The window still answers: a start without a link brings it forward and ends.
        QCOMPARE(later_start({}, m_home.path()), 0);
    }

    void interrupt_signal_is_ignored()
    {
        start_velmar();
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        ::kill(pid_t(m_velmar.processId()), SIGINT);
        QVERIFY(!m_velmar.waitForFinished(700));
        QCOMPARE(m_velmar.state(), QProcess::Running);

        // A plain termination still ends it, so the check above is not a hung process.
        m_velmar.terminate();
        QVERIFY(m_velmar.waitForFinished(5000));
    }

    // Asked to end by a signal, it quits as closing its window does, through its event loop (the way out that
    // clears a copied code from the clipboard: tst_clipboard_quit_x11); a hang-up ignored at its start stays so.
    void end_signals_quit_in_order_data()
    {
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<bool>("hang_up_ignored");
        QTest::addColumn<int>("quits_on");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << false << int(SIGTERM);
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << false << int(SIGHUP);
        QTest::newRow("SIGHUP under nohup, then SIGTERM") << QList<int>{SIGHUP, SIGTERM} << true << int(SIGTERM);
    }
    void end_signals_quit_in_order()
    {
        QFETCH(QList<int>, sent);
        QFETCH(bool, hang_up_ignored);
        start_velmar({}, hang_up_ignored);
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        for (const int number : sent) {
            ::kill(pid_t(m_velmar.processId()), number);
        }
        QVERIFY(m_velmar.waitForFinished(10000));
        QCOMPARE(m_velmar.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velmar.exitCode(), 0);
        QStringList quits;
        for (const QByteArray &line : (m_output + m_velmar.readAllStandardError()).split('\n')) {
            if (const qsizetype at = line.indexOf("Quitting on signal"); at >= 0) {
                quits.append(QString::fromUtf8(line.mid(at)));
            }
        }
        QFETCH(int, quits_on);
        QCOMPARE(quits, QStringList{QStringLiteral("Quitting on signal %1").arg(quits_on)});
    }

    // What a killed window leaves, its socket and its lock file, stands in no later start's way.
    void killed_window_leaves_nothing_in_the_way()
    {
        start_velmar();
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        const QString socket = socket_path();
        QVERIFY(!socket.isEmpty());
        m_velmar.kill();
        QVERIFY(m_velmar.waitForFinished(5000));
        QVERIFY(QFileInfo::exists(socket));
        QVERIFY(QFileInfo::exists(socket.chopped(int(qstrlen(".socket"))) + QStringLiteral(".lock")));

        start_velmar();
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        QProcess later;
        later.setProcessEnvironment(environment());
        later.start(QStringLiteral(VELMAR_BINARY), {QString::fromLatin1(LINK)});
        // It gives up by itself after 10 s; a sanitized build is slow to get there.
        QVERIFY(later.waitForFinished(60000));
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(wait_for_output("SingleInstance: a later start handed over"));
    }

    // Idle connections by the thousand under a real descriptor limit of the window. The window keeps at most
    // MAX_CONNECTIONS of them; where even those do not fit, accepting fails, its socket stops and it listens
    // again. Afterwards a later start's link still reaches it, and no second window opens.
    void descriptor_flood_data()
    {
        QTest::addColumn<bool>("usual_limit"); // 1,024; else the limit leaves `spare` descriptors free
        QTest::addColumn<int>("spare");
        QTest::addColumn<int>("clients");
        QTest::addColumn<bool>("stops");
        // Nor may the descriptor of its socket be opened again: listening again fails until the test raises the
        // limit.
        QTest::addColumn<bool>("starved");
        QTest::newRow("the usual limit of 1,024, 1,020 idle clients: the window keeps listening")
            << true << 0 << 1020 << false << false;
        QTest::newRow("8 descriptors to spare, fewer than the connections it holds: it listens again")
            << false << 8 << 200 << true << false;
        QTest::newRow("none to spare, not even to listen again: a later start waits until it does")
            << false << 0 << 50 << true << true;
    }
    void descriptor_flood()
    {
        QFETCH(bool, usual_limit);
        QFETCH(int, spare);
        QFETCH(int, clients);
        QFETCH(bool, stops);
        QFETCH(bool, starved);
        start_velmar();
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        const QString socket = socket_path();
        QVERIFY(!socket.isEmpty());
        const qint64 pid = m_velmar.processId();
        const QStringList open_before = open_descriptors(pid);
        const qsizetype sockets_before = open_sockets(pid);
        int window_limit = usual_limit ? 1024 : limit_with_spare(open_before, spare);
        if (starved) {
            const int listening = listening_descriptor(pid);
            QVERIFY(listening >= 0);
            window_limit = std::min(window_limit, listening);
        }
        QVERIFY(set_descriptor_limit(pid, rlim_t(window_limit)));

        const IdleConnections idle(socket, clients);
        qsizetype held = open_sockets(pid) - sockets_before;
        if (stops) {
            QVERIFY(wait_for_output("SingleInstance: the socket stopped listening"));
        } else {
            // Well before the idle ones are dropped for their time; a connection just accepted may be closing.
            QTRY_VERIFY_WITH_TIMEOUT((held = open_sockets(pid) - sockets_before) <= SingleInstance::MAX_CONNECTIONS,
                                     500);
        }
        if (starved) {
            QVERIFY(wait_for_output("SingleInstance: cannot listen again yet"));
            QVERIFY(!QFileInfo::exists(socket));
        }

        QProcess later;
        QByteArray later_output;
        later.setProcessEnvironment(environment());
        later.setReadChannel(QProcess::StandardError);
        QElapsedTimer handing_over;
        handing_over.start();
        later.start(QStringLiteral(VELMAR_BINARY), {QString::fromLatin1(LINK)});
        QVERIFY(later.waitForStarted());
        if (starved) {
            // It finds no socket but the window's lock: it waits for the window instead of opening its own.
            QVERIFY(::wait_for_output(later, later_output, "waiting for it", 15000));
            QVERIFY(set_descriptor_limit(pid, 1024));
        }
        // It gives up by itself after 10 s; a sanitized build is slow to get there.
        QVERIFY(later.waitForFinished(60000));
        later_output += later.readAllStandardError();
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(!later_output.contains("Primer frame mostrado"));
        QVERIFY(wait_for_output("SingleInstance: a later start handed over"));
        QVERIFY(QFileInfo::exists(socket));
        QCOMPARE(m_output.contains("SingleInstance: the socket stopped listening"), stops);
        QCOMPARE(m_output.contains("SingleInstance: listening again"), stops);
        if (!stops) {
            QCOMPARE(idle.failed(), 0);
        }

        int closed_on_arrival = 0;
        static const QRegularExpression closed(QStringLiteral("closed (\\d+) connections on arrival"));
        for (auto match = closed.globalMatch(QString::fromLocal8Bit(m_output)); match.hasNext();) {
            closed_on_arrival += match.next().captured(1).toInt();
        }
        qInfo("descriptor limit %d (%lld open at the start): %d connections opened, %d failed to connect; the "
              "window's sockets grew by %lld, it closed %d connections on arrival; the link was taken %lld ms after "
              "the later start began",
              window_limit, qsizetype(open_before.size()), idle.opened(), idle.failed(), held, closed_on_arrival,
              handing_over.elapsed());
    }
};

QTEST_GUILESS_MAIN(tst_VelmarBinary)
#include "tst_velmar_binary.moc"
