// 2FAS's backup, plain and sealed under its password: found from its content, each service's fields mapped to the
// record or refused with its reason, the password tried (wrong, right, empty), and damaged, tampered and cut files
// refused whole with one message that quotes nothing of the file.
//
// The fixtures in tests/data/twofas were written by tests/data/twofas/make_fixtures.py; the sealed one holds the
// plain one's services under the password "test".
#include "import/twofas_export.h"

#include "import/backup_reader.h"
#include "store/openssl_crypto.h"
#include "store/store_encryption.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <functional>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::BackupFormat;
using account_import::BackupReading;
using store_encryption::SecureBytes;

namespace {

const QString PLAIN_PATH = u"" TEST_DATA_DIR "/twofas/twofas_plain.2fas"_s;
const QString SEALED_PATH = u"" TEST_DATA_DIR "/twofas/twofas_encrypted.2fas"_s;
const QString WRONG_PASSWORD = u"Wrong password for this file."_s;
const QString DAMAGED = u"The 2FAS file is damaged"_s;

QByteArray read_fixture(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Json fixture_json(const QString &path) { return Json::parse(read_fixture(path).toStdString()); }

QByteArray bytes_of(const Json &value) { return QByteArray::fromStdString(value.dump(4)); }

// An entry as "number: JSON text" or "number: refused: reason [name|issuer]".
QStringList outcomes(const BackupReading &reading)
{
    QStringList list;
    for (const account_import::BackupEntry &entry : reading.entries) {
        list << QString::number(entry.number) + u": "_s +
                    (entry.account ? QString::fromStdString(entry.account->json().dump())
                                   : u"refused: %1 [%2|%3]"_s.arg(entry.reason, entry.name, entry.issuer));
    }
    return list;
}

// The fixtures' services, as the editor would have saved them: every field, in the editor's key order.
const QStringList FIXTURE_OUTCOMES = {
    uR"(1: {"name":"bob@example.com","issuer":"Google","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s,
    uR"(2: {"name":"alice@example.com","issuer":"Bank","secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","digits":8,)"
    uR"("period":60,"algorithm":"SHA256"})"_s,
    uR"(3: {"name":"Counter","issuer":"Forge","secret":"KRSXG5CTMVRXEZLU","digits":6,"period":30,)"
    uR"("algorithm":"SHA512","type":"hotp","counter":7})"_s,
    uR"(4: {"name":"gamer","issuer":"Steam","secret":"NZX5KTLQ","digits":5,"period":30,"type":"steam"})"_s,
    uR"(5: {"name":"Work mail","issuer":"Example","secret":"MFRGGZDFMZTWQ2LK","digits":6,"period":30})"_s,
    u"6: refused: This kind of account is unknown to Velmar [sms|Phone]"_s,
    u"7: refused: Error: Unknown algorithm. [md5|Legacy]"_s,
    u"8: refused: Error: The key is not a valid Base32 key. [broken|Typo]"_s,
};

// A plain backup of the given services.
Json backup_of(const Json &services)
{
    return Json{{"services", services}, {"groups", Json::array()}, {"schemaVersion", 4}};
}

// The sealed text at key ("ciphertext:salt:iv") with its part at index (0, 1 or 2) decoded, changed and encoded.
void change_part(Json *value, const char *key, int index, const std::function<QByteArray(QByteArray)> &change)
{
    QList<QByteArray> parts = QByteArray::fromStdString((*value)[key].get<std::string>()).split(':');
    parts[index] = change(QByteArray::fromBase64(parts[index])).toBase64();
    (*value)[key] = parts.join(':').toStdString();
}

QByteArray flipped(QByteArray bytes)
{
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    return bytes;
}

// What the backup would hold as "servicesEncrypted" for plaintext, sealed under "test" with the fixture's salt:
// contents 2FAS never writes, which only a right password reaches.
std::string sealed_under_test(const Json &backup, const QByteArray &plaintext)
{
    const QList<QByteArray> parts =
        QByteArray::fromStdString(backup["servicesEncrypted"].get<std::string>()).split(':');
    const QByteArray salt = QByteArray::fromBase64(parts[1]);
    const QByteArray iv = QByteArray::fromBase64(parts[2]);
    const std::optional<SecureBytes> key = openssl_crypto::pbkdf2_sha256(
        SecureBytes::from(u"test"_s), salt, account_import::twofas_export::PBKDF2_ITERATIONS, 32);
    const std::optional<QByteArray> sealed = key ? openssl_crypto::gcm_seal(*key, iv, plaintext) : std::nullopt;
    return sealed ? (sealed->toBase64() + ':' + parts[1] + ':' + parts[2]).toStdString() : std::string();
}

} // namespace

class tst_TwoFasExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pbkdf2_sha256_matches_rfc_7914();
    void read_backup_finds_the_backup_data();
    void read_backup_finds_the_backup();
    void read_export_services_data();
    void read_export_services();
    void read_export_refuses_data();
    void read_export_refuses();
    void open_export_refuses_data();
    void open_export_refuses();
    void open_export_tries_again_after_a_wrong_password();
};

void tst_TwoFasExport::pbkdf2_sha256_matches_rfc_7914()
{
    // RFC 7914 11: PBKDF2-HMAC-SHA256 (P = "passwd", S = "salt", c = 1, dkLen = 64).
    const std::optional<SecureBytes> key = openssl_crypto::pbkdf2_sha256(SecureBytes::from(u"passwd"_s), "salt", 1, 64);
    QVERIFY(key);
    QCOMPARE(key->view().toHex(), QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                             "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    QVERIFY(!openssl_crypto::pbkdf2_sha256(SecureBytes::from(u"passwd"_s), "salt", 0, 32)); // no rounds, no key
}

void tst_TwoFasExport::read_backup_finds_the_backup_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sealed");
    QTest::newRow("plain") << PLAIN_PATH << false;
    QTest::newRow("sealed under its password") << SEALED_PATH << true;
}

void tst_TwoFasExport::read_backup_finds_the_backup()
{
    QFETCH(QString, path);
    QFETCH(bool, sealed);
    const QByteArray bytes = read_fixture(path);
    QVERIFY(!bytes.isEmpty());

    BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::TwoFas);
    QCOMPARE(reading.needs_password(), sealed);
    if (sealed) {
        QVERIFY(reading.entries.isEmpty()); // nothing is read before the password
        reading = reading.unlock(SecureBytes::from(u"test"_s));
        QCOMPARE(reading.error, QString());
        QCOMPARE(reading.format, BackupFormat::TwoFas);
        QVERIFY(!reading.needs_password());
    }
    QCOMPARE(outcomes(reading), FIXTURE_OUTCOMES);
}

void tst_TwoFasExport::read_export_services_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char *tag, const char *service, const QString &expected) {
        QTest::newRow(tag) << QByteArray(service) << expected;
    };
    row("no code settings: a TOTP of the defaults", R"({"name": "Mail", "secret": "jbsw y3dp ehpk 3pxp"})",
        uR"(1: {"name":"Mail","issuer":"Mail","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s);
    row("no kind written: TOTP", R"({"name": "a", "secret": "NZX5KTLQ", "otp": {"account": "n", "digits": 7}})",
        uR"(1: {"name":"n","issuer":"a","secret":"NZX5KTLQ","digits":7,"period":30})"_s);
    row("the service's name stands in for a missing account",
        R"({"name": "Work", "secret": "NZX5KTLQ", "otp": {"account": "", "issuer": "Corp", "tokenType": "TOTP"}})",
        uR"(1: {"name":"Work","issuer":"Corp","secret":"NZX5KTLQ","digits":6,"period":30})"_s);
    row("no name anywhere: as the editor names it", R"({"secret": "NZX5KTLQ", "otp": {"tokenType": "TOTP"}})",
        uR"(1: {"name":"Untitled Account","issuer":"","secret":"NZX5KTLQ","digits":6,"period":30})"_s);
    row("kind and algorithm in lower case",
        R"({"name": "h", "secret": "NZX5KTLQ", "otp": {"tokenType": "hotp", "algorithm": "sha256", "counter": 3}})",
        uR"(1: {"name":"h","issuer":"h","secret":"NZX5KTLQ","digits":6,"period":30,"algorithm":"SHA256","type":"hotp",)"
        uR"("counter":3})"_s);
    row("HOTP without a counter starts at 0; its period is not read",
        R"({"name": "h", "secret": "NZX5KTLQ", "otp": {"tokenType": "HOTP", "period": 1}})",
        uR"(1: {"name":"h","issuer":"h","secret":"NZX5KTLQ","digits":6,"period":30,"type":"hotp","counter":0})"_s);
    row("HOTP with a negative counter",
        R"({"name": "h", "secret": "NZX5KTLQ", "otp": {"tokenType": "HOTP", "counter": -1}})",
        u"1: refused: Error: Invalid counter. [h|h]"_s);
    row("a TOTP's counter is not read",
        R"({"name": "t", "secret": "NZX5KTLQ", "otp": {"tokenType": "TOTP", "counter": -1}})",
        uR"(1: {"name":"t","issuer":"t","secret":"NZX5KTLQ","digits":6,"period":30})"_s);
    row("Steam codes have five characters, whatever the digits say",
        R"({"name": "Steam", "secret": "NZX5KTLQ", "otp": {"tokenType": "STEAM", "digits": 6}})",
        uR"(1: {"name":"Steam","issuer":"Steam","secret":"NZX5KTLQ","digits":5,"period":30,"type":"steam"})"_s);
    row("digits as text", R"({"name": "d", "secret": "NZX5KTLQ", "otp": {"digits": "6"}})",
        u"1: refused: Error: Invalid digits. [d|d]"_s);
    row("period out of range", R"({"name": "p", "secret": "NZX5KTLQ", "otp": {"period": 1}})",
        u"1: refused: Error: The period must be between 5 and 120 seconds. [p|p]"_s);
    row("an algorithm that is no text", R"({"name": "x", "secret": "NZX5KTLQ", "otp": {"algorithm": 1}})",
        u"1: refused: Error: Unknown algorithm. [x|x]"_s);
    row("a kind Velmar has not", R"({"name": "s", "secret": "NZX5KTLQ", "otp": {"issuer": "i", "tokenType": "PUSH"}})",
        u"1: refused: This kind of account is unknown to Velmar [s|i]"_s);
    row("a kind that is no text", R"({"name": "s", "secret": "NZX5KTLQ", "otp": {"tokenType": 1}})",
        u"1: refused: This kind of account is unknown to Velmar [s|s]"_s);
    row("code settings that are no object", R"({"name": "o", "secret": "NZX5KTLQ", "otp": "TOTP"})",
        u"1: refused: The entry's code settings (\"otp\") are not a JSON object [o|o]"_s);
    row("a secret that is no text", R"({"name": "n", "secret": 12345678})",
        u"1: refused: The entry's secret is not text [n|n]"_s);
    row("no secret", R"({"name": "n", "otp": {}})", u"1: refused: Error: The secret key cannot be empty. [n|n]"_s);
    row("an account that is no text", R"({"name": "n", "secret": "NZX5KTLQ", "otp": {"account": 5}})",
        u"1: refused: The entry's name or issuer is not text [|]"_s);
    row("a service that is no object", R"("NZX5KTLQ")", u"1: refused: This entry is not a JSON object [|]"_s);
}

void tst_TwoFasExport::read_export_services()
{
    QFETCH(QByteArray, service);
    QFETCH(QString, expected);
    const BackupReading reading = account_import::read_backup(bytes_of(backup_of(Json::array({Json::parse(service)}))));
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::TwoFas);
    QCOMPARE(outcomes(reading), QStringList{expected});
    QVERIFY2(reading.entries.at(0).account || !reading.entries.at(0).reason.contains(u"NZX5KTLQ"_s),
             "a reason quotes the secret");
}

void tst_TwoFasExport::read_export_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("no services") << bytes_of(backup_of(Json::array())) << u"No accounts found in this file"_s;
    Json not_a_list = backup_of(Json::object());
    not_a_list["servicesEncrypted"] = "";
    QTest::newRow("services that are no list") << bytes_of(not_a_list) << u"The 2FAS file holds no list of services"_s;

    // Cut anywhere, the file is no JSON at all: refused whole, never as the services before the cut.
    for (const QString &path : {PLAIN_PATH, SEALED_PATH}) {
        const QByteArray bytes = read_fixture(path);
        QTest::addRow("%s cut in half", qPrintable(QFileInfo(path).fileName()))
            << bytes.first(bytes.size() / 2) << u"The file's JSON is broken or cut short"_s;
        QTest::addRow("%s without its last brace", qPrintable(QFileInfo(path).fileName()))
            << bytes.first(bytes.lastIndexOf('}')) << u"The file's JSON is broken or cut short"_s;
    }
}

void tst_TwoFasExport::read_export_refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const BackupReading reading = account_import::read_backup(bytes);
    QVERIFY2(reading.error.startsWith(error), qPrintable(reading.error));
    QCOMPARE(reading.format, BackupFormat::None);
    QVERIFY(reading.entries.isEmpty());
    QVERIFY(!reading.needs_password());
}

void tst_TwoFasExport::open_export_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("wrong_password");

    const Json sealed = fixture_json(SEALED_PATH);
    const QByteArray as_written = read_fixture(SEALED_PATH);
    QTest::newRow("another password") << as_written << u"tesT"_s << WRONG_PASSWORD << true;
    QTest::newRow("no password") << as_written << QString() << WRONG_PASSWORD << true;

    const auto changed = [&](const char *tag, const char *key, int part, const QString &error, bool wrong) {
        Json value = sealed;
        change_part(&value, key, part, flipped);
        QTest::newRow(tag) << bytes_of(value) << u"test"_s << error << wrong;
    };
    // The reference: no password opens it any more.
    changed("a bit of the reference changed", "reference", 0, WRONG_PASSWORD, true);
    changed("the reference's iv changed", "reference", 2, WRONG_PASSWORD, true);
    // The services: the reference says the password is right, so they were tampered with.
    changed("a bit of the services changed", "servicesEncrypted", 0, DAMAGED, false);
    changed("the services' iv changed", "servicesEncrypted", 2, DAMAGED, false);
    changed("the services' salt changed", "servicesEncrypted", 1, DAMAGED, false);
    Json no_reference = sealed;
    no_reference.erase("reference");
    change_part(&no_reference, "servicesEncrypted", 0, flipped);
    QTest::newRow("without a reference, changed services read as another password")
        << bytes_of(no_reference) << u"test"_s << WRONG_PASSWORD << true;

    const auto set = [&](const char *tag, const char *key, const Json &to, const QString &error) {
        Json value = sealed;
        value[key] = to;
        QTest::newRow(tag) << bytes_of(value) << u"test"_s << error << false;
    };
    const std::string services = sealed["servicesEncrypted"].get<std::string>();
    set("services of two parts", "servicesEncrypted", services.substr(0, services.rfind(':')), DAMAGED);
    set("services of four parts", "servicesEncrypted", services + ":AAAA", DAMAGED);
    set("services that are no Base64", "servicesEncrypted", "not base64!" + services.substr(services.find(':')),
        DAMAGED);
    set("a reference that is no text", "reference", 5, DAMAGED);
    const auto part = [&](const char *tag, int index, const std::function<QByteArray(QByteArray)> &change) {
        Json value = sealed;
        change_part(&value, "servicesEncrypted", index, change);
        QTest::newRow(tag) << bytes_of(value) << u"test"_s << DAMAGED << false;
    };
    part("services cut to their tag", 0, [](const QByteArray &bytes) { return bytes.last(16); });
    part("services cut short", 0, [](const QByteArray &bytes) { return bytes.first(bytes.size() - 1); });
    part("an iv of 16 bytes", 2, [](const QByteArray &bytes) { return bytes + QByteArray(4, '\0'); });
    part("no salt", 1, [](const QByteArray &) { return QByteArray(); });
    part("a salt past the bound", 1,
         [](const QByteArray &) { return QByteArray(account_import::twofas_export::MAX_SALT_BYTES + 1, 'x'); });
    // Contents 2FAS never seals: opened with the right password, they hold no list of services.
    Json object_inside = sealed;
    object_inside["servicesEncrypted"] = sealed_under_test(sealed, R"({"services": []})");
    object_inside.erase("reference");
    QTest::newRow("contents that are no list") << bytes_of(object_inside) << u"test"_s << DAMAGED << false;
    Json empty_inside = object_inside;
    empty_inside["servicesEncrypted"] = sealed_under_test(sealed, "[]");
    QTest::newRow("contents of no service")
        << bytes_of(empty_inside) << u"test"_s << u"No accounts found in this file"_s << false;
}

void tst_TwoFasExport::open_export_refuses()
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

void tst_TwoFasExport::open_export_tries_again_after_a_wrong_password()
{
    const BackupReading locked = account_import::read_backup(read_fixture(SEALED_PATH));
    QVERIFY(locked.needs_password());
    QVERIFY(locked.unlock(SecureBytes::from(u"wrong"_s)).wrong_password);
    const BackupReading reading = locked.unlock(SecureBytes::from(u"test"_s));
    QCOMPARE(reading.error, QString());
    QCOMPARE(outcomes(reading), FIXTURE_OUTCOMES);
}

QTEST_APPLESS_MAIN(tst_TwoFasExport)

#include "tst_twofas_export.moc"
