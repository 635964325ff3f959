// The registry values that make Windows open otpauth:// links with velmar.
#include "platform/url_handler.h"

#include <QTest>

// Checks the registry entries built for a program path and, off Windows, that registering fails
// with an error naming the system it needs. The entries are compared as returned values, so their
// table can run off Windows too.
class tst_UrlHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registry_values_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("icon");
        // Windows puts the link in place of %1. Without the quotes, a command line is split at its
        // blanks, here already after C:\Program.
        QTest::newRow("a path with blanks is quoted, and so is the link")
            << R"(C:\Program Files\Velmar\velmar.exe)"
            << R"("C:\Program Files\Velmar\velmar.exe" "%1")"
            << R"("C:\Program Files\Velmar\velmar.exe",0)";
#ifdef Q_OS_WIN
        QTest::newRow("Qt's forward slashes become backslashes") << "C:/Users/Zoë/velmar.exe"
                                                                 << R"("C:\Users\Zoë\velmar.exe" "%1")"
                                                                 << R"("C:\Users\Zoë\velmar.exe",0)";
#endif
    }
    void registry_values()
    {
        QFETCH(QString, program);
        QFETCH(QString, command);
        QFETCH(QString, icon);
        const QString classes = QStringLiteral(R"(Software\Classes\otpauth)");
        const QList<url_handler::RegistryValue> values = url_handler::registry_values(program);
        QStringList written;
        for (const url_handler::RegistryValue &value : values) {
            // An entry becomes key|name|value. An empty name stands for the key's default value,
            // hence two bars in a row.
            written << value.key + u'|' + value.name + u'|' + value.value;
        }
        // Comparing whole lists also fixes the number and order of the entries; URL Protocol ends
        // in a bar because its value is empty.
        QCOMPARE(written, (QStringList{
                              classes + "||URL:otpauth",
                              classes + "|URL Protocol|",
                              classes + R"(\DefaultIcon||)" + icon,
                              classes + R"(\shell\open\command||)" + command,
                          }));
    }

#ifndef Q_OS_WIN
    void registering_fails_off_windows()
    {
        QString error;
        QVERIFY(!url_handler::register_for_current_user(QStringLiteral("/usr/bin/velmar"), &error));
        QVERIFY2(error.contains(QLatin1String("Windows")), qPrintable(error));
    }
#endif
};

QTEST_APPLESS_MAIN(tst_UrlHandler)
#include "tst_url_handler.moc"
