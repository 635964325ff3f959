// The installed binary under a real X server, as a person meets it: an otpauth link opened with xdg-open, a
// later start handing its link to the open window, a start without a link bringing the window to the top, and
// a start after a crash. Each link is taken as a person would: Enter in the editor, then the account is in
// accounts.json.
#include "screens/qr_pictures.h"
#include "support/x11_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example");
const QString LINK_RECORD =
    QStringLiteral(R"({"name":"alice","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
const QString TOP_BAR_COLOR = QStringLiteral("#29A670"); // both screens' bars

using x11_test::run;

} // namespace

class tst_VelmarLinksX11 : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_xdg_open;
    QProcess m_velmar;
    QProcessEnvironment m_env;

    QString prefix() const { return m_home.filePath(QStringLiteral(".local")); }
    QString runtime_dir() const { return m_home.filePath(QStringLiteral("run")); }
    QString accounts_path() const { return m_home.filePath(QStringLiteral(".local/share/velmar/accounts.json")); }
    QString xdotool(const QStringList &arguments) const { return run(QStringLiteral("xdotool"), arguments, m_env); }
    // The shown Velmar window, or nothing.
    QString velmar_window() const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Velmar$")})
            .section(u'\n', 0, 0);
    }
    // Waits for a shown Velmar window that holds the keyboard.
    [[nodiscard]] bool velmar_has_keyboard() const
    {
        return QTest::qWaitFor(
            [this] {
                const QString window = velmar_window();
                return !window.isEmpty() && xdotool({QStringLiteral("getwindowfocus")}) == window;
            },
            20000);
    }
    // The screen's colour at a point, as "#RRGGBB".
    QString color_at(int x, int y) const
    {
        const QString text = run(QStringLiteral("import"),
                                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                                  QStringLiteral("1x1+%1+%2").arg(x).arg(y), QStringLiteral("-depth"),
                                  QStringLiteral("8"), QStringLiteral("txt:-")},
                                 m_env);
        const qsizetype hash = text.lastIndexOf(u'#');
        return hash < 0 ? text : text.mid(hash, 7);
    }
    void screenshot(const QString &name) const
    {
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(name)},
            m_env);
    }
    QStringList stored_records() const
    {
        QFile file(accounts_path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        const auto contents = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        QStringList records;
        if (contents.is_object() && contents.contains("accounts")) {
            for (const auto &account : contents["accounts"]["list"]) {
                records.append(QString::fromStdString(account.dump()));
            }
        }
        return records;
    }
    void kill_velmar_window()
    {
        const QString window = velmar_window();
        const qint64 pid = window.isEmpty() ? 0 : xdotool({QStringLiteral("getwindowpid"), window}).toLongLong();
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *tool : {"Xvfb", "xdotool", "import", "display", "xdg-open", "xdg-mime"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
            }
        }
        QVERIFY(m_home.isValid());
        QVERIFY(QDir().mkpath(runtime_dir()));
        QVERIFY(QFile::setPermissions(runtime_dir(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // -displayfd: the server picks a free display and prints its number.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("800x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(m_xvfb.waitForStarted());
        QByteArray number;
        QTRY_VERIFY_WITH_TIMEOUT((number += m_xvfb.readAllStandardOutput()).contains('\n'), 10000);

        // A session of the test's own: its home, folders, runtime folder (so the single window is the test's,
        // never a person's) and no desktop, so xdg-open reads the handler from mimeapps.list.
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                                 "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"}) {
            m_env.remove(QString::fromLatin1(name));
        }
        m_env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), prefix() + QStringLiteral("/share"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir());
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));
        m_env.insert(QStringLiteral("PATH"), prefix() + QStringLiteral("/bin:") + m_env.value(QStringLiteral("PATH")));
        int exit_code = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}, m_env, &exit_code), exit_code == 0),
            10000);

        // Installed the way a person installs for themselves: under ~/.local.
        const QString installed =
            run(QStringLiteral(CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--prefix"), prefix()}, m_env,
                &exit_code);
        QVERIFY2(exit_code == 0, qPrintable(installed));
        QVERIFY(QFile::exists(prefix() + QStringLiteral("/bin/velmar")));
        QVERIFY(QFile::exists(prefix() + QStringLiteral("/share/applications/velmar.desktop")));
    }

    void cleanupTestCase()
    {
        kill_velmar_window();
        for (QProcess *process : {&m_velmar, &m_xdg_open, &m_xvfb}) {
            process->kill();
            process->waitForFinished();
        }
    }

    void xdg_open_shows_the_link_in_the_editor()
    {
        int exit_code = -1;
        run(QStringLiteral("xdg-mime"),
            {QStringLiteral("default"), QStringLiteral("velmar.desktop"), QStringLiteral("x-scheme-handler/otpauth")},
            m_env, &exit_code);
        QCOMPARE(exit_code, 0);
        QCOMPARE(run(QStringLiteral("xdg-mime"),
                     {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/otpauth")},
                     m_env),
                 QStringLiteral("velmar.desktop"));

        // Without a desktop xdg-open runs the handler itself and waits for it: it stays running with the window.
        m_xdg_open.setProcessEnvironment(m_env);
        m_xdg_open.setProcessChannelMode(QProcess::MergedChannels);
        m_xdg_open.start(QStringLiteral("xdg-open"), {LINK});
        QVERIFY(m_xdg_open.waitForStarted());
        QVERIFY2(velmar_has_keyboard(), m_xdg_open.readAll().constData());
        QTRY_COMPARE_WITH_TIMEOUT(color_at(250, 20), TOP_BAR_COLOR, 10000); // painted: the screenshot shows it
        screenshot(QStringLiteral("velmar-links-xdg-open.png"));

        xdotool({QStringLiteral("key"), QStringLiteral("Return")}); // the editor's first field has the keyboard
        QTRY_VERIFY_WITH_TIMEOUT(stored_records().contains(LINK_RECORD), 10000);
    }

    void later_start_hands_its_link_to_the_open_window_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("record");
        QTest::newRow("issuer from the label")
            << "otpauth://totp/Work:bob?secret=GEZDGNBVGY3TQOJQ"
            << R"({"name":"bob","issuer":"Work","secret":"GEZDGNBVGY3TQOJQ","digits":6,"period":30})";
        QTest::newRow("digits, period and an escaped secret")
            << "otpauth://totp/carol?secret=MFRGG%3D%3D%3D&issuer=Shop&digits=8&period=60"
            << R"({"name":"carol","issuer":"Shop","secret":"MFRGG===","digits":8,"period":60})";
    }
    void later_start_hands_its_link_to_the_open_window()
    {
        QFETCH(QString, link);
        QFETCH(QString, record);
        const QString window = velmar_window();
        QVERIFY(!window.isEmpty());
        int exit_code = -1;
        run(QStringLiteral(VELMAR_BINARY), {link}, m_env, &exit_code);
        QCOMPARE(exit_code, 0);
        QVERIFY(velmar_has_keyboard());
        QCOMPARE(velmar_window(), window); // no second window
        screenshot(QStringLiteral("velmar-links-handed-over.png"));

        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(stored_records().contains(record), 10000);
    }

    void later_start_without_a_link_brings_the_window_to_the_top()
    {
        // Another program's window over Velmar: a red picture.
        const QString picture = m_home.filePath(QStringLiteral("red.ppm"));
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("P6 600 600 255\n");
        QByteArray red;
        for (int i = 0; i < 600 * 600; ++i) {
            red.append("\xff\x00\x00", 3);
        }
        file.write(red);
        file.close();
        QProcess viewer;
        viewer.setProcessEnvironment(m_env);
        viewer.start(QStringLiteral("display"), {QStringLiteral("-geometry"), QStringLiteral("+0+0"), picture});
        QTRY_COMPARE_WITH_TIMEOUT(color_at(250, 20), QStringLiteral("#FF0000"), 10000);

        int exit_code = -1;
        run(QStringLiteral(VELMAR_BINARY), {}, m_env, &exit_code);
        QCOMPARE(exit_code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(color_at(250, 20), TOP_BAR_COLOR, 10000);
        screenshot(QStringLiteral("velmar-links-raised.png"));
        viewer.kill();
        viewer.waitForFinished();
    }

    void ctrl_v_reads_a_qr_screenshot_on_the_x_clipboard()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            QSKIP("xclip is not installed");
        }
        const QString record = R"({"name":"erin","issuer":"Bank","secret":"ONSWG4TFOQYTEMZU","digits":6,"period":30})";
        QVERIFY(!stored_records().contains(record));
        // A screenshot of a web page showing the code, copied by a screenshot tool as a PNG.
        const QString shot = m_home.filePath(QStringLiteral("screenshot.png"));
        QVERIFY(qr_pictures::placed(qr_pictures::noise(1280, 720),
                                    {{qr_pictures::code(QStringLiteral("otpauth://totp/Bank:erin?secret="
                                                                       "ONSWG4TFOQYTEMZU&issuer=Bank"),
                                                        4),
                                      QPoint(700, 200)}})
                    .save(shot));
        int exit_code = -1;
        // xclip stays in the background and serves the clipboard until another program takes it.
        run(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-i"), shot},
            m_env, &exit_code);
        QCOMPARE(exit_code, 0);
        QVERIFY(velmar_has_keyboard());
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")});
        // The picture is read off the window's thread: Enter saves once the editor is filled, and an Enter before
        // that only shows the empty secret's error, so it is pressed until the account is stored.
        // The app is another process and tells nothing of its form: the half second paces the presses.
        const QDeadlineTimer deadline(15000);
        while (!QTest::qWaitFor([&] { return stored_records().contains(record); }, 500) && !deadline.hasExpired()) {
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        screenshot(QStringLiteral("velmar-links-clipboard-picture.png"));
        QVERIFY(stored_records().contains(record));
        QCOMPARE(stored_records().count(record), 1);
    }

    void start_after_a_crash_opens_its_own_window()
    {
        kill_velmar_window();
        QTRY_VERIFY_WITH_TIMEOUT(velmar_window().isEmpty(), 10000);
        // The killed window could not remove its socket.
        QVERIFY(!QDir(runtime_dir()).entryList({QStringLiteral("*.socket")}, QDir::System).isEmpty());

        const QString link = QStringLiteral("otpauth://totp/Example:dave?secret=JBSWY3DPEHPK3PXP");
        m_velmar.setProcessEnvironment(m_env);
        m_velmar.setProcessChannelMode(QProcess::MergedChannels);
        m_velmar.start(QStringLiteral(VELMAR_BINARY), {link});
        QVERIFY(m_velmar.waitForStarted());
        QVERIFY2(velmar_has_keyboard(), m_velmar.readAll().constData());
        QCOMPARE(m_velmar.state(), QProcess::Running);
        // A start on a busy machine may take a while to paint; only a window that never does is a fault.
        QTRY_COMPARE_WITH_TIMEOUT(color_at(250, 20), TOP_BAR_COLOR, 30000);
        screenshot(QStringLiteral("velmar-links-after-crash.png"));
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(
            stored_records().contains(
                R"({"name":"dave","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"),
            10000);

        // It listens in place of the crashed one.
        int exit_code = -1;
        run(QStringLiteral(VELMAR_BINARY), {}, m_env, &exit_code);
        QCOMPARE(exit_code, 0);
        QCOMPARE(m_velmar.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(tst_VelmarLinksX11)
#include "tst_velmar_links_x11.moc"
