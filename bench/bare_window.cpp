// The yardsticks for start-up, memory and idle cost: a bare Qt Quick window showing a number that changes once
// a second, as the countdown does. Built plain (the floor) and with Qt Quick Controls (BARE_WITH_CONTROLS: an
// ApplicationWindow and a Label), which shows what Controls alone cost.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
#ifdef BARE_WITH_CONTROLS
    const QByteArray imports = "import QtQuick\nimport QtQuick.Controls\n", window_type = "ApplicationWindow",
                     text_type = "Label";
#else
    const QByteArray imports = "import QtQuick\n", window_type = "Window", text_type = "Text";
#endif
    engine.loadData(imports + window_type + R"( {
    id: win
    width: 500; height: 700; visible: true
    property int tick: 0
    Timer { interval: 1000; running: true; repeat: true; onTriggered: win.tick += 1 }
    )" + text_type + R"( { anchors.centerIn: parent; text: "Hello " + win.tick }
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
