// Reading files to restore or import: each format found from its content, the entries of each with their numbers,
// damaged entries among good ones, and the files refused as a whole.
#include "import/backup_reader.h"

#include "export_utils/backup_formats.h"
#include "protobuf_writer.h"
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "support/hostile_links.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include "support/pipe_test.h"
#endif

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::BackupFormat;

// Feeds bytes to read_backup and paths to read_backup_file, and checks the detected format, the
// numbered entries and the error. Inputs come from the app's own exporters, from the protobuf
// writer and from text written by hand. outcomes() flattens a reading into strings, and kept(),
// refused() and built() produce the same strings for the expected side, so one list comparison
// covers order, numbers, records and reasons. A damaged entry is reported beside the good ones,
// while a refused file has an error, no format and no entries.
Q_DECLARE_METATYPE(account_import::BackupFormat)

namespace {

// Every secret the files below hold: no reason may ever show one.
const QStringList SECRETS = {u"JBSWY3DPEHPK3PXP"_s, u"GEZDGNBVGY3TQOJQ"_s, u"nzx5 ktlq"_s, u"JBSWY3DPEHPK3PX1"_s,
                             u"NZX5KTLQ"_s,         u"jbsw y3dp ehpk 3p"_s, u"4SJHB4GSD43FZBAI7C2HLRJGPQ"_s,
                             u"JBSWY3DPE"_s,        u"GEZDGNBVGY3"_s,       u"4SJHB4GSD43FZB"_s};

// Compared with the error of the whole reading, so unlike the constants after it this one has no
// "refused: " in front.
const QString NO_ACCOUNTS = u"No accounts found in this file"_s;
// The prefix "refused: " is added by outcomes() and is not part of the reader's reason.
const QString CUT_SHORT = u"refused: This record is cut short"_s;
const QString NOT_JSON = u"refused: This record is not valid JSON"_s;
const QString NOT_RECORD = u"refused: This JSON value is not an account record"_s;
const QString BAD_SECRET = u"refused: Error: The key is not a valid Base32 key."_s;

// Five keys, so seven lines when indented with its braces. It has the key order of built(), so it
// can be expected from formats that carry only these five fields too.
const Json R1 =
    Json::parse(R"({"name": "Mail", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 6, "period": 30})");
// The extra "note" makes it eight lines when indented and shows that unknown keys survive.
const Json R2 = Json::parse(
    R"({"name": "Bank", "issuer": "", "secret": "GEZDGNBVGY3TQOJQ", "digits": 8, "period": 60, "note": "kept"})");
// Secret first, in lower case with a blank, no digits or period, and a nested list: tidying by the
// reader would change the dumped text.
const Json R3 = Json::parse(R"({"secret": "nzx5 ktlq", "name": "Zoë", "tags": [{"a": 1}, null]})");

QString text_of(const Json &value) { return QString::fromStdString(value.dump()); }

// An indent of -1 is the JSON library's one-line form; 0 or more puts each member on its own line.
QByteArray dump(const Json &value, int indent = -1) { return QByteArray::fromStdString(value.dump(indent)); }

QByteArray bytes_of(const QString &text) { return text.toUtf8(); }

QByteArray txt_of(const QList<Json> &records)
{
    QList<Account> accounts;
    for (const Json &record : records) {
        accounts << Account(record);
    }
    return bytes_of(export_utils::generate_txt_content(accounts));
}

// An entry as "number: JSON text" or "number: refused: reason", a refused one that could be named followed by
// " [name|issuer]".
QStringList outcomes(const account_import::BackupReading &reading)
{
    QStringList list;
    for (const account_import::BackupEntry &entry : reading.entries) {
        QString outcome = QString::number(entry.number) + u": "_s +
                          (entry.account ? text_of(entry.account->json()) : u"refused: "_s + entry.reason);
        if (!entry.account && !(entry.name.isEmpty() && entry.issuer.isEmpty())) {
            outcome += u" ["_s + entry.name + u'|' + entry.issuer + u']';
        }
        list << outcome;
    }
    return list;
}

QString kept(int number, const Json &record) { return QString::number(number) + u": "_s + text_of(record); }

// The reason passed in must already start with "refused: ", as the constants above do.
QString refused(int number, const QString &reason) { return QString::number(number) + u": "_s + reason; }

// The record the editor saves, in its key order.
QString built(int number, const char *name, const char *issuer, const char *secret, int digits = 6, int period = 30)
{
    // Keys must be added in this order because records are compared as dumped text. built(1, "A",
    // "", "X") gives 1: {"name":"A","issuer":"","secret":"X","digits":6,"period":30}.
    Json record = Json::object();
    record["name"] = name;
    record["issuer"] = issuer;
    record["secret"] = secret;
    record["digits"] = digits;
    record["period"] = period;
    return kept(number, record);
}

QString key_uri(const char *label, const char *secret, const char *more = "")
{
    // The values go in without percent-encoding, so a caller passes a label that is already fit
    // for a link, and "more" has to bring its own leading "&". Giving all three to one arg() call
    // replaces them in a single pass, so a percent sign in a value is not taken for a placeholder.
    return u"otpauth://totp/%1?secret=%2%3"_s.arg(QString::fromUtf8(label), QString::fromLatin1(secret),
                                                  QString::fromUtf8(more));
}

bool quotes_a_secret(const QString &text)
{
    // The match is case-sensitive and needs the whole secret, which is why the list holds both the
    // stored lower-case form and the upper-case one.
    return std::any_of(SECRETS.cbegin(), SECRETS.cend(),
                       [&text](const QString &secret) { return text.contains(secret); });
}

} // namespace

class tst_BackupReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_backup_data();
    void read_backup();
    void read_backup_refuses_data();
    void read_backup_refuses();
    void read_backup_refuses_more_than_the_size_limit();
    void read_backup_quotes_no_link_text_data();
    void read_backup_quotes_no_link_text();
    void read_backup_file_data();
    void read_backup_file();
    void read_backup_file_reads_the_file();
    void read_backup_opens_an_encrypted_store_data();
    void read_backup_opens_an_encrypted_store();
};

void tst_BackupReader::read_backup_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<BackupFormat>("format");
    QTest::addColumn<QStringList>("expected");

    // The store.
    Json store = Json::object();
    store["accounts"]["list"] = Json::array({R1, R2, R3});
    QTest::newRow("store as the app writes it: every record as it is")
        << dump(store, 4) << BackupFormat::Store << QStringList{kept(1, R1), kept(2, R2), kept(3, R3)};
    QTest::newRow("store with a byte order mark, on one line")
        << QByteArray("\xEF\xBB\xBF" + dump(store)) << BackupFormat::Store
        << QStringList{kept(1, R1), kept(2, R2), kept(3, R3)};
    QTest::newRow("store with the records right under accounts")
        << dump(Json{{"accounts", Json::array({R2})}}) << BackupFormat::Store << QStringList{kept(1, R2)};
    QTest::newRow("store with a nested object at the start of a line is read whole")
        << QByteArray("{\"accounts\": {\"list\": [\n" + dump(R1) + ",\n" + dump(R2) + "\n]}}") << BackupFormat::Store
        << QStringList{kept(1, R1), kept(2, R2)};
    QTest::newRow("store with bad records among good ones")
        << QByteArray(R"({"accounts": {"list": [)" + dump(R1) +
                      R"(, {"secret": "JBSWY3DPEHPK3PX1"}, {"name": 5, "secret": "NZX5KTLQ"}, "NZX5KTLQ",
                         {"secret": "NZX5KTLQ", "digits": 1}, {"secret": "NZX5KTLQ", "period": "30"}, )" +
                      dump(R3) + "]}}")
        << BackupFormat::Store
        << QStringList{kept(1, R1),
                       refused(2, BAD_SECRET),
                       refused(3, u"refused: The record's name is not text"_s),
                       refused(4, u"refused: The record is not a JSON object"_s),
                       refused(5, u"refused: Error: Digits must be between 2 and 16"_s),
                       refused(6, u"refused: Error: Invalid period."_s),
                       kept(7, R3)};

    // The TXT backup: each record numbered by the line it starts on (R1 takes 7 lines, R2 8).
    const QByteArray txt = txt_of({R1, R2, R3});
    QTest::newRow("TXT backup as the app writes it")
        << txt << BackupFormat::Txt << QStringList{kept(1, R1), kept(8, R2), kept(16, R3)};
    QTest::newRow("TXT backup with CR LF line ends") << QByteArray(txt).replace("\n", "\r\n") << BackupFormat::Txt
                                                     << QStringList{kept(1, R1), kept(8, R2), kept(16, R3)};
    QTest::newRow("records on one line, no blank between them, a blank line before the third")
        << QByteArray(dump(R1) + dump(R2) + "\n\n  " + dump(R3) + "\n") << BackupFormat::Txt
        << QStringList{kept(1, R1), kept(1, R2), kept(3, R3)};
    QTest::newRow("a TXT backup of one record, after blank lines")
        << QByteArray("\n \n" + dump(R2, 2)) << BackupFormat::Txt << QStringList{kept(3, R2)};
    QTest::newRow("a record cut short in the middle: the ones after it still read")
        << QByteArray(txt_of({R1}) + "\n{\n  \"name\": \"Bank\",\n  \"secret\": \"GEZD\n" + txt_of({R3}))
        << BackupFormat::Txt << QStringList{kept(1, R1), refused(8, CUT_SHORT), kept(11, R3)};
    QTest::newRow("a record that lost its end: cut short where the next one starts, not where a brace closes it")
        << QByteArray(dump(R1) + "\n{\"name\": \"A\", \"tags\": [\n" + dump(R2) + "\n]}\n") << BackupFormat::Txt
        << QStringList{kept(1, R1), refused(2, CUT_SHORT), kept(3, R2), refused(4, NOT_JSON)};
    QTest::newRow("a record without its comma in the middle")
        << QByteArray(txt_of({R1}) + "\n{\n  \"name\": \"Bank\"\n  \"secret\": \"GEZDGNBVGY3TQOJQ\"\n}\n" +
                      txt_of({R3}))
        << BackupFormat::Txt << QStringList{kept(1, R1), refused(8, NOT_JSON), kept(12, R3)};
    QTest::newRow("the file cut in its last record") << txt.first(txt.size() - 20) << BackupFormat::Txt
                                                     << QStringList{kept(1, R1), kept(8, R2), refused(16, CUT_SHORT)};
    QTest::newRow("a stray closing brace between records")
        << QByteArray(txt_of({R1}) + "\n}\n" + txt_of({R2})) << BackupFormat::Txt
        << QStringList{kept(1, R1), refused(8, NOT_JSON), kept(9, R2)};
    QTest::newRow("a record the editor's rules refuse")
        << QByteArray(txt_of({R1}) + "\n" + R"({"name": "x", "secret": "JBSWY3DPEHPK3PX1"})") << BackupFormat::Txt
        << QStringList{kept(1, R1), refused(8, BAD_SECRET + u" [x|]"_s)};
    const Json unpadded = Json::parse(R"({"name": "Mail", "secret": "4sjh b4gs d43f zbai 7c2h lrjg pq", "x": 1})");
    QTest::newRow("records with unpadded secrets: kept as they are, one leaving 6 refused")
        << txt_of({unpadded, Json::parse(R"({"name": "Six", "secret": "4SJHB4GSD43FZB"})")}) << BackupFormat::Txt
        << QStringList{kept(1, unpadded), refused(6, BAD_SECRET + u" [Six|]"_s)};
    QTest::newRow("values that are no records") << QByteArray(dump(R1) + "\n[1, 2]\n\"text\" 5 null\n" + dump(R2))
                                                << BackupFormat::Txt << QStringList{kept(1, R1),
                                                                                    refused(2, NOT_RECORD),
                                                                                    refused(3, NOT_RECORD),
                                                                                    refused(3, NOT_RECORD),
                                                                                    refused(3, NOT_RECORD),
                                                                                    kept(4, R2)};
    QTest::newRow("a TXT backup of one broken record keeps its row")
        << QByteArray(R"({"name": "A", "secret": 5})") << BackupFormat::Txt
        << QStringList{refused(1, u"refused: The record's secret is not text [A|]"_s)};
    const QByteArray deep = QByteArray(65, '[') + QByteArray(65, ']');
    QTest::newRow("a record nested deeper than the store allows")
        << QByteArray(dump(R1) + "\n{\"deep\": " + deep + "}\n" + dump(R2)) << BackupFormat::Txt
        << QStringList{kept(1, R1), refused(2, NOT_JSON), kept(3, R2)};

    // HTML: the app's own page, and a page written by hand.
    const Json markup = Json::parse(R"({"name": "Jo: A&B <i>\"'", "issuer": "Big & Co", "secret": "NZX5KTLQ",
                                         "digits": 8, "period": 60})");
    QTest::newRow("HTML backup as the app writes it")
        << bytes_of(*export_utils::generate_html_content({Account(R1), Account(markup)}, u"Velmar-BAK"_s))
        << BackupFormat::Html
        << QStringList{built(1, "Mail", "Example", "JBSWY3DPEHPK3PXP"),
                       built(2, "Jo: A&B <i>\"'", "Big & Co", "NZX5KTLQ", 8, 60)};
    QTest::newRow("HTML backup of an unpadded secret")
        << bytes_of(*export_utils::generate_html_content(
               {Account(Json::parse(R"({"name": "Mail", "secret": "4SJHB4GSD43FZBAI7C2HLRJGPQ"})"))}, u"Velmar-BAK"_s))
        << BackupFormat::Html << QStringList{built(1, "Mail", "", "4SJHB4GSD43FZBAI7C2HLRJGPQ")};
    // Records of the other kinds, in the editor's key order: each comes back as it was.
    const Json hotp = Json::parse(R"({"name": "Bank", "issuer": "", "secret": "NZX5KTLQ", "digits": 8, "period": 30,
                                      "algorithm": "SHA256", "type": "hotp", "counter": 18446744073709551615})");
    const Json steam = Json::parse(R"({"name": "cy", "issuer": "Steam", "secret": "NZX5KTLQ", "digits": 5,
                                       "period": 30, "type": "steam"})");
    const Json sha512 = Json::parse(R"({"name": "Mail", "issuer": "", "secret": "NZX5KTLQ", "digits": 6,
                                        "period": 60, "algorithm": "SHA512"})");
    QTest::newRow("HTML backup of HOTP, Steam and SHA512 accounts")
        << bytes_of(*export_utils::generate_html_content({Account(hotp), Account(steam), Account(sha512)}, u"B"_s))
        << BackupFormat::Html << QStringList{kept(1, hotp), kept(2, steam), kept(3, sha512)};
    const QString page = uR"(<!DOCTYPE html>
<html><head><style>a[href^="otpauth:"] { color: red }</style></head><body>
<!-- <a href="otpauth://totp/Hidden?secret=JBSWY3DPEHPK3PXP"> -->
<script>var s = '<a href="otpauth://totp/Script?secret=JBSWY3DPEHPK3PXP">';</script>
<p>1 < 2 and <br/>
<A TARGET=_blank HREF='otpauth://totp/Single?secret=JBSWY3DPEHPK3PXP&amp;issuer=Q'>x</A>
<a class=x href=otpauth://totp/Unquoted?secret=GEZDGNBVGY3TQOJQ&amp;digits=8>y</a>
<a href="https://example.com/">not an account</a>
<img src="otpauth://totp/NotHref?secret=JBSWY3DPEHPK3PXP">
<a data-x="href=otpauth://totp/InValue?secret=JBSWY3DPEHPK3PXP"
   href = " otpauth://totp/N&#x3A;&#233;&#128512;?secret=NZX5KTLQ&#38;issuer=&quot;Q&quot;&apos;&lt;&gt; ">
<a href="otpauth://totp/H?secret=JBSWY3DPEHPK3PXP&amp;algorithm=MD5">
<a href="otpauth://totp/Bad?secret=JBSWY3DPEHPK3PX1">
<a href="otpauth://totp/Last?secret=NZX5KTLQ&period=60&amp;unknown=&bogus;">
<a href="otpauth://totp/R&amp?secret=JBSWY3DPEHPK3PXP&amp;issuer=&#0;&#xD800;&#1114112;">
</body></html>)"_s;
    QTest::newRow("HTML page written by hand")
        << bytes_of(page) << BackupFormat::Html
        << QStringList{built(1, "Single", "Q", "JBSWY3DPEHPK3PXP"),
                       built(2, "Unquoted", "", "GEZDGNBVGY3TQOJQ", 8),
                       built(3, "é😀", "\"Q\"'<>", "NZX5KTLQ"),
                       refused(4, u"refused: MD5 accounts are not supported [H|]"_s),
                       refused(5, BAD_SECRET + u" [Bad|]"_s),
                       built(6, "Last", "", "NZX5KTLQ", 6, 60),
                       built(7, "R&amp", "\uFFFD\uFFFD\uFFFD", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("a link in markup that does not start the file")
        << bytes_of(u"My accounts: <a href=\""_s + key_uri("A", "JBSWY3DPEHPK3PXP") + u"\">A</a>"_s)
        << BackupFormat::Html << QStringList{built(1, "A", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("a page cut inside a tag: the links before it")
        << bytes_of(u"<a href=\""_s + key_uri("A", "JBSWY3DPEHPK3PXP") + u"\">A</a><a href=\""_s +
                    key_uri("B", "GEZDGNBVGY3TQOJQ"))
        << BackupFormat::Html << QStringList{built(1, "A", "", "JBSWY3DPEHPK3PXP")};

    // Links one a line.
    QTest::newRow("links with comments, blank lines and a line that is no link")
        << bytes_of(u"# my accounts\n\n"_s + key_uri("A", "JBSWY3DPEHPK3PXP") + u"\r\n  "_s +
                    key_uri("Example:B", "GEZDGNBVGY3TQOJQ", "&digits=8") + u"  \n#"_s + key_uri("C", "NZX5KTLQ") +
                    u"\nnot a link\n"_s + key_uri("D", "jbsw y3d") + u"\n"_s + key_uri("E", "jbsw y3dp ehpk 3p") +
                    u"\n"_s)
        << BackupFormat::LinkList
        << QStringList{built(3, "A", "", "JBSWY3DPEHPK3PXP"), built(4, "B", "Example", "GEZDGNBVGY3TQOJQ", 8),
                       refused(6, u"refused: This is not an account link"_s), built(7, "D", "", "JBSWY3D"),
                       refused(8, u"refused: Error: The key is not a valid Base32 key. [E|]"_s)};
    // Other apps leave the padding out, as the Key URI format says; lengths leaving 1, 3 or 6 are no Base32.
    QTest::newRow("another app's links: unpadded secrets saved unpadded")
        << bytes_of(key_uri("Example:alice", "4SJHB4GSD43FZBAI7C2HLRJGPQ", "&issuer=Example") + u"\n"_s +
                    key_uri("Padded", "4SJHB4GSD43FZBAI7C2HLRJGPQ%3D%3D%3D%3D%3D%3D") + u"\n"_s +
                    key_uri("One", "JBSWY3DPE") + u"\n"_s + key_uri("Three", "GEZDGNBVGY3") + u"\n"_s +
                    key_uri("Six", "4SJHB4GSD43FZB") + u"\n"_s)
        << BackupFormat::LinkList
        << QStringList{built(1, "alice", "Example", "4SJHB4GSD43FZBAI7C2HLRJGPQ"),
                       built(2, "Padded", "", "4SJHB4GSD43FZBAI7C2HLRJGPQ======"),
                       refused(3, BAD_SECRET + u" [One|]"_s), refused(4, BAD_SECRET + u" [Three|]"_s),
                       refused(5, BAD_SECRET + u" [Six|]"_s)};
    const QByteArray two = protobuf_writer::payload(
        {{"\x12\x34\x56\x78\x9A", "first", "Ex"}, {QByteArray("Hello!\xDE\xAD\xBE\xEF", 10), "second", {}}});
    const QByteArray one = protobuf_writer::payload({{"\x01\x02\x03\x04\x05", "third", {}}});
    QTest::newRow("links after a byte order mark")
        << QByteArray("\xEF\xBB\xBF" + bytes_of(key_uri("A", "JBSWY3DPEHPK3PXP"))) << BackupFormat::LinkList
        << QStringList{built(1, "A", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("a migration link among account links: its accounts take its line")
        << bytes_of(key_uri("A", "JBSWY3DPEHPK3PXP") + u"\n"_s + protobuf_writer::migration_link(two))
        << BackupFormat::LinkList
        << QStringList{built(1, "A", "", "JBSWY3DPEHPK3PXP"), built(2, "first", "Ex", "CI2FM6E2"),
                       built(2, "second", "", "JBSWY3DPEHPK3PXP")};

    // A refused account of a migration link is still named where its name is text.
    QTest::newRow("a migration link's refused account keeps its name")
        << bytes_of(protobuf_writer::migration_link(protobuf_writer::payload(
               {{"\x12\x34\x56\x78\x9A", "first", "Ex"}, {"\x01\x02\x03\x04\x05", "digest", "Bank", 4, 1, 2}})))
        << BackupFormat::Migration
        << QStringList{built(1, "first", "Ex", "CI2FM6E2"),
                       refused(2, u"refused: MD5 accounts are not supported [digest|Bank]"_s)};

    // Migration links only: the accounts are numbered in order across the links.
    QTest::newRow("migration links, a broken one among them")
        << bytes_of(u"# export\n"_s + protobuf_writer::migration_link(two) +
                    u"\n\notpauth-migration://offline?data=CgU=\n"_s + protobuf_writer::migration_link(one))
        << BackupFormat::Migration
        << QStringList{built(1, "first", "Ex", "CI2FM6E2"), built(2, "second", "", "JBSWY3DPEHPK3PXP"),
                       refused(3, u"refused: The migration link's data is damaged"_s),
                       built(4, "third", "", "AEBAGBAF")};
}

void tst_BackupReader::read_backup()
{
    QFETCH(QByteArray, bytes);
    QFETCH(BackupFormat, format);
    QFETCH(QStringList, expected);

    const account_import::BackupReading reading = account_import::read_backup(bytes);
    // Checked first so that a refused file shows its reason in the log and not just a missing list
    // of entries.
    QCOMPARE(reading.error, QString());
    QCOMPARE(outcomes(reading), expected);
    QCOMPARE(reading.format, format);
    for (const account_import::BackupEntry &entry : reading.entries) {
        QVERIFY2(!quotes_a_secret(entry.reason), qPrintable(entry.reason));
    }
}

void tst_BackupReader::read_backup_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    const QString broken = u"The file's JSON is broken or cut short (%1)"_s;
    const QString too_many = u"The file holds more than 100000 accounts"_s;
    QTest::newRow("no bytes") << QByteArray() << u"The file is empty"_s;
    QTest::newRow("blanks only") << QByteArray(" \n\t\r\n") << NO_ACCOUNTS;
    QTest::newRow("a NUL byte") << QByteArray("otpauth://totp/A?secret=JBSWY3DPEHPK3PXP\0", 41)
                                << u"The file is binary, not a backup"_s;
    // The JSON reader would take a NUL for the end of the file and read only what comes before it.
    QTest::newRow("a store, a NUL byte and more text")
        << QByteArray(dump(Json{{"accounts", Json::array({R1})}}) + '\0' + "\n{\"secret\": \"NZX5KTLQ\"}\n")
        << u"The file is binary, not a backup"_s;
    QTest::newRow("a TXT record, a NUL byte and a record")
        << QByteArray(txt_of({R1}) + '\0' + txt_of({R2})) << u"The file is binary, not a backup"_s;
    QTest::newRow("a page with a NUL byte between its links")
        << QByteArray(bytes_of(u"<a href=\""_s + key_uri("A", "JBSWY3DPEHPK3PXP") + u"\">A</a>"_s) + '\0' +
                      bytes_of(u"<a href=\""_s + key_uri("B", "NZX5KTLQ") + u"\">B</a>"_s))
        << u"The file is binary, not a backup"_s;
    QTest::newRow("UTF-16 text is binary to us") << QByteArray("\xFF\xFE"
                                                               "o\0t\0p\0",
                                                               8)
                                                 << u"The file is binary, not a backup"_s;
    QTest::newRow("Latin-1 text") << QByteArray("otpauth://totp/caf\xE9?secret=JBSWY3DPEHPK3PXP")
                                  << u"The file is not UTF-8 text"_s;
    QTest::newRow("overlong UTF-8") << QByteArray("{\"name\": \"\xC0\xAF\"}") << u"The file is not UTF-8 text"_s;
    QTest::newRow("a store cut short")
        << QByteArray("{\n  \"accounts\": {\n    \"list\": [\n      {\"name\": \"A\", \"secret\": \"JBSWY3DPEHPK3PXP\"")
        << broken.arg(
               u"line 4, column 48: syntax error while parsing object - unexpected end of input; expected '}'"_s);
    QTest::newRow("a single record without its comma")
        << QByteArray("{\n  \"name\": \"A\"\n  \"secret\": \"JBSWY3DPEHPK3PXP\"\n}")
        << broken.arg(
               u"line 3, column 10: syntax error while parsing object - unexpected string literal; expected '}'"_s);
    QTest::newRow("every record broken")
        << QByteArray("{\"name\": \"A\",\n{\"name\": tru}\n")
        << broken.arg(
               u"line 2, column 1: syntax error while parsing object key - unexpected '{'; expected string literal"_s);
    QTest::newRow("accounts that are no list")
        << QByteArray(R"({"accounts": {"list": 5}})") << u"The file's \"accounts\" hold no list of records"_s;
    QTest::newRow("a store without accounts") << QByteArray(R"({"accounts": {"list": []}})") << NO_ACCOUNTS;
    QTest::newRow("plain text") << QByteArray("JBSWY3DPEHPK3PXP\nhello\n") << NO_ACCOUNTS;
    QTest::newRow("a page without account links")
        << QByteArray("<html><a href=\"https://example.com/?secret=JBSWY3DPEHPK3PXP\">x</a></html>") << NO_ACCOUNTS;
    QTest::newRow("comments only") << QByteArray("# otpauth://totp/A?secret=JBSWY3DPEHPK3PXP\n") << NO_ACCOUNTS;
    // JSON of a kind not read here: one message for the file, not a row that calls it a broken record.
    const QString not_a_backup = u"This JSON file is not a backup Velmar can read."_s;
    QTest::newRow("another app's export, its records under a key of its own")
        << QByteArray(R"({"formatVersion": 4, "keys": [{"label": "x", "secret": "JBSWY3DPEHPK3PXP"}]})")
        << not_a_backup;
    // (With a "secret" in its first element it would be andOTP's export.)
    QTest::newRow("an export that is one list of records of no known kind")
        << QByteArray(R"([{"label": "x", "key": "JBSWY3DPEHPK3PXP", "type": "TOTP"}])") << not_a_backup;
    QTest::newRow("an empty object") << QByteArray("{}") << not_a_backup;
    QTest::newRow("several values, none a record") << QByteArray("[1, 2]\n{\"a\": 1}\n") << not_a_backup;

    QByteArray records;
    QByteArray links;
    Json list = Json::array();
    for (int i = 0; i <= 100000; ++i) {
        records += "{}\n";
        links += "otpauth://x\n";
        list.push_back(Json::object());
    }
    QTest::newRow("too many TXT records") << records << too_many;
    QTest::newRow("too many links") << links << too_many;
    QTest::newRow("too many stored records") << dump(Json{{"accounts", list}}) << too_many;
}

void tst_BackupReader::read_backup_refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, error);
    // A refused file reports no format, even where its content had clearly been recognised as JSON
    // or links.
    QCOMPARE(reading.format, BackupFormat::None);
    QVERIFY(reading.entries.isEmpty());
    QVERIFY(!quotes_a_secret(reading.error));
}

void tst_BackupReader::read_backup_refuses_more_than_the_size_limit()
{
    // Blanks and one link: what would be read, were it not for the size.
    QByteArray bytes(account_import::MAX_IMPORT_BYTES + 1, ' ');
    bytes.replace(0, 40, "otpauth://totp/A?secret=JBSWY3DPEHPK3PXP");
    QCOMPARE(account_import::read_backup(bytes).error, u"The file is larger than 50 MB"_s);
    bytes.chop(1);
    QCOMPARE(account_import::read_backup(bytes).entries.size(), 1);
}

void tst_BackupReader::read_backup_quotes_no_link_text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<BackupFormat>("format");

    QString list = u"otpauth://totp/Good?secret=NZX5KTLQ\n"_s;
    QString page = u"<html><body>\n"_s;
    for (const hostile_links::HostileLink &hostile : hostile_links::links()) {
        list += hostile.link + u'\n';
        page += u"<a href=\""_s + hostile.link.toHtmlEscaped() + u"\">x</a>\n"_s;
    }
    QTest::newRow("a list of links") << bytes_of(list) << BackupFormat::LinkList;
    QTest::newRow("an HTML page") << bytes_of(page + u"</body></html>"_s) << BackupFormat::Html;
}

// The links a missing "&", "=", "/" or "?" runs the secret into: each refused with the parser's reason, which
// quotes none of it.
void tst_BackupReader::read_backup_quotes_no_link_text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(BackupFormat, format);

    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.format, format);
    const QList<hostile_links::HostileLink> links = hostile_links::links();
    const qsizetype first = format == BackupFormat::LinkList ? 1 : 0; // the list's good link
    QCOMPARE(reading.entries.size(), first + links.size());
    for (qsizetype i = 0; i < links.size(); ++i) {
        const account_import::BackupEntry &entry = reading.entries.at(first + i);
        QVERIFY(!entry.account);
        QCOMPARE(entry.reason, links.at(i).reason);
        QVERIFY2(!hostile_links::quotes_the_link(entry.reason, links.at(i)), qPrintable(entry.reason));
    }
}

void tst_BackupReader::read_backup_file_data()
{
    QTest::addColumn<QString>("kind"); // what the path names
    QTest::addColumn<QString>("error");

    QTest::newRow("a sparse file one byte above the limit") << "over" << u"The file is larger than 50 MB"_s;
    // Exactly the limit passes the size check and is then read: all zero bytes.
    QTest::newRow("a sparse file at the limit is read") << "at" << u"The file is binary, not a backup"_s;
    QTest::newRow("no such file") << "missing" << u"Cannot read the file: No such file or directory"_s;
    QTest::newRow("a folder") << "folder" << u"Cannot read the file: it is a folder"_s;
#ifdef Q_OS_UNIX
    // Each refused before it is opened: a pipe would wait for a writer, a device may never end.
    QTest::newRow("a pipe, which would block") << "fifo" << u"Cannot read the file: it is a pipe, not a regular file"_s;
    QTest::newRow("a link to a pipe is judged by the pipe")
        << "fifo link" << u"Cannot read the file: it is a pipe, not a regular file"_s;
    QTest::newRow("a socket") << "socket" << u"Cannot read the file: it is a socket, not a regular file"_s;
    QTest::newRow("a link to a device") << "device link"
                                        << u"Cannot read the file: it is a device, not a regular file"_s;
#endif
    QTest::newRow("an empty file") << "empty" << u"The file is empty"_s;
    QTest::newRow("a TXT backup with a NUL byte after its first record")
        << "nul" << u"The file is binary, not a backup"_s;
}

void tst_BackupReader::read_backup_file()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"backup.txt"_s);
    if (kind == "over"_L1 || kind == "at"_L1 || kind == "empty"_L1) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const qint64 size = kind == "over"_L1 ? account_import::MAX_IMPORT_BYTES + 1
                            : kind == "at"_L1 ? account_import::MAX_IMPORT_BYTES
                                              : 0;
        QVERIFY(file.resize(size));
    } else if (kind == "folder"_L1) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "nul"_L1) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray bytes = txt_of({R1}) + '\0' + txt_of({R2});
        QCOMPARE(file.write(bytes), bytes.size());
    }
#ifdef Q_OS_UNIX
    if (kind == "fifo"_L1) {
        QVERIFY(pipe_test::make_fifo(path));
    } else if (kind == "fifo link"_L1) {
        QVERIFY(pipe_test::make_fifo(dir.filePath(u"pipe"_s)));
        QVERIFY(QFile::link(dir.filePath(u"pipe"_s), path));
    } else if (kind == "socket"_L1) {
        QVERIFY(pipe_test::make_socket(path));
    } else if (kind == "device link"_L1) {
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    }
    // A pipe the reader waits on anyway is let go after a while, so the row fails instead of hanging.
    const pipe_test::Releaser releaser({path}, std::chrono::seconds(5));
#endif
    const account_import::BackupReading reading = account_import::read_backup_file(path);
    QCOMPARE(reading.error, error);
    QVERIFY(reading.entries.isEmpty());
}

void tst_BackupReader::read_backup_file_reads_the_file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A name that suggests another format: the content decides.
    const QString path = dir.filePath(u"accounts.html"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray bytes = txt_of({R1, R2});
    QCOMPARE(file.write(bytes), bytes.size());
    // Writes are buffered, so the file must be closed before the reader opens it, or it could see
    // less than was written.
    file.close();
    const account_import::BackupReading reading = account_import::read_backup_file(path);
    QCOMPARE(reading.format, BackupFormat::Txt);
    QCOMPARE(outcomes(reading), (QStringList{kept(1, R1), kept(8, R2)}));
}

void tst_BackupReader::read_backup_opens_an_encrypted_store_data()
{
    QTest::addColumn<QString>("sealed_as"); // what the file holds: a store, damaged, no store
    QTest::addColumn<QString>("key");       // what the reader is given: the store's, the same data key, another, none
    QTest::addColumn<QString>("error");

    const QString another = u"This backup is encrypted under another password"_s;
    QTest::newRow("the store's own key") << "store" << "own" << QString();
    QTest::newRow("the same data key under a new password") << "store" << "new password" << QString();
    QTest::newRow("another store's key") << "store" << "another" << another;
    QTest::newRow("no key: the store is plain") << "store" << "none" << another;
    QTest::newRow("a byte of the payload changed")
        << "damaged" << "own" << u"The encrypted file is damaged"_s;
    QTest::newRow("sealed JSON that is no accounts file") << "no store" << "own"
                                                          << u"The encrypted file holds no accounts file"_s;
}

void tst_BackupReader::read_backup_opens_an_encrypted_store()
{
    QFETCH(QString, sealed_as);
    QFETCH(QString, key);
    QFETCH(QString, error);
    using store_encryption::SecureBytes;
    using store_encryption::StoreKey;

    SecureBytes recovery;
    const JsonStore::Key own = StoreKey::create(SecureBytes::from(u"pw"_s), store_encryption::LEAST_COST, &recovery);
    QVERIFY(own);
    Json store = Json::object();
    store["accounts"]["list"] = Json::array({R1, R2});
    QByteArray bytes = store_file_bytes(sealed_as == "no store"_L1 ? Json::array({R1}) : store, own);
    if (sealed_as == "damaged"_L1) {
        // The third line is the payload: one letter of it changed, the checksum no longer holds.
        const qsizetype payload = bytes.indexOf('\n', bytes.indexOf('\n') + 1) + 5;
        bytes[payload] = bytes[payload] == 'A' ? 'B' : 'A';
    }
    JsonStore::Key given;
    if (key == "own"_L1) {
        given = own;
    } else if (key == "new password"_L1) {
        given = own->with_password(SecureBytes::from(u"another password"_s), store_encryption::LEAST_COST);
    } else if (key == "another"_L1) {
        given = StoreKey::create(SecureBytes::from(u"pw"_s), store_encryption::LEAST_COST, &recovery);
    }

    // From a file, as a restore reads it: a name that suggests another format, the content decides.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Velmar-AUTO-20240301-120000.txt"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    const account_import::BackupReading reading = account_import::read_backup_file(path, given);
    QCOMPARE(reading.error, error);
    if (!error.isEmpty()) {
        QVERIFY(reading.entries.isEmpty());
        QVERIFY(!reading.encrypted);
        return;
    }
    QCOMPARE(reading.format, BackupFormat::Store);
    QVERIFY(reading.encrypted);
    QCOMPARE(outcomes(reading), (QStringList{kept(1, R1), kept(2, R2)}));
}

QTEST_APPLESS_MAIN(tst_BackupReader)
#include "tst_backup_reader.moc"
