#include "links/key_uri_parser.h"

#include "export_utils/backup_formats.h"
#include "store/account.h"
#include "support/hostile_links.h"

#include <QRandomGenerator>
#include <QtTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

const QString SECRET = u"JBSWY3DPEHPK3PXP"_s;

// The JSON text in key order: comparing it checks the values, their types and the order of the keys.
QString text_of(const Json &data) { return QString::fromStdString(data.dump()); }

// A link's account as a record: name, issuer, secret and, only where the link gives them, digits and period; then
// the algorithm, the type and a HOTP counter as the record writes them, only where they are not the defaults.
Json record_of(const links::LinkAccount &account)
{
    const totp_logic::CodeParameters &parameters = account.parameters;
    Json record = Json::object();
    record["name"] = account.name.toStdString();
    record["issuer"] = account.issuer.toStdString();
    record["secret"] = parameters.secret.toStdString();
    if (account.digits_given) {
        record["digits"] = parameters.digits;
    }
    if (account.period_given) {
        record["period"] = parameters.period;
    }
    if (parameters.algorithm != totp_logic::Algorithm::Sha1) {
        record["algorithm"] = QString(algorithm_text(parameters.algorithm)).toStdString();
    }
    if (parameters.kind != totp_logic::CodeKind::Totp) {
        record["type"] = QString(type_text(parameters.kind)).toStdString();
    }
    if (parameters.kind == totp_logic::CodeKind::Hotp) {
        record["counter"] = parameters.counter;
    }
    return record;
}

// What the link leaves out stays at the generator's 6 digits and 30 seconds, and only HOTP has a counter; a Steam
// code has five characters whatever the link says.
bool defaults_where_not_given(const links::LinkAccount &account)
{
    const totp_logic::CodeParameters &parameters = account.parameters;
    const bool steam = parameters.kind == totp_logic::CodeKind::Steam;
    return (steam ? parameters.digits == totp_logic::STEAM_CODE_LENGTH
                  : account.digits_given || parameters.digits == 6) &&
           (account.period_given || parameters.period == 30) &&
           (parameters.kind == totp_logic::CodeKind::Hotp || parameters.counter == 0);
}

// Names, issuers and secrets for the round trip: unicode, the page's special characters and every character
// with a meaning in a URI.
const QStringList TEXT_POOL = {u"a"_s, u"Z"_s, u"7"_s, u"é"_s,  u"ß"_s, u"😀"_s, u"用"_s, u"户"_s,
                               u"<"_s, u">"_s, u"&"_s, u"\""_s, u"'"_s, u" "_s, u"+"_s,  u":"_s,
                               u"%"_s, u"/"_s, u"?"_s, u"#"_s,  u"="_s, u"~"_s, u"."_s,  u"-"_s};
const QStringList SECRET_POOL = {u"A"_s, u"Q"_s, u"Z"_s, u"2"_s, u"7"_s, u"a"_s, u"q"_s, u"="_s, u" "_s, u"+"_s};

QString random_text(QRandomGenerator &random, const QStringList &pool, int min_length, int max_length)
{
    QString text;
    const int length = random.bounded(min_length, max_length + 1);
    for (int i = 0; i < length; ++i) {
        text += pool.at(random.bounded(int(pool.size())));
    }
    return text;
}

} // namespace

class tst_KeyUriParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_key_uri_data();
    void parse_key_uri();
    void parse_key_uri_refuses_data();
    void parse_key_uri_refuses();
    void parse_key_uri_quotes_no_link_text_data();
    void parse_key_uri_quotes_no_link_text();
    void parse_key_uri_long_link_data();
    void parse_key_uri_long_link();
    void parse_key_uri_reads_backup_links();
    void label_of_names_a_refused_link_data();
    void label_of_names_a_refused_link();
};

void tst_KeyUriParser::parse_key_uri_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<Json>("expected");

    QTest::newRow("issuer prefix and issuer parameter agreeing")
        << u"otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example"_s
        << Json::parse(R"({"name": "alice@example.com", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("issuer prefix only")
        << u"otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("neither prefix nor parameter: all name, issuer empty")
        << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("issuer only as parameter")
        << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&issuer=Example"_s
        << Json::parse(R"({"name": "alice", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("prefix and parameter disagreeing: the parameter wins")
        << u"otpauth://totp/Old%20Name:alice?issuer=New%20Name&secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "New Name", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("an empty issuer parameter beats the prefix")
        << u"otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer="_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("the app's backup link: Velmar: gives way to the issuer, digits and period as integers")
        << u"otpauth://totp/Velmar%3AWork?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=8&period=60&issuer=Example"_s
        << Json::parse(R"({"name": "Work", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 8,
                           "period": 60})");
    QTest::newRow("backup link with a colon in the name: only the first one splits")
        << u"otpauth://totp/Velmar%3AJo%3A%20A%26B?secret=NZX5KTLQ&algorithm=SHA1&digits=6&period=30"
           u"&issuer=Big%20Corp"_s
        << Json::parse(R"({"name": "Jo: A&B", "issuer": "Big Corp", "secret": "NZX5KTLQ", "digits": 6,
                           "period": 30})");
    QTest::newRow("encoded colon in lower-case hex")
        << u"otpauth://totp/Example%3aalice?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("bare colon first, encoded and bare ones after it stay in the name")
        << u"otpauth://totp/Example:alice%3Abob:carol?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice:bob:carol", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("blanks around prefix and name trimmed, inner ones kept")
        << u"otpauth://totp/%20Big%20Corp%20:%20%20alice%20smith%20?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice smith", "issuer": "Big Corp", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("raw blanks in the label, as some generators write it")
        << u"otpauth://totp/ACME Co: john?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "john", "issuer": "ACME Co", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("empty prefix before the colon")
        << u"otpauth://totp/:alice?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("a parameter's blanks are its own")
        << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&issuer=%20Example%20"_s
        << Json::parse(R"({"name": "alice", "issuer": " Example ", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("%20 is a blank, + is a plus in label and values")
        << u"otpauth://totp/a+b%20c?secret=JBSWY3DPEHPK3PXP&issuer=Big+Corp%20Ltd"_s
        << Json::parse(R"({"name": "a+b c", "issuer": "Big+Corp Ltd", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("é, an emoji and CJK in an encoded label")
        << u"otpauth://totp/Caf%C3%A9:%F0%9F%98%80%20%E7%94%A8%E6%88%B7?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "😀 用户", "issuer": "Café", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("CJK and an emoji in the issuer parameter")
        << u"otpauth://totp/Zo%C3%AB?secret=JBSWY3DPEHPK3PXP&issuer=%E6%9D%B1%E4%BA%AC%F0%9F%8C%B8"_s
        << Json::parse(R"({"name": "Zoë", "issuer": "東京🌸", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("raw non-ASCII characters in the link")
        << u"otpauth://totp/Café:Zoë 😀?secret=JBSWY3DPEHPK3PXP&issuer=東京"_s
        << Json::parse(R"({"name": "Zoë 😀", "issuer": "東京", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("lower-case secret with encoded padding passed on as given")
        << u"otpauth://totp/alice?secret=jbswy3dp%3D%3D"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "jbswy3dp=="})");
    QTest::newRow("raw padding: a value runs past further = and ? signs")
        << u"otpauth://totp/alice?secret=jbswy3dp==&issuer=a=b?c"_s
        << Json::parse(R"({"name": "alice", "issuer": "a=b?c", "secret": "jbswy3dp=="})");
    QTest::newRow("a secret's blanks and plus signs kept for the editor to check")
        << u"otpauth://totp/alice?secret=%20JBSW+Y3DP%20"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": " JBSW+Y3DP "})");
    QTest::newRow("digits without period")
        << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&digits=8"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP", "digits": 8})");
    QTest::newRow("period without digits")
        << u"otpauth://totp/alice?period=60&secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP", "period": 60})");
    QTest::newRow("leading zeros, an encoded digit and the largest int")
        << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&digits=%308&period=2147483647"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP", "digits": 8,
                           "period": 2147483647})");
    QTest::newRow("upper-case scheme and type")
        << u"OTPAUTH://TOTP/alice?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("mixed-case scheme and type")
        << u"OtpAuth://ToTp/alice?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("parameter names and sha1 in any case, an encoded name")
        << u"otpauth://totp/alice?SECRET=JBSWY3DPEHPK3PXP&Issuer=Example&DIGITS=8&Period=60&%61lgorithm=sha1"_s
        << Json::parse(R"({"name": "alice", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 8,
                           "period": 60})");
    QTest::newRow("unknown parameters ignored, even twice: image, color, counter")
        << u"otpauth://totp/alice?image=https%3A%2F%2Fexample.com%2Flogo.png&secret=JBSWY3DPEHPK3PXP&color=ff0000"
           u"&counter=5&counter=6&lock"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("blanks around the whole link trimmed")
        << u" \t otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP \r\n"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("no label at all: an empty name")
        << u"otpauth://totp?secret=JBSWY3DPEHPK3PXP&issuer=Example"_s
        << Json::parse(R"({"name": "", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("a slash in the label stays in the name")
        << u"otpauth://totp/Example:alice/work?secret=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice/work", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("empty pairs between ampersands skipped")
        << u"otpauth://totp/alice?&secret=JBSWY3DPEHPK3PXP&&issuer=Example&"_s
        << Json::parse(R"({"name": "alice", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})");

    // A parameter given twice with the same value says the same thing once more.
    QTest::newRow("secret twice, the same, its name in another case")
        << u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&SECRET=JBSWY3DPEHPK3PXP"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "JBSWY3DPEHPK3PXP"})");
    QTest::newRow("issuer twice, once encoded") << u"otpauth://totp/alice?secret=MY&issuer=A%20B&issuer=A B"_s
                                                << Json::parse(R"({"name": "alice", "issuer": "A B", "secret": "MY"})");
    QTest::newRow("an empty issuer twice") << u"otpauth://totp/Old:alice?secret=MY&issuer=&issuer"_s
                                           << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY"})");
    QTest::newRow("period and algorithm twice")
        << u"otpauth://totp/alice?secret=MY&period=60&algorithm=SHA256&period=60&algorithm=SHA256"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "period": 60, "algorithm": "SHA256"})");

    // The algorithms, in any case.
    QTest::newRow("SHA256") << u"otpauth://totp/alice?secret=MY&algorithm=SHA256"_s
                            << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "algorithm": "SHA256"})");
    QTest::newRow("sha512 in lower case, an encoded name")
        << u"otpauth://totp/alice?secret=MY&%61lgorithm=sha512&digits=8"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "digits": 8, "algorithm": "SHA512"})");
    QTest::newRow("Sha256 in mixed case") << u"otpauth://totp/alice?secret=MY&ALGORITHM=Sha256"_s
                                          << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY",
                                                             "algorithm": "SHA256"})");

    // HOTP, its counter required.
    QTest::newRow("hotp at counter 0") << u"otpauth://hotp/Bank:alice?secret=MY&counter=0"_s
                                       << Json::parse(R"({"name": "alice", "issuer": "Bank", "secret": "MY",
                                                          "type": "hotp", "counter": 0})");
    QTest::newRow("HOTP in upper case, the largest counter, SHA512, 8 digits")
        << u"OTPAUTH://HOTP/alice?secret=MY&COUNTER=18446744073709551615&algorithm=SHA512&digits=8"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "digits": 8, "algorithm": "SHA512",
                           "type": "hotp", "counter": 18446744073709551615})");
    QTest::newRow("counter with leading zeros and an encoded digit, twice the same")
        << u"otpauth://hotp/alice?counter=%30042&secret=MY&counter=%30042"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "type": "hotp", "counter": 42})");

    // Steam: as an encoder on a totp link, as its own type, five characters whatever the digits.
    QTest::newRow("Steam as an encoder") << u"otpauth://totp/Steam:alice?secret=MY&issuer=Steam&encoder=steam"_s
                                         << Json::parse(R"({"name": "alice", "issuer": "Steam", "secret": "MY",
                                                            "type": "steam"})");
    QTest::newRow("STEAM as an encoder in upper case, digits given: five characters")
        << u"otpauth://totp/alice?secret=MY&Encoder=STEAM&digits=8"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "digits": 5, "type": "steam"})");
    QTest::newRow("Steam as the type, in mixed case") << u"otpauth://Steam/alice?secret=MY"_s
                                                      << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY",
                                                                         "type": "steam"})");
    QTest::newRow("the steam type with the steam encoder")
        << u"otpauth://steam/alice?secret=MY&encoder=steam&period=30"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "period": 30, "type": "steam"})");
    QTest::newRow("a counter on a Steam link is not read")
        << u"otpauth://totp/alice?secret=MY&encoder=steam&counter=x"_s
        << Json::parse(R"({"name": "alice", "issuer": "", "secret": "MY", "type": "steam"})");
}

void tst_KeyUriParser::parse_key_uri()
{
    QFETCH(QString, link);
    QFETCH(Json, expected);

    const links::LinkResult result = links::parse_key_uri(link);
    QVERIFY2(result.data.has_value(), qPrintable(result.error));
    QCOMPARE(result.error, QString());
    QCOMPARE(text_of(record_of(*result.data)), text_of(expected));
    QVERIFY(defaults_where_not_given(*result.data));
}

void tst_KeyUriParser::parse_key_uri_refuses_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("error");

    const QString not_a_link = u"This is not an account link"_s;
    const QString no_counter = u"The link has no counter, which a HOTP account needs"_s;
    const QString bad_counter = u"The link's \"counter\" parameter is not a whole number"_s;
    const QString unknown_encoder = u"Unknown encoder: only Steam codes are supported"_s;
    const QString no_secret = u"The link has no secret"_s;
    const QString empty_secret = u"The link's secret is empty"_s;
    const QString fragment = u"The link holds a \"#\", which must be written %23 in a name or value"_s;
    const auto bad_escape = [](const QString &where) { return u"Bad percent escape in "_s + where; };
    const auto bad_utf8 = [](const QString &where) { return u"Invalid UTF-8 text in "_s + where; };
    const auto twice = [](const QString &name) { return u"The link gives the \"%1\" parameter twice"_s.arg(name); };
    const auto not_a_number = [](const QString &name) {
        return u"The link's \"%1\" parameter is not a positive whole number"_s.arg(name);
    };
    const QString unknown_type = u"Unknown account type: only TOTP, HOTP and Steam accounts are supported"_s;
    const QString unknown_algorithm = u"Unknown algorithm: only SHA1, SHA256 and SHA512 accounts are supported"_s;
    const QString label = u"the link's label"_s;
    const QString base = u"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP"_s;

    QTest::newRow("another scheme") << u"https://example.com/totp/alice?secret=JBSWY3DPEHPK3PXP"_s << not_a_link;
    QTest::newRow("otpauth without //") << u"otpauth:totp/alice?secret=JBSWY3DPEHPK3PXP"_s << not_a_link;
    QTest::newRow("a longer scheme starting otpauth") << u"otpauthx://totp/alice?secret=A"_s << not_a_link;
    QTest::newRow("plain text") << u"JBSWY3DPEHPK3PXP"_s << not_a_link;
    QTest::newRow("empty text") << QString() << not_a_link;
    QTest::newRow("blanks only") << u"  \n"_s << not_a_link;

    QTest::newRow("HOTP without its counter") << u"OTPAUTH://HOTP/alice?secret=JBSWY3DPEHPK3PXP"_s << no_counter;
    QTest::newRow("hotp, counter empty") << u"otpauth://hotp/alice?secret=MY&counter="_s << bad_counter;
    QTest::newRow("hotp, counter without =") << u"otpauth://hotp/alice?secret=MY&counter"_s << bad_counter;
    QTest::newRow("hotp, counter -1") << u"otpauth://hotp/alice?secret=MY&counter=-1"_s << bad_counter;
    QTest::newRow("hotp, counter +1") << u"otpauth://hotp/alice?secret=MY&counter=+1"_s << bad_counter;
    QTest::newRow("hotp, counter 1.0") << u"otpauth://hotp/alice?secret=MY&counter=1.0"_s << bad_counter;
    QTest::newRow("hotp, counter one past 2^64 - 1")
        << u"otpauth://hotp/alice?secret=MY&counter=18446744073709551616"_s << bad_counter;
    QTest::newRow("hotp, counter of 30 nines")
        << u"otpauth://hotp/alice?secret=MY&counter="_s + u"9"_s.repeated(30) << bad_counter;
    QTest::newRow("hotp, counter twice with different values")
        << u"otpauth://hotp/alice?secret=MY&counter=1&Counter=2"_s << twice(u"counter"_s);
    QTest::newRow("hotp, a Steam encoder") << u"otpauth://hotp/alice?secret=MY&counter=1&encoder=steam"_s
                                           << u"A HOTP link cannot give Steam codes, which count time steps"_s;
    QTest::newRow("an unknown encoder") << base + u"&encoder=base32"_s << unknown_encoder;
    QTest::newRow("an empty encoder") << base + u"&encoder="_s << unknown_encoder;
    QTest::newRow("an unknown encoder on a Steam link")
        << u"otpauth://steam/alice?secret=MY&encoder=hex"_s << unknown_encoder;
    QTest::newRow("encoder twice with different values")
        << base + u"&encoder=steam&encoder=STEAM"_s << twice(u"encoder"_s);
    QTest::newRow("another type") << u"otpauth://motp/alice?secret=JBSWY3DPEHPK3PXP"_s << unknown_type;
    QTest::newRow("a type in which steam only starts") << u"otpauth://steamguard/alice?secret=MY"_s << unknown_type;
    QTest::newRow("a long type") << u"otpauth://"_s + u"x"_s.repeated(100) + u"/alice?secret=A"_s << unknown_type;
    QTest::newRow("no type") << u"otpauth:///alice?secret=JBSWY3DPEHPK3PXP"_s << u"The link names no account type"_s;

    QTest::newRow("md5 named in upper case") << base + u"&algorithm=md5"_s << u"MD5 accounts are not supported"_s;
    QTest::newRow("SHA384 is unknown") << base + u"&algorithm=SHA384"_s << unknown_algorithm;
    QTest::newRow("SHA-1 with a hyphen is no SHA1") << base + u"&algorithm=SHA-1"_s << unknown_algorithm;
    QTest::newRow("SHA256 with a blank is unknown") << base + u"&algorithm=SHA256%20"_s << unknown_algorithm;
    QTest::newRow("empty algorithm") << base + u"&algorithm="_s << u"The link's \"algorithm\" parameter is empty"_s;

    QTest::newRow("no secret") << u"otpauth://totp/alice?issuer=Example"_s << no_secret;
    QTest::newRow("no query") << u"otpauth://totp/alice"_s << no_secret;
    QTest::newRow("a secret in the label is no secret") << u"otpauth://totp/secret=JBSWY3DP"_s << no_secret;
    QTest::newRow("empty secret") << u"otpauth://totp/alice?secret=&issuer=Example"_s << empty_secret;
    QTest::newRow("secret without =") << u"otpauth://totp/alice?secret&issuer=Example"_s << empty_secret;

    QTest::newRow("%G1 in the label") << u"otpauth://totp/a%G1?secret=A"_s << bad_escape(label);
    QTest::newRow("lone % at the end of the label") << u"otpauth://totp/alice%?secret=A"_s << bad_escape(label);
    QTest::newRow("lone % at the end of the link")
        << base + u"&issuer=Example%"_s << bad_escape(u"the link's \"issuer\" parameter"_s);
    QTest::newRow("%4 at the end of the link")
        << u"otpauth://totp/alice?secret=JBSWY3DP%4"_s << bad_escape(u"the link's \"secret\" parameter"_s);
    QTest::newRow("%4 before the next pair")
        << u"otpauth://totp/alice?issuer=%4&secret=A"_s << bad_escape(u"the link's \"issuer\" parameter"_s);
    QTest::newRow("bad escape in an unknown parameter")
        << base + u"&image=%zz"_s << bad_escape(u"an unknown parameter of the link"_s);
    QTest::newRow("bad escape in a parameter named in another case")
        << base + u"&ISSUER=%zz"_s << bad_escape(u"the link's \"issuer\" parameter"_s);
    QTest::newRow("bad escape in a parameter name")
        << base + u"&ima%ge=x"_s << bad_escape(u"a parameter name of the link"_s);

    QTest::newRow("truncated UTF-8 sequence in the label") << u"otpauth://totp/Caf%C3?secret=A"_s << bad_utf8(label);
    QTest::newRow("an escaped lead byte before a raw character")
        << u"otpauth://totp/Caf%C3é?secret=A"_s << bad_utf8(label);
    QTest::newRow("%FF in the issuer") << base + u"&issuer=%FF"_s << bad_utf8(u"the link's \"issuer\" parameter"_s);
    QTest::newRow("overlong / in the secret")
        << u"otpauth://totp/alice?secret=A%C0%AF"_s << bad_utf8(u"the link's \"secret\" parameter"_s);
    QTest::newRow("an encoded surrogate in an unknown parameter")
        << base + u"&note=%ED%A0%80"_s << bad_utf8(u"an unknown parameter of the link"_s);
    QTest::newRow("above U+10FFFF in digits")
        << base + u"&digits=%F4%90%80%80"_s << bad_utf8(u"the link's \"digits\" parameter"_s);
    QTest::newRow("invalid UTF-8 in a parameter name")
        << base + u"&%80=x"_s << bad_utf8(u"a parameter name of the link"_s);
    QTest::newRow("a lone surrogate in the link itself")
        << u"otpauth://totp/a"_s + QChar(0xD800) + u"?secret=A"_s
        << u"The link holds a broken character (a lone UTF-16 surrogate)"_s;

    QTest::newRow("secret twice") << base + u"&secret=NZX5KTLQ"_s << twice(u"secret"_s);
    QTest::newRow("secret twice, another value in another case")
        << base + u"&SECRET=NZX5KTLQ"_s << twice(u"secret"_s);
    QTest::newRow("issuer twice") << base + u"&issuer=A&issuer=B"_s << twice(u"issuer"_s);
    QTest::newRow("an empty issuer, then another") << base + u"&issuer=&issuer=A"_s << twice(u"issuer"_s);
    QTest::newRow("digits twice") << base + u"&digits=6&Digits=8"_s << twice(u"digits"_s);
    QTest::newRow("period twice, the same number written otherwise")
        << base + u"&period=30&period=030"_s << twice(u"period"_s);
    QTest::newRow("algorithm twice") << base + u"&algorithm=SHA1&algorithm=SHA256"_s << twice(u"algorithm"_s);

    QTest::newRow("digits 6.0") << base + u"&digits=6.0"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits -6") << base + u"&digits=-6"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits +6") << base + u"&digits=+6"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits six") << base + u"&digits=six"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits empty") << base + u"&digits="_s << not_a_number(u"digits"_s);
    QTest::newRow("digits without =") << base + u"&digits"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits with a blank") << base + u"&digits=%206"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits in Arabic-Indic figures") << base + u"&digits=%D9%A6"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits 0, which the editor would take as absent")
        << base + u"&digits=0"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits overflowing any integer")
        << base + u"&digits=99999999999999999999"_s << not_a_number(u"digits"_s);
    QTest::newRow("digits one above the largest int") << base + u"&digits=2147483648"_s << not_a_number(u"digits"_s);
    QTest::newRow("a long value") << base + u"&digits="_s + u"9"_s.repeated(100) << not_a_number(u"digits"_s);
    QTest::newRow("period 30s") << base + u"&period=30s"_s << not_a_number(u"period"_s);
    QTest::newRow("period empty") << base + u"&period="_s << not_a_number(u"period"_s);
    QTest::newRow("period 0") << base + u"&period=0"_s << not_a_number(u"period"_s);
    QTest::newRow("period -30") << base + u"&period=-30"_s << not_a_number(u"period"_s);
    QTest::newRow("period overflowing int") << base + u"&period=4294967326"_s << not_a_number(u"period"_s);

    QTest::newRow("a fragment after the query") << base + u"#section"_s << fragment;
    QTest::newRow("an unencoded # in the label") << u"otpauth://totp/team#1?secret=A"_s << fragment;
    QTest::newRow("an unencoded # in a value") << base + u"&issuer=A#B"_s << fragment;
}

void tst_KeyUriParser::parse_key_uri_refuses()
{
    QFETCH(QString, link);

    const links::LinkResult result = links::parse_key_uri(link);
    QVERIFY(!result.data.has_value());
    QTEST(result.error, "error");
}

void tst_KeyUriParser::parse_key_uri_quotes_no_link_text_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    for (const hostile_links::HostileLink &hostile : hostile_links::links()) {
        QTest::newRow(qPrintable(hostile.case_name)) << hostile.link << hostile.text << hostile.reason;
    }
}

// A link whose "&", "=", "/" or "?" is missing: the reason names the part, and quotes none of the text.
void tst_KeyUriParser::parse_key_uri_quotes_no_link_text()
{
    QFETCH(QString, link);
    QFETCH(QString, text);
    QFETCH(QString, error);

    const links::LinkResult result = links::parse_key_uri(link);
    QVERIFY(!result.data.has_value());
    QCOMPARE(result.error, error);
    QVERIFY2(!result.error.contains(text), qPrintable(result.error));
    for (const QString &quoted : {hostile_links::SECRET, hostile_links::ISSUER, hostile_links::NAME}) {
        QVERIFY2(!hostile_links::quotes_part_of(result.error, quoted), qPrintable(result.error));
    }
}

void tst_KeyUriParser::parse_key_uri_long_link_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<Json>("expected");

    const qsizetype n = 1'000'000;
    Json long_name = Json::parse(R"({"name": "", "issuer": "", "secret": "A"})");
    long_name["name"] = std::string(n, 'A');
    QTest::newRow("a label of a million escapes")
        << u"otpauth://totp/"_s + u"%41"_s.repeated(n) + u"?secret=A"_s << long_name;
    QTest::newRow("a million unknown parameters") << u"otpauth://totp/?secret=A"_s + u"&x=1"_s.repeated(n)
                                                  << Json::parse(R"({"name": "", "issuer": "", "secret": "A"})");
    QTest::newRow("a million empty pairs") << u"otpauth://totp/?secret=A"_s + u"&"_s.repeated(n)
                                           << Json::parse(R"({"name": "", "issuer": "", "secret": "A"})");
    QTest::newRow("digits of four million leading zeros")
        << u"otpauth://totp/?secret=A&digits="_s + u"0"_s.repeated(4 * n) + u"8"_s
        << Json::parse(R"({"name": "", "issuer": "", "secret": "A", "digits": 8})");
    Json long_issuer = Json::parse(R"({"name": "", "issuer": "", "secret": "A"})");
    long_issuer["issuer"] = std::string(2 * n, ':');
    QTest::newRow("an issuer of two million colons")
        << u"otpauth://totp/?secret=A&issuer="_s + u":"_s.repeated(2 * n) << long_issuer;
}

// Links of several MB read whole and right; a step that is not linear would not finish within the test's time.
void tst_KeyUriParser::parse_key_uri_long_link()
{
    QFETCH(QString, link);
    QFETCH(Json, expected);

    const links::LinkResult result = links::parse_key_uri(link);
    QVERIFY2(result.data.has_value(), qPrintable(result.error));
    QVERIFY(record_of(*result.data) == expected);
    QVERIFY(defaults_where_not_given(*result.data));
}

// The HTML backup's link of any record gives back its five fields, and its algorithm, type and counter. The
// label's blanks around the colon are trimmed, so the names drawn have none at their ends; every other
// character, colons included, comes back.
void tst_KeyUriParser::parse_key_uri_reads_backup_links()
{
    QRandomGenerator random(20240305);
    for (int i = 0; i < 500; ++i) {
        QString name;
        do {
            name = random_text(random, TEXT_POOL, 0, 12);
        } while (name.trimmed() != name);
        Json record = Json::object();
        record["name"] = name.toStdString();
        record["issuer"] = random.bounded(4) == 0 ? std::string() : random_text(random, TEXT_POOL, 0, 12).toStdString();
        record["secret"] = random_text(random, SECRET_POOL, 1, 32).toStdString();
        record["digits"] = random.bounded(2) == 0 ? 6 : 8;
        record["period"] = random.bounded(2) == 0 ? 30 : 60;
        if (const int algorithm = random.bounded(3); algorithm > 0) {
            record["algorithm"] = algorithm == 1 ? "SHA256" : "SHA512";
        }
        switch (random.bounded(3)) {
        case 1:
            record["type"] = "hotp";
            record["counter"] = random.generate64(); // across the whole 64-bit range
            break;
        case 2:
            record["type"] = "steam";
            record["digits"] = totp_logic::STEAM_CODE_LENGTH;
            break;
        default:
            break;
        }

        // The backup's label (Velmar:name) and the QR code's (issuer:name) read back alike.
        for (const auto label : {export_utils::KeyUriLabel::Product, export_utils::KeyUriLabel::Issuer}) {
            const std::optional<QString> link = export_utils::build_key_uri(Account(record), label);
            QVERIFY(link.has_value());
            const links::LinkResult result = links::parse_key_uri(*link);
            QVERIFY2(result.data.has_value(), qPrintable(*link + u": "_s + result.error));
            QCOMPARE(text_of(record_of(*result.data)), text_of(record));
        }
    }
}

void tst_KeyUriParser::label_of_names_a_refused_link_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("issuer");
    QTest::newRow("a HOTP link: the label, decoded and split")
        << u"otpauth://hotp/Bank:alice%20b?secret=MFRGG===&counter=3"_s << u"alice b"_s << u"Bank"_s;
    // The query is never read: its pairs may run together, the secret into the issuer.
    QTest::newRow("an issuer parameter is not read")
        << u"otpauth://hotp/alice?secret=MFRGG===&issuer=Banksecret=MFRGG==="_s << u"alice"_s << QString();
    // Where the label may hold the query, and so the secret, nothing is named.
    QTest::newRow("no \"?\": the label runs on") << u"otpauth://hotp/Bank:x&secret=MFRGG==="_s << QString() << QString();
    QTest::newRow("a missing \"?\" before a later one") << u"otpauth://hotp/xsecret=MFRGG===&a?b=c"_s << QString()
                                                       << QString();
    QTest::newRow("a bad escape in the label") << u"otpauth://hotp/Bank%G1?secret=MFRGG==="_s << QString() << QString();
    QTest::newRow("another scheme") << u"https://example.com/a?b"_s << QString() << QString();
}

void tst_KeyUriParser::label_of_names_a_refused_link()
{
    QFETCH(QString, link);
    const links::LinkLabel label = links::label_of(link);
    QTEST(label.name, "name");
    QTEST(label.issuer, "issuer");
}

QTEST_APPLESS_MAIN(tst_KeyUriParser)
#include "tst_key_uri_parser.moc"
