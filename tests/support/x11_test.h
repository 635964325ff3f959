#pragma once

// Running the helper programs of the real-window tests (xdotool, xclip, import, zbarimg) against their X server.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace x11_test {

// The program's standard output, trimmed; *exit_code is -1 when it crashed or did not end within 15 s (it is
// then killed).
inline QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                   int *exit_code = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(15000);
    if (exit_code) {
        *exit_code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Whether the X server of env's DISPLAY takes requests yet.
inline bool display_answers(const QProcessEnvironment &env)
{
    int exit_code = -1;
    run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}, env, &exit_code);
    return exit_code == 0;
}

} // namespace x11_test

#include "totp_logic/totp.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <unistd.h>
#include <utility>

namespace x11_test {

// Debian's at-spi2-core starts the accessibility bus with this.
inline const QString AT_SPI_BUS_LAUNCHER = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// One object the app shows, as the accessibility bus tells it: its role ("push button", "label"), its name,
// where it is on the screen and whether it has the keyboard.
struct Shown
{
    QString role;
    QString name;
    QRect extents;
    bool focused = false;
};

// An X server and a session bus of the test's own, with the accessibility bus on it, a home folder for the app,
// and the built app in a window on them. Controls are found as a screen reader finds them, by role and name.
class Session
{
public:
    QTemporaryDir home;
    QProcess xvfb;
    QProcess session_bus;
    QProcess accessibility_bus;
    QProcess app;
    mutable QProcess reader; // atspi_shown.py, started at the first question
    QProcessEnvironment env;
    QString window; // the app window's id, once shown

    ~Session()
    {
        reader.closeWriteChannel();
        for (QProcess *process : {&reader, &app, &accessibility_bus, &session_bus, &xvfb}) {
            if (process == &accessibility_bus && process->processId() > 0) {
                ::kill(-pid_t(process->processId()), SIGKILL); // with the bus daemon it started
            }
            process->kill();
            process->waitForFinished();
        }
    }

    // The first of tools, or of the session's own, that is not installed; empty when all are.
    static QString missing(const QStringList &tools)
    {
        for (const QString &tool :
             tools + QStringList{QStringLiteral("dbus-daemon"), QStringLiteral("dbus-send"), AT_SPI_BUS_LAUNCHER}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                return tool;
            }
        }
        return {};
    }

    // Xvfb with one screen of size ("800x800"), and the environment the app and the tools run in: the home and
    // XDG folders inside home, the offscreen setting of the other tests removed. False when the server does
    // not answer.
    [[nodiscard]] bool start_display(const QString &size)
    {
        // -displayfd: the server picks a free display and prints its number.
        xvfb.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        if (!home.isValid() || !xvfb.waitForStarted() ||
            !QTest::qWaitFor([&] { return (number += xvfb.readAllStandardOutput()).contains('\n'); }, 10000)) {
            return false;
        }
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        return QTest::qWaitFor([this] { return display_answers(env); }, 10000) && start_accessibility();
    }

    // The objects the app's windows show with that role (every role when empty) and a name that begins with
    // prefix, in the tree's order; none while the app is not on the bus.
    QList<Shown> shown(const QString &role = {}, const QString &prefix = {}) const { return ask(role, prefix, false); }
    // The same among every object the app's windows put on the bus, those that do not show too (a page behind
    // another, a hidden list).
    QList<Shown> on_bus(const QString &role = {}, const QString &prefix = {}) const { return ask(role, prefix, true); }
    // The question behind both: every also lists the objects that do not show.
    QList<Shown> ask(const QString &role, const QString &prefix, bool every) const
    {
        return request(role, prefix, every ? QStringLiteral("all") : QString());
    }
    // Presses the shown object of that role and name through its accessibility action, as a screen reader's user
    // does, once it shows: that needs no place on the screen. False when it never shows.
    [[nodiscard]] bool press(const QString &role, const QString &name) const
    {
        return find(role, name).has_value() && !request(role, name, QStringLiteral("press")).isEmpty();
    }
    // One request to atspi_shown.py: mode "" lists the shown objects, "all" every object, "press" presses too.
    QList<Shown> request(const QString &role, const QString &prefix, const QString &mode) const
    {
        if (reader.state() == QProcess::NotRunning) {
            reader.setProcessEnvironment(env);
            reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TEST_SUPPORT_DIR "/atspi_shown.py")});
            reader.waitForStarted();
        }
        reader.write((role + u'\t' + prefix + u'\t' + mode + u'\n').toUtf8());
        QByteArray answer;
        const QDeadlineTimer deadline(15000);
        while (!answer.endsWith("\n\n") && answer != "\n" && !deadline.hasExpired() &&
               reader.state() == QProcess::Running) {
            reader.waitForReadyRead(100);
            answer += reader.readAllStandardOutput();
        }
        QList<Shown> found;
        for (const QString &line : QString::fromUtf8(answer).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.size() == 7) {
                found.append({fields[0], fields[1],
                              QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt()),
                              fields[6] == QLatin1String("focused")});
            }
        }
        return found;
    }
    // The first shown object of that role and name, waited for until timeout_ms and until it stays where it is
    // in two readings in a row (a screen sliding in is not there yet).
    std::optional<Shown> find(const QString &role, const QString &name, int timeout_ms = 10000) const
    {
        std::optional<Shown> previous;
        std::optional<Shown> match;
        const bool settled = QTest::qWaitFor(
            [&] {
                previous = std::exchange(match, std::nullopt);
                for (const Shown &object : shown(role, name)) {
                    if (object.name == name) {
                        match = object;
                        break;
                    }
                }
                return match && previous && match->extents == previous->extents;
            },
            timeout_ms);
        return settled ? match : std::nullopt;
    }
    // How many shown objects of that role have a name starting with prefix.
    int count(const QString &role, const QString &prefix) const { return int(shown(role, prefix).size()); }
    // A left click in the middle of the push button of that name, once it shows. False when it never does.
    [[nodiscard]] bool click_button(const QString &name) const
    {
        return click_shown(QStringLiteral("push button"), name);
    }
    [[nodiscard]] bool click_shown(const QString &role, const QString &name) const
    {
        const std::optional<Shown> target = find(role, name);
        if (!target) {
            return false;
        }
        const QPoint centre = target->extents.center();
        xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        return true;
    }

    // openbox on the display, in manager, once it has announced itself (wmctrl -m answers): Alt+F4 closes the
    // focused window, and windows have no frame nor border, so the app's window stands at the screen's corner as
    // start_app expects. False when it does not come.
    [[nodiscard]] bool start_window_manager(QProcess &manager) const
    {
        const QString config = home.filePath(QStringLiteral("openbox.xml"));
        QFile config_file(config);
        if (!config_file.open(QIODevice::WriteOnly) ||
            config_file.write("<?xml version='1.0' encoding='UTF-8'?>\n"
                              "<openbox_config xmlns='http://openbox.org/3.4/rc'>\n"
                              "  <theme><keepBorder>no</keepBorder></theme>\n"
                              "  <keyboard><keybind key='A-F4'><action name='Close'/></keybind></keyboard>\n"
                              "  <applications><application class='*'><decor>no</decor></application>"
                              "</applications>\n"
                              "</openbox_config>\n") < 0) {
            return false;
        }
        config_file.close();
        manager.setProcessEnvironment(env);
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--config-file"), config, QStringLiteral("--sm-disable")});
        return manager.waitForStarted() && QTest::qWaitFor(
                                               [this] {
                                                   int exit_code = -1;
                                                   run(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, env,
                                                       &exit_code);
                                                   return exit_code == 0;
                                               },
                                               10000);
    }

    // The app's accounts file in this home.
    QString accounts_path() const { return home.filePath(QStringLiteral("data/velmar/accounts.json")); }
    // Presses the copy control and returns what lands on the clipboard, if it is a code of the account (secret,
    // six digits, period) from some instant between the press and its arrival; empty otherwise.
    [[nodiscard]] QString copy_code(const QString &secret, int period)
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        if (!click_button(QStringLiteral("Copy code"))) {
            return {};
        }
        QString copied;
        if (!QTest::qWaitFor([&] { return !(copied = clipboard()).isEmpty(); }, 3000)) {
            return {};
        }
        for (qint64 t = before; t <= QDateTime::currentSecsSinceEpoch(); ++t) {
            if (totp_logic::generate_totp_at(t, secret, 6, period) == copied) {
                return copied;
            }
        }
        return {};
    }

    // An accounts.json of one account named name, with the given secret and period, for the app to start on.
    [[nodiscard]] bool write_one_account(const QString &name, const QString &secret, int period) const
    {
        QFile store(accounts_path());
        return QDir().mkpath(QFileInfo(accounts_path()).path()) && store.open(QIODevice::WriteOnly) &&
               store.write(QStringLiteral(R"({"accounts": {"list": [{"name": "%1", "issuer": "Test", "secret": "%2", )"
                                          R"("digits": 6, "period": %3}]}})")
                               .arg(name, secret)
                               .arg(period)
                               .toUtf8()) > 0;
    }

    // Starts binary and waits for its shown window, then puts it at the screen's top left corner, so screen
    // and window coordinates agree. False, with the app's output in *output, when no window comes.
    [[nodiscard]] bool start_app(const QString &binary, QByteArray *output = nullptr)
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(binary, {});
        // Until the window is shown or the app has ended.
        (void)QTest::qWaitFor(
            [this] {
                // Only a mapped one: Qt also names an unmapped 1x1 window of its own after the app, which a window
                // manager may list first.
                window = run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              QStringLiteral("^Velmar$")},
                             env)
                             .section(u'\n', 0, 0);
                return !window.isEmpty() || app.state() == QProcess::NotRunning;
            },
            20000);
        if (window.isEmpty() || app.state() != QProcess::Running) {
            if (output) {
                *output = app.readAll();
            }
            return false;
        }
        xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
        // Shown where it was put: the first objects on the bus stand at the window's new place.
        return QTest::qWaitFor(
            [this] {
                const QList<Shown> frames = shown(QStringLiteral("frame"));
                return !frames.isEmpty() && frames.first().extents.topLeft() == QPoint(0, 0);
            },
            20000);
    }

private:
    // A session bus of its own, and the accessibility bus on it switched on as a screen reader does at its start.
    [[nodiscard]] bool start_accessibility()
    {
        session_bus.setProcessEnvironment(env);
        session_bus.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
        QByteArray address;
        if (!session_bus.waitForStarted() ||
            !QTest::qWaitFor([&] { return (address += session_bus.readAllStandardOutput()).contains('\n'); }, 10000)) {
            return false;
        }
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address.trimmed()));
        accessibility_bus.setProcessEnvironment(env);
        accessibility_bus.setChildProcessModifier([] { ::setsid(); });
        accessibility_bus.start(AT_SPI_BUS_LAUNCHER, {QStringLiteral("--launch-immediately")});
        const QStringList enable = {QStringLiteral("--session"),
                                    QStringLiteral("--print-reply"),
                                    QStringLiteral("--dest=org.a11y.Bus"),
                                    QStringLiteral("/org/a11y/bus"),
                                    QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                    QStringLiteral("string:org.a11y.Status"),
                                    QStringLiteral("string:IsEnabled"),
                                    QStringLiteral("variant:boolean:true")};
        return accessibility_bus.waitForStarted() && QTest::qWaitFor(
                                                         [&] {
                                                             int exit_code = -1;
                                                             run(QStringLiteral("dbus-send"), enable, env, &exit_code);
                                                             return exit_code == 0;
                                                         },
                                                         10000);
    }

public:
    QString xdotool(const QStringList &arguments) const { return run(QStringLiteral("xdotool"), arguments, env); }
    // The X clipboard's text, or the list of its formats.
    QString clipboard(const QString &target = {}) const
    {
        QStringList arguments{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
        if (!target.isEmpty()) {
            arguments += {QStringLiteral("-t"), target};
        }
        return run(QStringLiteral("xclip"), arguments, env);
    }
    // Another program takes the clipboard with text.
    void copy_elsewhere(const QString &text) const
    {
        QProcess xclip;
        xclip.setProcessEnvironment(env);
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
        xclip.waitForStarted();
        xclip.write(text.toUtf8());
        xclip.closeWriteChannel();
        xclip.waitForFinished(); // xclip forks to serve the selection and its first process ends
    }
};

} // namespace x11_test
