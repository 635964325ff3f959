// The built velmar binary, started as a user would, headless and with a home of its own.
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

    QString accounts_path() const { return m_home.filePath(QStringLiteral("data/velmar/accounts.json")); }

    // hang_up_ignored: started as nohup starts a program.
    void start_velmar(bool hang_up_ignored = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        // The app's socket for later starts goes here too, not into a person's runtime folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));
        m_velmar.setProcessEnvironment(env);
        m_velmar.setReadChannel(QProcess::StandardError);
        m_velmar.setWorkingDirectory(m_home.path());
        // A shell starts background jobs with SIGINT ignored; give the app the default so the test proves
        // that the app itself ignores it.
        m_velmar.setChildProcessModifier([hang_up_ignored] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGHUP, hang_up_ignored ? SIG_IGN : SIG_DFL);
        });
        m_velmar.start(QStringLiteral(VELMAR_BINARY), {});
        QVERIFY2(m_velmar.waitForStarted(), qPrintable(m_velmar.errorString()));
    }

    bool wait_for_output(const QByteArray &text, int timeout_ms = 15000)
    {
        QByteArray seen;
        QDeadlineTimer deadline(timeout_ms);
        while (!deadline.hasExpired() && m_velmar.state() == QProcess::Running) {
            m_velmar.waitForReadyRead(100);
            seen += m_velmar.readAllStandardError();
            if (seen.contains(text)) {
                return true;
            }
        }
        qWarning("velmar printed: %s", seen.constData());
        return false;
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
        start_velmar(hang_up_ignored);
        QVERIFY(wait_for_output("OTPApp: Primer frame mostrado"));
        for (const int number : sent) {
            ::kill(pid_t(m_velmar.processId()), number);
        }
        QVERIFY(m_velmar.waitForFinished(10000));
        QCOMPARE(m_velmar.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velmar.exitCode(), 0);
        QStringList quits;
        for (const QByteArray &line : m_velmar.readAllStandardError().split('\n')) {
            if (const qsizetype at = line.indexOf("Quitting on signal"); at >= 0) {
                quits.append(QString::fromUtf8(line.mid(at)));
            }
        }
        QFETCH(int, quits_on);
        QCOMPARE(quits, QStringList{QStringLiteral("Quitting on signal %1").arg(quits_on)});
    }
};

QTEST_GUILESS_MAIN(tst_VelmarBinary)
#include "tst_velmar_binary.moc"
