// Choosing the interface language and reading translation files.
#include "translations/translations.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using translations::Table;

class tst_Translations : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    void write_file(const QString &language, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(language + QStringLiteral(".txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

private Q_SLOTS:
    void init()
    {
        for (const char *language : {"en", "es", "pt", "fr"}) {
            QFile::remove(m_dir.filePath(QString::fromLatin1(language) + QStringLiteral(".txt")));
        }
    }

    void get_system_language_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("long Portuguese name") << QStringLiteral("Portuguese_Brazil") << QStringLiteral("pt");
        QTest::newRow("long Spanish name") << QStringLiteral("Spanish_Spain") << QStringLiteral("es");
        QTest::newRow("long English name") << QStringLiteral("English_United States") << QStringLiteral("en");
        QTest::newRow("short name, lower-cased") << QStringLiteral("DE_de") << QStringLiteral("de");
        QTest::newRow("unsupported language kept") << QStringLiteral("fr_FR") << QStringLiteral("fr");
        QTest::newRow("no territory") << QStringLiteral("es") << QStringLiteral("es");
        QTest::newRow("no locale") << QString() << QStringLiteral("en");
    }
    void get_system_language()
    {
        QFETCH(QString, locale);
        const auto name = [&locale]() -> std::optional<QString> {
            return locale.isNull() ? std::nullopt : std::optional<QString>(locale);
        };
        QTEST(translations::get_system_language(name), "expected");
    }

    void unsupported_language_loads_english()
    {
        write_file(QStringLiteral("en"), "title = Hello\n");
        write_file(QStringLiteral("fr"), "title = Bonjour\n");
        Table table(m_dir.path());
        table.load_system_language([] { return std::optional<QString>(QStringLiteral("fr_FR")); });
        QCOMPARE(table.lookup(QStringLiteral("title")), QStringLiteral("Hello"));
    }

    void load_translations_line_rules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // null: no entry for key
        QTest::newRow("single quotes stripped") << QByteArray("title = 'Hello'") << "title"
                                                << "Hello";
        QTest::newRow("double quotes stripped") << QByteArray("title = \"Hello\"") << "title"
                                                << "Hello";
        QTest::newRow("double quotes inside single quotes kept") << QByteArray("title = '\"Hello\"'") << "title"
                                                                 << "\"Hello\"";
        QTest::newRow("blanks around line and value trimmed") << QByteArray("   title =   Hi there  \t") << "title"
                                                              << "Hi there";
        QTest::newRow("first separator splits") << QByteArray("a = b = c") << "a"
                                                << "b = c";
        QTest::newRow("no blanks around = is malformed") << QByteArray("a=b") << "a" << QString();
        QTest::newRow("comment skipped") << QByteArray("# title = Hello") << "# title" << QString();
        QTest::newRow("UTF-8 value") << QByteArray("greeting = Olá") << "greeting" << QStringLiteral("Olá");
        // A NUL byte is a character like any other: the text after it is not lost.
        QTest::newRow("a NUL byte in the value")
            << QByteArray("title = Hel\0lo", 14) << "title" << QString::fromUtf16(u"Hel\0lo", 6);
    }
    void load_translations_line_rules()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, key);
        QFETCH(QString, value);
        write_file(QStringLiteral("es"), "\n" + line + "\n\n");
        Table table(m_dir.path());
        if (line == "a=b") {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("línea 2: a=b$")));
        }
        table.load_translations(QStringLiteral("es"));
        if (value.isNull()) {
            QVERIFY(table.entries().isEmpty());
            QCOMPARE(table.lookup(key), key);
        } else {
            QCOMPARE(table.entries().size(), 1);
            QCOMPARE(table.lookup(key), value);
        }
    }

    void later_entry_replaces_earlier()
    {
        write_file(QStringLiteral("en"), "title = One\ntitle = Two\n");
        Table table(m_dir.path());
        table.load_translations(QStringLiteral("en"));
        QCOMPARE(table.lookup(QStringLiteral("title")), QStringLiteral("Two"));
    }

    void missing_file_falls_back_to_english()
    {
        write_file(QStringLiteral("en"), "title = Hello\n");
        Table table(m_dir.path());
        table.load_translations(QStringLiteral("es"));
        QCOMPARE(table.lookup(QStringLiteral("title")), QStringLiteral("Hello"));
    }

    void missing_english_leaves_table_empty()
    {
        Table table(m_dir.path());
        // One warning only: English is not retried.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Archivo de traducción no encontrado")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        table.load_translations(QStringLiteral("en"));
        QVERIFY(table.entries().isEmpty());
        QCOMPARE(table.lookup(QStringLiteral("title")), QStringLiteral("title"));
    }

    void entries_after_a_nul_byte_are_read()
    {
        write_file(QStringLiteral("en"), QByteArray("first = 1\0\nsecond = 2\n", 22));
        Table table(m_dir.path());
        table.load_translations(QStringLiteral("en"));
        QCOMPARE(table.entries().size(), 2);
        QCOMPARE(table.lookup(QStringLiteral("first")), QString::fromUtf16(u"1\0", 2));
        QCOMPARE(table.lookup(QStringLiteral("second")), QStringLiteral("2"));
    }

    // Messages filled in from English patterns, against a small table of keys (or English, which has no file).
    void translate_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        const QString es = QStringLiteral("es");
        QTest::newRow("exact key") << es << "Copied"
                                   << "Copiado";
        QTest::newRow("filled pattern") << es << "Deleted alice"
                                        << "Eliminada alice";
        QTest::newRow("placeholders refilled in the translation's order") << es << "alice moved to Work"
                                                                          << "a Work se movió alice";
        QTest::newRow("a filled-in part that holds a placeholder is not filled again") << es << "%2 moved to home"
                                                                                       << "a home se movió %2";
        QTest::newRow("nested: the filled-in part is a key") << es << "Cannot read the file: The file is empty"
                                                             << "No se puede leer el archivo: El archivo está vacío";
        QTest::newRow("nested: the filled-in part is a filled pattern") << es << "refused: Deleted alice"
                                                                        << "rechazada: Eliminada alice";
        QTest::newRow("the longer fixed text wins") << es << "Cannot read the file: gone"
                                                    << "No se puede leer el archivo: gone";
        QTest::newRow("the shorter pattern where only it matches") << es << "Cannot read photo.png: gone"
                                                                   << "No se puede leer photo.png: gone";
        QTest::newRow("a one-word name that is a key stays a name") << es << "Deleted Copied"
                                                                    << "Eliminada Copied";
        QTest::newRow("a line of no key kept") << es << "photo.png"
                                               << "photo.png";
        QTest::newRow("a pattern's fixed text alone is no match") << es << "Deleted "
                                                                  << "Deleted ";
        QTest::newRow("each line translated") << es << "The change was not saved:\nCopied\nphoto.png\nDeleted bob"
                                              << "El cambio no se guardó:\nCopiado\nphoto.png\nEliminada bob";
        QTest::newRow("English: unchanged") << QStringLiteral("en") << "Cannot read the file: The file is empty"
                                            << "Cannot read the file: The file is empty";
    }
    void translate()
    {
        QFETCH(QString, language);
        QFETCH(QString, message);
        write_file(QStringLiteral("es"), "Copied = Copiado\n"
                                         "Deleted %1 = Eliminada %1\n"
                                         "%1 moved to %2 = a %2 se movió %1\n"
                                         "The file is empty = El archivo está vacío\n"
                                         "Cannot read %1: %2 = No se puede leer %1: %2\n"
                                         "Cannot read the file: %1 = No se puede leer el archivo: %1\n"
                                         "refused: %1 = rechazada: %1\n"
                                         "The change was not saved: = El cambio no se guardó:\n");
        Table table(m_dir.path());
        if (language == QLatin1String("en")) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Archivo de traducción no encontrado")));
        }
        table.load_translations(language);
        QCOMPARE(table.entries().isEmpty(), language == QLatin1String("en"));
        QTEST(table.translate(message), "expected");
    }

    void file_not_utf8_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("keys_left");
        QTest::newRow("Spanish file: English loaded instead") << QStringLiteral("es") << QStringList{"fallback"};
        QTest::newRow("English file: entries before the bad line stay") << QStringLiteral("en") << QStringList{"first"};
    }
    void file_not_utf8()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, keys_left);
        if (language == QLatin1String("es")) {
            write_file(QStringLiteral("en"), "fallback = yes\n");
        }
        write_file(language, "first = 1\nbroken = \xff\xfe\nlast = 3\n");
        Table table(m_dir.path());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Error al cargar el archivo")));
        table.load_translations(language);
        QStringList keys = table.entries().keys();
        keys.sort();
        QCOMPARE(keys, keys_left);
    }
};

QTEST_APPLESS_MAIN(tst_Translations)
#include "tst_translations.moc"
