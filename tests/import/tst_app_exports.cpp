// Other apps' plain exports through the restore's reader: each told from its content, every field of every entry
// as the record the editor saves, the entries refused with their reasons, items that are no accounts left out,
// and files refused as a whole (encrypted, cut short, holding no account).
//
// The fixtures are written here by hand from each app's own published description of its export: Bitwarden's
// "Condition a Bitwarden .csv or .json" help article, FreeOTP+'s token fields, Authenticator Pro's "Backup
// Format" wiki page, andOTP's backup entries and KeePassXC's CSV columns.
#include "import/backup_reader.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::BackupFormat;

Q_DECLARE_METATYPE(account_import::BackupFormat)

namespace {

// Every secret the fixtures hold: no reason may show one.
const QStringList SECRETS = {u"JBSWY3DPEHPK3PXP"_s, u"GEZDGNBVGY3TQOJQ"_s, u"NZX5KTLQ"_s, u"JBSWY3DPEHPK3PX1"_s};

// An entry as "number: JSON text" or "number: refused: reason", a refused one that could be named followed by
// " [name|issuer]".
QStringList outcomes(const account_import::BackupReading &reading)
{
    QStringList list;
    for (const account_import::BackupEntry &entry : reading.entries) {
        QString outcome =
            QString::number(entry.number) + u": "_s +
            (entry.account ? QString::fromStdString(entry.account->json().dump()) : u"refused: "_s + entry.reason);
        if (!entry.account && !(entry.name.isEmpty() && entry.issuer.isEmpty())) {
            outcome += u" ["_s + entry.name + u'|' + entry.issuer + u']';
        }
        list << outcome;
    }
    return list;
}

// The record the editor saves, in its key order; more holds the keys that follow ("algorithm", "type", "counter").
QString built(int number, const char *name, const char *issuer, const char *secret, int digits = 6, int period = 30,
              const Json &more = Json::object())
{
    Json record = Json::object();
    record["name"] = name;
    record["issuer"] = issuer;
    record["secret"] = secret;
    record["digits"] = digits;
    record["period"] = period;
    for (auto it = more.begin(); it != more.end(); ++it) {
        record[it.key()] = it.value();
    }
    return QString::number(number) + u": "_s + QString::fromStdString(record.dump());
}

QString refused(int number, const QString &reason) { return QString::number(number) + u": refused: "_s + reason; }

bool quotes_a_secret(const QString &text)
{
    return std::any_of(SECRETS.cbegin(), SECRETS.cend(),
                       [&text](const QString &secret) { return text.contains(secret); });
}

QByteArray dump(const Json &value, int indent = -1) { return QByteArray::fromStdString(value.dump(indent)); }

// A Bitwarden item: a login with a "totp", or (totp null) a login without one.
Json bitwarden_item(const char *name, const char *username, const Json &totp)
{
    return Json{{"id", "5c1a9e1e"},
                {"organizationId", nullptr},
                {"folderId", nullptr},
                {"type", 1},
                {"reprompt", 0},
                {"name", name},
                {"notes", nullptr},
                {"favorite", false},
                {"login", Json{{"uris", Json::array({Json{{"match", nullptr}, {"uri", "https://example.com"}}})},
                               {"username", username},
                               {"password", "hunter2"},
                               {"totp", totp}}},
                {"collectionIds", nullptr}};
}

QByteArray bitwarden_json(const Json &items)
{
    return dump(Json{{"encrypted", false}, {"folders", Json::array()}, {"items", items}}, 2);
}

// The secrets' bytes as FreeOTP+ writes them, Java's signed bytes: "Hello!" DE AD BE EF and "1234567890".
const Json HELLO_BYTES = Json::array({72, 101, 108, 108, 111, 33, -34, -83, -66, -17});
const Json DIGIT_BYTES = Json::array({49, 50, 51, 52, 53, 54, 55, 56, 57, 48});

Json freeotp_token(const char *label, const char *issuer, const Json &secret, const char *type = "TOTP",
                   const char *algo = "SHA1", int digits = 6, int period = 30, int counter = 0)
{
    return Json{{"algo", algo},        {"counter", counter},  {"digits", digits},
                {"issuerExt", issuer}, {"issuerInt", issuer}, {"label", label},
                {"period", period},    {"secret", secret},    {"type", type}};
}

QByteArray freeotp_json(const Json &tokens)
{
    Json order = Json::array();
    for (const Json &token : tokens) {
        order.push_back(token.is_object() ? token.value("issuerExt", "") + ":" + token.value("label", "") : "");
    }
    return dump(Json{{"tokenOrder", order}, {"tokens", tokens}});
}

// An Authenticator Pro entry: Type 1 HOTP, 2 TOTP, 3 Mobile-OTP, 4 Steam, 5 Yandex; Algorithm 0 SHA-1, 1 SHA-256,
// 2 SHA-512.
Json pro_entry(int type, const char *issuer, const Json &username, const Json &secret, int algorithm = 0,
               int digits = 6, int period = 30, int counter = 0)
{
    return Json{{"Type", type},     {"Icon", "default"},  {"Issuer", issuer},       {"Username", username},
                {"Secret", secret}, {"Pin", nullptr},     {"Algorithm", algorithm}, {"Digits", digits},
                {"Period", period}, {"Counter", counter}, {"CopyCount", 0},         {"Ranking", 0}};
}

QByteArray pro_json(const Json &entries)
{
    return dump(Json{{"Authenticators", entries},
                     {"Categories", Json::array()},
                     {"AuthenticatorCategories", Json::array()},
                     {"CustomIcons", Json::array()}},
                2);
}

Json andotp_entry(const char *label, const char *issuer, const Json &secret, const char *type = "TOTP",
                  const char *algorithm = "SHA1", int digits = 6, int period = 30)
{
    Json entry{{"secret", secret},
               {"issuer", issuer},
               {"label", label},
               {"digits", digits},
               {"type", type},
               {"algorithm", algorithm},
               {"thumbnail", "Default"},
               {"last_used", 1700000000000},
               {"used_frequency", 0},
               {"period", period},
               {"tags", Json::array({"Work"})}};
    return entry;
}

// KeePassXC quotes every field.
const QByteArray KEEPASSXC_CSV_HEADER =
    "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n";

QByteArray keepassxc_row(const char *title, const char *username, const char *notes, const char *totp)
{
    const QList<QByteArray> fields = {
        "Root/Work",           title, username, "pw", "https://example.com", notes, totp, "0", "2024-01-02T03:04:05Z",
        "2023-01-02T03:04:05Z"};
    QByteArray row;
    for (const QByteArray &field : fields) {
        row += (row.isEmpty() ? "\"" : ",\"") + field + '"';
    }
    return row + '\n';
}

const QByteArray BITWARDEN_CSV_HEADER =
    "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n";

} // namespace

class tst_AppExports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_backup_data();
    void read_backup();
    void read_backup_takes_no_record_for_an_export_data();
    void read_backup_takes_no_record_for_an_export();
    void read_backup_refuses_data();
    void read_backup_refuses();
};

void tst_AppExports::read_backup_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<BackupFormat>("format");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("left_out");

    // Bitwarden's JSON: a link, a bare secret, a Steam secret; logins and notes without a key are no entries.
    const Json note = Json{{"type", 2}, {"name", "PIN"}, {"notes", "1234"}, {"secureNote", Json{{"type", 0}}}};
    QTest::newRow("Bitwarden JSON: link, bare secret, Steam, a login without a key and a note")
        << bitwarden_json(Json::array({
               bitwarden_item("Example", "alice",
                              "otpauth://totp/Example:alice%40example.com?secret=JBSWY3DPEHPK3PXP"
                              "&issuer=Example&digits=8&period=60"),
               bitwarden_item("Twitter", "me@example.com", nullptr),
               bitwarden_item("Bank", "bob", "gezd gnbv gy3t qojq"),
               note,
               bitwarden_item("Steam", "gamer", "steam://NZX5KTLQ"),
           }))
        << BackupFormat::Bitwarden
        << QStringList{built(1, "alice@example.com", "Example", "JBSWY3DPEHPK3PXP", 8, 60),
                       built(3, "bob", "Bank", "GEZDGNBVGY3TQOJQ"),
                       built(5, "gamer", "Steam", "NZX5KTLQ", 5, 30, Json{{"type", "steam"}})}
        << 2;
    QTest::newRow("Bitwarden JSON: a link without label or issuer, a bare secret without a username")
        << bitwarden_json(Json::array({bitwarden_item("Mail", "carol", "otpauth://totp/?secret=JBSWY3DPEHPK3PXP"),
                                       bitwarden_item("Forum", "", "NZX5KTLQ")}))
        << BackupFormat::Bitwarden
        << QStringList{built(1, "carol", "Mail", "JBSWY3DPEHPK3PXP"), built(2, "Forum", "", "NZX5KTLQ")} << 0;
    QTest::newRow("Bitwarden JSON: a HOTP link, refused entries keep their place and are named")
        << bitwarden_json(Json::array({
               bitwarden_item("Old", "dave", "otpauth://hotp/Old:dave?secret=JBSWY3DPEHPK3PXP&counter=3"),
               bitwarden_item("Typo", "erin", "JBSWY3DPEHPK3PX1"),
               bitwarden_item("Odd", "frank", 12345),
               "not an item",
               bitwarden_item("Good", "gina", "NZX5KTLQ"),
           }))
        << BackupFormat::Bitwarden
        << QStringList{built(1, "dave", "Old", "JBSWY3DPEHPK3PXP", 6, 30, Json{{"type", "hotp"}, {"counter", 3}}),
                       refused(2, u"Error: The key is not a valid Base32 key. [erin|Typo]"_s),
                       refused(3, u"The item's one-time code key is not text [Odd|]"_s),
                       refused(4, u"This item is not a JSON object"_s), built(5, "gina", "Good", "NZX5KTLQ")}
        << 0;
    QTest::newRow("Bitwarden JSON of an organisation: collections instead of folders")
        << dump(Json{{"encrypted", false},
                     {"collections", Json::array()},
                     {"items", Json::array({bitwarden_item("Wiki", "hal", "JBSWY3DPEHPK3PXP")})}})
        << BackupFormat::Bitwarden << QStringList{built(1, "hal", "Wiki", "JBSWY3DPEHPK3PXP")} << 0;

    // Bitwarden's CSV: numbered by the line where the row starts; a quoted note over two lines moves the next rows.
    QTest::newRow("Bitwarden CSV: link, bare secret, quoted fields, a login without a key and a note")
        << QByteArray(
               BITWARDEN_CSV_HEADER +
               "Social,1,login,Twitter,,,0,twitter.com,me@example.com,password123,\n"
               ",,login,Example,,,0,https://example.com,alice,pw,"
               "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example\n"
               ",,login,\"Bank, \"\"Main\"\"\",\"two\nlines\",,0,https://bank.example,bob,pw,GEZDGNBVGY3TQOJQ\r\n"
               ",,note,My Note,\"This is a secure note.\",,,,,,\n"
               ",,login,Steam,,,0,,gamer,pw,steam://NZX5KTLQ")
        << BackupFormat::BitwardenCsv
        << QStringList{built(3, "alice", "Example", "JBSWY3DPEHPK3PXP"),
                       built(4, "bob", "Bank, \"Main\"", "GEZDGNBVGY3TQOJQ"),
                       built(7, "gamer", "Steam", "NZX5KTLQ", 5, 30, Json{{"type", "steam"}})}
        << 2;
    QTest::newRow("Bitwarden CSV of an organisation, with a byte order mark and a refused row")
        << QByteArray("\xEF\xBB\xBF"
                      "collections,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
                      "\"Social,Marketing\",login,Typo,,,0,,erin,pw,JBSWY3DPEHPK3PX1\n"
                      "Finance,login,Wiki,,,0,,hal,pw,JBSWY3DPEHPK3PXP\n")
        << BackupFormat::BitwardenCsv
        << QStringList{refused(2, u"Error: The key is not a valid Base32 key. [erin|Typo]"_s),
                       built(3, "hal", "Wiki", "JBSWY3DPEHPK3PXP")}
        << 0;

    // FreeOTP+: the secret as signed bytes, the kind and algorithm as the app names them.
    Json no_external_issuer = freeotp_token("eve", "", DIGIT_BYTES, "TOTP", "SHA512", 8, 60);
    no_external_issuer["issuerInt"] = "Internal";
    QTest::newRow("FreeOTP+ JSON: TOTP, HOTP with SHA-256, the internal issuer where there is no external one")
        << freeotp_json(
               Json::array({freeotp_token("alice@example.com", "Example", HELLO_BYTES),
                            freeotp_token("bob", "Bank", DIGIT_BYTES, "HOTP", "SHA256", 6, 30, 7), no_external_issuer}))
        << BackupFormat::FreeOtpPlus
        << QStringList{built(1, "alice@example.com", "Example", "JBSWY3DPEHPK3PXP"),
                       built(2, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 6, 30,
                             Json{{"algorithm", "SHA256"}, {"type", "hotp"}, {"counter", 7}}),
                       built(3, "eve", "Internal", "GEZDGNBVGY3TQOJQ", 8, 60, Json{{"algorithm", "SHA512"}})}
        << 0;
    QTest::newRow("FreeOTP+ JSON: bytes out of range, a secret as text, MD5, an unknown kind, no object")
        << freeotp_json(Json::array(
               {freeotp_token("a", "A", Json::array({72, 300})), freeotp_token("b", "B", "JBSWY3DPEHPK3PXP"),
                freeotp_token("c", "C", HELLO_BYTES, "TOTP", "MD5"), freeotp_token("d", "D", HELLO_BYTES, "MOTP"), 5,
                freeotp_token("e", "E", Json::array({-1, 0, 255}))}))
        << BackupFormat::FreeOtpPlus
        << QStringList{refused(1, u"The token's secret is not a list of bytes [a|A]"_s),
                       refused(2, u"The token's secret is not a list of bytes [b|B]"_s),
                       refused(3, u"Error: Unknown algorithm. [c|C]"_s),
                       refused(4, u"Error: Unknown account type. [d|D]"_s),
                       refused(5, u"This entry is not a JSON object"_s),
                       built(6, "e", "E", "74AP6===")}
        << 0;
    // Authenticator Pro: kinds and algorithms as numbers; the kinds the app has not are refused by name.
    QTest::newRow("Authenticator Pro JSON: TOTP, HOTP, Steam, SHA-256 and SHA-512, a null username")
        << pro_json(Json::array({pro_entry(2, "Google", "alice@example.com", "JBSWY3DPEHPK3PXP"),
                                 pro_entry(1, "Bank", "bob", "GEZDGNBVGY3TQOJQ", 1, 8, 0, 12),
                                 pro_entry(4, "Steam", "gamer", "NZX5KTLQ", 0, 5, 30),
                                 pro_entry(2, "Forum", nullptr, "JBSWY3DPEHPK3PXP", 2, 7, 45)}))
        << BackupFormat::AuthenticatorPro
        << QStringList{built(1, "alice@example.com", "Google", "JBSWY3DPEHPK3PXP"),
                       built(2, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 8, 30,
                             Json{{"algorithm", "SHA256"}, {"type", "hotp"}, {"counter", 12}}),
                       built(3, "gamer", "Steam", "NZX5KTLQ", 5, 30, Json{{"type", "steam"}}),
                       built(4, "Untitled Account", "Forum", "JBSWY3DPEHPK3PXP", 7, 45, Json{{"algorithm", "SHA512"}})}
        << 0;
    Json with_pin = pro_entry(3, "Old", "carol", "0123456789abcdef");
    with_pin["Pin"] = "1234";
    QTest::newRow("Authenticator Pro JSON: Mobile-OTP, Yandex, unknown kind and algorithm, bad fields")
        << pro_json(Json::array({with_pin, pro_entry(5, "Yandex", "dave", "JBSWY3DPEHPK3PXP"),
                                 pro_entry(9, "Future", "erin", "JBSWY3DPEHPK3PXP"),
                                 pro_entry(2, "Hash", "frank", "JBSWY3DPEHPK3PXP", 3),
                                 pro_entry(2, "Nokey", "gina", nullptr),
                                 pro_entry(2, "Long", "hal", "JBSWY3DPEHPK3PXP", 0, 6, 300),
                                 pro_entry(2, "Typo", "ivy", "JBSWY3DPEHPK3PX1")}))
        << BackupFormat::AuthenticatorPro
        << QStringList{refused(1, u"Mobile-OTP accounts are not supported [carol|Old]"_s),
                       refused(2, u"Yandex accounts are not supported [dave|Yandex]"_s),
                       refused(3, u"Error: Unknown account type. [erin|Future]"_s),
                       refused(4, u"Error: Unknown algorithm. [frank|Hash]"_s),
                       refused(5, u"The entry's secret is not text [gina|Nokey]"_s),
                       refused(6, u"Error: The period must be between 5 and 120 seconds. [hal|Long]"_s),
                       refused(7, u"Error: The key is not a valid Base32 key. [ivy|Typo]"_s)}
        << 0;

    // andOTP: a JSON array of entries.
    Json hotp = andotp_entry("bob", "Bank", "GEZDGNBVGY3TQOJQ", "HOTP", "SHA512", 8);
    hotp.erase("period");
    hotp["counter"] = 3;
    QTest::newRow("andOTP JSON: TOTP, HOTP with its counter and no period, Steam")
        << dump(Json::array({andotp_entry("alice@example.com", "Example", "JBSWY3DPEHPK3PXP"), hotp,
                             andotp_entry("gamer", "Steam", "NZX5KTLQ", "STEAM", "SHA1", 5)}))
        << BackupFormat::AndOtp
        << QStringList{built(1, "alice@example.com", "Example", "JBSWY3DPEHPK3PXP"),
                       built(2, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 8, 30,
                             Json{{"algorithm", "SHA512"}, {"type", "hotp"}, {"counter", 3}}),
                       built(3, "gamer", "Steam", "NZX5KTLQ", 5, 30, Json{{"type", "steam"}})}
        << 0;
    QTest::newRow("andOTP JSON: an unknown kind, MD5, digits as text, no secret, no object")
        << dump(Json::array({andotp_entry("a", "A", "JBSWY3DPEHPK3PXP", "YANDEX"),
                             andotp_entry("b", "B", "JBSWY3DPEHPK3PXP", "TOTP", "MD5"),
                             Json{{"secret", "JBSWY3DPEHPK3PXP"}, {"label", "c"}, {"issuer", "C"}, {"digits", "6"}},
                             Json{{"label", "d"}, {"issuer", "D"}, {"type", "TOTP"}}, Json::array({1}),
                             andotp_entry("e", "E", "nzx5 ktlq", "totp", "sha256", 6, 60)}))
        << BackupFormat::AndOtp
        << QStringList{refused(1, u"Error: Unknown account type. [a|A]"_s),
                       refused(2, u"Error: Unknown algorithm. [b|B]"_s),
                       refused(3, u"Error: Invalid digits. [c|C]"_s),
                       refused(4, u"The entry's secret is not text [d|D]"_s),
                       refused(5, u"This entry is not a JSON object"_s),
                       built(6, "e", "E", "NZX5KTLQ", 6, 60, Json{{"algorithm", "SHA256"}})}
        << 0;

    // KeePassXC's CSV: the TOTP column's otpauth:// link, named by the entry where the link has no label or issuer.
    QTest::newRow("KeePassXC CSV: links, an entry without TOTP, a note over two lines, a legacy seed")
        << QByteArray(KEEPASSXC_CSV_HEADER +
                      keepassxc_row("Example", "alice", "",
                                    "otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&period=30&digits=6"
                                    "&issuer=Example") +
                      keepassxc_row("Router", "admin", "no code", "") +
                      keepassxc_row("Bank", "bob", "first line\nsecond \"\"quoted\"\" line",
                                    "otpauth://totp/?secret=GEZDGNBVGY3TQOJQ&period=60&digits=8") +
                      keepassxc_row("Legacy", "carol", "", "key=JBSWY3DPEHPK3PXP&step=30&size=6") +
                      keepassxc_row("Counter", "dave", "", "otpauth://hotp/Counter:dave?secret=NZX5KTLQ&counter=1"))
        << BackupFormat::KeePassXcCsv
        << QStringList{built(2, "alice", "Example", "JBSWY3DPEHPK3PXP"),
                       built(4, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 8, 60),
                       built(6, "carol", "Legacy", "JBSWY3DPEHPK3PXP"),
                       built(7, "dave", "Counter", "NZX5KTLQ", 6, 30, Json{{"type", "hotp"}, {"counter", 1}})}
        << 1;

    // The legacy seed an older entry keeps in its TOTP column: key the secret, step the period, size the digits.
    const QString neither = u"The TOTP column holds neither an otpauth:// link nor a key=... seed"_s;
    QTest::newRow("KeePassXC CSV: legacy seeds taken and refused")
        << QByteArray(KEEPASSXC_CSV_HEADER + keepassxc_row("Bank", "bob", "", "size=8&key=GEZDGNBVGY3TQOJQ&step=60") +
                      keepassxc_row("Mail", "carol", "", " KEY=nzx5ktlq ") +
                      keepassxc_row("Pad", "dave", "", "key=MFRGG%3D%3D%3D&step=30") +
                      keepassxc_row("Hash", "erin", "", "key=JBSWY3DPEHPK3PXP&otpHashMode=Sha256") +
                      keepassxc_row("Twice", "frank", "", "key=JBSWY3DPEHPK3PXP&step=30&Step=60") +
                      keepassxc_row("Loose", "gina", "", "key=JBSWY3DPEHPK3PXP&30") +
                      keepassxc_row("Escape", "hal", "", "key=JBSWY3DPEHPK3P%G1") +
                      keepassxc_row("Digits", "ivy", "", "key=JBSWY3DPEHPK3PXP&size=1") +
                      keepassxc_row("Key", "jo", "", "key=JBSWY3DPEHPK3PX1&step=30") +
                      keepassxc_row("Bare", "kim", "", "JBSWY3DPEHPK3PXP") +
                      keepassxc_row("Padded", "lee", "", "MFRGG===") +
                      keepassxc_row("Settings", "max", "", "step=30&size=6"))
        << BackupFormat::KeePassXcCsv
        << QStringList{built(2, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 8, 60),
                       built(3, "carol", "Mail", "NZX5KTLQ"),
                       built(4, "dave", "Pad", "MFRGG==="),
                       refused(5, u"The KeePassXC seed holds a setting Velmar does not read [erin|Hash]"_s),
                       refused(6, u"The KeePassXC seed gives one of its settings twice [frank|Twice]"_s),
                       refused(7, u"The KeePassXC seed holds a part that is no \"name=value\" pair [gina|Loose]"_s),
                       refused(8, u"Bad percent escape in the KeePassXC seed [hal|Escape]"_s),
                       refused(9, u"Error: Digits must be between 2 and 16 [ivy|Digits]"_s),
                       refused(10, u"Error: The key is not a valid Base32 key. [jo|Key]"_s),
                       refused(11, neither + u" [kim|Bare]"_s),
                       refused(12, neither + u" [lee|Padded]"_s),
                       refused(13, neither + u" [max|Settings]"_s)}
        << 0;

    // The "TOTP Seed" and "TOTP Settings" attributes as columns: "period;digits" or "period;S" for Steam. The TOTP
    // column, where it is filled, wins.
    const QString settings_form = u"The TOTP Settings column is neither \"period;digits\" nor \"period;S\""_s;
    QTest::newRow("KeePassXC CSV: TOTP Seed and TOTP Settings columns")
        << QByteArray("\"Title\",\"Username\",\"TOTP\",\"TOTP Seed\",\"TOTP Settings\"\n"
                      "\"Example\",\"alice\",\"\",\"jbsw y3dp ehpk 3pxp\",\"30;6\"\n"
                      "\"Bank\",\"bob\",\"\",\"GEZDGNBVGY3TQOJQ\",\" 60 ; 8 \"\n"
                      "\"Steam\",\"gabe\",\"\",\"NZX5KTLQ\",\"30;S\"\n"
                      "\"Mail\",\"carol\",\"\",\"NZX5KTLQ\",\"\"\n"
                      "\"Old\",\"dave\",\"\",\"NZX5KTLQ\",\"30\"\n"
                      "\"Odd\",\"erin\",\"\",\"NZX5KTLQ\",\"30;6;https://time.example.com\"\n"
                      "\"Short\",\"gina\",\"\",\"NZX5KTLQ\",\"1;6\"\n"
                      "\"Both\",\"frank\",\"otpauth://totp/?secret=JBSWY3DPEHPK3PXP\",\"GEZDGNBVGY3TQOJQ\",\"60;8\"\n"
                      "\"None\",\"hal\",\"\",\"\",\"30;6\"\n")
        << BackupFormat::KeePassXcCsv
        << QStringList{built(2, "alice", "Example", "JBSWY3DPEHPK3PXP"),
                       built(3, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 8, 60),
                       built(4, "gabe", "Steam", "NZX5KTLQ", 5, 30, Json{{"type", "steam"}}),
                       built(5, "carol", "Mail", "NZX5KTLQ"),
                       refused(6, settings_form + u" [dave|Old]"_s),
                       refused(7, settings_form + u" [erin|Odd]"_s),
                       refused(8, u"Error: The period must be between 5 and 120 seconds. [gina|Short]"_s),
                       built(9, "frank", "Both", "JBSWY3DPEHPK3PXP")}
        << 1;
    QTest::newRow("KeePassXC CSV with a TOTP Seed column and no TOTP column")
        << QByteArray("Title,Username,TOTP Seed\nExample,alice,JBSWY3DPEHPK3PXP\n") << BackupFormat::KeePassXcCsv
        << QStringList{built(2, "alice", "Example", "JBSWY3DPEHPK3PXP")} << 0;

    // Its other export, the URI list, is a link list: the link parser's own rules.
    QTest::newRow("FreeOTP+ URI list")
        << QByteArray("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30"
                      "&issuer=Example&lock=false\n"
                      "otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ&algorithm=SHA256&digits=8&period=30\n")
        << BackupFormat::LinkList
        << QStringList{built(1, "alice", "Example", "JBSWY3DPEHPK3PXP"),
                       built(2, "bob", "Bank", "GEZDGNBVGY3TQOJQ", 8, 30, Json{{"algorithm", "SHA256"}})}
        << 0;
}

// A record of the app's own TXT backup keeps any extra keys it has: one named as an export's list stays a record.
void tst_AppExports::read_backup_takes_no_record_for_an_export_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const char *key : {"items", "tokens", "Authenticators"}) {
        Json record{
            {"name", "alice"}, {"issuer", "Example"}, {"secret", "JBSWY3DPEHPK3PXP"}, {"digits", 6}, {"period", 30}};
        record[key] = Json::array();
        QTest::newRow(key) << dump(record, 2);
    }
}

void tst_AppExports::read_backup_takes_no_record_for_an_export()
{
    QFETCH(QByteArray, bytes);

    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.format, BackupFormat::Txt);
    QCOMPARE(reading.entries.size(), 1);
    QVERIFY(reading.entries.first().account.has_value());
    QCOMPARE(reading.entries.first().account->json(), Json::parse(bytes.toStdString()));
}

void tst_AppExports::read_backup()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(int, left_out);

    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    QTEST(reading.format, "format");
    QCOMPARE(outcomes(reading), expected);
    QCOMPARE(reading.left_out, left_out);
    for (const account_import::BackupEntry &entry : reading.entries) {
        QVERIFY2(!quotes_a_secret(entry.reason), qPrintable(entry.reason));
    }
}

void tst_AppExports::read_backup_refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // the message, or how it starts

    const QByteArray bitwarden = bitwarden_json(Json::array(
        {bitwarden_item("Example", "alice", "JBSWY3DPEHPK3PXP"), bitwarden_item("Bank", "bob", "GEZDGNBVGY3TQOJQ")}));
    QTest::newRow("Bitwarden JSON cut short")
        << bitwarden.first(bitwarden.size() / 2) << u"The file's JSON is broken or cut short (line 25, column 7"_s;
    QTest::newRow("Bitwarden JSON with only logins without a key")
        << bitwarden_json(Json::array({bitwarden_item("Twitter", "me", nullptr), bitwarden_item("Mail", "me", "")}))
        << u"This Bitwarden export holds no login with a one-time code key"_s;
    QTest::newRow("Bitwarden JSON encrypted with a password")
        << dump(Json{{"encrypted", true},
                     {"passwordProtected", true},
                     {"salt", "c2FsdA=="},
                     {"kdfType", 0},
                     {"kdfIterations", 600000},
                     {"encKeyValidation_DO_NOT_EDIT", "2.x|y|z"},
                     {"data", "2.a|b|c"}})
        << u"This Bitwarden export is encrypted: export the vault again as plain JSON"_s;
    QTest::newRow("Bitwarden JSON encrypted with the account's key")
        << dump(Json{{"encrypted", true},
                     {"encKeyValidation_DO_NOT_EDIT", "2.x|y|z"},
                     {"items", Json::array({bitwarden_item("2.n|a|m", "2.u|s|r", "2.t|o|p")})}})
        << u"This Bitwarden export is encrypted: export the vault again as plain JSON"_s;
    QTest::newRow("Bitwarden JSON whose items are no list")
        << dump(Json{{"encrypted", false}, {"items", "none"}}) << u"The Bitwarden export's \"items\" hold no list"_s;

    const QByteArray csv = BITWARDEN_CSV_HEADER + ",,login,Example,,,0,,alice,pw,JBSWY3DPEHPK3PXP\n"
                                                  ",,login,Bank,\"a note\",,0,,bob,pw,GEZDGNBVGY3TQOJQ\n";
    const QString csv_cut = u"The CSV file is cut short: its last row is not complete"_s;
    QTest::newRow("Bitwarden CSV cut inside a quoted field") << csv.first(csv.indexOf("a note") + 2) << csv_cut;
    QTest::newRow("Bitwarden CSV cut in its last row") << csv.first(csv.indexOf(",pw,GEZD")) << csv_cut;
    const QByteArray freeotp = freeotp_json(
        Json::array({freeotp_token("alice", "Example", HELLO_BYTES), freeotp_token("bob", "Bank", DIGIT_BYTES)}));
    QTest::newRow("FreeOTP+ JSON cut short")
        << freeotp.first(freeotp.size() - 40) << u"The file's JSON is broken or cut short (line 1, column"_s;
    QTest::newRow("FreeOTP+ JSON without tokens") << freeotp_json(Json::array()) << u"No accounts found in this file"_s;
    QTest::newRow("FreeOTP+ JSON whose tokens are no list")
        << dump(Json{{"tokenOrder", Json::array()}, {"tokens", Json::object()}})
        << u"The export's list of accounts is no JSON array"_s;
    const QByteArray pro = pro_json(Json::array({pro_entry(2, "Google", "alice", "JBSWY3DPEHPK3PXP")}));
    QTest::newRow("Authenticator Pro JSON cut short")
        << pro.first(pro.indexOf("Categories")) << u"The file's JSON is broken or cut short (line"_s;
    QTest::newRow("Authenticator Pro JSON whose authenticators are no list")
        << dump(Json{{"Authenticators", nullptr}}) << u"The export's list of accounts is no JSON array"_s;
    const QByteArray andotp = dump(Json::array(
        {andotp_entry("alice", "Example", "JBSWY3DPEHPK3PXP"), andotp_entry("bob", "Bank", "GEZDGNBVGY3TQOJQ")}));
    QTest::newRow("andOTP JSON cut short")
        << andotp.first(andotp.size() - 30) << u"The file's JSON is broken or cut short (line 1, column"_s;
    const QByteArray keepassxc =
        KEEPASSXC_CSV_HEADER + keepassxc_row("Example", "alice", "", "otpauth://totp/Example:alice?secret=NZX5KTLQ") +
        keepassxc_row("Bank", "bob", "a note", "otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ");
    QTest::newRow("KeePassXC CSV cut inside a quoted field") << keepassxc.first(keepassxc.size() - 30) << csv_cut;
    QTest::newRow("KeePassXC CSV cut after a field of its last row")
        << keepassxc.first(keepassxc.lastIndexOf(",\"0\",")) << csv_cut;
    QTest::newRow("KeePassXC CSV without TOTP links")
        << QByteArray(KEEPASSXC_CSV_HEADER + keepassxc_row("Router", "admin", "", ""))
        << u"This KeePassXC export holds no entry with a TOTP link or seed"_s;
    QTest::newRow("Bitwarden CSV of logins without a key")
        << QByteArray(BITWARDEN_CSV_HEADER + "Social,1,login,Twitter,,,0,twitter.com,me@example.com,password123,\n")
        << u"This Bitwarden export holds no login with a one-time code key"_s;
}

void tst_AppExports::read_backup_refuses()
{
    QFETCH(QByteArray, bytes);

    QFETCH(QString, error);

    // A message that goes on after the expected one says where the parser stopped, in its own words.
    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QVERIFY2(reading.error.startsWith(error), qPrintable(reading.error));
    QCOMPARE(reading.format, BackupFormat::None);
    QVERIFY(reading.entries.isEmpty());
    QVERIFY(!quotes_a_secret(reading.error));
}

QTEST_APPLESS_MAIN(tst_AppExports)
#include "tst_app_exports.moc"
