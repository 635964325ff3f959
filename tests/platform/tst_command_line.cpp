// The command line: which arguments are answered without a window, what the one argument stands for, and which
// folder holds the store.
#include "platform/command_line.h"

#include "store/store_move.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using command_line::Target;

Q_DECLARE_METATYPE(Target::Kind)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_without_window_data()
    {
        QTest::addColumn<QStringList>("arguments"); // after the program
        QTest::addColumn<bool>("answered");
        const QString link = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("a link") << QStringList{link} << false;
        QTest::newRow("--help") << QStringList{"--help"} << true;
        QTest::newRow("-h") << QStringList{"-h"} << true;
        QTest::newRow("--help-all") << QStringList{"--help-all"} << true;
        QTest::newRow("--version") << QStringList{"--version"} << true;
        QTest::newRow("-v") << QStringList{"-v"} << true;
        QTest::newRow("--version after a link") << QStringList{link, "--version"} << true;
        QTest::newRow("Qt's -reverse is no cluster holding -v") << QStringList{"-reverse"} << false;
        QTest::newRow("Qt's -platform and its value") << QStringList{"-platform", "offscreen", link} << false;
        QTest::newRow("after -- a word is an argument") << QStringList{"--", "--help"} << false;
        QTest::newRow("a word inside a link does not count")
            << QStringList{QStringLiteral("otpauth://totp/x?secret=A&note=--help")} << false;
#ifdef Q_OS_WIN
        QTest::newRow("the link handler registration") << QStringList{"--register-url-handler"} << true;
#else
        QTest::newRow("no link handler registration off Windows") << QStringList{"--register-url-handler"} << false;
#endif
    }
    void answers_without_window()
    {
        QFETCH(QStringList, arguments);
        QTEST(command_line::answers_without_window(QStringList{QStringLiteral("velmar")} + arguments), "answered");
    }

    void classify_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<Target::Kind>("kind");
        QTest::addColumn<QString>("text");
        const QString link = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example");
        QTest::newRow("empty: the window only") << "" << Target::None << "";
        QTest::newRow("blanks: the window only") << " \t " << Target::None << "";
        QTest::newRow("an account link as given") << link << Target::Link << link;
        QTest::newRow("blanks around a link dropped") << " " + link + "\n" << Target::Link << link;
        QTest::newRow("scheme in capitals")
            << "OTPAUTH://totp/a?secret=A" << Target::Link << "OTPAUTH://totp/a?secret=A";
        QTest::newRow("another scheme is a link the parser refuses")
            << "https://example.com/qr.png" << Target::Link << "https://example.com/qr.png";
        QTest::newRow("a file name made absolute") << "qr.png" << Target::File << "/home/user/qr.png";
        QTest::newRow("dot segments resolved") << "../shared/./qr.png" << Target::File << "/home/shared/qr.png";
        QTest::newRow("an absolute path kept") << "/tmp/qr.png" << Target::File << "/tmp/qr.png";
        QTest::newRow("a file URL is a file, decoded") << "file:///tmp/q%20r.png" << Target::File << "/tmp/q r.png";
        QTest::newRow("a colon after a slash is no scheme") << "./a:b.png" << Target::File << "/home/user/a:b.png";
        // Qt reads a name starting with ":" from the app's resources: a name from outside is a file all the same.
        QTest::newRow("a colon first is a file in the working folder")
            << ":/Velmar/otp_app.qml" << Target::File << "/home/user/:/Velmar/otp_app.qml";
        QTest::newRow("a file URL of a colon name") << "file::x" << Target::File << "/home/user/:x";
        QTest::newRow("a link that lost its scheme is a file name")
            << "totp/Example:alice" << Target::File << "/home/user/totp/Example:alice";
#ifndef Q_OS_WIN
        // On Windows "C:qr.png" is a path relative to drive C.
        QTest::newRow("a one-letter scheme is a file name") << "C:qr.png" << Target::File << "/home/user/C:qr.png";
#endif
    }
    void classify()
    {
        QFETCH(QString, argument);
        const Target target = command_line::classify(argument, QStringLiteral("/home/user"));
        QTEST(target.kind, "kind");
        QTEST(target.text, "text");
    }

    // The window's store folder, as the start chooses it: --store for the run, over the folder the settings keep,
    // over the data folder.
    void chosen_store_dir_data()
    {
        QTest::addColumn<QString>("kept"); // store/folder in settings.ini; empty: none
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QStringList none{QStringLiteral("velmar")};
        QTest::newRow("nothing: the data folder") << QString() << none << QStringLiteral("/home/user/.local/velmar");
        QTest::newRow("kept folder") << QStringLiteral("/sync/velmar") << none << QStringLiteral("/sync/velmar");
        QTest::newRow("kept folder, not yet there")
            << QStringLiteral("/gone/velmar") << none << QStringLiteral("/gone/velmar");
        QTest::newRow("--store over the kept folder")
            << QStringLiteral("/sync/velmar") << QStringList{"velmar", "--store", "other"}
            << QStringLiteral("/home/user/other");
        QTest::newRow("--store= without a kept folder")
            << QString() << QStringList{"velmar", "--store=/mnt/usb"} << QStringLiteral("/mnt/usb");
    }
    void chosen_store_dir()
    {
        QFETCH(QString, kept);
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString settings_path = dir.filePath(QStringLiteral("settings.ini"));
        if (!kept.isEmpty()) {
            QSettings settings(settings_path, QSettings::IniFormat);
            settings.setValue(store_move::SETTINGS_KEY, kept);
        }
        QCommandLineParser parser;
        command_line::describe(parser);
        QVERIFY(parser.parse(arguments));
        const QString standard =
            command_line::kept_store_dir(settings_path, QStringLiteral("/home/user/.local/velmar"));
        QTEST(command_line::store_dir(parser, QStringLiteral("/home/user"), standard), "expected");
    }
};

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_command_line.moc"
