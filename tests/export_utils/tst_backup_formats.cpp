#include "export_utils/backup_formats.h"
#include "support/file_test.h"
#include "support/full_filesystem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(Account)

namespace {

using file_test::on_disk;
using file_test::read_file;
using file_test::write_file;

const QString BASE_NAME = u"Velmar-BAK-2024-03-05-07-08-09"_s;

QList<Account> accounts_of(const QList<Json> &records)
{
    QList<Account> accounts;
    for (const Json &record : records) {
        accounts << Account(record);
    }
    return accounts;
}

QString lines(const QStringList &lines) { return lines.join(u'\n'); }

// What a file written in text mode holds for content with LF line ends.
#ifdef Q_OS_UNIX
int file_mode(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
#endif

// Records the notices an operation shows.
struct Notices
{
    QStringList shown;
    std::function<void(const QString &)> callback()
    {
        return [this](const QString &text) { shown << text; };
    }
};

// One record in the editor's key order, one in the sample account's.
QList<Account> two_accounts()
{
    return accounts_of({
        Json::parse(R"({"name": "Work", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 6,
                        "period": 30})"),
        Json::parse(R"({"name": "Café", "secret": "NZX5KTLQ", "issuer": "Mirrowdale", "digits": 8, "period": 60})"),
    });
}

} // namespace

class tst_BackupFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void percent_encode_data();
    void percent_encode();
    void html_escape_data();
    void html_escape();
    void build_key_uri_data();
    void build_key_uri();
    void unreadable_record_data();
    void unreadable_record();

    void generate_txt_content_data();
    void generate_txt_content();

    void generate_html_content_document();
    void generate_html_content_title_data();
    void generate_html_content_title();
    void generate_html_content_empty_list();

    void save_txt_file();
    void save_txt_file_fails_data();
    void save_txt_file_fails();
    void save_html_file();
    void save_html_file_fails_data();
    void save_html_file_fails();
    void write_backup_file_full_disk_data();
    void write_backup_file_full_disk();
    void write_backup_file_replaces_link();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_BackupFormats::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_BackupFormats::percent_encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unreserved characters stay") << u"AZaz09-._~"_s << u"AZaz09-._~"_s;
    QTest::newRow("general delimiters, the colon and slash too") << u":/?#[]@"_s << u"%3A%2F%3F%23%5B%5D%40"_s;
    QTest::newRow("sub-delimiters; a blank is %20, never +")
        << u"!$&'()*+,;= "_s << u"%21%24%26%27%28%29%2A%2B%2C%3B%3D%20"_s;
    QTest::newRow("the percent sign itself") << u"%"_s << u"%25"_s;
    QTest::newRow("upper-case hex digits") << u"\n\x7f"_s << u"%0A%7F"_s;
    QTest::newRow("non-ASCII as UTF-8 bytes, U+1F600 as four") << u"é😀"_s << u"%C3%A9%F0%9F%98%80"_s;
    QTest::newRow("empty text") << QString() << QString();
}

void tst_BackupFormats::percent_encode()
{
    QFETCH(QString, text);
    QTEST(export_utils::percent_encode(text), "expected");
}

void tst_BackupFormats::html_escape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all five characters") << u"<a href=\"x\">Tom's & Jerry</a>"_s
                                         << u"&lt;a href=&quot;x&quot;&gt;Tom&#x27;s &amp; Jerry&lt;/a&gt;"_s;
    QTest::newRow("& first, so an entity in the text is escaped again") << u"&lt;"_s << u"&amp;lt;"_s;
    QTest::newRow("non-ASCII and everything else unchanged") << u"Café ⇒ 😀 /=%;#"_s << u"Café ⇒ 😀 /=%;#"_s;
}

void tst_BackupFormats::html_escape()
{
    QFETCH(QString, text);
    QTEST(export_utils::html_escape(text), "expected");
}

void tst_BackupFormats::build_key_uri_data()
{
    QTest::addColumn<Json>("record");
    QTest::addColumn<QString>("expected");

    QTest::newRow("every parameter, in the fixed order")
        << Json::parse(R"({"name": "Work", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 6,
                           "period": 30})")
        << u"otpauth://totp/Velmar%3AWork?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30&issuer=Example"_s;
    QTest::newRow("absent keys: Sin nombre and the defaults")
        << Json::object()
        << u"otpauth://totp/Velmar%3ASin%20nombre?secret=&algorithm=SHA1&digits=6&period=30&issuer="_s;
    QTest::newRow("empty name, secret and issuer are used as they are")
        << Json::parse(R"({"name": "", "issuer": "", "secret": ""})")
        << u"otpauth://totp/Velmar%3A?secret=&algorithm=SHA1&digits=6&period=30&issuer="_s;
    QTest::newRow("colon, blank and ampersand in the name; an issuer of two words")
        << Json::parse(R"({"name": "Jo: A&B", "issuer": "Big Corp"})")
        << u"otpauth://totp/Velmar%3AJo%3A%20A%26B?secret=&algorithm=SHA1&digits=6&period=30&issuer=Big%20Corp"_s;
    QTest::newRow("é and U+1F600 as their UTF-8 bytes")
        << Json::parse(R"({"name": "Café😀"})")
        << u"otpauth://totp/Velmar%3ACaf%C3%A9%F0%9F%98%80?secret=&algorithm=SHA1&digits=6&period=30&issuer="_s;
    QTest::newRow("page characters percent-encoded, not escaped")
        << Json::parse(R"({"name": "<b>'\""})")
        << u"otpauth://totp/Velmar%3A%3Cb%3E%27%22?secret=&algorithm=SHA1&digits=6&period=30&issuer="_s;
    QTest::newRow("trailing = of the secret as %3D")
        << Json::parse(R"({"name": "a", "secret": "JBSWY3DP=="})")
        << u"otpauth://totp/Velmar%3Aa?secret=JBSWY3DP%3D%3D&algorithm=SHA1&digits=6&period=30&issuer="_s;
    QTest::newRow("digits 8 and period 60")
        << Json::parse(R"({"name": "a", "digits": 8, "period": 60})")
        << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA1&digits=8&period=60&issuer="_s;
    QTest::newRow("whole numbers at both ends of their range, as the file has them")
        << Json::parse(R"({"name": "a", "digits": -9223372036854775808, "period": 18446744073709551615})")
        << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA1&digits=-9223372036854775808&period=18446744073709551615&issuer="_s;
    QTest::newRow("30.0 keeps its fraction")
        << Json::parse(R"({"name": "a", "period": 30.0})")
        << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA1&digits=6&period=30.0&issuer="_s;
    QTest::newRow("hand-edited text digits: its text, a quote cannot end the attribute")
        << Json::parse(R"({"name": "a", "digits": "6\"x", "period": "45"})")
        << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA1&digits=6%22x&period=45&issuer="_s;

    // The other kinds: their algorithm in its place, their own parameters after the issuer.
    QTest::newRow("totp and SHA1 written out: the default link")
        << Json::parse(R"({"name": "a", "algorithm": "SHA1", "type": "totp", "counter": 4})")
        << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA1&digits=6&period=30&issuer="_s;
    QTest::newRow("SHA256") << Json::parse(R"({"name": "a", "algorithm": "SHA256"})")
                            << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA256&digits=6&period=30&issuer="_s;
    QTest::newRow("SHA512 HOTP with its counter")
        << Json::parse(R"({"name": "a", "issuer": "B", "digits": 8, "algorithm": "SHA512", "type": "hotp",
                           "counter": 18446744073709551615})")
        << u"otpauth://hotp/Velmar%3Aa?secret=&algorithm=SHA512&digits=8&period=30&issuer=B"
           u"&counter=18446744073709551615"_s;
    QTest::newRow("HOTP without a counter: 0, which its link needs")
        << Json::parse(R"({"name": "a", "type": "hotp"})")
        << u"otpauth://hotp/Velmar%3Aa?secret=&algorithm=SHA1&digits=6&period=30&issuer=&counter=0"_s;
    QTest::newRow("Steam as an encoder on a TOTP link")
        << Json::parse(R"({"name": "a", "issuer": "Steam", "digits": 5, "type": "steam"})")
        << u"otpauth://totp/Velmar%3Aa?secret=&algorithm=SHA1&digits=5&period=30&issuer=Steam&encoder=steam"_s;
    QTest::newRow("hand-edited kind values as their text, a quote cannot end the attribute")
        << Json::parse(R"({"name": "a", "algorithm": "MD5\"", "type": "ho/tp"})")
        << u"otpauth://ho%2Ftp/Velmar%3Aa?secret=&algorithm=MD5%22&digits=6&period=30&issuer="_s;
    QTest::newRow("a HOTP counter that is no integer as its text")
        << Json::parse(R"({"name": "a", "type": "hotp", "counter": -1.5})")
        << u"otpauth://hotp/Velmar%3Aa?secret=&algorithm=SHA1&digits=6&period=30&issuer=&counter=-1.5"_s;
    QTest::newRow("a type that is no text as its JSON text")
        << Json::parse(R"({"name": "a", "type": null, "algorithm": 1})")
        << u"otpauth://null/Velmar%3Aa?secret=&algorithm=1&digits=6&period=30&issuer="_s;
}

void tst_BackupFormats::build_key_uri()
{
    QFETCH(Json, record);

    const std::optional<QString> uri = export_utils::build_key_uri(Account(record));
    QVERIFY(uri.has_value());
    QTEST(*uri, "expected");
}

void tst_BackupFormats::unreadable_record_data()
{
    QTest::addColumn<Json>("record");

    QTest::newRow("a number as name") << Json::parse(R"({"name": 42, "issuer": "a", "secret": "b"})");
    QTest::newRow("null as issuer") << Json::parse(R"({"name": "a", "issuer": null})");
    QTest::newRow("a list as secret") << Json::parse(R"({"name": "a", "secret": ["JBSWY3DP"]})");
    QTest::newRow("a record that is no object") << Json::parse(R"(["name", "a"])");
}

// The link and the page cannot be made from it, while the TXT backup still can.
void tst_BackupFormats::unreadable_record()
{
    QFETCH(Json, record);

    QList<Account> accounts = two_accounts();
    accounts.insert(1, Account(record));
    QVERIFY(!export_utils::build_key_uri(Account(record)).has_value());
    QVERIFY(!export_utils::generate_html_content(accounts, BASE_NAME).has_value());
    QVERIFY(export_utils::generate_txt_content(accounts).contains(u"\n}\n"_s));
}

void tst_BackupFormats::generate_txt_content_data()
{
    QTest::addColumn<QList<Account>>("accounts");
    QTest::addColumn<QString>("expected");

    const QStringList work = {u"{"_s,
                              u"  \"name\": \"Work\","_s,
                              u"  \"issuer\": \"Example\","_s,
                              u"  \"secret\": \"JBSWY3DPEHPK3PXP\","_s,
                              u"  \"digits\": 6,"_s,
                              u"  \"period\": 30"_s,
                              u"}"_s};
    const QStringList cafe = {u"{"_s,
                              u"  \"name\": \"Caf\\u00e9\","_s,
                              u"  \"secret\": \"NZX5KTLQ\","_s,
                              u"  \"issuer\": \"Mirrowdale\","_s,
                              u"  \"digits\": 8,"_s,
                              u"  \"period\": 60"_s,
                              u"}"_s};
    QTest::newRow("editor record: seven lines in creation order") << two_accounts().mid(0, 1) << lines(work);
    QTest::newRow("sample key order: secret before issuer, never sorted; é as \\u00e9")
        << two_accounts().mid(1, 1) << lines(cafe);
    QTest::newRow("two records: } and { on consecutive lines, no LF at the end")
        << two_accounts() << lines(work + cafe);
    QTest::newRow("U+1F600 as its surrogate pair, in lower case")
        << accounts_of({Json::parse(R"({"name": "😀"})")})
        << lines({u"{"_s, u"  \"name\": \"\\ud83d\\ude00\""_s, u"}"_s});
    QTest::newRow("U+007F and up escaped, U+007E bare; keys too")
        << accounts_of({Json::parse(R"({"clé": "~\u007f€"})")})
        << lines({u"{"_s, u"  \"cl\\u00e9\": \"~\\u007f\\u20ac\""_s, u"}"_s});
    Json controls = Json::object();
    controls["c"] = std::string("\b\f\n\r\t\x01\x1f", 7);
    QTest::newRow("control characters: five short escapes, the rest as \\u00XX")
        << accounts_of({controls}) << lines({u"{"_s, u"  \"c\": \"\\b\\f\\n\\r\\t\\u0001\\u001f\""_s, u"}"_s});
    QTest::newRow("slash bare, quote and backslash escaped")
        << accounts_of({Json::parse(R"({"s": "a/b\"c\\d"})")}) << lines({u"{"_s, uR"(  "s": "a/b\"c\\d")"_s, u"}"_s});
    QTest::newRow("30.0 keeps its fraction; true, false and null")
        << accounts_of({Json::parse(R"({"period": 30.0, "t": true, "f": false, "n": null})")})
        << lines({u"{"_s, u"  \"period\": 30.0,"_s, u"  \"t\": true,"_s, u"  \"f\": false,"_s, u"  \"n\": null"_s,
                  u"}"_s});
    QTest::newRow("nested arrays and objects: 2 more blanks per level, empty ones on one line")
        << accounts_of({Json::parse(R"({"note": {"list": [1, {"a": []}], "empty": {}}})")})
        << lines({u"{"_s, u"  \"note\": {"_s, u"    \"list\": ["_s, u"      1,"_s, u"      {"_s, u"        \"a\": []"_s,
                  u"      }"_s, u"    ],"_s, u"    \"empty\": {}"_s, u"  }"_s, u"}"_s});
    QTest::newRow("a record without keys is {}") << accounts_of({Json::object(), Json::object()}) << u"{}\n{}"_s;
    QTest::newRow("empty list: empty text") << QList<Account>() << QString();
}

void tst_BackupFormats::generate_txt_content()
{
    QFETCH(QList<Account>, accounts);
    QTEST(export_utils::generate_txt_content(accounts), "expected");
}

// The fixture was written by hand from the page's tables; it holds a full row, one with empty texts and one
// with absent keys.
void tst_BackupFormats::generate_html_content_document()
{
    const QByteArray expected = read_file(QStringLiteral(TEST_DATA_DIR "/backup_three_accounts.html"));
    QVERIFY(!expected.isEmpty());
    const QList<Account> accounts = accounts_of({
        Json::parse(R"({"name": "Café <Bar> & \"Jo's\"", "issuer": "Acme Inc", "secret": "JBSWY3DPEHPK3PXP==",
                        "digits": 8, "period": 60})"),
        Json::parse(R"({"name": "", "issuer": "", "secret": ""})"),
        Json::object(),
    });

    const std::optional<QString> html = export_utils::generate_html_content(accounts, BASE_NAME);
    QVERIFY(html.has_value());
    // Line by line first, so that a mismatch names its line.
    QCOMPARE(html->split(u'\n'), QString::fromUtf8(expected).split(u'\n'));
    QCOMPARE(html->toUtf8(), expected);
}

void tst_BackupFormats::generate_html_content_title_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("title");

    QTest::newRow("an export base name stays as it is") << BASE_NAME << BASE_NAME;
    QTest::newRow("word.txt.html gives the word") << u"notes.txt.html"_s << u"notes"_s;
    QTest::newRow("every occurrence, anywhere") << u"a.htmlb.txtc.html"_s << u"abc"_s;
    QTest::newRow(".html goes before .txt") << u"x.t.htmlxt"_s << u"x"_s;
    QTest::newRow("case-sensitive") << u"notes.TXT.HTML"_s << u"notes.TXT.HTML"_s;
    QTest::newRow("a blank as %20, the rest percent-encoded") << u"my backup:1<"_s << u"my%20backup%3A1%3C"_s;
}

void tst_BackupFormats::generate_html_content_title()
{
    QFETCH(QString, filename);
    QFETCH(QString, title);

    const std::optional<QString> html = export_utils::generate_html_content(two_accounts(), filename);
    QVERIFY(html.has_value());
    const QStringList page = html->split(u'\n');
    QVERIFY(page.contains(u"    <title>"_s + title + u"</title>"_s));
    QVERIFY(page.contains(u"    <h1>"_s + title + u"</h1>"_s));
}

void tst_BackupFormats::generate_html_content_empty_list()
{
    const std::optional<QString> html = export_utils::generate_html_content({}, BASE_NAME);
    QVERIFY(html.has_value());
    const QStringList page = html->split(u'\n');
    const qsizetype body = page.indexOf(u"        <tbody>"_s);
    QVERIFY(body > 0);
    QCOMPARE(page.value(body + 1), u"        </tbody>"_s);
    QVERIFY(html->endsWith(u"\n</body>\n</html>"_s));
}

void tst_BackupFormats::save_txt_file()
{
    const QString path = m_dir->filePath(u"backup.txt"_s);
    QVERIFY(write_file(path, QByteArray(5000, 'x'))); // a longer old file: truncated, not overwritten in part
    Notices notices;

    QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Backup TXT guardado exitosamente: "_s + path));
    QVERIFY(export_utils::save_txt_file(path, two_accounts(), notices.callback()));
    QCOMPARE(notices.shown, QStringList{u"Backup TXT saved:\nbackup.txt"_s});
    const QByteArray bytes = read_file(path);
    QCOMPARE(bytes, on_disk(export_utils::generate_txt_content(two_accounts()).toUtf8()));
    QVERIFY(bytes.startsWith("{"));
    QVERIFY(bytes.endsWith("}"));
#ifdef Q_OS_UNIX
    QCOMPARE(file_mode(path), 0600);
#endif
}

void tst_BackupFormats::save_txt_file_fails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("blocker"); // a folder made first

    QTest::newRow("missing folder, not created") << u"missing/backup.txt"_s << QString();
    QTest::newRow("a folder where the file should be") << u"backup.txt"_s << u"backup.txt"_s;
}

void tst_BackupFormats::save_txt_file_fails()
{
    QFETCH(QString, path);
    QFETCH(QString, blocker);
    if (!blocker.isEmpty()) {
        QVERIFY(QDir(m_dir->path()).mkdir(blocker));
    }
    Notices notices;

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Error al guardar archivo TXT: .+"_s));
    QVERIFY(!export_utils::save_txt_file(m_dir->filePath(path), two_accounts(), notices.callback()));
    QCOMPARE(notices.shown, QStringList{u"Error creating TXT backup"_s});
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"missing"_s)));
}

void tst_BackupFormats::save_html_file()
{
    const QString path = m_dir->filePath(u"notes.txt.html"_s);
    Notices notices;

    QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Backup HTML guardado exitosamente: "_s + path));
    QVERIFY(export_utils::save_html_file(path, two_accounts(), notices.callback()));
    QCOMPARE(notices.shown, QStringList{u"Backup HTML saved:\nnotes.txt.html"_s});
    const QByteArray bytes = read_file(path);
    QCOMPARE(bytes, on_disk(export_utils::generate_html_content(two_accounts(), u"notes"_s)->toUtf8()));
    QVERIFY(bytes.contains("<title>notes</title>"));
    QVERIFY(bytes.contains("\xE2\x87\x92")); // the arrow as UTF-8
#ifdef Q_OS_UNIX
    QCOMPARE(file_mode(path), 0600);
#endif
}

void tst_BackupFormats::save_html_file_fails_data()
{
    QTest::addColumn<QList<Account>>("accounts");
    QTest::addColumn<QString>("path");

    QTest::newRow("a record the page cannot show: no file is made")
        << accounts_of({Json::parse(R"({"name": ["a"]})")}) << u"backup.html"_s;
    QTest::newRow("missing folder") << two_accounts() << u"missing/backup.html"_s;
}

void tst_BackupFormats::save_html_file_fails()
{
    QFETCH(QList<Account>, accounts);
    QFETCH(QString, path);
    Notices notices;

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Error al guardar archivo HTML: .+"_s));
    QVERIFY(!export_utils::save_html_file(m_dir->filePath(path), accounts, notices.callback()));
    QCOMPARE(notices.shown, QStringList{u"Error creating HTML backup"_s});
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void tst_BackupFormats::write_backup_file_full_disk_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("oldFile"); // a file of that name was there before

    QTest::newRow("a small backup, new file") << 300 << false;
    QTest::newRow("a backup of many blocks, new file") << 200 * 1024 << false;
    QTest::newRow("a small backup over an older file") << 300 << true;
}

void tst_BackupFormats::write_backup_file_full_disk()
{
    QFETCH(int, size);
    QFETCH(bool, oldFile);

    FullFilesystem disk(512);
    if (!disk.valid()) {
        QSKIP(qPrintable(disk.reason()));
    }
    const QString path = disk.file_path(u"backup.txt"_s);
    if (oldFile) {
        QVERIFY(write_file(path, "the older backup"));
    }
    QVERIFY(disk.fill());

    QString error;
    QVERIFY(!export_utils::write_backup_file(path, QString(size, u'x'), &error));
    QVERIFY2(error.contains(u"No space left on device"_s), qPrintable(error));
    // Nothing half written is left: no empty backup, no temporary, an older file as it was.
    QStringList expected{u".filler"_s};
    if (oldFile) {
        expected << u"backup.txt"_s;
        QCOMPARE(read_file(path), "the older backup"_ba);
    }
    QCOMPARE(file_test::entries(disk.path()), expected);
}

void tst_BackupFormats::write_backup_file_replaces_link()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links need POSIX here");
#else
    // A link planted at the backup's name: the backup takes the link's place; what it points to is left alone.
    const QString target = m_dir->filePath(u"elsewhere.conf"_s);
    QVERIFY(write_file(target, "someone else's file"));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
    const QString path = m_dir->filePath(u"backup.txt"_s);
    QVERIFY(QFile::link(target, path));

    QString error;
    QVERIFY2(export_utils::write_backup_file(path, u"secrets"_s, &error), qPrintable(error));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(read_file(path), "secrets"_ba);
    QCOMPARE(file_mode(path), 0600);
    QCOMPARE(read_file(target), "someone else's file"_ba);
    QCOMPARE(file_mode(target), 0644);
#endif
}

QTEST_APPLESS_MAIN(tst_BackupFormats)
#include "tst_backup_formats.moc"
