// The built binary in a real X window: a person's click and Ctrl+C put the live code on the X clipboard.
#include "support/x11_test.h"
#include "totp_logic/totp.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString SAMPLE_SECRET = QStringLiteral("NZX5KTLQAHVR7UJMBEO6PDYW");

using x11_test::display_answers;
using x11_test::run;

} // namespace

class tst_VelmarX11 : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_velmar;
    QProcessEnvironment m_env;
    QString m_window;

    // Every code valid between two instants: the copy happened somewhere in between.
    static QStringList codes_between(qint64 from, qint64 to)
    {
        QStringList codes;
        for (qint64 t = from; t <= to; ++t) {
            codes.append(*totp_logic::generate_totp_at(t, SAMPLE_SECRET));
        }
        return codes;
    }
    QString clipboard() const
    {
        return run(QStringLiteral("xclip"),
                   {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, m_env);
    }
    void xdotool(const QStringList &arguments) const { run(QStringLiteral("xdotool"), arguments, m_env); }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool", "xclip"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
            }
        }
        QVERIFY(m_home.isValid());
        // -displayfd: the server picks a free display and prints its number.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("800x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(m_xvfb.waitForStarted());
        QByteArray number;
        QTRY_VERIFY_WITH_TIMEOUT((number += m_xvfb.readAllStandardOutput()).contains('\n'), 10000);
        const QString display = u':' + QString::fromLatin1(number.trimmed());

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_env.insert(QStringLiteral("DISPLAY"), display);
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));
        QTRY_VERIFY_WITH_TIMEOUT(display_answers(m_env), 10000);

        m_velmar.setProcessEnvironment(m_env);
        m_velmar.setProcessChannelMode(QProcess::MergedChannels);
        m_velmar.start(QStringLiteral(VELMAR_BINARY), {});
        QVERIFY(m_velmar.waitForStarted());
        const QDeadlineTimer deadline(20000);
        while (m_window.isEmpty() && !deadline.hasExpired() && m_velmar.state() == QProcess::Running) {
            QTest::qWait(100);
            m_window = run(QStringLiteral("xdotool"),
                           {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Velmar$")}, m_env)
                           .section(u'\n', 0, 0);
        }
        QVERIFY2(!m_window.isEmpty(), m_velmar.readAll().constData());
        QVERIFY2(m_velmar.state() == QProcess::Running, m_velmar.readAll().constData());
        QTest::qWait(700); // the first frame and the layout fit
    }

    void cleanupTestCase()
    {
        m_velmar.kill();
        m_velmar.waitForFinished();
        m_xvfb.kill();
        m_xvfb.waitForFinished();
    }

    void click_on_copy_control_copies_the_code()
    {
        // The copy control sits centred under the code, 250 px from the window's top in the default layout.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("250"),
                 QStringLiteral("250"), QStringLiteral("click"), QStringLiteral("1")});
        // Read as it arrives: a code copied in its period's last second leaves the clipboard a second later.
        QString copied;
        QTRY_VERIFY_WITH_TIMEOUT(!(copied = clipboard()).isEmpty(), 3000);
        QVERIFY2(codes_between(before, QDateTime::currentSecsSinceEpoch()).contains(copied), qPrintable(copied));

        const QString shot = QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(QStringLiteral("velmar-x11-copied.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), m_window, shot}, m_env);
    }

    void ctrl_c_copies_the_code()
    {
        run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf x | xclip -selection clipboard")},
            m_env);
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("x"), 3000);
        QTest::qWait(300);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // A click on the account name gives the window the keyboard, as a person would.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("250"),
                 QStringLiteral("103"), QStringLiteral("click"), QStringLiteral("1")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}); // XTEST: a real key press, as typed
        QString copied;
        QTRY_VERIFY_WITH_TIMEOUT((copied = clipboard()) != QStringLiteral("x"), 3000);
        QVERIFY2(codes_between(before, QDateTime::currentSecsSinceEpoch()).contains(copied), qPrintable(copied));
    }
};

QTEST_GUILESS_MAIN(tst_VelmarX11)
#include "tst_velmar_x11.moc"
