// Ente Auth's exports: the plain text of links and the encrypted JSON, found from their content, each link mapped
// to the record or refused with its reason; the encrypted file checked before its password is asked for (version,
// sizes, Argon2id limits), the password tried (wrong, right, empty), and changed, cut and unfinished files refused
// whole with one message.
//
// The fixtures in tests/data/ente were written by tests/data/ente/make_fixtures.py from Ente's description of its
// export format; the encrypted one holds the plain one's text under the password "test".
#include "import/ente_export.h"

#include "import/backup_reader.h"
#include "store/store_encryption.h"
#include "support/import_outcomes.h"

#include <QFile>
#include <QtTest>

#include <sys/resource.h>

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

const QString PLAIN_PATH = u"" TEST_DATA_DIR "/ente/ente_plain.txt"_s;
const QString SEALED_PATH = u"" TEST_DATA_DIR "/ente/ente_encrypted.json"_s;
const QString VARIANTS_PATH = u"" TEST_DATA_DIR "/ente/ente_encrypted_variants.json"_s;
const QString WRONG_PASSWORD = u"Wrong password for this file."_s;
const QString DAMAGED = u"The Ente Auth file is damaged"_s;
const QString TOO_COSTLY = u"The Ente Auth file asks for a key derivation too costly to run"_s;
const QString NEWER = u"This Ente Auth file is of a newer version than Velmar reads"_s;
constexpr quint64 MIB = 1ull << 20;

QByteArray bytes_of(const Json &value) { return QByteArray::fromStdString(value.dump(2)); }

// The fixtures' links, by their line, as the editor would have saved them: every field, in the editor's key order.
const QStringList FIXTURE_OUTCOMES = {
    uR"(1: {"name":"bob@example.com","issuer":"Google","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s,
    uR"(2: {"name":"alice","issuer":"Bank","secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","digits":8,"period":60,)"
    uR"("algorithm":"SHA256"})"_s,
    uR"(3: {"name":"Counter","issuer":"Forge","secret":"KRSXG5CTMVRXEZLU","digits":6,"period":30,)"
    uR"("algorithm":"SHA512","type":"hotp","counter":7})"_s,
    uR"(4: {"name":"gamer","issuer":"Steam","secret":"NZX5KTLQ","digits":5,"period":30,"type":"steam"})"_s,
    u"6: refused: MD5 accounts are not supported [md5|Legacy]"_s,
    u"7: refused: Error: The key is not a valid Base32 key. [broken|Typo]"_s,
};

// Changes one character of the Base64 text at pointer to another of its alphabet, as a flipped bit would.
void flip_character(Json *value, const std::string &pointer)
{
    std::string &text = (*value)[Json::json_pointer(pointer)].get_ref<std::string &>();
    char &c = text[text.size() / 2];
    c = c == 'a' ? 'b' : 'a';
}

} // namespace

class tst_EnteExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_backup_finds_the_export_data();
    void read_backup_finds_the_export();
    void plain_links_keep_their_fields_data();
    void plain_links_keep_their_fields();
    void read_checks_the_file_before_its_password_data();
    void read_checks_the_file_before_its_password();
    void open_refuses_data();
    void open_refuses();
    void open_tries_again_after_a_wrong_password();
    void open_without_the_memory_it_asks_for();
};

void tst_EnteExport::read_backup_finds_the_export_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sealed");
    QTest::newRow("plain") << PLAIN_PATH << false;
    QTest::newRow("encrypted under its password") << SEALED_PATH << true;
}

void tst_EnteExport::read_backup_finds_the_export()
{
    QFETCH(QString, path);
    QFETCH(bool, sealed);
    const QByteArray bytes = read_fixture(path);
    QVERIFY(!bytes.isEmpty());

    BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.needs_password(), sealed);
    if (sealed) {
        QCOMPARE(reading.format, BackupFormat::Ente);
        QVERIFY(reading.entries.isEmpty()); // nothing is read before the password
        reading = reading.unlock(SecureBytes::from(u"test"_s));
        QCOMPARE(reading.error, QString());
        QCOMPARE(reading.format, BackupFormat::Ente);
        QVERIFY(!reading.needs_password());
        QVERIFY(!reading.wrong_password);
    } else {
        QCOMPARE(reading.format, BackupFormat::LinkList);
    }
    QVERIFY(account_import::numbered_by_line(reading.format));
    QCOMPARE(outcomes(reading), FIXTURE_OUTCOMES);
}

// Query parameters the Key URI format has not are passed over, whatever they hold; the ones it has keep their rules.
void tst_EnteExport::plain_links_keep_their_fields_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");

    const QString kept = uR"(1: {"name":"a","issuer":"I","secret":"NZX5KTLQ","digits":6,"period":30})"_s;
    QTest::newRow("a setting as percent-encoded JSON")
        << u"otpauth://totp/I:a?secret=NZX5KTLQ&issuer=I&codeDisplay=%7B%22pinned%22%3Afalse%2C%22note%22%3A%22%22%7D"_s
        << kept;
    QTest::newRow("a setting as JSON written out")
        << uR"(otpauth://totp/I:a?secret=NZX5KTLQ&issuer=I&codeDisplay={"pinned":false,"tags":["a b"],"x":1})"_s
        << kept;
    QTest::newRow("a parameter without a value") << u"otpauth://totp/I:a?secret=NZX5KTLQ&issuer=I&pinned"_s << kept;
    QTest::newRow("lower-case algorithm, parameters in another order")
        << u"otpauth://totp/a?period=30&digits=6&algorithm=sha1&issuer=I&secret=NZX5KTLQ"_s << kept;
    QTest::newRow("a Windows line end") << u"otpauth://totp/I:a?secret=NZX5KTLQ&issuer=I\r"_s << kept;
    // A "#" would cut the rest of the link short wherever it stands: still refused, named by its label.
    QTest::newRow("a note holding a #") << u"otpauth://totp/I:a?secret=NZX5KTLQ&issuer=I&note=#1"_s
                                        << uR"(1: refused: The link holds a "#", which must be written %23 in a )"
                                           uR"(name or value [a|I])"_s;
}

void tst_EnteExport::plain_links_keep_their_fields()
{
    QFETCH(QString, link);
    QFETCH(QString, expected);
    const BackupReading reading = account_import::read_backup(link.toUtf8() + '\n');
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::LinkList);
    QCOMPARE(outcomes(reading), QStringList{expected});
}

void tst_EnteExport::read_checks_the_file_before_its_password_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: the password is asked for

    const Json sealed = fixture_json(SEALED_PATH);
    const auto set = [&](const char *tag, const std::string &pointer, const Json &to, const QString &error) {
        Json value = sealed;
        value[Json::json_pointer(pointer)] = to;
        QTest::newRow(tag) << bytes_of(value) << error;
    };
    const auto limits = [&](const char *tag, quint64 memory, quint64 passes, const QString &error) {
        Json value = sealed;
        value["kdfParams"]["memLimit"] = memory;
        value["kdfParams"]["opsLimit"] = passes;
        QTest::newRow(tag) << bytes_of(value) << error;
    };
    // libsodium's SENSITIVE limits, and the memory halved with the passes doubled as a device short of it does.
    limits("1 GiB and 4 passes", 1024 * MIB, 4, QString());
    limits("128 MiB and 32 passes", 128 * MIB, 32, QString());
    limits("the least Argon2id takes", 8192, 1, QString());
    limits("1 GiB and a byte", 1024 * MIB + 1, 1, TOO_COSTLY);
    limits("1 GiB and 5 passes", 1024 * MIB, 5, TOO_COSTLY);
    limits("128 MiB and 33 passes", 128 * MIB, 33, TOO_COSTLY);
    limits("8 KiB and 2^40 passes", 8192, 1ull << 40, TOO_COSTLY);
    limits("2^63 bytes", 1ull << 63, 1, TOO_COSTLY);
    limits("below the least memory", 4096, 3, DAMAGED);
    limits("no pass", 8 * MIB, 0, DAMAGED);
    set("passes negative", "/kdfParams/opsLimit", -2, DAMAGED);
    set("memory as text", "/kdfParams/memLimit", "8388608", DAMAGED);
    set("memory fractional", "/kdfParams/memLimit", 8388608.5, DAMAGED);
    set("no memory", "/kdfParams/memLimit", nullptr, DAMAGED);
    set("version 2", "/version", 2, NEWER);
    set("version 0", "/version", 0, DAMAGED);
    set("version as text", "/version", "1", DAMAGED);
    set("key parameters that are no object", "/kdfParams", "argon2id", DAMAGED);
    set("a salt of 15 bytes", "/kdfParams/salt", "AAAAAAAAAAAAAAAAAAAA", DAMAGED);
    set("a salt that is no Base64", "/kdfParams/salt", "not base64 at all!!!!!==", DAMAGED);
    set("a header of 12 bytes", "/encryptionNonce", "AAAAAAAAAAAAAAAA", DAMAGED);
    set("a header that is no text", "/encryptionNonce", 24, DAMAGED);
    set("data shorter than its tag", "/encryptedData", "AAAAAAAAAAAAAAAAAAAA", DAMAGED);
    set("data that is no Base64", "/encryptedData", "%%%%", DAMAGED);

    // Cut anywhere, the file is no JSON at all: refused whole, never read in part.
    const QByteArray bytes = read_fixture(SEALED_PATH);
    QTest::newRow("cut in half") << bytes.first(bytes.size() / 2) << u"The file's JSON is broken or cut short"_s;
    QTest::newRow("without its last brace")
        << bytes.first(bytes.lastIndexOf('}')) << u"The file's JSON is broken or cut short"_s;
}

void tst_EnteExport::read_checks_the_file_before_its_password()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const BackupReading reading = account_import::read_backup(bytes);
    QVERIFY(reading.entries.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(reading.error, QString());
        QCOMPARE(reading.format, BackupFormat::Ente);
        QVERIFY(reading.needs_password());
        return;
    }
    QVERIFY2(reading.error.startsWith(error), qPrintable(reading.error));
    QCOMPARE(reading.format, BackupFormat::None);
    QVERIFY(!reading.needs_password());
}

void tst_EnteExport::open_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("wrong_password");

    const Json sealed = fixture_json(SEALED_PATH);
    const QByteArray as_written = read_fixture(SEALED_PATH);
    QTest::newRow("another password") << as_written << u"tesT"_s << WRONG_PASSWORD << true;
    QTest::newRow("no password") << as_written << QString() << WRONG_PASSWORD << true;

    // The key is checked by the data alone: a changed byte anywhere it depends on reads as a wrong password.
    const auto changed = [&](const char *tag, const std::string &pointer) {
        Json value = sealed;
        flip_character(&value, pointer);
        QTest::newRow(tag) << bytes_of(value) << u"test"_s << WRONG_PASSWORD << true;
    };
    changed("a character of the data changed", "/encryptedData");
    changed("a character of the salt changed", "/kdfParams/salt");
    changed("a character of the header changed", "/encryptionNonce");
    Json passes = sealed;
    passes["kdfParams"]["opsLimit"] = 3;
    QTest::newRow("the passes changed") << bytes_of(passes) << u"test"_s << WRONG_PASSWORD << true;
    Json cut = sealed;
    const std::string data = sealed["encryptedData"].get<std::string>();
    cut["encryptedData"] = data.substr(0, data.size() - 8);
    QTest::newRow("the data cut short") << bytes_of(cut) << u"test"_s << WRONG_PASSWORD << true;

    // Opened with the right password, and still no export.
    const Json variants = fixture_json(VARIANTS_PATH);
    QTest::newRow("a stream not marked finished") << bytes_of(variants["not_final"]) << u"test"_s << DAMAGED << false;
    QTest::newRow("a text without a link") << bytes_of(variants["no_links"]) << u"test"_s << DAMAGED << false;
}

void tst_EnteExport::open_refuses()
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
    QVERIFY(!reading.needs_password());
}

void tst_EnteExport::open_tries_again_after_a_wrong_password()
{
    const BackupReading locked = account_import::read_backup(read_fixture(SEALED_PATH));
    QVERIFY(locked.needs_password());
    QVERIFY(locked.unlock(SecureBytes::from(u"wrong"_s)).wrong_password);
    const BackupReading reading = locked.unlock(SecureBytes::from(u"test"_s));
    QCOMPARE(reading.error, QString());
    QCOMPARE(outcomes(reading), FIXTURE_OUTCOMES);
}

// A file within the bounds on a machine that has not the memory it asks for: a real limit on this process's address
// space, so Argon2id's allocation fails; refused with the reason, and the password may be tried again.
void tst_EnteExport::open_without_the_memory_it_asks_for()
{
    Json value = fixture_json(SEALED_PATH);
    value["kdfParams"]["memLimit"] = 1024 * MIB;
    value["kdfParams"]["opsLimit"] = 4;
    const BackupReading locked = account_import::read_backup(bytes_of(value));
    QVERIFY(locked.needs_password());
    const SecureBytes password = SecureBytes::from(u"test"_s);

    QFile statm(u"/proc/self/statm"_s);
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const quint64 mapped = statm.readAll().split(' ').at(0).toULongLong() * quint64(getpagesize());
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_AS, &before) == 0);
    rlimit lowered = before;
    lowered.rlim_cur = rlim_t(mapped + 256 * MIB);
    QVERIFY(setrlimit(RLIMIT_AS, &lowered) == 0);
    const BackupReading reading = locked.unlock(password);
    QVERIFY(setrlimit(RLIMIT_AS, &before) == 0);

    QCOMPARE(reading.error, u"There is not enough free memory to derive this file's key"_s);
    QVERIFY(!reading.wrong_password);
    QVERIFY(reading.entries.isEmpty());
}

QTEST_APPLESS_MAIN(tst_EnteExport)

#include "tst_ente_export.moc"
