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
