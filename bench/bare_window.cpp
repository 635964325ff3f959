// The yardsticks for start-up, memory and idle cost: a bare Qt Quick window showing a number that changes once
// a second, as the countdown does. Built plain (the floor), with Qt Quick Controls (BARE_WITH_CONTROLS: an
// ApplicationWindow and a Label), which shows what Controls alone cost, and with the main screen's texts
// (BARE_WITH_TEXTS: its fonts registered as the app does, one Text in each family, size and weight it shows),
// which shows what the typography alone costs.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QResource>

#include <cstdio>

namespace {

#ifdef BARE_WITH_TEXTS
// Registered as the app registers them: the uncompressed resource where it lies.
void register_fonts()
{
    for (const char *file :
         {"SourGummy-Regular.ttf", "SourGummy-SemiBold.ttf", "SourGummy-Bold.ttf", "SourGummy-ExtraBold.ttf",
          "Roboto-Regular.ttf", "Roboto-Bold.ttf", "materialdesignicons-webfont.ttf"}) {
        const QResource font(QStringLiteral(":/bench_fonts/") + QLatin1String(file));
        QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), qsizetype(font.size())));
    }
}

// family, pixel size, bold, text: the main screen with one account, top to bottom.
constexpr const char *TEXTS = R"qml(
    Column {
        Repeater {
            model: [
                ["Sour Gummy", 22, true, "Velmar"], ["Roboto", 11, false, "v4.4.30"],
                ["Material Design Icons", 24, false, "\uF415\uF1DA\uF06F\uF176"], ["Roboto", 17, false, "Example"],
                ["Roboto", 46, true, "123 456"], ["Roboto", 15, true, "25s"],
                ["Material Design Icons", 18, false, "\uF18F"], ["Roboto", 14, false, "Copy code"],
                ["Roboto", 13, true, "Accounts (1)"], ["Roboto", 13, false, "Search accounts"],
                ["Roboto", 16, true, "user@example.com"], ["Roboto", 12, false, "No accounts yet"],
                ["Material Design Icons", 20, false, "\uF432\uF3EB\uF1C0"]
            ]
            Text {
                required property var modelData
                font.family: modelData[0]
                font.pixelSize: modelData[1]
                font.bold: modelData[2]
                text: modelData[3]
            }
        }
    }
)qml";
#endif

} // namespace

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
#ifdef BARE_WITH_TEXTS
    register_fonts();
    const QByteArray texts = TEXTS;
#else
    const QByteArray texts;
#endif
    engine.loadData(imports + window_type + R"( {
    id: win
    width: 500; height: 700; visible: true
    property int tick: 0
    Timer { interval: 1000; running: true; repeat: true; onTriggered: win.tick += 1 }
    )" + text_type + R"( { anchors.centerIn: parent; text: "Hello " + win.tick }
    )" + texts + R"(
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
