// Files named from outside the app: their names made absolute file system paths, and opening them only when they
// are regular files, never waiting on a pipe, even one swapped in between the look and the open.
#include "platform/local_file.h"

#include "support/file_test.h"
#include "support/pipe_test.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <future>

using namespace std::chrono_literals;

class tst_LocalFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void absolute_path_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("a relative name") << "qr.png"
                                         << "/home/user/qr.png";
        QTest::newRow("dot segments resolved") << "../shared/./qr.png"
                                               << "/home/shared/qr.png";
        QTest::newRow("an absolute path kept") << "/srv/qr.png"
                                               << "/srv/qr.png";
        QTest::newRow("a colon first is relative, not a resource") << ":x"
                                                                   << "/home/user/:x";
        QTest::newRow("a resource path is a file in the working folder") << ":/Velmar/otp_app.qml"
                                                                         << "/home/user/:/Velmar/otp_app.qml";
    }
    void absolute_path()
    {
        QFETCH(QString, name);
        QTEST(local_file::absolute_path(name, QStringLiteral("/home/user")), "path");
    }

    void absolute_path_of_a_url_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("a file URL, decoded") << QUrl("file:///srv/q%20r.png") << "/srv/q r.png";
        QTest::newRow("a file URL of a colon name") << QUrl::fromLocalFile(":x") << "/home/user/:x";
        QTest::newRow("a resource URL names no resource")
            << QUrl("qrc:/Velmar/otp_app.qml") << "/home/user/qrc:/Velmar/otp_app.qml";
    }
    void absolute_path_of_a_url()
    {
        QFETCH(QUrl, url);
        QTEST(local_file::absolute_path(url, QStringLiteral("/home/user")), "path");
    }

    void open_to_read_data()
    {
        QTest::addColumn<QString>("kind");  // what the path names
        QTest::addColumn<QString>("error"); // empty: opened
        QTest::newRow("a regular file") << "file"
                                        << "";
        QTest::newRow("a link to a regular file") << "file link"
                                                  << "";
        QTest::newRow("no such file") << "missing"
                                      << "No such file or directory";
        QTest::newRow("a folder") << "folder"
                                  << "it is a folder";
        QTest::newRow("a pipe") << "fifo"
                                << "it is a pipe, not a regular file";
        QTest::newRow("a link to a pipe") << "fifo link"
                                          << "it is a pipe, not a regular file";
        QTest::newRow("a socket") << "socket"
                                  << "it is a socket, not a regular file";
        QTest::newRow("a device") << "device"
                                  << "it is a device, not a regular file";
    }
    void open_to_read()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(QStringLiteral("given"));
        const QString target = dir.filePath(QStringLiteral("target"));
        if (kind == QLatin1String("file")) {
            QVERIFY(file_test::write_file(path, "content"));
        } else if (kind == QLatin1String("file link")) {
            QVERIFY(file_test::write_file(target, "content"));
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(pipe_test::make_fifo(path));
        } else if (kind == QLatin1String("fifo link")) {
            QVERIFY(pipe_test::make_fifo(target));
            QVERIFY(QFile::link(target, path));
        } else if (kind == QLatin1String("socket")) {
            QVERIFY(pipe_test::make_socket(path));
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/null");
        }
        const pipe_test::Releaser releaser({path}, 5s);

        QFile file;
        QString reason;
        const bool opened = local_file::open_to_read(file, path, &reason);
        QCOMPARE(reason, error);
        QCOMPARE(opened, error.isEmpty());
        QCOMPARE(file.isOpen(), opened);
        if (opened) {
            QCOMPARE(file.readAll(), QByteArray("content"));
        }
        QVERIFY(!releaser.released()); // nothing was left waiting on a pipe
    }

#ifdef Q_OS_LINUX
    void a_pipe_swapped_in_is_refused_without_waiting()
    {
        // The name changes between a regular file and a pipe as fast as the system renames, while it is opened
        // over and over: whichever it holds at the open, a regular file reads whole and a pipe is refused.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("given"));
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(file_test::write_file(path, "content"));
        QVERIFY(pipe_test::make_fifo(other));
        std::atomic<bool> done = false;
        std::future<bool> swapping = std::async(std::launch::async, [&] {
            const QByteArray from = QFile::encodeName(path);
            const QByteArray to = QFile::encodeName(other);
            while (!done) {
                if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
                    return false;
                }
            }
            return true;
        });
        // A reader left waiting on the pipe, under either name, is let go after a while: the test fails, not hangs.
        const pipe_test::Releaser releaser({path, other}, 10s);
        int read_whole = 0;
        int refused = 0;
        int other_outcomes = 0;
        const QDeadlineTimer deadline(1s);
        while (!deadline.hasExpired()) {
            QFile file;
            QString reason;
            if (local_file::open_to_read(file, path, &reason)) {
                (file.readAll() == "content" ? read_whole : other_outcomes) += 1;
            } else {
                (reason == QLatin1String("it is a pipe, not a regular file") ? refused : other_outcomes) += 1;
            }
        }
        done = true;
        QVERIFY2(swapping.get(), "the names could not be exchanged");
        QVERIFY(!releaser.released());
        QCOMPARE(other_outcomes, 0);
        QVERIFY(read_whole > 0);
        QVERIFY(refused > 0);
    }
#endif
};

QTEST_APPLESS_MAIN(tst_LocalFile)
#include "tst_local_file.moc"
