// Files handed in from outside, through the real layout and by every way in: a start's argument, a later start's
// hand-over through the single instance, macOS's open event, a drop on the window, and the file dialogs of the
// restore and of the editor's scan. A pipe, a socket, a device or a folder is refused with what it is while the
// window goes on answering; a name is a file system path, never one of the app's resources; a picture too large
// to decode says so.
#include "platform/command_line.h"
#include "screens/import_screen.h"
#include "screens/qr_pictures.h"
#include "screens/qr_scan_screen.h"
#include "shell/single_instance.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/pipe_test.h"
#include "support/ui_test.h"
#include "velmar_log.h"

#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngineExtensionPlugin>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example");
const QStringList LINK_FORM = {"alice", "Example", "JBSWY3DPEHPK3PXP", "6", "30"};
const QByteArray LINK_LIST = "otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK&issuer=Mail\n";

// The ways a file comes in. All but the scan's dialog go to the restore when the file is no picture.
const QString ARGUMENT = QStringLiteral("argument");
const QString LATER_START = QStringLiteral("later start");
const QString OPEN_EVENT = QStringLiteral("open event");
const QString DROP = QStringLiteral("drop");
const QString RESTORE_DIALOG = QStringLiteral("restore dialog");
const QString SCAN_DIALOG = QStringLiteral("scan dialog");
const QStringList WAYS = {ARGUMENT, LATER_START, OPEN_EVENT, DROP, RESTORE_DIALOG, SCAN_DIALOG};

// How long the window's thread may go without running its event loop: a frame under load takes a fraction of it,
// and a pipe that leaves it waiting keeps it until the releaser lets go, which is later.
constexpr qint64 LONGEST_STALL_MS = 1500;
constexpr std::chrono::milliseconds RELEASE_AFTER = 4s;

// PNG chunks carry the CRC of ISO 3309.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

QByteArray png_chunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return length + type + data + crc;
}

// A PNG whose header declares width x height pixels of 8-bit RGB, followed by a single row: a few bytes on disk,
// and beyond Qt's allocation limit once decoded when the size is large.
QByteArray png_declaring(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    const QByteArray row(1 + 3 * qsizetype(qMin(width, 64u)), '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", qCompress(row).mid(4)) +
           png_chunk("IEND", {});
}

QByteArray png_of(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// The longest time the window's thread went without running a timer, from now on.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = qMax(m_longest, m_since.restart());
            ++m_ticks;
        });
        m_since.start();
        m_timer.start();
    }
    qint64 longest_ms() const { return qMax(m_longest, m_since.elapsed()); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

} // namespace

class tst_OutsideFiles : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_files; // the working folder, afresh for every row
    QTemporaryDir m_runtime;
    QString m_working_dir;

    ImportScreen *importer() const { return m_app->parts().import_screen; }
    QrScanScreen *scanner() const { return m_app->parts().qr_scan_screen; }
    bool start() { return start_app_on(ordered_json::array()); }
    QString status() const
    {
        const QQuickItem *label = item("status_label");
        return label ? label->property("text").toString() : QString();
    }
    [[nodiscard]] bool editor_shown() const
    {
        return QTest::qWaitFor([this] {
            return sm()->is_current(ScreenManager::Screen::AddAccount) &&
                   ui_test::screen_in_place(window(), QStringLiteral("add_account"));
        });
    }

    // Hands name in by way, as the window meets it.
    void hand_in(const QString &way, const QString &name)
    {
        const QUrl url = QUrl::fromLocalFile(name);
        if (way == ARGUMENT) {
            m_app->open_argument(name);
        } else if (way == LATER_START) {
            hand_over(name);
        } else if (way == OPEN_EVENT) {
            QFileOpenEvent event(url);
            QVERIFY(QCoreApplication::sendEvent(QCoreApplication::instance(), &event));
        } else if (way == DROP) {
            QMimeData data;
            data.setUrls({url});
            QVERIFY(ui_test::drop_on(window(), data));
        } else if (way == RESTORE_DIALOG) {
            importer()->open_file_url(url);
        } else if (way == SCAN_DIALOG) {
            scanner()->scan_file_url(url);
        } else {
            QFAIL(qPrintable(way));
        }
    }
    // What main() does: the window listens, a later start in this working folder makes its file absolute and hands
    // it over, in a thread of its own as it would be in a process of its own.
    void hand_over(const QString &name)
    {
        const SingleInstance::Place place{m_runtime.filePath(QStringLiteral("window.socket")),
                                          m_runtime.filePath(QStringLiteral("window.lock"))};
        SingleInstance window_side(place);
        QCOMPARE(window_side.claim({}), SingleInstance::Role::Primary);
        connect(&window_side, &SingleInstance::message_received, m_app.get(), &OTPApp::open_argument);
        std::future<SingleInstance::Role> later = std::async(std::launch::async, [place, name] {
            SingleInstance later_start(place);
            return later_start.claim(command_line::classify(name, QDir::currentPath()).text);
        });
        // get() waits past the time limit too: a hand-over that never ends hangs the test, it never passes.
        (void)QTest::qWaitFor([&later] { return later.wait_for(0ms) == std::future_status::ready; }, 30000);
        QCOMPARE(later.get(), SingleInstance::Role::HandedOver);
    }
    // The restore refused the file as a whole, with this message, and the main screen stays.
    void verify_refused_by_the_restore(const QString &message)
    {
        QTRY_COMPARE(importer()->stage(), ImportScreen::REFUSED);
        QCOMPARE(importer()->message_text(), message);
        QTRY_COMPARE(item("import_message")->property("text").toString(), message);
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
    }
    // The editor came in with this reason in its status line.
    void verify_refused_in_the_editor(const QString &message)
    {
        QVERIFY(editor_shown());
        QTRY_COMPARE(status(), message);
        QVERIFY(!scanner()->busy());
        QCOMPARE(importer()->stage(), ImportScreen::CLOSED);
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
        QVERIFY(m_runtime.isValid());
        m_working_dir = QDir::currentPath();
    }
    void init()
    {
        QGuiApplication::clipboard()->clear();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
        QVERIFY(QDir::setCurrent(m_files->path()));
    }
    void cleanup()
    {
        m_app.reset();
        QDir::setCurrent(m_working_dir);
        m_files.reset();
    }

    void not_regular_files_are_refused_while_the_window_answers_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("kind"); // what p.png is
        QTest::addColumn<QString>("reason");
        const QString pipe = QStringLiteral("it is a pipe, not a regular file");
        const QString device = QStringLiteral("it is a device, not a regular file");
        const QString folder = QStringLiteral("it is a folder");
        for (const QString &way : WAYS) {
            QTest::addRow("a pipe, by %s", qPrintable(way)) << way << "fifo" << pipe;
        }
        QTest::newRow("a link to a pipe, by argument") << ARGUMENT << "fifo link" << pipe;
        QTest::newRow("a link to a pipe, by the scan's dialog") << SCAN_DIALOG << "fifo link" << pipe;
        QTest::newRow("a socket, by argument") << ARGUMENT << "socket"
                                               << "it is a socket, not a regular file";
        QTest::newRow("a link to a device, by drop") << DROP << "device link" << device;
        QTest::newRow("a link to a device, by the scan's dialog") << SCAN_DIALOG << "device link" << device;
        QTest::newRow("a folder, by argument") << ARGUMENT << "folder" << folder;
        QTest::newRow("a folder, by the scan's dialog") << SCAN_DIALOG << "folder" << folder;
    }
    void not_regular_files_are_refused_while_the_window_answers()
    {
        QFETCH(QString, way);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = m_files->filePath(QStringLiteral("p.png"));
        const QString pipe = m_files->filePath(QStringLiteral("pipe"));
        if (kind == QLatin1String("fifo")) {
            QVERIFY(pipe_test::make_fifo(path));
        } else if (kind == QLatin1String("fifo link")) {
            QVERIFY(pipe_test::make_fifo(pipe));
            QVERIFY(QFile::link(pipe, path));
        } else if (kind == QLatin1String("socket")) {
            QVERIFY(pipe_test::make_socket(path));
        } else if (kind == QLatin1String("device link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        QVERIFY(start());
        // Whatever waits on the pipe is let go in the end: a fault fails the row, it does not hang it.
        const pipe_test::Releaser releaser({path, pipe}, RELEASE_AFTER);
        const StallWatch watch;
        QTRY_VERIFY(watch.ticks() > 0);

        hand_in(way, path);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (way == SCAN_DIALOG) {
            verify_refused_in_the_editor(QStringLiteral("Cannot read p.png: ") + reason);
        } else {
            verify_refused_by_the_restore(QStringLiteral("Cannot read the file: ") + reason);
        }
        QVERIFY2(watch.longest_ms() < LONGEST_STALL_MS,
                 qPrintable(QStringLiteral("the window did not answer for %1 ms").arg(watch.longest_ms())));
        QVERIFY(!releaser.released()); // nothing was left waiting on the pipe
    }

    void names_are_file_system_paths_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("name");          // relative to the working folder
        QTest::addColumn<QByteArray>("content");    // of that file; empty: there is none
        QTest::addColumn<QString>("restore_title"); // the restore previews the file; empty: not it
        QTest::addColumn<QString>("refusal");       // the restore's message, or the editor's for the scan's dialog
        // The editor opens filled from the link in the picture when there is neither.
        const QByteArray picture = png_of(qr_pictures::code(LINK, 4));
        const QString missing = QStringLiteral("No such file or directory");
        for (const QString &way : WAYS) {
            if (way == RESTORE_DIALOG) {
                QTest::addRow("a file named \":x\", by %s", qPrintable(way))
                    << way << ":x" << LINK_LIST << "Restore from :x"
                    << "";
            } else {
                QTest::addRow("a picture named \":x\", by %s", qPrintable(way)) << way << ":x" << picture << ""
                                                                                << "";
            }
            // Were it read from the resources, it would be the layout's own file.
            QTest::addRow("the name of one of the app's resources, by %s", qPrintable(way))
                << way << ":/Velmar/otp_app.qml" << QByteArray() << ""
                << (way == SCAN_DIALOG ? QStringLiteral("Cannot read otp_app.qml: ") + missing
                                       : QStringLiteral("Cannot read the file: ") + missing);
        }
    }
    void names_are_file_system_paths()
    {
        QFETCH(QString, way);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, restore_title);
        QFETCH(QString, refusal);
        if (!content.isEmpty()) {
            QVERIFY(
                file_test::write_file(m_files->path() + u'/' + name, content)); // filePath() takes ":x" for absolute
        }
        QVERIFY(start());

        hand_in(way, name);
        if (QTest::currentTestFailed()) {
            return;
        }
        if (!restore_title.isEmpty()) {
            QTRY_COMPARE(importer()->stage(), ImportScreen::PREVIEW);
            QCOMPARE(importer()->title_text(), restore_title);
            QCOMPARE(importer()->entries()->rowCount(), 1);
        } else if (refusal.isEmpty()) {
            QTRY_COMPARE(editor()->secret_text(), LINK_FORM.at(2));
            QVERIFY(editor_shown());
            QCOMPARE(shown_form(), LINK_FORM);
        } else if (way == SCAN_DIALOG) {
            verify_refused_in_the_editor(refusal);
        } else {
            verify_refused_by_the_restore(refusal);
        }
    }

    void over_large_picture_says_so_data()
    {
        QTest::addColumn<QString>("way"); // or "dropped bytes": the picture itself, not its file
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("status");
        // 20000 x 20000 pixels of RGB take 1.6 GB decoded, past the 128 MB Qt allows; 100 x 100 take 40 KB.
        const QByteArray large = png_declaring(20000, 20000);
        const QString too_large = QStringLiteral("big.png is a picture too large for Velmar to read (20000 x 20000 "
                                                 "pixels)");
        for (const QString &way : {ARGUMENT, LATER_START, DROP, SCAN_DIALOG}) {
            QTest::addRow("20000 x 20000, by %s", qPrintable(way)) << way << large << too_large;
        }
        QTest::newRow("20000 x 20000, dropped bytes")
            << "dropped bytes" << large << "The dropped picture is too large to read (20000 x 20000 pixels)";
        QByteArray damaged = png_declaring(100, 100);
        damaged.chop(12); // without its end: the rows run out
        QTest::newRow("a damaged picture of a small size is no picture, by argument")
            << ARGUMENT << damaged << "big.png is not a picture Velmar can read";
        QTest::newRow("a damaged picture of a small size, dropped bytes")
            << "dropped bytes" << damaged << "The dropped picture cannot be read";
    }
    void over_large_picture_says_so()
    {
        QFETCH(QString, way);
        QFETCH(QByteArray, bytes);
        const QString path = m_files->filePath(QStringLiteral("big.png"));
        QVERIFY(file_test::write_file(path, bytes));
        QVERIFY(start());
        if (way == QLatin1String("dropped bytes")) {
            QMimeData data;
            data.setData(QStringLiteral("image/png"), bytes);
            QVERIFY(ui_test::drop_on(window(), data));
        } else {
            hand_in(way, path);
        }
        if (QTest::currentTestFailed()) {
            return;
        }
        QFETCH(QString, status);
        verify_refused_in_the_editor(status);
    }
};

QTEST_MAIN(tst_OutsideFiles)
#include "tst_outside_files.moc"
