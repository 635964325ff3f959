// The built velmar binary, started as a user would, headless and with a home of its own.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

#include <sys/stat.h>

class tst_VelmarBinary : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_velmar;
    QByteArray m_output; // what it printed since it started

    QString accounts_path() const { return m_home.filePath(QStringLiteral("data/velmar/accounts.json")); }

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
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true;velmar.screens.info=true"));
        return env;
    }

    void start_velmar(const QStringList &arguments = {})
    {
        m_velmar.setProcessEnvironment(environment());
        m_velmar.setReadChannel(QProcess::StandardError);
        m_velmar.setWorkingDirectory(m_home.path());
        // A shell starts background jobs with SIGINT ignored; give the app the default so the test proves
        // that the app itself ignores it.
        m_velmar.setChildProcessModifier([] { std::signal(SIGINT, SIG_DFL); });
        m_output.clear();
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
        QDeadlineTimer deadline(timeout_ms);
        while (!m_output.contains(text) && !deadline.hasExpired() && m_velmar.state() == QProcess::Running) {
            m_velmar.waitForReadyRead(100);
            m_output += m_velmar.readAllStandardError();
        }
        if (!m_output.contains(text)) {
            qWarning("velmar printed: %s", m_output.constData());
            return false;
        }
        return true;
    }

private Q_SLOTS:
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
};

QTEST_GUILESS_MAIN(tst_VelmarBinary)
#include "tst_velmar_binary.moc"
