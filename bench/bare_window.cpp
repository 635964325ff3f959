// The yardstick for start-up: a bare Qt Quick window with one Label, built like the app.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 500; height: 700; visible: true
    Label { anchors.centerIn: parent; text: "Hello" }
})");
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::fputs("first frame\n", stderr);
            std::fflush(stderr);
        },
        Qt::SingleShotConnection);
    return application.exec();
}
