#include "totp_logic/base32.h"
#include "totp_logic/totp.h"

#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// RFC 6238 App. B: the SHA-1 seed "12345678901234567890" in Base32 (also RFC 4226 App. D's secret).
const QString RFC_SEED = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s;
// RFC 6238 App. B's seeds for SHA-256 and SHA-512: the digits 1 to 0 repeated to 32 and to 64 bytes.
const QString RFC_SEED_32 = u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA===="_s;
const QString RFC_SEED_64 =
    u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
    u"GEZDGNA="_s;

totp_logic::CodeParameters parameters_of(totp_logic::CodeKind kind, const QString &secret, int digits, int period)
{
    totp_logic::CodeParameters parameters{secret, digits, period};
    parameters.kind = kind;
    return parameters;
}

} // namespace

class tst_TotpLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void generate_totp_data();
    void generate_totp();
    void generate_code_algorithms_data();
    void generate_code_algorithms();
    void generate_code_hotp_data();
    void generate_code_hotp();
    void generate_code_steam_data();
    void generate_code_steam();
    void generate_code_refused_data();
    void generate_code_refused();
    void base32_decode_strict_data();
    void base32_decode_strict();
    void generate_totp_secret_data();
    void generate_totp_secret();
    void usable_secret_data();
    void usable_secret();
    void generate_totp_refused_settings_data();
    void generate_totp_refused_settings();
    void generate_totp_digits_data();
    void generate_totp_digits();
    void generate_totp_time_step_data();
    void generate_totp_time_step();
    void seconds_left_in_step_data();
    void seconds_left_in_step();
};

void tst_TotpLogic::generate_totp_data()
{
    QTest::addColumn<qint64>("unixTime");
    QTest::addColumn<QString>("expected");

    QTest::newRow("rfc t=59") << qint64(59) << u"94287082"_s;
    QTest::newRow("rfc t=1111111109, leading zero kept") << qint64(1111111109) << u"07081804"_s;
    QTest::newRow("rfc t=1111111111") << qint64(1111111111) << u"14050471"_s;
    QTest::newRow("rfc t=1234567890") << qint64(1234567890) << u"89005924"_s;
    QTest::newRow("rfc t=2000000000") << qint64(2000000000) << u"69279037"_s;
    QTest::newRow("rfc t=20000000000, counter beyond 32 bits") << qint64(20000000000) << u"65353130"_s;
}

void tst_TotpLogic::generate_totp()
{
    QFETCH(qint64, unixTime);

    const std::optional<QString> code = totp_logic::generate_totp_at(unixTime, RFC_SEED, 8, 30);
    QVERIFY2(code.has_value(), "the seed should decode");
    QTEST(*code, "expected");
}

void tst_TotpLogic::generate_code_algorithms_data()
{
    QTest::addColumn<qint64>("unixTime");
    QTest::addColumn<totp_logic::Algorithm>("algorithm");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected");

    // RFC 6238 App. B, the whole table: each algorithm with its own seed, 8 digits, period 30.
    struct Row
    {
        qint64 time;
        const char *sha1;
        const char *sha256;
        const char *sha512;
    };
    const Row rows[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const Row &row : rows) {
        const QByteArray time = QByteArray::number(row.time);
        QTest::newRow("SHA1 t=" + time) << row.time << totp_logic::Algorithm::Sha1 << RFC_SEED
                                        << QString::fromLatin1(row.sha1);
        QTest::newRow("SHA256 t=" + time) << row.time << totp_logic::Algorithm::Sha256 << RFC_SEED_32
                                          << QString::fromLatin1(row.sha256);
        QTest::newRow("SHA512 t=" + time) << row.time << totp_logic::Algorithm::Sha512 << RFC_SEED_64
                                          << QString::fromLatin1(row.sha512);
    }
}

void tst_TotpLogic::generate_code_algorithms()
{
    QFETCH(qint64, unixTime);
    QFETCH(totp_logic::Algorithm, algorithm);
    QFETCH(QString, secret);

    totp_logic::CodeParameters parameters{secret, 8, 30};
    parameters.algorithm = algorithm;
    const std::optional<QString> code = totp_logic::generate_code(parameters, unixTime);
    QVERIFY2(code.has_value(), "the seed should decode");
    QTEST(*code, "expected");
}

void tst_TotpLogic::generate_code_hotp_data()
{
    QTest::addColumn<quint64>("counter");
    QTest::addColumn<QString>("expected");

    // RFC 4226 App. D: the secret "12345678901234567890", 6 digits, counters 0 to 9.
    const char *const appendix_d[] = {"755224", "287082", "359152", "969429", "338314",
                                      "254676", "287922", "162583", "399871", "520489"};
    for (quint64 counter = 0; counter < 10; ++counter) {
        QTest::newRow(qPrintable(u"rfc 4226 counter %1"_s.arg(counter)))
            << counter << QString::fromLatin1(appendix_d[counter]);
    }
    // Python 3's hmac.new(key, struct.pack(">Q", counter), hashlib.sha1), truncated as RFC 4226 5.3 says: the
    // counter is eight bytes, its high half included.
    QTest::newRow("counter beyond 32 bits") << quint64(0x1'0000'0001) << u"108930"_s;
    QTest::newRow("the largest counter") << quint64(0xFFFF'FFFF'FFFF'FFFF) << u"094451"_s;
}

// The counter alone moves the code: neither the time nor the period is read.
void tst_TotpLogic::generate_code_hotp()
{
    QFETCH(quint64, counter);

    totp_logic::CodeParameters parameters = parameters_of(totp_logic::CodeKind::Hotp, RFC_SEED, 6, 0);
    parameters.counter = counter;
    for (const qint64 unix_time : {qint64(0), qint64(59), qint64(2000000000), qint64(-1)}) {
        const std::optional<QString> code = totp_logic::generate_code(parameters, unix_time);
        QVERIFY2(code.has_value(), "the seed should decode");
        QTEST(*code, "expected");
    }
}

void tst_TotpLogic::generate_code_steam_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<qint64>("unixTime");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("expected");

    // Computed once with Python 3's hmac and hashlib, written from Steam's rule and not from any app:
    //   d = hmac.new(key, struct.pack(">Q", t // period % 2**64), hashlib.sha1).digest(); o = d[-1] & 15
    //   v = struct.unpack(">I", d[o:o + 4])[0] & 0x7FFFFFFF
    //   five times: code += "23456789BCDFGHJKMNPQRTVWXY"[v % 26]; v //= 26
    const QString other = u"JBSWY3DPEHPK3PXP"_s;
    QTest::newRow("rfc seed, t=0") << RFC_SEED << qint64(0) << 30 << 6 << u"GG5F5"_s;
    QTest::newRow("rfc seed, t=59") << RFC_SEED << qint64(59) << 30 << 6 << u"PV9M4"_s;
    QTest::newRow("rfc seed, t=1111111109") << RFC_SEED << qint64(1111111109) << 30 << 6 << u"PY4YB"_s;
    QTest::newRow("rfc seed, t=20000000000") << RFC_SEED << qint64(20000000000) << 30 << 6 << u"R5DMB"_s;
    QTest::newRow("another secret, t=0") << other << qint64(0) << 30 << 6 << u"VH8YJ"_s;
    QTest::newRow("another secret, t=1700000000") << other << qint64(1700000000) << 30 << 6 << u"2KM2P"_s;
    QTest::newRow("before the epoch: the step below zero") << other << qint64(-1) << 30 << 6 << u"8P6C8"_s;
    QTest::newRow("period 60: t=59 is still the first step") << other << qint64(59) << 60 << 6 << u"VH8YJ"_s;
    // Always five characters: the digits, even ones no other code takes, are not read.
    QTest::newRow("8 digits give five characters") << RFC_SEED << qint64(59) << 30 << 8 << u"PV9M4"_s;
    QTest::newRow("0 digits give five characters") << RFC_SEED << qint64(59) << 30 << 0 << u"PV9M4"_s;
    QTest::newRow("17 digits give five characters") << RFC_SEED << qint64(59) << 30 << 17 << u"PV9M4"_s;
}

void tst_TotpLogic::generate_code_steam()
{
    QFETCH(QString, secret);
    QFETCH(qint64, unixTime);
    QFETCH(int, period);
    QFETCH(int, digits);

    const std::optional<QString> code =
        totp_logic::generate_code(parameters_of(totp_logic::CodeKind::Steam, secret, digits, period), unixTime);
    QVERIFY2(code.has_value(), "the secret should decode");
    QTEST(*code, "expected");
}

void tst_TotpLogic::generate_code_refused_data()
{
    QTest::addColumn<totp_logic::CodeKind>("kind");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("period");

    using totp_logic::CodeKind;
    QTest::newRow("HOTP, 0 digits") << CodeKind::Hotp << RFC_SEED << 0 << 30;
    QTest::newRow("HOTP, 17 digits") << CodeKind::Hotp << RFC_SEED << 17 << 30;
    QTest::newRow("HOTP, a secret that is no Base32") << CodeKind::Hotp << u"GEZDGNBV1"_s << 6 << 30;
    QTest::newRow("Steam, period 0, no division by zero") << CodeKind::Steam << RFC_SEED << 5 << 0;
    QTest::newRow("Steam, period -30") << CodeKind::Steam << RFC_SEED << 5 << -30;
    QTest::newRow("Steam, a secret that is no Base32") << CodeKind::Steam << u"GEZDGNBV1"_s << 5 << 30;
    QTest::newRow("TOTP, period 0") << CodeKind::Totp << RFC_SEED << 6 << 0;
}

void tst_TotpLogic::generate_code_refused()
{
    QFETCH(totp_logic::CodeKind, kind);
    QFETCH(QString, secret);
    QFETCH(int, digits);
    QFETCH(int, period);

    for (const totp_logic::Algorithm algorithm :
         {totp_logic::Algorithm::Sha1, totp_logic::Algorithm::Sha256, totp_logic::Algorithm::Sha512}) {
        totp_logic::CodeParameters parameters = parameters_of(kind, secret, digits, period);
        parameters.algorithm = algorithm;
        QVERIFY(!totp_logic::generate_code(parameters, 59).has_value());
    }
}

void tst_TotpLogic::base32_decode_strict_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("key");

    // RFC 4648 10, one row per padding count the final quantum allows.
    QTest::newRow("empty text, empty key") << QString() << true << QByteArray();
    QTest::newRow("6 padding: f") << u"MY======"_s << true << "f"_ba;
    QTest::newRow("4 padding: fo") << u"MZXQ===="_s << true << "fo"_ba;
    QTest::newRow("3 padding: foo") << u"MZXW6==="_s << true << "foo"_ba;
    QTest::newRow("1 padding: foob") << u"MZXW6YQ="_s << true << "foob"_ba;
    QTest::newRow("no padding: fooba") << u"MZXW6YTB"_s << true << "fooba"_ba;
    QTest::newRow("two quanta: foobar") << u"MZXW6YTBOI======"_s << true << "foobar"_ba;
    // "L" ends in the bits 11 where "I" ends in 00; those two bits carry no data.
    QTest::newRow("spare bits set in the last character") << u"MZXW6YTBOL======"_s << true << "foobar"_ba;

    QTest::newRow("2 padding refused") << u"MZXW6Y=="_s << false << QByteArray();
    QTest::newRow("5 padding refused") << u"MZX====="_s << false << QByteArray();
    QTest::newRow("7 padding refused") << u"M======="_s << false << QByteArray();
    QTest::newRow("padding only refused") << u"========"_s << false << QByteArray();
    QTest::newRow("\"=\" followed by a letter refused") << u"MZXW6=YQ"_s << false << QByteArray();
    QTest::newRow("length not a multiple of 8 refused") << u"MZXW6YT"_s << false << QByteArray();
    QTest::newRow("0 refused") << u"MZXW6YT0"_s << false << QByteArray();
    QTest::newRow("1 refused") << u"MZXW6YT1"_s << false << QByteArray();
    QTest::newRow("8 refused") << u"MZXW6YT8"_s << false << QByteArray();
    QTest::newRow("9 refused") << u"MZXW6YT9"_s << false << QByteArray();
    QTest::newRow("punctuation refused") << u"MZXW6YT-"_s << false << QByteArray();
    QTest::newRow("lower case refused, normalising is the caller's job") << u"mzxw6ytb"_s << false << QByteArray();
}

void tst_TotpLogic::base32_decode_strict()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);

    const std::optional<QByteArray> key = totp_logic::base32_decode_strict(text);
    QCOMPARE(key.has_value(), accepted);
    if (accepted) {
        QTEST(*key, "key");
    }
}

void tst_TotpLogic::generate_totp_secret_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected"); // the 6-digit code at t=59; empty when the secret is refused

    // At t=59 the RFC seed gives 94287082 with 8 digits, so 287082 with 6.
    QTest::newRow("lower case gives the code of the upper-case secret")
        << u"gezdgnbvgy3tqojqgezdgnbvgy3tqojq"_s << u"287082"_s;
    QTest::newRow("blanks give the code of the secret without them")
        << u" GEZD GNBV GY3T QOJQ  GEZD GNBV GY3T QOJQ "_s << u"287082"_s;
    QTest::newRow("tab refused") << u"GEZDGNBV\tGY3TQOJQGEZDGNBVGY3TQOJQ"_s << QString();
    QTest::newRow("line break refused") << u"GEZDGNBVGY3TQOJQ\nGEZDGNBVGY3TQOJQ"_s << QString();
    QTest::newRow("no-break space refused") << u"GEZDGNBV\u00A0GY3TQOJQGEZDGNBVGY3TQOJQ"_s << QString();
    // HMAC-SHA-1 under an empty key: a degenerate but valid secret.
    QTest::newRow("empty secret, empty HMAC key") << QString() << u"812658"_s;
    QTest::newRow("16 characters need no padding") << u"NZX5KTLQAHVR7UJM"_s << u"947679"_s;
    QTest::newRow("26 characters get six \"=\"") << u"NZX5KTLQAHVR7UJMBEO6PDYWQS"_s << u"284271"_s;
    QTest::newRow("padding already present") << u"NZX5KTLQAHVR7UJMBEO6PDYWQS======"_s << u"284271"_s;
    QTest::newRow("remainder 1 (25 characters) refused") << u"NZX5KTLQAHVR7UJMBEO6PDYWQ"_s << QString();
    QTest::newRow("remainder 3 refused") << u"NZX5KTLQAHV"_s << QString();
    QTest::newRow("remainder 6 refused") << u"NZX5KTLQAHVR7U"_s << QString();
}

void tst_TotpLogic::generate_totp_secret()
{
    QFETCH(QString, secret);
    QFETCH(QString, expected);

    const std::optional<QString> code = totp_logic::generate_totp_at(59, secret, 6, 30);
    if (expected.isEmpty()) {
        QVERIFY2(!code.has_value(), qPrintable(u"refused secret gave "_s + code.value_or(QString())));
    } else {
        QVERIFY2(code.has_value(), "the secret should be accepted");
        QCOMPARE(*code, expected);
    }
}

void tst_TotpLogic::usable_secret_data()
{
    QTest::addColumn<QString>("typed"); // normalised before the rule sees it, as every caller does
    QTest::addColumn<bool>("usable");

    // RFC 4648 6: a last block of 2, 4, 5 or 7 characters holds whole bytes; one of 1, 3 or 6 cannot.
    const QString letters = u"MZXW6YTBOJUWU23MNZYHC"_s;
    for (int length = 1; length <= 17; ++length) {
        const int rest = length % 8;
        const bool whole_bytes = rest == 0 || rest == 2 || rest == 4 || rest == 5 || rest == 7;
        QTest::addRow("unpadded, length %d", length) << letters.first(length) << whole_bytes;
    }
    QTest::newRow("another app's 26 letters") << u"4SJHB4GSD43FZBAI7C2HLRJGPQ"_s << true;
    QTest::newRow("the same, padded") << u"4SJHB4GSD43FZBAI7C2HLRJGPQ======"_s << true;

    QTest::newRow("6 padding") << u"MY======"_s << true;
    QTest::newRow("4 padding") << u"MZXQ===="_s << true;
    QTest::newRow("3 padding") << u"MZXW6==="_s << true;
    QTest::newRow("1 padding") << u"MZXW6YQ="_s << true;
    QTest::newRow("padding in the second block") << u"MZXW6YTBOI======"_s << true;
    QTest::newRow("padding cut short, completed as the generator completes it") << u"MZXQ=="_s << true;

    QTest::newRow("2 padding") << u"MZXW6Y=="_s << false;
    QTest::newRow("5 padding") << u"MZX====="_s << false;
    QTest::newRow("7 padding") << u"M======="_s << false;
    QTest::newRow("a whole block of padding after full blocks") << u"MZXW6YTB========"_s << false;
    QTest::newRow("padding past the block it completes") << u"MZXW6YQ=="_s << false;
    QTest::newRow("padding after 6 characters, short of a block") << u"MZXW6Y="_s << false;
    QTest::newRow("padding only") << u"========"_s << false;
    QTest::newRow("a lone \"=\"") << u"="_s << false;
    QTest::newRow("\"=\" inside a padded text") << u"MZXW6=YQ"_s << false;
    QTest::newRow("\"=\" inside an unpadded text") << u"MZ=XW6YTBO"_s << false;

    QTest::newRow("lower case") << u"4sjhb4gsd43fzbai7c2hlrjgpq"_s << true;
    QTest::newRow("blanks between groups and among the padding") << u" 4SJH B4GS D43F ZBAI 7C2H LRJG PQ== ==== "_s
                                                                 << true;
    QTest::newRow("blanks only: the empty secret") << u"   "_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("tab") << u"MZXW\t6YTB"_s << false;
    QTest::newRow("final line break") << u"MZXW6YTB\n"_s << false;
    QTest::newRow("0") << u"MZXW6Y0"_s << false;
    QTest::newRow("1") << u"MZXW6Y1"_s << false;
    QTest::newRow("8") << u"MZXW6Y8"_s << false;
    QTest::newRow("9") << u"MZXW6Y9"_s << false;
    QTest::newRow("a letter outside ASCII") << u"MZXW6Y\u00C9"_s << false;
}

void tst_TotpLogic::usable_secret()
{
    QFETCH(QString, typed);
    QFETCH(bool, usable);

    const QString secret = totp_logic::normalize_secret(typed);
    QCOMPARE(totp_logic::usable_secret(secret), usable);
    // The rule is the generator's: it makes a code of exactly these secrets (and of the empty one, which no
    // account may have).
    if (!secret.isEmpty()) {
        QCOMPARE(totp_logic::generate_totp_at(59, typed).has_value(), usable);
    }
}

void tst_TotpLogic::generate_totp_refused_settings_data()
{
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("period");

    QTest::newRow("0 digits") << 0 << 30;
    QTest::newRow("-1 digits") << -1 << 30;
    QTest::newRow("17 digits, one past the longest code") << 17 << 30;
    // A stored 2147483647 once made a string of that many zeros on every tick.
    QTest::newRow("the largest int as digits") << 2147483647 << 30;
    QTest::newRow("period 0, no division by zero") << 6 << 0;
    QTest::newRow("period -5") << 6 << -5;
}

void tst_TotpLogic::generate_totp_refused_settings()
{
    QFETCH(int, digits);
    QFETCH(int, period);

    QVERIFY(!totp_logic::generate_totp_at(59, RFC_SEED, digits, period).has_value());
}

void tst_TotpLogic::generate_totp_digits_data()
{
    QTest::addColumn<qint64>("unixTime");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("expected");

    // The 31-bit values of the RFC seed: 1094287082 at t=59, 907081804 at t=1111111109, 2069279037 at
    // t=2000000000, the last above 10^10 mod 2^32, so a modulus of 10^10 in 32 bits would show.
    QTest::newRow("1 digit") << qint64(1111111109) << 1 << u"4"_s;
    QTest::newRow("7 digits") << qint64(1111111109) << 7 << u"7081804"_s;
    QTest::newRow("9 digits, the largest modulus, leading zero kept") << qint64(59) << 9 << u"094287082"_s;
    QTest::newRow("10 digits: the whole 31-bit value") << qint64(2000000000) << 10 << u"2069279037"_s;
    QTest::newRow("10 digits: a 9-digit value zero-padded") << qint64(1111111109) << 10 << u"0907081804"_s;
    QTest::newRow("16 digits: only zero-padded") << qint64(1111111109) << 16 << u"0000000907081804"_s;
}

void tst_TotpLogic::generate_totp_digits()
{
    QFETCH(qint64, unixTime);
    QFETCH(int, digits);

    const std::optional<QString> code = totp_logic::generate_totp_at(unixTime, RFC_SEED, digits, 30);
    QVERIFY2(code.has_value(), "digits from 1 up should give a code");
    QTEST(*code, "expected");
}

void tst_TotpLogic::generate_totp_time_step_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<qint64>("stepStart");

    QTest::newRow("period 30, the step from 30 to 59") << 30 << qint64(30);
    QTest::newRow("period 30, the first step after the epoch") << 30 << qint64(0);
    QTest::newRow("period 60, the step from 60 to 119") << 60 << qint64(60);
    QTest::newRow("period 30, the last step before the epoch") << 30 << qint64(-30);
}

void tst_TotpLogic::generate_totp_time_step()
{
    QFETCH(int, period);
    QFETCH(qint64, stepStart);

    const auto code_at = [&](qint64 t) {
        return totp_logic::generate_totp_at(t, RFC_SEED, 8, period).value_or(QString());
    };
    const QString code = code_at(stepStart);
    QVERIFY(!code.isEmpty());
    for (qint64 t = stepStart + 1; t < stepStart + period; ++t) {
        QCOMPARE(code_at(t), code);
    }
    QVERIFY2(code_at(stepStart - 1) != code, "the last second of the previous step should give another code");
    QVERIFY2(code_at(stepStart + period) != code, "the first second of the next step should give another code");
}

void tst_TotpLogic::seconds_left_in_step_data()
{
    QTest::addColumn<qint64>("unixTime");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("expected");

    QTest::newRow("start of a step: the whole period") << qint64(0) << 30 << 30;
    QTest::newRow("last second of a step: 1") << qint64(29) << 30 << 1;
    QTest::newRow("start of the next step") << qint64(30) << 30 << 30;
    QTest::newRow("period 60, mid-step") << qint64(61) << 60 << 59;
    QTest::newRow("period 60, last second") << qint64(119) << 60 << 1;
    QTest::newRow("time beyond 32 bits") << qint64(20000000000) << 30 << 10;
    QTest::newRow("before the epoch, last second of a step") << qint64(-1) << 30 << 1;
    QTest::newRow("before the epoch, start of a step") << qint64(-30) << 30 << 30;
    QTest::newRow("before the epoch, one second into a step") << qint64(-29) << 30 << 29;
    QTest::newRow("period 0: no step") << qint64(59) << 0 << 0;
    QTest::newRow("negative period: no step") << qint64(59) << -5 << 0;
}

void tst_TotpLogic::seconds_left_in_step()
{
    QFETCH(qint64, unixTime);
    QFETCH(int, period);

    QTEST(totp_logic::seconds_left_in_step(unixTime, period), "expected");
}

QTEST_APPLESS_MAIN(tst_TotpLogic)
#include "tst_totp_logic.moc"
