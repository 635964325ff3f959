// Aegis's vault export, plain and sealed under its password: found from its content, each entry's fields mapped to
// the record or refused with its reason, the password tried (wrong, right, empty), and damaged, tampered, cut and
// too costly files refused whole with a clear message.
//
// The fixtures in tests/data/aegis were written by tests/data/aegis/make_fixtures.py from Aegis's description of
// its vault file; the sealed one holds the plain one's entries under the password "test".
#include "import/aegis_export.h"

#include "import/backup_reader.h"
#include "store/store_encryption.h"
#include "support/import_outcomes.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::BackupFormat;
using account_import::BackupReading;
using store_encryption::SecureBytes;

namespace {

using import_outcomes::fixture_json;
using import_outcomes::outcomes;
using import_outcomes::read_fixture;

const QString PLAIN_PATH = u"" TEST_DATA_DIR "/aegis/aegis_plain.json"_s;
const QString SEALED_PATH = u"" TEST_DATA_DIR "/aegis/aegis_encrypted.json"_s;
const QString WRONG_PASSWORD = u"Wrong password for this file."_s;
const QString DAMAGED = u"The Aegis file is damaged"_s;
const QString TOO_COSTLY = u"The Aegis file asks for a key derivation too costly to run"_s;

QByteArray bytes_of(const Json &value) { return QByteArray::fromStdString(value.dump(4)); }

// The fixtures' entries, as the editor would have saved them: every field, in the editor's key order.
const QStringList FIXTURE_OUTCOMES = {
    uR"(1: {"name":"Bob","issuer":"Google","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s,
    uR"(2: {"name":"alice@example.com","issuer":"Bank","secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","digits":8,)"
    uR"("period":60,"algorithm":"SHA256"})"_s,
    uR"(3: {"name":"Counter","issuer":"Forge","secret":"KRSXG5CTMVRXEZLU","digits":6,"period":30,)"
    uR"("algorithm":"SHA512","type":"hotp","counter":7})"_s,
    uR"(4: {"name":"gamer","issuer":"Steam","secret":"NZX5KTLQ","digits":5,"period":30,"type":"steam"})"_s,
    u"5: refused: Velmar cannot make Yandex codes [ya|Yandex]"_s,
    u"6: refused: Velmar cannot make mOTP codes [m|Old VPN]"_s,
    u"7: refused: Error: Unknown algorithm. [md5|Legacy]"_s,
    u"8: refused: Error: The key is not a valid Base32 key. [broken|Typo]"_s,
};

// A plain vault of the given entries.
Json vault_of(const Json &entries)
{
    return Json{{"version", 1}, {"header", {{"slots", nullptr}, {"params", nullptr}}},
                {"db", {{"version", 2}, {"entries", entries}}}};
}

// Changes one character of the text at pointer to another of its alphabet (hex or Base64), as a flipped bit would.
void flip_character(Json *value, const std::string &pointer)
{
    std::string &text = (*value)[Json::json_pointer(pointer)].get_ref<std::string &>();
    char &c = text[text.size() / 2];
    c = c == 'a' ? 'b' : 'a';
}

} // namespace

class tst_AegisExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_backup_finds_the_vault_data();
    void read_backup_finds_the_vault();
    void read_vault_entries_data();
    void read_vault_entries();
    void read_vault_refuses_data();
    void read_vault_refuses();
    void open_vault_refuses_data();
    void open_vault_refuses();
    void open_vault_tries_again_after_a_wrong_password();
};

void tst_AegisExport::read_backup_finds_the_vault_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sealed");
    QTest::newRow("plain") << PLAIN_PATH << false;
    QTest::newRow("sealed under its password") << SEALED_PATH << true;
}

void tst_AegisExport::read_backup_finds_the_vault()
{
    QFETCH(QString, path);
    QFETCH(bool, sealed);
    const QByteArray bytes = read_fixture(path);
    QVERIFY(!bytes.isEmpty());

    BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::Aegis);
    QCOMPARE(reading.needs_password(), sealed);
    if (sealed) {
        QVERIFY(reading.entries.isEmpty()); // nothing is read before the password
        reading = reading.unlock(SecureBytes::from(u"test"_s));
        QCOMPARE(reading.error, QString());
        QCOMPARE(reading.format, BackupFormat::Aegis);
        QVERIFY(!reading.needs_password());
    }
    QCOMPARE(outcomes(reading), FIXTURE_OUTCOMES);
}

void tst_AegisExport::read_vault_entries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *tag, const char *entry, const QString &expected) {
        QTest::newRow(tag) << QByteArray(entry) << expected;
    };
    row("no algorithm, digits or period: the defaults",
        R"({"type": "totp", "name": "a", "issuer": "b", "info": {"secret": "jbsw y3dp ehpk 3pxp"}})",
        uR"(1: {"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s);
    row("no name: as the editor names it", R"({"type": "totp", "issuer": null, "info": {"secret": "NZX5KTLQ"}})",
        uR"(1: {"name":"Untitled Account","issuer":"","secret":"NZX5KTLQ","digits":6,"period":30})"_s);
    row("HOTP without a counter starts at 0", R"({"type": "hotp", "name": "h", "info": {"secret": "NZX5KTLQ"}})",
        uR"(1: {"name":"h","issuer":"","secret":"NZX5KTLQ","digits":6,"period":30,"type":"hotp","counter":0})"_s);
    row("HOTP with a negative counter",
        R"({"type": "hotp", "name": "h", "info": {"secret": "NZX5KTLQ", "counter": -1}})",
        u"1: refused: Error: Invalid counter. [h|]"_s);
    row("digits as text", R"({"type": "totp", "name": "d", "info": {"secret": "NZX5KTLQ", "digits": "6"}})",
        u"1: refused: Error: Invalid digits. [d|]"_s);
    row("period out of range", R"({"type": "totp", "name": "p", "info": {"secret": "NZX5KTLQ", "period": 1}})",
        u"1: refused: Error: The period must be between 5 and 120 seconds. [p|]"_s);
    row("an algorithm that is no text", R"({"type": "totp", "name": "x", "info": {"secret": "NZX5KTLQ", "algo": 1}})",
        u"1: refused: Error: Unknown algorithm. [x|]"_s);
    row("a kind no app has", R"({"type": "sms", "name": "s", "issuer": "i", "info": {"secret": "NZX5KTLQ"}})",
        u"1: refused: This kind of account is unknown to Velmar [s|i]"_s);
    row("no kind", R"({"name": "s", "info": {"secret": "NZX5KTLQ"}})",
        u"1: refused: This kind of account is unknown to Velmar [s|]"_s);
    row("no info", R"({"type": "totp", "name": "n"})",
        u"1: refused: The entry holds no \"info\" with its secret [n|]"_s);
    row("a secret that is no text", R"({"type": "totp", "name": "n", "info": {"secret": 12345678}})",
        u"1: refused: The entry's secret is not text [n|]"_s);
    row("no secret", R"({"type": "totp", "name": "n", "info": {}})",
        u"1: refused: Error: The secret key cannot be empty. [n|]"_s);
    row("a name that is no text", R"({"type": "totp", "name": 5, "info": {"secret": "NZX5KTLQ"}})",
        u"1: refused: The entry's name or issuer is not text [|]"_s);
    row("an entry that is no object", R"("NZX5KTLQ")", u"1: refused: The entry is not a JSON object [|]"_s);
}

void tst_AegisExport::read_vault_entries()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    const BackupReading reading = account_import::read_backup(bytes_of(vault_of(Json::array({Json::parse(entry)}))));
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::Aegis);
    QCOMPARE(outcomes(reading), QStringList{expected});
    QVERIFY2(reading.entries.at(0).account || !reading.entries.at(0).reason.contains(u"NZX5KTLQ"_s),
             "a reason quotes the secret");
}

void tst_AegisExport::read_vault_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    Json no_entries = vault_of(Json::array());
    QTest::newRow("no entries") << bytes_of(no_entries) << u"No accounts found in this file"_s;
    no_entries["db"].erase("entries");
    QTest::newRow("a db without entries") << bytes_of(no_entries) << u"The Aegis file holds no list of entries"_s;
    Json newer = fixture_json(PLAIN_PATH);
    newer["version"] = 2;
    QTest::newRow("a newer vault") << bytes_of(newer) << u"This Aegis file is of a newer version than Velmar reads"_s;

    // Cut anywhere, the file is no JSON at all: refused whole, never as the entries before the cut.
    for (const QString &path : {PLAIN_PATH, SEALED_PATH}) {
        const QByteArray bytes = read_fixture(path);
        QTest::addRow("%s cut in half", qPrintable(QFileInfo(path).fileName()))
            << bytes.first(bytes.size() / 2) << u"The file's JSON is broken or cut short"_s;
        QTest::addRow("%s without its last brace", qPrintable(QFileInfo(path).fileName()))
            << bytes.first(bytes.lastIndexOf('}')) << u"The file's JSON is broken or cut short"_s;
    }
}

void tst_AegisExport::read_vault_refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const BackupReading reading = account_import::read_backup(bytes);
    QVERIFY2(reading.error.startsWith(error), qPrintable(reading.error));
    QCOMPARE(reading.format, BackupFormat::None);
    QVERIFY(reading.entries.isEmpty());
    QVERIFY(!reading.needs_password());
}

void tst_AegisExport::open_vault_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("wrong_password");

    const Json sealed = fixture_json(SEALED_PATH);
    const QByteArray as_written = read_fixture(SEALED_PATH);
    QTest::newRow("another password") << as_written << u"tesT"_s << WRONG_PASSWORD << true;
    QTest::newRow("no password") << as_written << QString() << WRONG_PASSWORD << true;

    const auto changed = [&](const char *tag, const std::string &pointer, const QString &error, bool wrong) {
        Json value = sealed;
        flip_character(&value, pointer);
        QTest::newRow(tag) << bytes_of(value) << u"test"_s << error << wrong;
    };
    // The master key as sealed in the slot, or the slot's tag: no password opens it any more.
    changed("the slot's sealed key changed", "/header/slots/1/key", WRONG_PASSWORD, true);
    changed("the slot's tag changed", "/header/slots/1/key_params/tag", WRONG_PASSWORD, true);
    changed("the slot's salt changed", "/header/slots/1/salt", WRONG_PASSWORD, true);
    // The contents: the right password opens the master key, which then does not open them.
    changed("a character of the contents changed", "/db", DAMAGED, false);
    changed("the contents' tag changed", "/header/params/tag", DAMAGED, false);
    changed("the contents' nonce changed", "/header/params/nonce", DAMAGED, false);

    const auto set = [&](const char *tag, const std::string &pointer, const Json &to, const QString &error) {
        Json value = sealed;
        value[Json::json_pointer(pointer)] = to;
        QTest::newRow(tag) << bytes_of(value) << u"test"_s << error << false;
    };
    set("contents that are no Base64", "/db", "not base64!", DAMAGED);
    set("contents cut short", "/db", sealed["db"].get<std::string>().substr(0, 40), DAMAGED);
    set("a nonce of the wrong length", "/header/params/nonce", "00ff", DAMAGED);
    set("a tag that is no hex", "/header/params/tag", std::string(32, 'z'), DAMAGED);
    set("no params", "/header/params", nullptr, DAMAGED);
    set("slots that are no list", "/header/slots", nullptr, DAMAGED);
    set("a password slot without its salt", "/header/slots/1/salt", nullptr, DAMAGED);
    set("only a biometric slot", "/header/slots", Json::array({sealed["header"]["slots"][0]}),
        u"The Aegis file has no password slot to open it with"_s);
    set("n of 2^30", "/header/slots/1/n", 1u << 30, TOO_COSTLY);
    set("n that is no power of two", "/header/slots/1/n", 32767, TOO_COSTLY);
    set("n of 1", "/header/slots/1/n", 1, TOO_COSTLY);
    set("n negative", "/header/slots/1/n", -32768, TOO_COSTLY);
    set("r of 0", "/header/slots/1/r", 0, TOO_COSTLY);
    set("r of 1024", "/header/slots/1/r", 1024, TOO_COSTLY);
    set("p of 2^20", "/header/slots/1/p", 1 << 20, TOO_COSTLY);
    set("p as text", "/header/slots/1/p", "1", TOO_COSTLY);
    Json memory = sealed;
    memory["header"]["slots"][1]["n"] = 1u << 20;
    memory["header"]["slots"][1]["r"] = 16;
    QTest::newRow("n and r each allowed, the 2 GB they take not")
        << bytes_of(memory) << u"test"_s << TOO_COSTLY << false;
    Json work = sealed;
    work["header"]["slots"][1]["n"] = 1u << 20;
    work["header"]["slots"][1]["p"] = 16;
    QTest::newRow("n, r and p each allowed, their work not") << bytes_of(work) << u"test"_s << TOO_COSTLY << false;
    // The bounds hold every slot, checked before any is derived: were the good slot derived first, it would open.
    Json second = sealed;
    Json costly = sealed["header"]["slots"][1];
    costly["n"] = 1u << 22;
    second["header"]["slots"].push_back(costly);
    QTest::newRow("a costly slot after the good one") << bytes_of(second) << u"test"_s << TOO_COSTLY << false;
}

void tst_AegisExport::open_vault_refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, password);
    QFETCH(QString, error);
    QFETCH(bool, wrong_password);

    const BackupReading locked = account_import::read_backup(bytes);
    QCOMPARE(locked.error, QString());
    QVERIFY(locked.needs_password());
    const BackupReading reading = locked.unlock(SecureBytes::from(password));
    QCOMPARE(reading.error, error);
    QCOMPARE(reading.wrong_password, wrong_password);
    QCOMPARE(reading.format, BackupFormat::None);
    QVERIFY(reading.entries.isEmpty());
}

void tst_AegisExport::open_vault_tries_again_after_a_wrong_password()
{
    const BackupReading locked = account_import::read_backup(read_fixture(SEALED_PATH));
    QVERIFY(locked.needs_password());
    QVERIFY(locked.unlock(SecureBytes::from(u"wrong"_s)).wrong_password);
    const BackupReading reading = locked.unlock(SecureBytes::from(u"test"_s));
    QCOMPARE(reading.error, QString());
    QCOMPARE(outcomes(reading), FIXTURE_OUTCOMES);
}

QTEST_APPLESS_MAIN(tst_AegisExport)

#include "tst_aegis_export.moc"
