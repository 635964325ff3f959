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

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace x11_test {

// An X server of the test's own, a home folder for the app, and the built app in a window on it.
class Session
{
public:
    QTemporaryDir home;
    QProcess xvfb;
    QProcess app;
    QProcessEnvironment env;
    QString window; // the app window's id, once shown

    ~Session()
    {
        for (QProcess *process : {&app, &xvfb}) {
            process->kill();
            process->waitForFinished();
        }
    }

    // The first of tools that is not installed; empty when all are.
    static QString missing(const QStringList &tools)
    {
        for (const QString &tool : tools) {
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
        return QTest::qWaitFor([this] { return display_answers(env); }, 10000);
    }

    // The app's accounts file in this home.
    QString accounts_path() const { return home.filePath(QStringLiteral("data/velmar/accounts.json")); }

    // Starts binary and waits for its shown window, then puts it at the screen's top left corner, so screen
    // and window coordinates agree. False, with the app's output in *output, when no window comes.
    [[nodiscard]] bool start_app(const QString &binary, QByteArray *output = nullptr)
    {
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(binary, {});
        const QDeadlineTimer deadline(20000);
        while (window.isEmpty() && !deadline.hasExpired() && app.state() != QProcess::NotRunning) {
            QTest::qWait(100);
            window = run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Velmar$")}, env)
                         .section(u'\n', 0, 0);
        }
        if (window.isEmpty() || app.state() != QProcess::Running) {
            if (output) {
                *output = app.readAll();
            }
            return false;
        }
        xdotool({QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
        QTest::qWait(700); // the first frame and the layout fit
        return true;
    }

    QString xdotool(const QStringList &arguments) const { return run(QStringLiteral("xdotool"), arguments, env); }
    // A left click at a point of the app's window.
    void click(int x, int y) const
    {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                 QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }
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
