// The editor's save rules outside the editor: the same records and the same messages for the same five texts,
// and the same rules over records read from a file, which are kept as they are.
#include "import/account_fields.h"

#include "totp_logic/totp.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

const QString SECRET = u"JBSWY3DPEHPK3PXP"_s;
const QString BAD_DIGITS = u"Error: Invalid digits."_s;
const QString DIGITS_RANGE = u"Error: Digits must be between 2 and 16"_s;
const QString BAD_PERIOD = u"Error: Invalid period."_s;
const QString PERIOD_RANGE = u"Error: The period must be between 5 and 120 seconds."_s;
const QString NO_SECRET = u"Error: The secret key cannot be empty."_s;
const QString BAD_SECRET = u"Error: The key is not a valid Base32 key."_s;
const QString UNKNOWN_TYPE = u"Error: Unknown account type."_s;
const QString UNKNOWN_ALGORITHM = u"Error: Unknown algorithm."_s;
const QString BAD_COUNTER = u"Error: Invalid counter."_s;

// The JSON text in key order: comparing it checks values, their types and the order of the keys.
QString text_of(const Json &value) { return QString::fromStdString(value.dump()); }

} // namespace

class tst_AccountFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void account_from_fields_data();
    void account_from_fields();
    void account_from_fields_refuses_data();
    void account_from_fields_refuses();
    void account_from_fields_unpadded_secret_data();
    void account_from_fields_unpadded_secret();
    void account_from_fields_refuses_kind_data();
    void account_from_fields_refuses_kind();
    void field_texts_carry_the_kind_data();
    void field_texts_carry_the_kind();
    void accept_record_data();
    void accept_record();
};

// The rows of the editor's own tests (tst_add_account_screen), so both are held to one table of behaviour.
void tst_AccountFields::account_from_fields_data()
{
    QTest::addColumn<QStringList>("typed"); // name, issuer, secret, digits, period
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("every field as typed")
        << QStringList{"Mail", "Example", SECRET, "8", "60"}
        << QByteArray(R"({"name":"Mail","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60})");
    QTest::newRow("empty name becomes Untitled Account")
        << QStringList{"", "Example", SECRET, "6", "30"}
        << QByteArray(R"({"name":"Untitled Account","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,)"
                      R"("period":30})");
    QTest::newRow("name of blanks kept unchanged")
        << QStringList{"   ", "Example", SECRET, "6", "30"}
        << QByteArray(R"({"name":"   ","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("empty issuer saved as empty text")
        << QStringList{"Mail", "", SECRET, "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("empty digits and period are 6 and 30")
        << QStringList{"Mail", "", SECRET, "", ""}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("blank digits and period are 6 and 30")
        << QStringList{"Mail", "", SECRET, "  ", "\t"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("digits and period trimmed, signed, zero-led")
        << QStringList{"Mail", "", SECRET, " +8\n", "\t060 "}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60})");
    QTest::newRow("lowest bounds 2 and 5")
        << QStringList{"Mail", "", SECRET, "2", "5"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":2,"period":5})");
    QTest::newRow("highest bounds 16 and 120")
        << QStringList{"Mail", "", SECRET, "16", "120"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":16,"period":120})");
    QTest::newRow("secret loses blanks and is upper-cased")
        << QStringList{"Mail", "", " jbsw y3dp ehpk 3pxp ", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("secret with 1 padding character")
        << QStringList{"Mail", "", "mfrggza=", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRGGZA=","digits":6,"period":30})");
    QTest::newRow("secret with 3 padding characters")
        << QStringList{"Mail", "", "MFRGG===", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRGG===","digits":6,"period":30})");
    QTest::newRow("secret with 4 padding characters")
        << QStringList{"Mail", "", "MFRA====", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRA====","digits":6,"period":30})");
    QTest::newRow("secret with 6 padding characters, blanks among them")
        << QStringList{"Mail", "", "MY== ====", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"MY======","digits":6,"period":30})");
    QTest::newRow("unpadded secret saved as typed, no padding added")
        << QStringList{"Mail", "", "4SJHB4GSD43FZBAI7C2HLRJGPQ", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"4SJHB4GSD43FZBAI7C2HLRJGPQ","digits":6,"period":30})");
    QTest::newRow("unpadded secret of 10 letters, lower case with blanks")
        << QStringList{"Mail", "", "jbsw y3dp eh", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEH","digits":6,"period":30})");
    QTest::newRow("padding cut short kept as typed")
        << QStringList{"Mail", "", "MFRGG=", "6", "30"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRGG=","digits":6,"period":30})");
    QTest::newRow("unicode and markup in name and issuer kept as typed")
        << QStringList{"Zoë <b>&\"'", "東京 😀", SECRET, "6", "30"}
        << QByteArray(R"({"name":"Zoë <b>&\"'","issuer":"東京 😀","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");

    // The kind, algorithm and counter the form carries (type, algorithm, counter after the five): keys after the
    // others, only where they are not the defaults.
    QTest::newRow("totp and SHA1 written out add no keys")
        << QStringList{"Mail", "", SECRET, "6", "30", "totp", "SHA1", "9"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("SHA256 TOTP") << QStringList{"Mail", "", SECRET, "8", "30", "", "SHA256"}
                                 << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":8,)"
                                               R"("period":30,"algorithm":"SHA256"})");
    QTest::newRow("HOTP with its counter, trimmed")
        << QStringList{"Mail", "", SECRET, "6", "30", "hotp", "", " 42 "}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                      R"("type":"hotp","counter":42})");
    QTest::newRow("HOTP with an empty counter starts at 0")
        << QStringList{"Mail", "", SECRET, "6", "30", "hotp"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                      R"("type":"hotp","counter":0})");
    QTest::newRow("SHA512 HOTP, the largest counter")
        << QStringList{"Mail", "", SECRET, "6", "30", "hotp", "SHA512", "18446744073709551615"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                      R"("algorithm":"SHA512","type":"hotp","counter":18446744073709551615})");
    QTest::newRow("Steam, a counter beside it not written")
        << QStringList{"Steam", "Steam", SECRET, "5", "30", "steam", "", "7"}
        << QByteArray(R"({"name":"Steam","issuer":"Steam","secret":"JBSWY3DPEHPK3PXP","digits":5,"period":30,)"
                      R"("type":"steam"})");
    QTest::newRow("a bad counter beside TOTP is not read")
        << QStringList{"Mail", "", SECRET, "6", "30", "", "", "-1"}
        << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
}

void tst_AccountFields::account_from_fields()
{
    QFETCH(QStringList, typed);
    QFETCH(QByteArray, expected);

    const account_import::AccountResult result = account_import::account_from_fields(
        {typed[0], typed[1], typed[2], typed[3], typed[4], typed.value(5), typed.value(6), typed.value(7)});
    QVERIFY2(result.account.has_value(), qPrintable(result.error));
    QCOMPARE(result.error, QString());
    QCOMPARE(text_of(result.account->json()), text_of(Json::parse(expected.toStdString())));
}

void tst_AccountFields::account_from_fields_refuses_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("message");

    QTest::newRow("digits: letters") << "six"
                                     << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: decimal point") << "6.0"
                                           << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: lone sign") << "+"
                                       << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: two signs") << "+-6"
                                       << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: blank inside") << "1 6"
                                          << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: underscore separator") << "1_0"
                                                  << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: fullwidth digit is not ASCII") << "\uFF18"
                                                          << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: Arabic-Indic digit is not ASCII") << "\u0668"
                                                             << "30" << SECRET << BAD_DIGITS;
    QTest::newRow("digits: 1 below range") << "1"
                                           << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("digits: 17 above range") << "17"
                                            << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("digits: signed +17 above range") << "+17"
                                                    << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("digits: negative") << "-6"
                                      << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("digits: zero") << "-0"
                                  << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("digits: huge integer is out of range, not invalid") << "123456789012345678901234567890"
                                                                       << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("digits: huge negative integer") << "-99999999999999999999"
                                                   << "30" << SECRET << DIGITS_RANGE;
    QTest::newRow("period: letters") << "6"
                                     << "30s" << SECRET << BAD_PERIOD;
    QTest::newRow("period: fullwidth digits") << "6"
                                              << "\uFF13\uFF10" << SECRET << BAD_PERIOD;
    QTest::newRow("period: 4 below range") << "6"
                                           << "4" << SECRET << PERIOD_RANGE;
    QTest::newRow("period: 121 above range") << "6"
                                             << "121" << SECRET << PERIOD_RANGE;
    QTest::newRow("period: huge integer") << "6"
                                          << "99999999999999999999999" << SECRET << PERIOD_RANGE;
    QTest::newRow("secret: empty") << "6"
                                   << "30"
                                   << "" << NO_SECRET;
    QTest::newRow("secret: only blanks is empty") << "6"
                                                  << "30"
                                                  << "    " << NO_SECRET;
    QTest::newRow("secret: a tab is not deleted") << "6"
                                                  << "30"
                                                  << "\t" << BAD_SECRET;
    QTest::newRow("secret: no-break space is not deleted") << "6"
                                                           << "30"
                                                           << "JBSWY3DP\u00A0EHPK3PXP" << BAD_SECRET;
    QTest::newRow("secret: digits 0 1 8 9 are not Base32") << "6"
                                                           << "30"
                                                           << "JBSWY3DPEHPK3P01" << BAD_SECRET;
    QTest::newRow("secret: sharp s is not upper-cased to SS") << "6"
                                                              << "30"
                                                              << "JBSWY3DPEHPK3P\u00DF" << BAD_SECRET;
    QTest::newRow("secret: dotless i is not upper-cased to I") << "6"
                                                               << "30"
                                                               << "\u0131BSWY3DPEHPK3PXP" << BAD_SECRET;
    QTest::newRow("secret: 9 letters leave 1, no Base32 length") << "6"
                                                                 << "30"
                                                                 << "JBSWY3DPE" << BAD_SECRET;
    QTest::newRow("secret: 11 letters leave 3") << "6"
                                                << "30"
                                                << "JBSWY3DPEHP" << BAD_SECRET;
    QTest::newRow("secret: 14 letters leave 6, lower case with blanks") << "6"
                                                                        << "30"
                                                                        << "jbsw y3dp ehpk 3p" << BAD_SECRET;
    QTest::newRow("secret: a whole block of padding too many") << "6"
                                                               << "30"
                                                               << "JBSWY3DPEHPK3PXP========" << BAD_SECRET;
    QTest::newRow("secret: 2 padding characters") << "6"
                                                  << "30"
                                                  << "JBSWY3DPEHPK3P==" << BAD_SECRET;
    QTest::newRow("secret: 5 padding characters") << "6"
                                                  << "30"
                                                  << "MFR=====" << BAD_SECRET;
    QTest::newRow("secret: 7 padding characters") << "6"
                                                  << "30"
                                                  << "M=======" << BAD_SECRET;
    QTest::newRow("secret: padding inside") << "6"
                                            << "30"
                                            << "JBSW=Y3DPEHPK3PX" << BAD_SECRET;
    QTest::newRow("secret: padding only") << "6"
                                          << "30"
                                          << "========" << BAD_SECRET;
    QTest::newRow("secret: final line break") << "6"
                                              << "30"
                                              << "JBSWY3DPEHPK3PXP\n"
                                              << BAD_SECRET;
    QTest::newRow("order: digits before period and secret") << "x"
                                                            << "x"
                                                            << "" << BAD_DIGITS;
    QTest::newRow("order: digits range before period") << "1"
                                                       << "x"
                                                       << "" << DIGITS_RANGE;
    QTest::newRow("order: period before secret") << "8"
                                                 << "x"
                                                 << "" << BAD_PERIOD;
    QTest::newRow("order: period range before secret") << " "
                                                       << "200"
                                                       << "0" << PERIOD_RANGE;
}

void tst_AccountFields::account_from_fields_refuses()
{
    QFETCH(QString, digits);
    QFETCH(QString, period);
    QFETCH(QString, secret);
    QFETCH(QString, message);

    const account_import::AccountResult result =
        account_import::account_from_fields({u"Mail"_s, u"Example"_s, secret, digits, period});
    QVERIFY(!result.account.has_value());
    QCOMPARE(result.error, message);
}

void tst_AccountFields::account_from_fields_unpadded_secret_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("padded"); // the same secret as strict Base32 writes it

    QTest::newRow("26 letters, 6 padding left out") << u"4SJHB4GSD43FZBAI7C2HLRJGPQ"_s
                                                    << u"4SJHB4GSD43FZBAI7C2HLRJGPQ======"_s;
    QTest::newRow("10 letters, lower case with blanks") << u"jbsw y3dp eh"_s << u"JBSWY3DPEH======"_s;
    QTest::newRow("12 letters, 4 padding left out") << u"GEZDGNBVGY3T"_s << u"GEZDGNBVGY3T===="_s;
    QTest::newRow("13 letters, 3 padding left out") << u"GEZDGNBVGY3TQ"_s << u"GEZDGNBVGY3TQ==="_s;
    QTest::newRow("15 letters, 1 padding left out") << u"GEZDGNBVGY3TQOJ"_s << u"GEZDGNBVGY3TQOJ="_s;
}

// The editor saves a secret whose padding is left out, and the account's code is the padded secret's code.
void tst_AccountFields::account_from_fields_unpadded_secret()
{
    QFETCH(QString, typed);
    QFETCH(QString, padded);

    const account_import::AccountResult result =
        account_import::account_from_fields({u"Mail"_s, QString(), typed, u"8"_s, u"30"_s});
    QVERIFY2(result.account.has_value(), qPrintable(result.error));
    const std::optional<totp_logic::CodeParameters> parameters = result.account->code_parameters();
    QVERIFY(parameters.has_value());
    QCOMPARE(parameters->secret, QString(padded).remove(u'='));
    for (const qint64 time : {qint64(59), qint64(1111111109), qint64(2000000000)}) {
        const std::optional<QString> code = totp_logic::generate_code(*parameters, time);
        QVERIFY(code.has_value());
        QCOMPARE(*code, totp_logic::generate_totp_at(time, padded, 8, 30).value_or(QString()));
    }
}

void tst_AccountFields::account_from_fields_refuses_kind_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<QString>("message");

    QTest::newRow("type in upper case") << "TOTP" << "" << "" << UNKNOWN_TYPE;
    QTest::newRow("type with a blank") << "hotp " << "" << "" << UNKNOWN_TYPE;
    QTest::newRow("an unknown type") << "motp" << "" << "" << UNKNOWN_TYPE;
    QTest::newRow("algorithm in lower case") << "" << "sha256" << "" << UNKNOWN_ALGORITHM;
    QTest::newRow("MD5") << "" << "MD5" << "" << UNKNOWN_ALGORITHM;
    QTest::newRow("SHA-1 with a hyphen") << "hotp" << "SHA-1" << "1" << UNKNOWN_ALGORITHM;
    QTest::newRow("counter: negative") << "hotp" << "" << "-1" << BAD_COUNTER;
    QTest::newRow("counter: signed") << "hotp" << "" << "+1" << BAD_COUNTER;
    QTest::newRow("counter: decimal point") << "hotp" << "" << "1.0" << BAD_COUNTER;
    QTest::newRow("counter: letters") << "hotp" << "" << "ten" << BAD_COUNTER;
    QTest::newRow("counter: one past 2^64 - 1") << "hotp" << "" << "18446744073709551616" << BAD_COUNTER;
    QTest::newRow("counter: far past 2^64 - 1") << "hotp" << "" << "99999999999999999999999" << BAD_COUNTER;
    QTest::newRow("order: type before algorithm and counter") << "x" << "x" << "x" << UNKNOWN_TYPE;
    QTest::newRow("order: algorithm before counter") << "hotp" << "x" << "x" << UNKNOWN_ALGORITHM;
}

void tst_AccountFields::account_from_fields_refuses_kind()
{
    QFETCH(QString, type);
    QFETCH(QString, algorithm);
    QFETCH(QString, counter);
    QFETCH(QString, message);

    const account_import::AccountResult result = account_import::account_from_fields(
        {u"Mail"_s, u"Example"_s, SECRET, u"6"_s, u"30"_s, type, algorithm, counter});
    QVERIFY(!result.account.has_value());
    QCOMPARE(result.error, message);
    // The editor's own rules come first.
    const account_import::AccountResult bad_digits = account_import::account_from_fields(
        {u"Mail"_s, u"Example"_s, SECRET, u"x"_s, u"30"_s, type, algorithm, counter});
    QCOMPARE(bad_digits.error, BAD_DIGITS);
}

void tst_AccountFields::field_texts_carry_the_kind_data()
{
    QTest::addColumn<totp_logic::CodeKind>("kind");
    QTest::addColumn<totp_logic::Algorithm>("algorithm");
    QTest::addColumn<quint64>("counter");
    QTest::addColumn<QByteArray>("expected");

    using totp_logic::Algorithm;
    using totp_logic::CodeKind;
    QTest::newRow("SHA-1 TOTP: the record as before")
        << CodeKind::Totp << Algorithm::Sha1 << quint64(5)
        << QByteArray(R"({"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
    QTest::newRow("SHA256 TOTP") << CodeKind::Totp << Algorithm::Sha256 << quint64(0)
                                 << QByteArray(R"({"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP","digits":6,)"
                                               R"("period":30,"algorithm":"SHA256"})");
    QTest::newRow("SHA512 HOTP, the largest counter")
        << CodeKind::Hotp << Algorithm::Sha512 << quint64(0xFFFF'FFFF'FFFF'FFFF)
        << QByteArray(R"({"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                      R"("algorithm":"SHA512","type":"hotp","counter":18446744073709551615})");
    QTest::newRow("HOTP at counter 0") << CodeKind::Hotp << Algorithm::Sha1 << quint64(0)
                                       << QByteArray(R"({"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP",)"
                                                     R"("digits":6,"period":30,"type":"hotp","counter":0})");
    QTest::newRow("Steam") << CodeKind::Steam << Algorithm::Sha1 << quint64(0)
                           << QByteArray(R"({"name":"a","issuer":"b","secret":"JBSWY3DPEHPK3PXP","digits":6,)"
                                         R"("period":30,"type":"steam"})");
}

// An account that comes as code parameters (a link) is saved with its kind, algorithm and counter, and the saved
// record gives the same parameters back.
void tst_AccountFields::field_texts_carry_the_kind()
{
    QFETCH(totp_logic::CodeKind, kind);
    QFETCH(totp_logic::Algorithm, algorithm);
    QFETCH(quint64, counter);
    QFETCH(QByteArray, expected);

    totp_logic::CodeParameters parameters{SECRET};
    parameters.kind = kind;
    parameters.algorithm = algorithm;
    parameters.counter = counter;
    const account_import::AccountResult result =
        account_import::account_from_fields(account_import::field_texts(u"a"_s, u"b"_s, parameters));
    QVERIFY2(result.account.has_value(), qPrintable(result.error));
    QCOMPARE(text_of(result.account->json()), text_of(Json::parse(expected.toStdString())));

    const std::optional<totp_logic::CodeParameters> read = result.account->code_parameters();
    QVERIFY(read.has_value());
    QCOMPARE(read->kind, kind);
    QCOMPARE(read->algorithm, algorithm);
    QCOMPARE(read->counter, kind == totp_logic::CodeKind::Hotp ? counter : 0);
}

void tst_AccountFields::accept_record_data()
{
    QTest::addColumn<Json>("record");
    QTest::addColumn<QString>("error"); // empty when the record is kept

    QTest::newRow("the editor's record") << Json::parse(R"({"name": "Mail", "issuer": "Example",
        "secret": "JBSWY3DPEHPK3PXP", "digits": 8, "period": 60})")
                                         << QString();
    QTest::newRow("kept as stored: key order, extra keys, lower-case secret with blanks")
        << Json::parse(R"({"secret": "jbsw y3dp ehpk 3pxp", "note": {"a": [1, 2.5, null]}, "name": "Mail",
                           "period": 30, "colour": "red"})")
        << QString();
    QTest::newRow("absent name, issuer, digits and period")
        << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP"})") << QString();
    QTest::newRow("empty name is kept, not renamed")
        << Json::parse(R"({"name": "", "secret": "JBSWY3DPEHPK3PXP"})") << QString();
    QTest::newRow("unpadded secret of another app kept unpadded")
        << Json::parse(R"({"name": "Mail", "secret": "4sjh b4gs d43f zbai 7c2h lrjg pq"})") << QString();
    QTest::newRow("unpadded secret leaving 6 refused")
        << Json::parse(R"({"name": "Mail", "secret": "JBSWY3DPEHPK3P"})") << BAD_SECRET;
    QTest::newRow("no secret") << Json::parse(R"({"name": "Mail"})") << NO_SECRET;
    QTest::newRow("secret not Base32") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PX1"})") << BAD_SECRET;
    QTest::newRow("secret a number") << Json::parse(R"({"secret": 12345678})") << u"The record's secret is not text"_s;
    QTest::newRow("name a number") << Json::parse(R"({"name": 5, "secret": "JBSWY3DPEHPK3PXP"})")
                                   << u"The record's name is not text"_s;
    QTest::newRow("issuer null") << Json::parse(R"({"issuer": null, "secret": "JBSWY3DPEHPK3PXP"})")
                                 << u"The record's issuer is not text"_s;
    QTest::newRow("digits as text") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "digits": "8"})") << BAD_DIGITS;
    QTest::newRow("digits as float") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "digits": 6.0})") << BAD_DIGITS;
    QTest::newRow("digits true") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "digits": true})") << BAD_DIGITS;
    QTest::newRow("digits out of range") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "digits": 17})")
                                         << DIGITS_RANGE;
    QTest::newRow("digits beyond 64 bits is out of range")
        << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "digits": 18446744073709551615})") << DIGITS_RANGE;
    QTest::newRow("period negative") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "period": -30})") << PERIOD_RANGE;
    QTest::newRow("period as array") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "period": [30]})") << BAD_PERIOD;
    QTest::newRow("an array, not an object")
        << Json::parse(R"(["JBSWY3DPEHPK3PXP"])") << u"The record is not a JSON object"_s;

    QTest::newRow("SHA256 HOTP with its counter, kept")
        << Json::parse(R"({"name": "Bank", "secret": "JBSWY3DPEHPK3PXP", "algorithm": "SHA256", "type": "hotp",
                           "counter": 18446744073709551615})")
        << QString();
    QTest::newRow("kind keys before the others, kept in their order")
        << Json::parse(R"({"type": "steam", "algorithm": "SHA1", "secret": "JBSWY3DPEHPK3PXP"})") << QString();
    QTest::newRow("a bad counter beside TOTP, kept")
        << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "counter": "x"})") << QString();
    QTest::newRow("type in another case") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "type": "HOTP"})")
                                          << UNKNOWN_TYPE;
    QTest::newRow("an empty type") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "type": ""})") << UNKNOWN_TYPE;
    QTest::newRow("a type that is no text") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "type": ["hotp"]})")
                                            << UNKNOWN_TYPE;
    QTest::newRow("algorithm MD5") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "algorithm": "MD5"})")
                                   << UNKNOWN_ALGORITHM;
    QTest::newRow("algorithm null") << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "algorithm": null})")
                                    << UNKNOWN_ALGORITHM;
    QTest::newRow("HOTP counter negative")
        << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "type": "hotp", "counter": -1})") << BAD_COUNTER;
    QTest::newRow("HOTP counter as text")
        << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "type": "hotp", "counter": "1"})") << BAD_COUNTER;
    QTest::newRow("HOTP counter as float")
        << Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "type": "hotp", "counter": 1.0})") << BAD_COUNTER;
}

void tst_AccountFields::accept_record()
{
    QFETCH(Json, record);
    QFETCH(QString, error);

    const account_import::AccountResult result = account_import::accept_record(Account(record));
    QCOMPARE(result.error, error);
    QCOMPARE(result.account.has_value(), error.isEmpty());
    if (result.account) {
        QCOMPARE(text_of(result.account->json()), text_of(record));
    }
    // A reason never shows the record's secret.
    if (record.is_object() && record.contains("secret") && record["secret"].is_string()) {
        QVERIFY(!result.error.contains(QString::fromStdString(record["secret"].get<std::string>())));
    }
}

QTEST_APPLESS_MAIN(tst_AccountFields)
#include "tst_account_fields.moc"
