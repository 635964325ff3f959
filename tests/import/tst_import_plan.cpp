// The plan of an import: each entry's fate against the list, what the user may tick, the list afterwards and the
// report; and the round trip of random records through the app's own backup writers.
#include "import/import_plan.h"

#include "export_utils/backup_formats.h"
#include "protobuf_writer.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using account_import::Fate;

Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

const Json MAIL =
    Json::parse(R"({"name": "Mail", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 6, "period": 30})");
const Json BANK = Json::parse(R"({"name": "Bank", "secret": "GEZDGNBVGY3TQOJQ"})");    // no issuer
const Json OLD = Json::parse(R"({"name": "Old", "issuer": "", "secret": "mfrggza"})"); // stored unpadded

QList<Account> accounts_of(const QList<Json> &records)
{
    QList<Account> accounts;
    for (const Json &record : records) {
        accounts << Account(record);
    }
    return accounts;
}

QByteArray txt_of(const QList<Json> &records)
{
    return export_utils::generate_txt_content(accounts_of(records)).toUtf8();
}

QByteArray html_of(const QList<Json> &records)
{
    return export_utils::generate_html_content(accounts_of(records), u"backup"_s).value_or(QString()).toUtf8();
}

QString fate_text(const account_import::PlannedEntry &entry)
{
    const char *fate = entry.fate == Fate::New             ? "New"
                       : entry.fate == Fate::AlreadyInList ? "AlreadyInList"
                                                           : "Refused";
    return QString::fromLatin1(fate) + (entry.ticked ? u" ticked"_s : QString());
}

QStringList fates(const account_import::ImportPlan &plan)
{
    QStringList list;
    for (const account_import::PlannedEntry &entry : plan.entries()) {
        list << fate_text(entry);
    }
    return list;
}

QStringList texts_of(const QList<Account> &accounts)
{
    QStringList list;
    for (const Account &account : accounts) {
        list << QString::fromStdString(account.json().dump());
    }
    return list;
}

// Random records for the round trips.
class RecordMaker
{
public:
    explicit RecordMaker(quint32 seed)
        : m_random(seed)
    {
    }

    // A record as the store may hold it: any text, a valid secret in any spelling the editor accepts, extra keys,
    // keys in any order. For the HTML page, whose link trims the name and upper-cases the secret, a name without
    // blanks at its ends and a secret as the editor writes it.
    Json record(bool for_page)
    {
        std::vector<std::pair<std::string, Json>> fields;
        QString name = text(0, 10);
        if (for_page && (name.isEmpty() || name.trimmed() != name)) {
            name = u'n' + name + u'n';
        }
        fields.emplace_back("name", name.toStdString());
        fields.emplace_back("issuer", text(0, 10).toStdString());
        fields.emplace_back("secret", secret(for_page).toStdString());
        fields.emplace_back("digits", m_random.bounded(2) ? 6 : 8);
        fields.emplace_back("period", m_random.bounded(2) ? 30 : 60);
        const int extras = m_random.bounded(4);
        const Json pool[] = {Json(text(0, 6).toStdString()), Json::parse(R"({"n": 3, "b": true, "z": null})"),
                             Json::parse(R"([1, "two", [3.5]])"), Json(-7)};
        for (int i = 0; i < extras; ++i) {
            fields.emplace_back("extra " + std::to_string(i) + text(0, 2).toStdString(), pool[m_random.bounded(4)]);
        }
        std::shuffle(fields.begin(), fields.end(), m_random);
        Json record = Json::object();
        for (auto &[key, value] : fields) {
            record[key] = std::move(value);
        }
        return record;
    }

private:
    QString text(int min_length, int max_length)
    {
        // Unicode, the page's markup characters, quotes and the characters with a meaning in a link.
        static const QStringList POOL = {u"a"_s, u"Z"_s, u"7"_s,  u"é"_s, u"ß"_s,     u"😀"_s,  u"用"_s, u"<"_s,
                                         u">"_s, u"&"_s, u"\""_s, u"'"_s, u" "_s,     u"+"_s,  u":"_s,  u"%"_s,
                                         u"/"_s, u"?"_s, u"#"_s,  u"="_s, u"&amp;"_s, u"\\"_s, u"\t"_s};
        QString result;
        const int length = m_random.bounded(min_length, max_length + 1);
        for (int i = 0; i < length; ++i) {
            result += POOL.at(m_random.bounded(int(POOL.size())));
        }
        return result;
    }

    // Whole blocks of 8 and maybe a shorter last one with its padding or without it, unique among the secrets made.
    QString secret(bool canonical)
    {
        static const QString ALPHABET = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;
        static const int TAILS[][2] = {{0, 0}, {2, 6}, {4, 4}, {5, 3}, {7, 1},
                                       {2, 0}, {4, 0}, {5, 0}, {7, 0}}; // characters, padding
        QString secret;
        do {
            secret.clear();
            const int blocks = m_random.bounded(1, 5);
            const auto &tail = TAILS[m_random.bounded(int(std::size(TAILS)))];
            for (int i = 0; i < blocks * 8 + tail[0]; ++i) {
                secret += ALPHABET.at(m_random.bounded(32));
            }
            secret += QString(tail[1], u'=');
        } while (m_seen.contains(secret));
        m_seen.insert(secret);
        if (canonical) {
            return secret;
        }
        // As typed into a hand-edited store: lower case and blanks, which the editor's rules accept.
        QString spelled;
        for (const QChar c : secret) {
            spelled += m_random.bounded(3) == 0 ? c.toLower() : c;
            if (m_random.bounded(6) == 0) {
                spelled += u' ';
            }
        }
        return spelled;
    }

    QRandomGenerator m_random;
    QSet<QString> m_seen;
};

} // namespace

class tst_ImportPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void import_plan_data();
    void import_plan();
    void report_text_data();
    void report_text();
    void set_ticked_and_apply();
    void round_trip_data();
    void round_trip();
};

void tst_ImportPlan::import_plan_data()
{
    QTest::addColumn<QList<Json>>("file"); // records of a TXT backup, kept as they are when read
    QTest::addColumn<QStringList>("expected");

    const auto with = [](Json record, const char *key, Json value) {
        record[key] = std::move(value);
        return record;
    };
    QTest::newRow("the same account, its secret spelled in lower case with blanks")
        << QList<Json>{with(MAIL, "secret", "jbsw y3dp ehpk 3pxp")} << QStringList{u"AlreadyInList"_s};
    QTest::newRow("padding makes no difference")
        << QList<Json>{with(OLD, "secret", "MFRGGZA=")} << QStringList{u"AlreadyInList"_s};
    QTest::newRow("an unpadded secret in the file is read and matched")
        << QList<Json>{with(OLD, "secret", "MFRGGZA")} << QStringList{u"AlreadyInList"_s};
    QTest::newRow("an absent issuer is an empty one")
        << QList<Json>{with(BANK, "issuer", "")} << QStringList{u"AlreadyInList"_s};
    QTest::newRow("other digits and period, still the same account")
        << QList<Json>{with(with(MAIL, "digits", 8), "period", 60)} << QStringList{u"AlreadyInList"_s};
    QTest::newRow("a name in another case is another account")
        << QList<Json>{with(MAIL, "name", "mail")} << QStringList{u"New ticked"_s};
    QTest::newRow("another issuer") << QList<Json>{with(MAIL, "issuer", "Other")} << QStringList{u"New ticked"_s};
    QTest::newRow("another secret") << QList<Json>{with(MAIL, "secret", "JBSWY3DPEHPK3PXQ")}
                                    << QStringList{u"New ticked"_s};
    const Json fresh = Json::parse(R"({"name": "Fresh", "secret": "NZX5KTLQ"})");
    QTest::newRow("twice in the file: in after the first")
        << QList<Json>{fresh, with(fresh, "secret", "nzx5ktlq"), fresh}
        << QStringList{u"New ticked"_s, u"AlreadyInList"_s, u"AlreadyInList"_s};
    QTest::newRow("a refused record is never ticked")
        << QList<Json>{with(fresh, "digits", 1), fresh} << QStringList{u"Refused"_s, u"New ticked"_s};
}

void tst_ImportPlan::import_plan()
{
    QFETCH(QList<Json>, file);
    QFETCH(QStringList, expected);

    const account_import::ImportPlan plan(accounts_of({MAIL, BANK, OLD}), account_import::read_backup(txt_of(file)));
    QCOMPARE(fates(plan), expected);
}

// Mixed files, one bad entry among good ones, against a list that holds one of the good ones.
void tst_ImportPlan::report_text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("report");

    const Json fresh =
        Json::parse(R"({"name": "Fresh", "issuer": "", "secret": "NZX5KTLQ", "digits": 6, "period": 30})");
    const Json bad = Json::parse(R"({"name": "Bad", "secret": "NZX5KTL1"})");
    const QString two_one_one = u"2 added, 1 already in the list, 1 refused"_s;
    QTest::newRow("TXT backup") << txt_of({MAIL, bad, fresh, BANK}) << two_one_one;
    Json store = Json::object();
    store["accounts"]["list"] = Json::array({fresh, MAIL, BANK, bad});
    QTest::newRow("store") << QByteArray::fromStdString(store.dump()) << two_one_one;
    QTest::newRow("HTML backup") << html_of({fresh, bad, MAIL, BANK}) << two_one_one;
    QTest::newRow("links") << QByteArray("otpauth://totp/Velmar:Mail?secret=JBSWY3DPEHPK3PXP&issuer=Example\n"
                                         "otpauth://totp/Fresh?secret=NZX5KTLQ\n"
                                         "otpauth://totp/Bank?secret=GEZDGNBVGY3TQOJQ&algorithm=MD5\n"
                                         "otpauth://totp/Bank?secret=GEZDGNBVGY3TQOJQ\n")
                           << two_one_one;
    protobuf_writer::OtpAccount md5{"\x01\x02\x03\x04\x05", "Digest", {}};
    md5.algorithm = 4; // MD5, which is refused
    QTest::newRow("migration link") << protobuf_writer::migration_link(
                                           protobuf_writer::payload(
                                               {{QByteArray("Hello!\xDE\xAD\xBE\xEF", 10), "Mail", "Example"},
                                                md5,
                                                {"\x6E\x6F\xD5\x4D\x70", "Fresh", {}},
                                                {"\x01\x02\x03\x04\x05", "Other", {}}}))
                                           .toUtf8()
                                    << two_one_one;
}

void tst_ImportPlan::report_text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, report);

    const QList<Account> existing = accounts_of({MAIL});
    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    const account_import::ImportPlan plan(existing, reading);
    QCOMPARE(account_import::report_text(plan), report);
    // The list keeps its accounts and gains the two new ones, in file order after them.
    const QList<Account> after = account_import::apply(existing, plan);
    QCOMPARE(after.size(), 3);
    QCOMPARE(texts_of(after.first(1)), texts_of(existing));
    QVERIFY(std::none_of(after.cbegin() + 1, after.cend(),
                         [&](const Account &account) { return account_import::same_account(account, existing[0]); }));
}

void tst_ImportPlan::set_ticked_and_apply()
{
    const Json fresh = Json::parse(R"({"name": "Fresh", "secret": "NZX5KTLQ"})");
    const Json bad = Json::parse(R"({"name": "Bad", "secret": "NZX5KTL1"})");
    const Json other = Json::parse(R"({"name": "Other", "secret": "AEBAGBAF"})");
    const QList<Account> existing = accounts_of({MAIL});
    const Json again = Json::parse(R"({"secret": "JBSWY3DPEHPK3PXP", "issuer": "Example", "name": "Mail", "x": 1})");
    account_import::ImportPlan plan(existing, account_import::read_backup(txt_of({fresh, again, bad, other})));
    QCOMPARE(fates(plan), (QStringList{u"New ticked"_s, u"AlreadyInList"_s, u"Refused"_s, u"New ticked"_s}));

    QVERIFY(!plan.set_ticked(2, true));
    QVERIFY(plan.set_ticked(2, false));
    QVERIFY(!plan.entries()[2].ticked);
    QVERIFY(!plan.set_ticked(4, true));
    QVERIFY(!plan.set_ticked(-1, true));
    QVERIFY(plan.set_ticked(0, false));
    QVERIFY(plan.set_ticked(1, true)); // a copy the user wants all the same
    QCOMPARE(fates(plan), (QStringList{u"New"_s, u"AlreadyInList ticked"_s, u"Refused"_s, u"New ticked"_s}));

    QCOMPARE(texts_of(account_import::apply(existing, plan)), texts_of(accounts_of({MAIL, again, other})));
    QCOMPARE(account_import::report_text(plan), u"2 added, 0 already in the list, 1 refused, 1 left out"_s);
}

void tst_ImportPlan::round_trip_data()
{
    QTest::addColumn<bool>("page"); // the HTML backup, or the TXT backup
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1u, 2u, 3u, 20240305u}) {
        QTest::addRow("TXT, seed %u", seed) << false << seed;
        QTest::addRow("HTML, seed %u", seed) << true << seed;
    }
}

// Written by the app's own writer, read back, planned against an empty list and applied: TXT gives every record
// back as it was, HTML its five fields. Restoring the same file into the result then adds nothing.
void tst_ImportPlan::round_trip()
{
    QFETCH(bool, page);
    QFETCH(quint32, seed);

    RecordMaker maker(seed);
    QList<Json> records;
    for (int i = 0; i < 120; ++i) {
        records << maker.record(page);
    }
    const QByteArray bytes = page ? html_of(records) : txt_of(records);
    QVERIFY(!bytes.isEmpty());

    const account_import::BackupReading reading = account_import::read_backup(bytes);
    QCOMPARE(reading.error, QString());
    QCOMPARE(reading.format, page ? account_import::BackupFormat::Html : account_import::BackupFormat::Txt);
    const account_import::ImportPlan plan({}, reading);
    const QList<Account> restored = account_import::apply({}, plan);
    QCOMPARE(account_import::report_text(plan), u"120 added, 0 already in the list, 0 refused"_s);
    QCOMPARE(restored.size(), records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const Account original(records[i]);
        if (!page) {
            QCOMPARE(QString::fromStdString(restored[i].json().dump()), QString::fromStdString(records[i].dump()));
            continue;
        }
        QCOMPARE(restored[i].name(), original.name());
        QCOMPARE(restored[i].issuer(), original.issuer());
        QCOMPARE(restored[i].secret(), original.secret());
        QCOMPARE(restored[i].digits(), original.digits());
        QCOMPARE(restored[i].period(), original.period());
    }

    const account_import::ImportPlan again(restored, account_import::read_backup(bytes));
    QCOMPARE(account_import::report_text(again), u"0 added, 120 already in the list, 0 refused"_s);
    QCOMPARE(texts_of(account_import::apply(restored, again)), texts_of(restored));
}

QTEST_APPLESS_MAIN(tst_ImportPlan)
#include "tst_import_plan.moc"
