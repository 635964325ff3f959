// 2FAS's plain backup: found from its content, each service's fields mapped to the record or refused with its
// reason, and cut files refused whole. A password-protected backup is refused whole, without asking for the
// password: its sealed layout is not published, so Velmar does not open it.
//
// tests/data/twofas/make_fixtures.py wrote twofas_plain.2fas; twofas_password_protected.2fas was written by hand,
// with a password-protected backup's shape and made-up Base64 parts.
#include "import/twofas_export.h"

#include "import/backup_reader.h"
#include "support/import_outcomes.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::BackupFormat;
using account_import::BackupReading;

namespace {

using import_outcomes::fixture_json;
using import_outcomes::outcomes;
using import_outcomes::read_fixture;

const QString PLAIN_PATH = u"" TEST_DATA_DIR "/twofas/twofas_plain.2fas"_s;
const QString PROTECTED_PATH = u"" TEST_DATA_DIR "/twofas/twofas_password_protected.2fas"_s;
const QString PROTECTED = u"This 2FAS backup is protected with a password, which Velmar cannot open. Export it from "
                          u"2FAS without a password."_s;

QByteArray bytes_of(const Json &value) { return QByteArray::fromStdString(value.dump(4)); }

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

} // namespace

class tst_TwoFasExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_backup_finds_the_backup_data();
    void read_backup_finds_the_backup();
    void read_export_services_data();
    void read_export_services();
    void read_export_refuses_data();
    void read_export_refuses();
};

void tst_TwoFasExport::read_backup_finds_the_backup_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray plain = read_fixture(PLAIN_PATH);
    QTest::newRow("plain") << plain;
    // A sealed text beside services that can be read does not hide them.
    Json beside = Json::parse(plain.toStdString());
    beside["servicesEncrypted"] = fixture_json(PROTECTED_PATH)["servicesEncrypted"];
    QTest::newRow("plain, a sealed text beside") << bytes_of(beside);
}

void tst_TwoFasExport::read_backup_finds_the_backup()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    const BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::TwoFas);
    QVERIFY(!reading.needs_password());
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

    // Password-protected: refused as a whole, with no password asked for and no service read.
    const Json sealed = fixture_json(PROTECTED_PATH);
    QTest::newRow("password-protected") << read_fixture(PROTECTED_PATH) << PROTECTED;
    Json without_services = sealed;
    without_services.erase("services");
    QTest::newRow("password-protected, no \"services\" at all") << bytes_of(without_services) << PROTECTED;
    Json without_reference = sealed;
    without_reference.erase("reference");
    QTest::newRow("password-protected, no \"reference\"") << bytes_of(without_reference) << PROTECTED;

    // Cut anywhere, the file is no JSON at all: refused whole, never as the services before the cut.
    for (const QString &path : {PLAIN_PATH, PROTECTED_PATH}) {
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

QTEST_APPLESS_MAIN(tst_TwoFasExport)

#include "tst_twofas_export.moc"
