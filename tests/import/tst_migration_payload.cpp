// Migration links: the payload read from bytes the test writes itself from the message's public description,
// the link's forms of base64, and every way the bytes can be broken.
#include "import/migration_payload.h"
#include "import/protobuf_wire.h"
#include "links/link_kind.h"
#include "protobuf_writer.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace protobuf_writer;

namespace {

const QByteArray KEY = QByteArray("Hello!\xDE\xAD\xBE\xEF", 10); // JBSWY3DPEHPK3PXP in Base32

// tail: the keys a record has only when they are not the defaults, as JSON text after the period's.
QString record(const char *name, const char *issuer, const char *secret, int digits = 6, const char *tail = "")
{
    return u"{\"name\":\"%1\",\"issuer\":\"%2\",\"secret\":\"%3\",\"digits\":%4,\"period\":30%5}"_s
        .arg(QString::fromUtf8(name), QString::fromUtf8(issuer), QString::fromLatin1(secret))
        .arg(digits)
        .arg(QString::fromLatin1(tail));
}

QString refusal(const QString &reason) { return u"refused: "_s + reason; }

// Each account as its JSON text in key order, or its refusal.
QStringList outcomes(const account_import::MigrationResult &result)
{
    QStringList list;
    for (const account_import::AccountResult &account :
         result.accounts.value_or(QList<account_import::AccountResult>{})) {
        list << (account.account ? QString::fromStdString(account.account->json().dump()) : refusal(account.error));
    }
    return list;
}

OtpAccount totp(const QByteArray &name, const QByteArray &issuer = {}, const QByteArray &secret = KEY)
{
    OtpAccount account;
    account.name = name;
    account.issuer = issuer;
    account.secret = secret;
    return account;
}

OtpAccount with(OtpAccount account, quint64 algorithm, quint64 digits, quint64 type, quint64 counter = 0)
{
    account.algorithm = algorithm;
    account.digits = digits;
    account.type = type;
    account.counter = counter;
    return account;
}

// Every unknown field kind: varint, 64-bit, length-delimited, a group holding nested groups, 32-bit.
const QByteArray UNKNOWN_FIELDS =
    varint_field(15, 300) + fixed_field(16, 0x0102030405060708, 8) + len_field(17, "\x08\x96\x01") +
    group_field(18, varint_field(1, 7) + group_field(2, len_field(3, "\x0C"))) + fixed_field(19, 0xFFFFFFFF, 4) +
    varint_field(536870911, 1); // the largest field number

} // namespace

class tst_MigrationPayload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_migration_payload_data();
    void read_migration_payload();
    void read_migration_payload_refuses_data();
    void read_migration_payload_refuses();
    void read_migration_payload_refuses_every_cut();
    void read_migration_link_data();
    void read_migration_link();
    void read_migration_link_refuses_data();
    void read_migration_link_refuses();
    void reader_returns_group_contents();
};

void tst_MigrationPayload::read_migration_payload_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two accounts in order")
        << payload({totp("alice@example.com", "Example"), totp("bob", "", QByteArray("\x00\x01\x02\x03\x04", 5))})
        << QStringList{record("alice@example.com", "Example", "JBSWY3DPEHPK3PXP"), record("bob", "", "AAAQEAYE")};
    QTest::newRow("no accounts at all") << payload({}) << QStringList{};
    QTest::newRow("an empty message") << QByteArray() << QStringList{};
    QTest::newRow("algorithm, digits and type left at 0 are SHA1, 6 and TOTP")
        << payload({with(totp("a"), 0, 0, 0)}) << QStringList{record("a", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("eight digits") << payload({with(totp("a"), 1, 2, 2)})
                                  << QStringList{record("a", "", "JBSWY3DPEHPK3PXP", 8)};
    QTest::newRow("name with the issuer's prefix kept as given")
        << payload({totp("Example:alice", "Example")})
        << QStringList{record("Example:alice", "Example", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("no name becomes Untitled Account, as in the editor")
        << payload({totp("", "Example")}) << QStringList{record("Untitled Account", "Example", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("unicode name and issuer")
        << payload({totp("Zoë 😀", "東京")}) << QStringList{record("Zoë 😀", "東京", "JBSWY3DPEHPK3PXP")};
    // RFC 4648 10: every length of the last block, padded so the editor's strict Base32 takes it.
    QTest::newRow("secret f") << payload({totp("a", "", "f")}) << QStringList{record("a", "", "MY======")};
    QTest::newRow("secret fo") << payload({totp("a", "", "fo")}) << QStringList{record("a", "", "MZXQ====")};
    QTest::newRow("secret foo") << payload({totp("a", "", "foo")}) << QStringList{record("a", "", "MZXW6===")};
    QTest::newRow("secret foob") << payload({totp("a", "", "foob")}) << QStringList{record("a", "", "MZXW6YQ=")};
    QTest::newRow("secret fooba, no padding")
        << payload({totp("a", "", "fooba")}) << QStringList{record("a", "", "MZXW6YTB")};
    QTest::newRow("secret foobar") << payload({totp("a", "", "foobar")})
                                   << QStringList{record("a", "", "MZXW6YTBOI======")};
    // The enums as the message is publicly described: algorithm SHA1 1, SHA256 2, SHA512 3, MD5 4; type HOTP 1,
    // TOTP 2; the counter an int64.
    QTest::newRow("HOTP with its counter, beside a TOTP account")
        << payload({with(totp("h"), 1, 1, 1, 42), totp("t")})
        << QStringList{record("h", "", "JBSWY3DPEHPK3PXP", 6, ",\"type\":\"hotp\",\"counter\":42"),
                       record("t", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("HOTP without a counter starts at 0")
        << payload({with(totp("h"), 1, 1, 1)})
        << QStringList{record("h", "", "JBSWY3DPEHPK3PXP", 6, ",\"type\":\"hotp\",\"counter\":0")};
    QTest::newRow("HOTP at the largest counter an int64 holds")
        << payload({with(totp("h"), 1, 1, 1, 9223372036854775807)})
        << QStringList{record("h", "", "JBSWY3DPEHPK3PXP", 6, ",\"type\":\"hotp\",\"counter\":9223372036854775807")};
    QTest::newRow("SHA256 and SHA512, one of them HOTP with eight digits")
        << payload({with(totp("a"), 2, 1, 2), with(totp("b"), 3, 2, 1, 7), with(totp("c"), 1, 1, 2)})
        << QStringList{
               record("a", "", "JBSWY3DPEHPK3PXP", 6, ",\"algorithm\":\"SHA256\""),
               record("b", "", "JBSWY3DPEHPK3PXP", 8, ",\"algorithm\":\"SHA512\",\"type\":\"hotp\",\"counter\":7"),
               record("c", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("MD5 refused by name") << payload({with(totp("a", "Example"), 4, 1, 2)})
                                         << QStringList{refusal(u"MD5 accounts are not supported"_s)};
    QTest::newRow("a negative HOTP counter refused")
        << payload({with(totp("h"), 1, 1, 1, quint64(-1)), with(totp("i"), 1, 1, 1, quint64(1) << 63)})
        << QStringList{refusal(u"The HOTP counter is negative"_s), refusal(u"The HOTP counter is negative"_s)};
    QTest::newRow("unknown algorithm, type and digit count")
        << payload({with(totp("a"), 5, 1, 2), with(totp("b"), 1, 1, 3), with(totp("c"), 1, 3, 2)})
        << QStringList{refusal(u"Unknown algorithm: only SHA1, SHA256 and SHA512 accounts are supported"_s),
                       refusal(u"Unknown account type: only TOTP, HOTP and Steam accounts are supported"_s),
                       refusal(u"Unknown number of digits"_s)};
    QTest::newRow("a negative enum, ten bytes on the wire, is unknown")
        << payload({with(totp("a"), quint64(-1), 1, 2)})
        << QStringList{refusal(u"Unknown algorithm: only SHA1, SHA256 and SHA512 accounts are supported"_s)};
    QTest::newRow("no secret: the editor's message")
        << payload({totp("a", "", {})}) << QStringList{refusal(u"Error: The secret key cannot be empty."_s)};
    QTest::newRow("name that is not UTF-8")
        << payload({totp("caf\xE9")}) << QStringList{refusal(u"The account's name is not UTF-8 text"_s)};
    QTest::newRow("issuer that is not UTF-8")
        << payload({totp("a", "\xC0\xAF")}) << QStringList{refusal(u"The account's issuer is not UTF-8 text"_s)};
    QTest::newRow("a counter on a TOTP account is ignored, a negative one too")
        << payload({with(totp("a"), 1, 1, 2, 42), with(totp("b"), 1, 1, 2, quint64(-1))})
        << QStringList{record("a", "", "JBSWY3DPEHPK3PXP"), record("b", "", "JBSWY3DPEHPK3PXP")};
    OtpAccount unknown = totp("a", "Example");
    unknown.extra = UNKNOWN_FIELDS;
    QTest::newRow("unknown fields of every wire type skipped, in both messages")
        << payload({unknown}, UNKNOWN_FIELDS) << QStringList{record("a", "Example", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("fields in any order, a repeated one's last value wins")
        << QByteArray(
               len_field(1, varint_field(6, 2) + len_field(2, "first") + len_field(1, KEY) + len_field(2, "last")))
        << QStringList{record("last", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("a damaged account refused, the others kept")
        << QByteArray(len_field(1, otp_parameters(totp("a"))) +
                      len_field(1, len_field(1, KEY) + "\x12\x05"
                                                       "ab") +
                      len_field(1, otp_parameters(totp("c"))))
        << QStringList{record("a", "", "JBSWY3DPEHPK3PXP"), refusal(u"This account's data is damaged"_s),
                       record("c", "", "JBSWY3DPEHPK3PXP")};
    QTest::newRow("an account whose name is given as a number is damaged")
        << QByteArray(len_field(1, len_field(1, KEY) + varint_field(2, 5)))
        << QStringList{refusal(u"This account's data is damaged"_s)};
    QTest::newRow("an account whose type is given as bytes is damaged")
        << QByteArray(len_field(1, len_field(1, KEY) + len_field(6, "\x02")))
        << QStringList{refusal(u"This account's data is damaged"_s)};
}

void tst_MigrationPayload::read_migration_payload()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, expected);

    const account_import::MigrationResult result = account_import::read_migration_payload(message);
    QVERIFY2(result.accounts.has_value(), qPrintable(result.error));
    QCOMPARE(result.error, QString());
    QCOMPARE(outcomes(result), expected);
}

void tst_MigrationPayload::read_migration_payload_refuses_data()
{
    QTest::addColumn<QByteArray>("message");

    const QByteArray good = payload({totp("a")});
    QTest::newRow("varint cut short") << QByteArray(good + "\x10\x80");
    QTest::newRow("tag cut short") << QByteArray(good + "\x80");
    QTest::newRow("length past the end") << QByteArray(good + "\x0A\x05"
                                                              "abcd");
    QTest::newRow("length far past the end, above 2^63") << QByteArray(good + "\x0A" + varint(~quint64(0)));
    QTest::newRow("64-bit value cut short") << QByteArray(good + "\x79"
                                                                 "1234567");
    QTest::newRow("32-bit value cut short") << QByteArray(good + "\x7D"
                                                                 "123");
    QTest::newRow("group without its end") << QByteArray(good + tag(18, START_GROUP) + varint_field(1, 1));
    QTest::newRow("group closed by another group's end")
        << QByteArray(good + tag(18, START_GROUP) + tag(19, END_GROUP));
    QTest::newRow("end group without its start") << QByteArray(good + tag(18, END_GROUP));
    QByteArray deep;
    for (int i = 0; i < protobuf_wire::MAX_GROUP_DEPTH + 1; ++i) {
        deep += tag(20, START_GROUP);
    }
    for (int i = 0; i < protobuf_wire::MAX_GROUP_DEPTH + 1; ++i) {
        deep += tag(20, END_GROUP);
    }
    QTest::newRow("groups nested too deeply") << QByteArray(good + deep);
    QTest::newRow("wire type 6") << QByteArray(good + "\x7E\x01");
    QTest::newRow("wire type 7") << QByteArray(good + "\x7F\x01");
    QTest::newRow("field number 0") << QByteArray(good + QByteArray("\x00\x01", 2));
    QTest::newRow("varint of 11 bytes") << QByteArray(good + "\x10" + QByteArray(10, '\x80') + "\x01");
    QTest::newRow("varint above 64 bits") << QByteArray(good + "\x10" + QByteArray(9, '\xFF') + "\x02");
    QTest::newRow("tag above 32 bits") << QByteArray(good + varint(quint64(1) << 35) + "\x01");
    QTest::newRow("accounts given as a number") << QByteArray(varint_field(1, 5));
    QTest::newRow("version given as bytes") << QByteArray(good + len_field(2, "1"));
    QTest::newRow("batch id given as 32 bits") << QByteArray(good + fixed_field(5, 1, 4));
}

void tst_MigrationPayload::read_migration_payload_refuses()
{
    QFETCH(QByteArray, message);

    const account_import::MigrationResult result = account_import::read_migration_payload(message);
    QVERIFY(!result.accounts.has_value());
    QCOMPARE(result.error, u"The migration link's data is damaged"_s);
}

// Bytes cut anywhere but between two fields are refused; cut between fields, they hold the fields before.
void tst_MigrationPayload::read_migration_payload_refuses_every_cut()
{
    const QList<QByteArray> fields = {len_field(1, otp_parameters(totp("alice", "Example"))),
                                      len_field(1, otp_parameters(with(totp("bob"), 1, 2, 2))), varint_field(2, 1),
                                      fixed_field(16, 7, 8), group_field(18, varint_field(1, 1))};
    const QByteArray whole = fields.join();
    QList<qsizetype> boundaries = {0};
    for (const QByteArray &field : fields) {
        boundaries << boundaries.last() + field.size();
    }
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        const account_import::MigrationResult result = account_import::read_migration_payload(whole.first(cut));
        const qsizetype fields_before = boundaries.indexOf(cut);
        if (fields_before < 0) {
            QVERIFY2(!result.accounts.has_value(), qPrintable(u"cut at %1 of %2"_s.arg(cut).arg(whole.size())));
        } else {
            QVERIFY2(result.accounts.has_value(), qPrintable(u"cut at %1 between fields"_s.arg(cut)));
            QCOMPARE(result.accounts->size(), std::min<qsizetype>(fields_before, 2));
        }
    }
}

void tst_MigrationPayload::read_migration_link_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("expected");

    const QStringList alice = {record("Example:alice@google.com", "Example", "JBSWY3DPEHPK3PXP")};
    // A public example of such a link (the README of a converter on PyPI): one TOTP account, no algorithm or
    // digits given.
    const QString published = u"otpauth-migration://offline?data="
                              u"CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZ29vZ2xlLmNvbRoHRXhhbXBsZTAC"_s;
    QTest::newRow("a published example") << published << alice;
    QTest::newRow("blanks around, scheme and host in capitals")
        << u"  OTPAUTH-MIGRATION://OFFLINE?data="
           u"CjEKCkhlbGxvId6tvu8SGEV4YW1wbGU6YWxpY2VAZ29vZ2xlLmNvbRoHRXhhbXBsZTAC\n"_s
        << alice;

    // This message's base64 needs "=" padding, and the secret's bytes 0xFF 0xFE give a "/" and a "+".
    const QByteArray message = payload({totp("pad", "", "\xFF\xFE")});
    const QStringList padded = {record("pad", "", "777A====")};
    const QString base64 = QString::fromLatin1(message.toBase64());
    QVERIFY(base64.endsWith(u'=') && base64.contains(u'+') && base64.contains(u'/'));
    QTest::newRow("percent-encoded, as apps write it") << migration_link(message) << padded;
    QTest::newRow("+ and / kept, = kept") << u"otpauth-migration://offline?data="_s + base64 << padded;
    QTest::newRow("padding left out") << u"otpauth-migration://offline?data="_s + QString(base64).remove(u'=')
                                      << padded;
    QTest::newRow("lower-case escapes, other parameters around, name in capitals")
        << u"otpauth-migration://offline?x=1&DATA="_s +
               QString(base64).replace(u"+"_s, u"%2b"_s).replace(u"/"_s, u"%2f"_s) + u"&y"_s
        << padded;
}

void tst_MigrationPayload::read_migration_link()
{
    QFETCH(QString, link);
    QFETCH(QStringList, expected);

    QVERIFY(links::is_migration_link(link));
    const account_import::MigrationResult result = account_import::read_migration_link(link);
    QVERIFY2(result.accounts.has_value(), qPrintable(result.error));
    QCOMPARE(outcomes(result), expected);
}

void tst_MigrationPayload::read_migration_link_refuses_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("error");

    const QString not_migration = u"This is not a migration link"_s;
    const QString no_data = u"The migration link has no data"_s;
    const QString not_base64 = u"The migration link's data is not valid base64"_s;
    const QString data = QString::fromLatin1(payload({totp("a")}).toBase64());
    QTest::newRow("an account link") << u"otpauth://totp/a?secret=JBSWY3DPEHPK3PXP"_s << not_migration;
    QTest::newRow("another host") << u"otpauth-migration://online?data="_s + data << not_migration;
    QTest::newRow("a longer host") << u"otpauth-migration://offline2?data="_s + data << not_migration;
    QTest::newRow("a path") << u"otpauth-migration://offline/x?data="_s + data << not_migration;
    QTest::newRow("no query") << u"otpauth-migration://offline"_s << no_data;
    QTest::newRow("no data parameter") << u"otpauth-migration://offline?batch=1"_s << no_data;
    QTest::newRow("empty data") << u"otpauth-migration://offline?data="_s << no_data;
    QTest::newRow("data twice") << u"otpauth-migration://offline?data=%1&data=%1"_s.arg(data)
                                << u"The migration link gives its data twice"_s;
    QTest::newRow("bad percent escape") << u"otpauth-migration://offline?data=Cg%G1"_s
                                        << u"Bad percent escape in the migration link's data"_s;
    QTest::newRow("URL-safe alphabet") << u"otpauth-migration://offline?data=-_-_"_s << not_base64;
    QTest::newRow("a blank inside") << u"otpauth-migration://offline?data=Cg%20Cg"_s << not_base64;
    QTest::newRow("one character left over") << u"otpauth-migration://offline?data=CgACg"_s << not_base64;
    QTest::newRow("wrong padding") << u"otpauth-migration://offline?data=CgA="_s.append(u'=') << not_base64;
    QTest::newRow("padding inside") << u"otpauth-migration://offline?data=Cg==CgAA"_s << not_base64;
    QByteArray many;
    for (qsizetype i = 0; i <= account_import::MAX_MIGRATION_ACCOUNTS; ++i) {
        many += len_field(1, {});
    }
    QTest::newRow("too many accounts") << migration_link(many)
                                       << u"The migration link holds more than 100000 accounts"_s;
    QTest::newRow("damaged message") << u"otpauth-migration://offline?data=CgU="_s
                                     << u"The migration link's data is damaged"_s;
}

void tst_MigrationPayload::read_migration_link_refuses()
{
    QFETCH(QString, link);
    QFETCH(QString, error);

    const account_import::MigrationResult result = account_import::read_migration_link(link);
    QVERIFY(!result.accounts.has_value());
    QCOMPARE(result.error, error);
}

// A group's bytes, as the reader hands them over for an unknown field, are what the writer put between its tags.
void tst_MigrationPayload::reader_returns_group_contents()
{
    const QByteArray content = len_field(1, "\x80\x81\x82") + group_field(2, fixed_field(3, 9, 4)) + varint_field(4, 1);
    const QByteArray bytes = group_field(900, content) + varint_field(1, 5);
    protobuf_wire::Reader reader(bytes);
    const std::optional<protobuf_wire::Field> group = reader.next();
    QVERIFY(group.has_value());
    QCOMPARE(group->number, 900u);
    QCOMPARE(group->type, protobuf_wire::WireType::StartGroup);
    QCOMPARE(group->bytes.toByteArray(), content);
    const std::optional<protobuf_wire::Field> after = reader.next();
    QVERIFY(after.has_value());
    QCOMPARE(after->value, 5u);
    QVERIFY(!reader.next().has_value());
    QVERIFY(!reader.failed());
}

QTEST_APPLESS_MAIN(tst_MigrationPayload)
#include "tst_migration_payload.moc"
