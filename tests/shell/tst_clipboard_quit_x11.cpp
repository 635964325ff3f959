// The built binary quitting under a window manager (openbox), with a clipboard manager that outlives it (see
// support/clipboard_manager.cpp): however the app ends - its window closed through the window manager, or a
// signal asking it to end - a copied code is gone from the clipboard before the manager can keep it, and a text
// another program copied after the code stays.
#include "support/x11_test.h"
#include "totp_logic/totp.h"

#include <QDateTime>
#include <QFile>

#include <csignal>
#include <ranges>
#include <utility>

namespace {

const QString SECRET = QStringLiteral("GEZDGNBVGY3TQOJQ");
// The code must not expire while a row runs: a clipboard emptied at the end of the code's period would pass for
// one emptied at quit. Copied with at least MARGIN seconds of it left, it outlasts the row.
constexpr int PERIOD = 120;
constexpr int MARGIN = 30;
const QString OTHER_TEXT = QStringLiteral("not Velmar's");

// Closed by the window manager, which sends the window WM_DELETE_WINDOW; or a signal to the process.
enum class Quit
{
    CloseKey,     // Alt+F4, the key openbox binds to closing the focused window
    CloseRequest, // wmctrl -c: _NET_CLOSE_WINDOW, as a taskbar's close asks it of the window manager
    Terminate,    // SIGTERM: kill, a service manager, a session ending
    HangUp,       // SIGHUP: the terminal it was started from closed
};

} // namespace

Q_DECLARE_METATYPE(Quit)

class tst_ClipboardQuitX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session; // first: its X server outlives the programs below
    QProcess m_window_manager;
    QProcess m_clipboard_manager;
    QProcess m_other; // another program owning the clipboard with OTHER_TEXT
    QString m_clipboard_manager_window;
    QStringList m_clipboard_manager_said;
    int m_syncs = 0;

    // The clipboard manager's lines so far.
    const QStringList &clipboard_manager_said()
    {
        m_clipboard_manager.waitForReadyRead(0);
        while (m_clipboard_manager.canReadLine()) {
            m_clipboard_manager_said.append(QString::fromUtf8(m_clipboard_manager.readLine()).chopped(1));
        }
        return m_clipboard_manager_said;
    }
    bool clipboard_manager_says(const QString &line)
    {
        return QTest::qWaitFor([&] { return clipboard_manager_said().contains(line); }, 10000);
    }
    // The text the clipboard manager keeps, empty for none.
    QString clipboard_manager_holds()
    {
        for (const QString &line : clipboard_manager_said() | std::views::reverse) {
            for (const QString &keeping :
                 {QStringLiteral("saved "), QStringLiteral("took over "), QStringLiteral("handed ")}) {
                if (line.startsWith(keeping)) {
                    return line.mid(keeping.size());
                }
            }
            if (line == QLatin1String("emptied")) {
                return {};
            }
        }
        return {};
    }
    // Waits until the clipboard manager has done all that follows from what the X server told it so far: a program
    // that ended is gone from the server before another one's request is served.
    bool sync_clipboard_manager()
    {
        const QString name = QStringLiteral("sync %1").arg(++m_syncs);
        m_session.xdotool({QStringLiteral("set_window"), QStringLiteral("--name"), name, m_clipboard_manager_window});
        return clipboard_manager_says(QStringLiteral("synced ") + name);
    }

    // Copies the code with the copy control; its text, or empty when it did not arrive.
    QString copy_code()
    {
        if (!QTest::qWaitFor([] { return PERIOD - QDateTime::currentSecsSinceEpoch() % PERIOD >= MARGIN; },
                             (MARGIN + 1) * 1000)) {
            return {};
        }
        return m_session.copy_code(SECRET, PERIOD);
    }

    // Another program takes the clipboard and serves it until it is killed.
    bool copy_elsewhere()
    {
        m_other.setProcessEnvironment(m_session.env);
        m_other.start(QStringLiteral("xclip"),
                      {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (!m_other.waitForStarted()) {
            return false;
        }
        m_other.write(OTHER_TEXT.toUtf8());
        m_other.closeWriteChannel();
        return QTest::qWaitFor([this] { return m_session.clipboard() == OTHER_TEXT; }, 5000);
    }

    void quit_app(Quit quit)
    {
        switch (quit) {
        case Quit::CloseKey:
            m_session.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            break;
        case Quit::CloseRequest:
            x11_test::run(QStringLiteral("wmctrl"),
                          {QStringLiteral("-F"), QStringLiteral("-c"), QStringLiteral("Velmar")}, m_session.env);
            break;
        case Quit::Terminate:
            ::kill(pid_t(m_session.app.processId()), SIGTERM);
            break;
        case Quit::HangUp:
            ::kill(pid_t(m_session.app.processId()), SIGHUP);
            break;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = x11_test::Session::missing({"Xvfb", "xdotool", "xclip", "openbox", "wmctrl"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("800x800")));
        QVERIFY(m_session.write_one_account(QStringLiteral("Slow"), SECRET, PERIOD));

        QVERIFY(m_session.start_window_manager(m_window_manager));
    }

    void cleanupTestCase()
    {
        m_window_manager.terminate();
        m_window_manager.waitForFinished();
    }

    // A clipboard manager of its own for each row, holding nothing yet.
    void init()
    {
        m_clipboard_manager_said.clear();
        m_clipboard_manager.setProcessEnvironment(m_session.env);
        m_clipboard_manager.start(QStringLiteral(CLIPBOARD_MANAGER), {});
        QVERIFY(QTest::qWaitFor([this] { return !clipboard_manager_said().isEmpty(); }, 10000));
        const QString ready = clipboard_manager_said().first();
        QVERIFY2(ready.startsWith(QLatin1String("ready ")), qPrintable(ready));
        m_clipboard_manager_window = ready.section(u' ', 1);
    }

    void cleanup()
    {
        for (QProcess *process : {&m_session.app, &m_other, &m_clipboard_manager}) {
            process->kill();
            process->waitForFinished();
        }
        m_session.window.clear();
    }

    void a_copied_code_is_gone_once_the_app_quits_data()
    {
        QTest::addColumn<Quit>("quit");
        QTest::addColumn<bool>("copied_after"); // another program copied a text after the code
        const std::pair<const char *, Quit> ways[] = {
            {"Alt+F4 of the window manager", Quit::CloseKey},
            {"closed through the window manager (wmctrl -c)", Quit::CloseRequest},
            {"SIGTERM", Quit::Terminate},
            {"SIGHUP", Quit::HangUp},
        };
        for (const auto &[name, quit] : ways) {
            QTest::newRow(name) << quit << false;
            QTest::addRow("%s, another program's text copied after", name) << quit << true;
        }
    }
    void a_copied_code_is_gone_once_the_app_quits()
    {
        QFETCH(Quit, quit);
        QFETCH(bool, copied_after);
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
        const QString code = copy_code();
        QVERIFY(!code.isEmpty());
        // The manager has a copy of its own: from here on only the app's quitting can make it let go.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard_manager_holds(), code, 5000);
        if (copied_after) {
            QVERIFY(copy_elsewhere());
            QTRY_COMPARE_WITH_TIMEOUT(clipboard_manager_holds(), OTHER_TEXT, 5000);
        }

        quit_app(quit);
        QVERIFY2(m_session.app.waitForFinished(15000), "the app did not quit");
        QVERIFY(sync_clipboard_manager());
        if (!copied_after) {
            QCOMPARE(clipboard_manager_holds(), QString());
            QCOMPARE(m_session.clipboard(), QString());
        } else {
            QCOMPARE(m_session.clipboard(), OTHER_TEXT);
            // Its owner goes too, and the manager takes its text over: as it would have taken over the code.
            m_other.kill();
            m_other.waitForFinished();
            QVERIFY(sync_clipboard_manager());
            QVERIFY(clipboard_manager_said().contains(QStringLiteral("took over ") + OTHER_TEXT));
            QCOMPARE(m_session.clipboard(), OTHER_TEXT);
        }
        // Asked to end, it ends as closing its window does.
        QCOMPARE(m_session.app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_session.app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_ClipboardQuitX11)
#include "tst_clipboard_quit_x11.moc"
