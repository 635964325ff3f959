// The accounts written as an Aegis vault, plain and sealed under a password: the restore's own Aegis reader reads
// every kind of account back, the file has the fields Aegis's description of its vault lays out, and the sealed
// one opens with its password only, with fresh keys, salt and nonces each time.
#include "export_utils/aegis_vault.h"

#include "import/backup_reader.h"
#include "store/store_encryption.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::BackupFormat;
using account_import::BackupReading;
using store_encryption::SecureBytes;

namespace {

// An account of the store, and what the restore reads back for it: the record it saves, or "refused: reason".
struct RoundTrip
{
    const char *tag;
    const char *record;
    QString read_back;
};

const QList<RoundTrip> ROUND_TRIPS = {
    {"TOTP, SHA-1, the defaults",
     R"({"name":"Bob","issuer":"Google","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})",
     uR"({"name":"Bob","issuer":"Google","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s},
    {"TOTP, SHA-256, 8 digits every 60 s",
     R"({"name":"alice@example.com","issuer":"Bank","secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","digits":8,)"
     R"("period":60,"algorithm":"SHA256"})",
     uR"({"name":"alice@example.com","issuer":"Bank","secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ","digits":8,)"
     uR"("period":60,"algorithm":"SHA256"})"_s},
    {"SHA-512, a padded secret in lower case with blanks",
     R"({"name":"padded","issuer":"","secret":"krsx g5a=","digits":7,"period":45,"algorithm":"SHA512"})",
     uR"({"name":"padded","issuer":"","secret":"KRSXG5A","digits":7,"period":45,"algorithm":"SHA512"})"_s},
    {"name and issuer beyond ASCII",
     R"({"name":"Jürgen ☃","issuer":"Ünïcode Issuer","secret":"NZX5KTLQ","digits":6,"period":30})",
     uR"({"name":"Jürgen ☃","issuer":"Ünïcode Issuer","secret":"NZX5KTLQ","digits":6,"period":30})"_s},
    {"HOTP keeps its counter",
     R"({"name":"Counter","issuer":"Forge","secret":"KRSXG5CTMVRXEZLU","digits":6,"period":30,)"
     R"("algorithm":"SHA512","type":"hotp","counter":7})",
     uR"({"name":"Counter","issuer":"Forge","secret":"KRSXG5CTMVRXEZLU","digits":6,"period":30,)"
     uR"("algorithm":"SHA512","type":"hotp","counter":7})"_s},
    {"HOTP's largest counter",
     R"({"name":"h","issuer":"","secret":"NZX5KTLQ","type":"hotp","counter":18446744073709551615})",
     uR"({"name":"h","issuer":"","secret":"NZX5KTLQ","digits":6,"period":30,"type":"hotp",)"
     uR"("counter":18446744073709551615})"_s},
    {"HOTP has no period in the vault",
     R"({"name":"h60","issuer":"","secret":"NZX5KTLQ","digits":8,"period":60,"type":"hotp","counter":0})",
     uR"({"name":"h60","issuer":"","secret":"NZX5KTLQ","digits":8,"period":30,"type":"hotp","counter":0})"_s},
    {"Steam, written with its code's 5 characters",
     R"({"name":"gamer","issuer":"Steam","secret":"NZX5KTLQ","digits":6,"period":30,"type":"steam"})",
     uR"({"name":"gamer","issuer":"Steam","secret":"NZX5KTLQ","digits":5,"period":30,"type":"steam"})"_s},
    {"digits held as text: written as held, refused by the reader",
     R"({"name":"d","issuer":"i","secret":"NZX5KTLQ","digits":"6","period":30})",
     u"refused: Error: Invalid digits. [d|i]"_s},
    {"a kind Velmar has not: written as held, refused by the reader",
     R"({"name":"m","issuer":"Old VPN","secret":"NZX5KTLQ","type":"motp"})",
     u"refused: Velmar cannot make mOTP codes [m|Old VPN]"_s},
};

Account account_of(const char *record) { return Account(Json::parse(record)); }

QList<Account> all_accounts()
{
    QList<Account> accounts;
    for (const RoundTrip &trip : ROUND_TRIPS) {
        accounts << account_of(trip.record);
    }
    return accounts;
}

QStringList all_read_backs()
{
    QStringList list;
    for (const RoundTrip &trip : ROUND_TRIPS) {
        list << trip.read_back;
    }
    return list;
}

// Each entry as the record the restore would save, or "refused: reason [name|issuer]".
QStringList outcomes(const BackupReading &reading)
{
    QStringList list;
    for (const account_import::BackupEntry &entry : reading.entries) {
        list << (entry.account ? QString::fromStdString(entry.account->json().dump())
                               : u"refused: %1 [%2|%3]"_s.arg(entry.reason, entry.name, entry.issuer));
    }
    return list;
}

Json parsed(const QByteArray &bytes) { return Json::parse(bytes.toStdString()); }

QStringList keys_of(const Json &object)
{
    QStringList keys;
    for (const auto &item : object.items()) {
        keys << QString::fromStdString(item.key());
    }
    return keys;
}

bool is_hex(const Json &value, int bytes)
{
    static const QRegularExpression HEX(u"^[0-9a-f]*$"_s);
    return value.is_string() && value.get<std::string>().size() == std::size_t(2 * bytes) &&
           HEX.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

} // namespace

class tst_AegisVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aegis_vault_reads_back_data();
    void aegis_vault_reads_back();
    void aegis_vault_has_the_described_fields_data();
    void aegis_vault_has_the_described_fields();
    void aegis_vault_sealed_opens_with_its_password_only_data();
    void aegis_vault_sealed_opens_with_its_password_only();
    void aegis_vault_sealed_is_fresh_each_time();
};

void tst_AegisVault::aegis_vault_reads_back_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("read_back");
    for (const RoundTrip &trip : ROUND_TRIPS) {
        QTest::newRow(trip.tag) << QByteArray(trip.record) << trip.read_back;
    }
}

void tst_AegisVault::aegis_vault_reads_back()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, read_back);
    const BackupReading reading = account_import::read_backup(export_utils::aegis_vault({account_of(record)}));
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::Aegis);
    QVERIFY(!reading.needs_password());
    QCOMPARE(outcomes(reading), QStringList{read_back});
}

void tst_AegisVault::aegis_vault_has_the_described_fields_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("info_keys");
    const QStringList time_based{u"secret"_s, u"algo"_s, u"digits"_s, u"period"_s};
    QTest::newRow("TOTP: a period") << QByteArray(ROUND_TRIPS.at(1).record) << u"totp"_s << time_based;
    QTest::newRow("Steam: a period") << QByteArray(ROUND_TRIPS.at(7).record) << u"steam"_s << time_based;
    QTest::newRow("HOTP: a counter, no period")
        << QByteArray(ROUND_TRIPS.at(4).record) << u"hotp"_s
        << QStringList{u"secret"_s, u"algo"_s, u"digits"_s, u"counter"_s};
}

void tst_AegisVault::aegis_vault_has_the_described_fields()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, type);
    QFETCH(QStringList, info_keys);
    const Account account = account_of(record);
    const Json vault = parsed(export_utils::aegis_vault({account, account}));

    QCOMPARE(keys_of(vault), (QStringList{u"version"_s, u"header"_s, u"db"_s}));
    QCOMPARE(vault["version"], Json(1));
    QCOMPARE(vault["header"], Json::parse(R"({"slots": null, "params": null})")); // null: not encrypted
    const Json &db = vault["db"];
    QCOMPARE(db["version"], Json(3));
    QCOMPARE(db["groups"], Json::array());
    QCOMPARE(db["entries"].size(), std::size_t(2));

    static const QRegularExpression UUID_V4(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    QSet<QString> uuids;
    for (const Json &entry : db["entries"]) {
        QCOMPARE(keys_of(entry), (QStringList{u"type"_s, u"uuid"_s, u"name"_s, u"issuer"_s, u"note"_s, u"favorite"_s,
                                              u"icon"_s, u"icon_mime"_s, u"icon_hash"_s, u"info"_s, u"groups"_s}));
        QCOMPARE(QString::fromStdString(entry["type"].get<std::string>()), type);
        const QString uuid = QString::fromStdString(entry["uuid"].get<std::string>());
        QVERIFY2(UUID_V4.match(uuid).hasMatch(), qPrintable(uuid));
        uuids << uuid;
        QCOMPARE(entry["name"], account.json()["name"]);
        QCOMPARE(entry["issuer"], account.json()["issuer"]);
        QCOMPARE(entry["note"], Json(""));
        QCOMPARE(entry["favorite"], Json(false));
        QVERIFY(entry["icon"].is_null() && entry["icon_mime"].is_null() && entry["icon_hash"].is_null());
        QCOMPARE(entry["groups"], Json::array());
        const Json &info = entry["info"];
        QCOMPARE(keys_of(info), info_keys);
        QCOMPARE(info["secret"], account.json()["secret"]);
        QCOMPARE(info["algo"], account.json().value("algorithm", Json("SHA1")));
        QVERIFY(info["digits"].is_number_integer());
    }
    QCOMPARE(uuids.size(), 2); // every entry its own
}

void tst_AegisVault::aegis_vault_sealed_opens_with_its_password_only_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("wrong");
    QTest::newRow("ASCII") << u"test"_s << u"Test"_s;
    QTest::newRow("beyond ASCII, as UTF-8") << u"pässwörd ☃"_s << u"passwort"_s;
    QTest::newRow("empty") << QString() << u" "_s;
}

void tst_AegisVault::aegis_vault_sealed_opens_with_its_password_only()
{
    QFETCH(QString, password);
    QFETCH(QString, wrong);
    const std::optional<QByteArray> sealed = export_utils::aegis_vault_sealed(all_accounts(), SecureBytes::from(password));
    QVERIFY(sealed);
    QVERIFY2(!sealed->contains("JBSWY3DPEHPK3PXP") && !sealed->contains("Google"), "the contents are in the clear");

    const Json vault = parsed(*sealed);
    QCOMPARE(vault["version"], Json(1));
    const Json &slot_list = vault["header"]["slots"];
    QCOMPARE(slot_list.size(), std::size_t(1));
    const Json &slot = slot_list[0];
    QCOMPARE(slot["type"], Json(1));
    QCOMPARE(slot["n"], Json(32768)); // what Aegis writes
    QCOMPARE(slot["r"], Json(8));
    QCOMPARE(slot["p"], Json(1));
    QVERIFY(is_hex(slot["salt"], 32));
    QVERIFY(is_hex(slot["key"], 32));
    QVERIFY(is_hex(slot["key_params"]["nonce"], 12) && is_hex(slot["key_params"]["tag"], 16));
    QVERIFY(is_hex(vault["header"]["params"]["nonce"], 12) && is_hex(vault["header"]["params"]["tag"], 16));
    const QByteArray db = QByteArray::fromStdString(vault["db"].get<std::string>());
    const auto ciphertext = QByteArray::fromBase64Encoding(db, QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(ciphertext && ciphertext.decoded.toBase64() == db); // Base64 with padding

    BackupReading reading = account_import::read_backup(*sealed);
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, BackupFormat::Aegis);
    QVERIFY(reading.needs_password());
    const BackupReading refused = reading.unlock(SecureBytes::from(wrong));
    QVERIFY(refused.wrong_password);
    QVERIFY(refused.entries.isEmpty());
    reading = reading.unlock(SecureBytes::from(password));
    QCOMPARE(reading.error, QString());
    QVERIFY(!reading.wrong_password);
    QCOMPARE(outcomes(reading), all_read_backs());
}

void tst_AegisVault::aegis_vault_sealed_is_fresh_each_time()
{
    const QList<Account> accounts{account_of(ROUND_TRIPS.at(0).record)};
    const SecureBytes password = SecureBytes::from(u"test"_s);
    const std::optional<QByteArray> first = export_utils::aegis_vault_sealed(accounts, password);
    const std::optional<QByteArray> second = export_utils::aegis_vault_sealed(accounts, password);
    QVERIFY(first && second);
    const Json a = parsed(*first);
    const Json b = parsed(*second);
    for (const char *pointer : {"/header/slots/0/salt", "/header/slots/0/key", "/header/slots/0/key_params/nonce",
                                "/header/slots/0/uuid", "/header/params/nonce", "/db"}) {
        QVERIFY2(a[Json::json_pointer(pointer)] != b[Json::json_pointer(pointer)], pointer);
    }
    // The plain vault's uuids are fresh too.
    QVERIFY(parsed(export_utils::aegis_vault(accounts))["db"]["entries"][0]["uuid"] !=
            parsed(export_utils::aegis_vault(accounts))["db"]["entries"][0]["uuid"]);
}

QTEST_APPLESS_MAIN(tst_AegisVault)
#include "tst_aegis_vault.moc"
