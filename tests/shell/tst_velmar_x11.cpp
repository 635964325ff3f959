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

using x11_test::run;

} // namespace

class tst_VelmarX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session;
    const QProcessEnvironment &m_env = m_session.env;

    // Every code valid between two instants: the copy happened somewhere in between.
    static QStringList codes_between(qint64 from, qint64 to)
    {
        QStringList codes;
        for (qint64 t = from; t <= to; ++t) {
            codes.append(*totp_logic::generate_totp_at(t, SAMPLE_SECRET));
        }
        return codes;
    }
    QString clipboard() const { return m_session.clipboard(); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = x11_test::Session::missing({"Xvfb", "xdotool", "xclip"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("800x800")));
        m_session.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
    }

    void click_on_copy_control_copies_the_code()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY(m_session.click_button(QStringLiteral("Copy code")));
        // Read as it arrives: a code copied in its period's last second leaves the clipboard a second later.
        QString copied;
        QTRY_VERIFY_WITH_TIMEOUT(!(copied = clipboard()).isEmpty(), 3000);
        QVERIFY2(codes_between(before, QDateTime::currentSecsSinceEpoch()).contains(copied), qPrintable(copied));

        const QString shot = QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(QStringLiteral("velmar-x11-copied.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), m_session.window, shot}, m_env);
    }

    void ctrl_c_copies_the_code()
    {
        m_session.copy_elsewhere(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard(), QStringLiteral("x"), 3000);
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        // A click on the account's name over its code gives the window the keyboard, as a person would.
        QVERIFY(m_session.click_shown(QStringLiteral("label"), QStringLiteral("Test Account [Default]")));
        m_session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")}); // XTEST: a real key press, as typed
        QString copied;
        QTRY_VERIFY_WITH_TIMEOUT((copied = clipboard()) != QStringLiteral("x"), 3000);
        QVERIFY2(codes_between(before, QDateTime::currentSecsSinceEpoch()).contains(copied), qPrintable(copied));
    }
};

QTEST_GUILESS_MAIN(tst_VelmarX11)
#include "tst_velmar_x11.moc"
