// The shipped translation files against the interface texts: every text the QML passes through _() and every
// text the C++ code marks with TR_KEY() has a translation, and every translation a text that is still used.
#include "translations/translations.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString SOURCE_DIR = QStringLiteral(VELMAR_SOURCE_DIR);

QString translations_dir() { return QDir(SOURCE_DIR).filePath(QStringLiteral("resources/totp_translations")); }

// The placeholders of a text, such as {"%1"}.
QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("%\\d+"));
    QSet<QString> found;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text)) {
        found.insert(match.captured());
    }
    return found;
}

// Whether a key can be written as a translation line: the file format has no escapes and splits at the first
// " = ".
bool fits_a_line(const QString &key)
{
    return !key.contains(u'\\') && !key.contains(QLatin1String(" = ")) && !key.startsWith(u'#') && !key.isEmpty() &&
           key == key.trimmed();
}

} // namespace

class tst_TranslationFiles : public QObject
{
    Q_OBJECT

private:
    // Each key of the layout, with the first file that uses it.
    QMap<QString, QString> m_keys;

private Q_SLOTS:
    void initTestCase()
    {
        // A call of _() on anything but one string literal: its key cannot be found, so it is refused.
        static const QRegularExpression call(QStringLiteral("\\b_\\((\"((?:[^\"\\\\]|\\\\.)*)\"\\))?"));
        const QDir resources(QDir(SOURCE_DIR).filePath(QStringLiteral("resources")));
        const QStringList files = resources.entryList({QStringLiteral("*.qml")}, QDir::Files);
        QVERIFY2(!files.isEmpty(), qPrintable(resources.path()));
        for (const QString &name : files) {
            QFile file(resources.filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : call.globalMatch(text)) {
                const int line = int(text.left(match.capturedStart()).count(u'\n')) + 1;
                const QString where = QStringLiteral("%1:%2").arg(name).arg(line);
                QVERIFY2(match.hasCaptured(1), qPrintable(where + QStringLiteral(": _() of no string literal")));
                const QString key = match.captured(2);
                QVERIFY2(fits_a_line(key),
                         qPrintable(where + QStringLiteral(": no translation line can hold the key ") + key));
                if (!m_keys.contains(key)) {
                    m_keys.insert(key, where);
                }
            }
        }
        QVERIFY(!m_keys.isEmpty());
        const qsizetype layout_keys = m_keys.size();

        // The texts C++ builds: TR_KEY() of one string literal, or of adjacent ones (a long text over two lines).
        static const QRegularExpression marked(
            QStringLiteral("\\bTR_KEY\\(((?:\\s*\"(?:[^\"\\\\\\n]|\\\\.)*\")+)?\\s*(\\))?"));
        static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
        const QDir sources(QDir(SOURCE_DIR).filePath(QStringLiteral("src")));
        QDirIterator walk(sources.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString path = walk.next();
            const QString name = sources.relativeFilePath(path);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch &match : marked.globalMatch(text)) {
                const qsizetype line_start = text.lastIndexOf(u'\n', match.capturedStart()) + 1;
                if (text.mid(line_start).startsWith(QLatin1String("#define TR_KEY("))) {
                    continue;
                }
                const int line = int(text.left(match.capturedStart()).count(u'\n')) + 1;
                const QString where = QStringLiteral("src/%1:%2").arg(name).arg(line);
                QVERIFY2(match.hasCaptured(1) && match.hasCaptured(2),
                         qPrintable(where + QStringLiteral(": TR_KEY() of no string literal")));
                QString key;
                for (const QRegularExpressionMatch &piece : literal.globalMatch(match.captured(1))) {
                    key += piece.captured(1);
                }
                key.replace(QLatin1String("\\\""), QLatin1String("\""));
                QVERIFY2(fits_a_line(key),
                         qPrintable(where + QStringLiteral(": no translation line can hold the key ") + key));
                if (!m_keys.contains(key)) {
                    m_keys.insert(key, where);
                }
            }
        }
        QVERIFY2(m_keys.size() > layout_keys, "no TR_KEY() text found in src/");
    }

    void file_matches_layout_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Spanish") << QStringLiteral("es");
        QTest::newRow("Portuguese") << QStringLiteral("pt");
    }
    void file_matches_layout()
    {
        QFETCH(QString, language);
        QVERIFY(translations::SUPPORTED_LANGUAGES.contains(language));

        // Every line an entry, a comment or blank; no key twice (a later one would hide the earlier).
        QFile file(QDir(translations_dir()).filePath(language + QStringLiteral(".txt")));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        int entry_lines = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            entry_lines += !line.isEmpty() && !line.startsWith(u'#');
        }
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        translations::Table table(translations_dir());
        table.load_translations(language);
        const QHash<QString, QString> &entries = table.entries();
        QCOMPARE(entries.size(), entry_lines);

        for (auto key = m_keys.cbegin(); key != m_keys.cend(); ++key) {
            const QString context = key.value() + QStringLiteral(": ") + key.key();
            QVERIFY2(entries.contains(key.key()), qPrintable(QStringLiteral("no translation for ") + context));
            const QString &value = entries.value(key.key());
            QVERIFY2(!value.isEmpty(), qPrintable(QStringLiteral("empty translation for ") + context));
            QVERIFY2(placeholders(value) == placeholders(key.key()),
                     qPrintable(QStringLiteral("placeholders differ in ") + context + QStringLiteral(" = ") + value));
        }
        for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
            QVERIFY2(m_keys.contains(entry.key()), qPrintable(QStringLiteral("no longer used: ") + entry.key()));
        }
    }
};

QTEST_APPLESS_MAIN(tst_TranslationFiles)
#include "tst_translation_files.moc"
