// The built velmar binary's command line: help and the version need no display, mistakes end with code 1.
#include "shell/otp_app.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exit_code = -1;
    QString out;
    QString err;
};

Run run_velmar(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess velmar;
    velmar.setProcessEnvironment(env);
    velmar.start(QStringLiteral(VELMAR_BINARY), arguments);
    if (!velmar.waitForFinished(30000) || velmar.exitStatus() != QProcess::NormalExit) {
        velmar.kill();
        velmar.waitForFinished();
        return {};
    }
    return {velmar.exitCode(), QString::fromLocal8Bit(velmar.readAllStandardOutput()),
            QString::fromLocal8Bit(velmar.readAllStandardError())};
}

} // namespace

class tst_VelmarCommandLine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    // A home and a runtime folder of the test's own, so no window of a person's session takes the start.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        return env;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(QDir(m_home.path()).mkdir(QStringLiteral("run")));
        QVERIFY(QFile::setPermissions(m_home.filePath(QStringLiteral("run")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    void answers_without_a_display_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("printed"); // all of standard output, or its first line for help
        const QString version = QStringLiteral("velmar ") + OTPApp::VERSION + u'\n';
        const QString usage = QStringLiteral("Usage: %1 [options] [link|picture|file]\n").arg(QStringLiteral(VELMAR_BINARY));
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("-v") << QStringList{"-v"} << version;
        QTest::newRow("--version after a link") << QStringList{"otpauth://totp/a?secret=A", "--version"} << version;
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("-h") << QStringList{"-h"} << usage;
    }
    void answers_without_a_display()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, printed);
        QProcessEnvironment env = environment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        const Run run = run_velmar(arguments, env);
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.out.left(printed.size()), printed);
        QCOMPARE(run.err, QString());
        if (printed.startsWith(QLatin1String("Usage"))) {
            QVERIFY2(run.out.contains(QLatin1String("otpauth://")), qPrintable(run.out));
            // The store commands and every exit status they end with.
            for (const char *listed : {"velmar encrypt [--password-stdin]", "velmar decrypt [--password-stdin]",
                                       "velmar change-password [--password-stdin]", "3 a Velmar window is open",
                                       "8 wrong password", "10 the new file could not be written"}) {
                QVERIFY2(run.out.contains(QLatin1String(listed)), listed);
            }
        }
    }

    void mistakes_end_with_code_1_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("an unknown option") << QStringList{"--bogus"} << "velmar: Unknown option 'bogus'.\n";
        QTest::newRow("two links") << QStringList{"otpauth://totp/a?secret=A", "otpauth://totp/b?secret=B"}
                                   << "velmar: one link at most, 2 given (see velmar --help)\n";
    }
    void mistakes_end_with_code_1()
    {
        QFETCH(QStringList, arguments);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Run run = run_velmar(arguments, env);
        QCOMPARE(run.exit_code, 1);
        QCOMPARE(run.out, QString());
        QTEST(run.err.section(u'\n', -2), "message"); // Qt may warn before; the last line is the app's
    }
};

QTEST_GUILESS_MAIN(tst_VelmarCommandLine)
#include "tst_velmar_command_line.moc"
