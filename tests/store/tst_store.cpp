#include "store/account.h"
#include "store/file_writing.h"
#include "store/json_document.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "support/file_test.h"
#include "support/full_filesystem.h"
#include "support/saves.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(nlohmann::ordered_json)

namespace {

const QString STORE_FILE = u"accounts.json"_s;

// Name, secret, issuer, digits, period: deliberately not alphabetical, so a sorted object would show.
Json sample_account()
{
    Json account = Json::object();
    account["name"] = "Zoë";
    account["secret"] = "NZX5KTLQAHVR7UJMBEO6PDYW";
    account["issuer"] = "Example";
    account["digits"] = 8;
    account["period"] = 60;
    account["note"] = {{"kept", true}, {"list", {3, 1.5, "x"}}}; // a key this version does not know
    return account;
}

QStringList keys_of(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    return keys;
}

QVariant as_variant(const std::optional<int> &value) { return value ? QVariant(*value) : QVariant(); }

QVariant as_variant(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Store : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void account_fields_data();
    void account_fields();
    void account_code_parameters_data();
    void account_code_parameters();
    void account_code_parameters_refused_data();
    void account_code_parameters_refused();
    void account_equality_data();
    void account_equality();
    void account_key_order();

    void open_missing_file();
    void put_then_reopen();
    void put_file_mode_data();
    void put_file_mode();
    void open_refused_data();
    void open_refused();
    void open_folder_as_file();
    void open_special_file_data();
    void open_special_file();
    void put_blocked_folder();
    void put_failed_keeps_previous_file();
    void put_creates_missing_folders();
    void put_on_full_disk_data();
    void put_on_full_disk();
    void open_error_quotes_no_text_data();
    void open_error_quotes_no_text();
    void depth_limit_data();
    void depth_limit();
    void leftover_temporaries_data();
    void leftover_temporaries();
    void put_after_outside_change_data();
    void put_after_outside_change();
    void put_through_link();
    void saver_keeps_what_was_read();
    void saver_refuses_unreadable_until_mended();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Store::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_Store::account_fields_data()
{
    QTest::addColumn<Json>("record");
    QTest::addColumn<QVariant>("name"); // an invalid QVariant: no value
    QTest::addColumn<QVariant>("issuer");
    QTest::addColumn<QVariant>("digits");
    QTest::addColumn<QVariant>("period");

    const QVariant none;
    QTest::newRow("all fields present, UTF-8 name")
        << sample_account() << QVariant(u"Zoë"_s) << QVariant(u"Example"_s) << QVariant(8) << QVariant(60);
    QTest::newRow("absent fields: no text, default digits and period")
        << Json::object() << none << none << QVariant(6) << QVariant(30);
    QTest::newRow("an empty issuer is text")
        << Json({{"issuer", ""}}) << none << QVariant(u""_s) << QVariant(6) << QVariant(30);
    // Parsed positive numbers are unsigned, numbers assigned in code signed: both readers must take both.
    QTest::newRow("integers set in code (signed)")
        << Json({{"digits", 7}, {"period", 45}}) << none << none << QVariant(7) << QVariant(45);
    QTest::newRow("text where an integer is expected and the reverse")
        << Json::parse(R"({"name": 5, "issuer": ["Example"], "digits": "8", "period": "30"})") << none << none << none
        << none;
    QTest::newRow("30.0 is a float, not an integer")
        << Json::parse(R"({"period": 30.0})") << none << none << QVariant(6) << none;
    QTest::newRow("the int limits are ints") << Json::parse(R"({"digits": 2147483647, "period": -2147483648})") << none
                                             << none << QVariant(2147483647) << QVariant(-2147483647 - 1);
    QTest::newRow("beyond the int limits: no value")
        << Json::parse(R"({"digits": 2147483648, "period": -2147483649})") << none << none << none << none;
    QTest::newRow("null and true are no integers")
        << Json::parse(R"({"digits": null, "period": true})") << none << none << none << none;
    QTest::newRow("a record that is no object: no text, the defaults")
        << Json::parse(R"(["name", "Zoë", "digits", 8])") << none << none << QVariant(6) << QVariant(30);
}

void tst_Store::account_fields()
{
    QFETCH(Json, record);

    const Account account(record);
    QTEST(as_variant(account.name()), "name");
    QTEST(as_variant(account.issuer()), "issuer");
    QTEST(as_variant(account.digits()), "digits");
    QTEST(as_variant(account.period()), "period");
    // The generator's one value: there exactly when the secret is text and digits and period integers.
    const std::optional<totp_logic::CodeParameters> parameters = account.code_parameters();
    QCOMPARE(parameters.has_value(), account.secret() && account.digits() && account.period());
    if (parameters) {
        QCOMPARE(*parameters, (totp_logic::CodeParameters{*account.secret(), *account.digits(), *account.period()}));
    }
}

void tst_Store::account_code_parameters_data()
{
    QTest::addColumn<Json>("record");
    QTest::addColumn<totp_logic::CodeKind>("kind");
    QTest::addColumn<totp_logic::Algorithm>("algorithm");
    QTest::addColumn<int>("digits");
    QTest::addColumn<quint64>("counter");

    using totp_logic::Algorithm;
    using totp_logic::CodeKind;
    QTest::newRow("no kind keys: SHA-1 TOTP, as every record before them")
        << sample_account() << CodeKind::Totp << Algorithm::Sha1 << 8 << quint64(0);
    QTest::newRow("totp and SHA1 written out")
        << Json::parse(R"({"secret": "MY", "algorithm": "SHA1", "type": "totp"})") << CodeKind::Totp
        << Algorithm::Sha1 << 6 << quint64(0);
    QTest::newRow("SHA256") << Json::parse(R"({"secret": "MY", "digits": 8, "algorithm": "SHA256"})")
                            << CodeKind::Totp << Algorithm::Sha256 << 8 << quint64(0);
    QTest::newRow("SHA512") << Json::parse(R"({"secret": "MY", "algorithm": "SHA512"})") << CodeKind::Totp
                            << Algorithm::Sha512 << 6 << quint64(0);
    QTest::newRow("hotp with its counter")
        << Json::parse(R"({"secret": "MY", "digits": 8, "type": "hotp", "counter": 42})") << CodeKind::Hotp
        << Algorithm::Sha1 << 8 << quint64(42);
    QTest::newRow("hotp without a counter starts at 0")
        << Json::parse(R"({"secret": "MY", "type": "hotp"})") << CodeKind::Hotp << Algorithm::Sha1 << 6 << quint64(0);
    QTest::newRow("hotp, the largest counter, SHA512")
        << Json::parse(R"({"secret": "MY", "algorithm": "SHA512", "type": "hotp", "counter": 18446744073709551615})")
        << CodeKind::Hotp << Algorithm::Sha512 << 6 << quint64(0xFFFF'FFFF'FFFF'FFFF);
    QTest::newRow("hotp, a counter set in code (signed)")
        << Json({{"secret", "MY"}, {"type", "hotp"}, {"counter", 7}}) << CodeKind::Hotp << Algorithm::Sha1 << 6
        << quint64(7);
    QTest::newRow("steam: five characters, whatever the digits say")
        << Json::parse(R"({"secret": "MY", "digits": 8, "type": "steam"})") << CodeKind::Steam << Algorithm::Sha1 << 5
        << quint64(0);
    QTest::newRow("steam: digits that are no integer are not read")
        << Json::parse(R"({"secret": "MY", "digits": "six", "type": "steam"})") << CodeKind::Steam << Algorithm::Sha1
        << 5 << quint64(0);
    QTest::newRow("a counter beside totp is not read, even a bad one")
        << Json::parse(R"({"secret": "MY", "counter": "x"})") << CodeKind::Totp << Algorithm::Sha1 << 6 << quint64(0);
}

void tst_Store::account_code_parameters()
{
    QFETCH(Json, record);
    QFETCH(totp_logic::CodeKind, kind);
    QFETCH(totp_logic::Algorithm, algorithm);
    QFETCH(int, digits);
    QFETCH(quint64, counter);

    const Account account(record);
    const std::optional<totp_logic::CodeParameters> parameters = account.code_parameters();
    QVERIFY(parameters.has_value());
    QCOMPARE(parameters->secret, *account.secret());
    QCOMPARE(parameters->period, *account.period());
    QCOMPARE(parameters->kind, kind);
    QCOMPARE(parameters->algorithm, algorithm);
    QCOMPARE(parameters->digits, digits);
    QCOMPARE(parameters->counter, counter);
}

void tst_Store::account_code_parameters_refused_data()
{
    QTest::addColumn<Json>("record");
    QTest::addColumn<QString>("field"); // the one reader that has no value

    QTest::newRow("an unknown type") << Json::parse(R"({"secret": "MY", "type": "motp"})") << u"type"_s;
    QTest::newRow("a type in another case") << Json::parse(R"({"secret": "MY", "type": "TOTP"})") << u"type"_s;
    QTest::newRow("an empty type") << Json::parse(R"({"secret": "MY", "type": ""})") << u"type"_s;
    QTest::newRow("a type that is no text") << Json::parse(R"({"secret": "MY", "type": 1})") << u"type"_s;
    QTest::newRow("MD5") << Json::parse(R"({"secret": "MY", "algorithm": "MD5"})") << u"algorithm"_s;
    QTest::newRow("an algorithm in lower case") << Json::parse(R"({"secret": "MY", "algorithm": "sha256"})")
                                                << u"algorithm"_s;
    QTest::newRow("an algorithm that is null") << Json::parse(R"({"secret": "MY", "algorithm": null})")
                                               << u"algorithm"_s;
    QTest::newRow("a negative counter") << Json::parse(R"({"secret": "MY", "type": "hotp", "counter": -1})")
                                        << u"counter"_s;
    QTest::newRow("a counter as text") << Json::parse(R"({"secret": "MY", "type": "hotp", "counter": "5"})")
                                       << u"counter"_s;
    QTest::newRow("a counter that is a float") << Json::parse(R"({"secret": "MY", "type": "hotp", "counter": 5.0})")
                                               << u"counter"_s;
    // One past the largest unsigned 64-bit number: the parser makes a float of it.
    QTest::newRow("a counter beyond 64 bits")
        << Json::parse(R"({"secret": "MY", "type": "hotp", "counter": 18446744073709551616})") << u"counter"_s;
    QTest::newRow("hotp reads its digits") << Json::parse(R"({"secret": "MY", "type": "hotp", "digits": "8"})")
                                           << u"digits"_s;
}

// A record whose kind, algorithm or counter cannot be read is kept, as one with bad digits is, but makes no code;
// its readers tell which field is wrong.
void tst_Store::account_code_parameters_refused()
{
    QFETCH(Json, record);
    QFETCH(QString, field);

    const Account account(record);
    QVERIFY(!account.code_parameters().has_value());
    QCOMPARE(account.kind().has_value(), field != u"type"_s);
    QCOMPARE(account.algorithm().has_value(), field != u"algorithm"_s);
    QCOMPARE(account.counter().has_value(), field != u"counter"_s);
    QCOMPARE(account.digits().has_value(), field != u"digits"_s);
    QVERIFY(account.secret().has_value() && account.period().has_value());
    QCOMPARE(account.json(), record);
}

void tst_Store::account_equality_data()
{
    QTest::addColumn<Json>("a");
    QTest::addColumn<Json>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same keys in another order") << Json::parse(R"({"name": "a", "secret": "MY", "digits": 6})")
                                                << Json::parse(R"({"digits": 6, "secret": "MY", "name": "a"})") << true;
    QTest::newRow("30 equals 30.0, as JSON numbers compare")
        << Json::parse(R"({"period": 30})") << Json::parse(R"({"period": 30.0})") << true;
    QTest::newRow("a signed and an unsigned 30 are equal")
        << Json({{"period", 30}}) << Json::parse(R"({"period": 30})") << true;
    QTest::newRow("nested object keys in another order, also inside arrays")
        << Json::parse(R"({"note": {"a": 1, "b": [{"c": 1, "d": 2}]}, "name": "a"})")
        << Json::parse(R"({"name": "a", "note": {"b": [{"d": 2, "c": 1}], "a": 1}})") << true;
    QTest::newRow("an extra key differs")
        << Json::parse(R"({"name": "a"})") << Json::parse(R"({"name": "a", "issuer": "b"})") << false;
    QTest::newRow("another key of the same count differs")
        << Json::parse(R"({"name": "a"})") << Json::parse(R"({"issuer": "a"})") << false;
    QTest::newRow("another value differs")
        << Json::parse(R"({"name": "a", "digits": 6})") << Json::parse(R"({"name": "a", "digits": 8})") << false;
    QTest::newRow("a number and its text differ")
        << Json::parse(R"({"digits": 6})") << Json::parse(R"({"digits": "6"})") << false;
    QTest::newRow("array order matters") << Json::parse(R"({"note": [1, 2]})") << Json::parse(R"({"note": [2, 1]})")
                                         << false;
    QTest::newRow("a nested difference counts")
        << Json::parse(R"({"note": {"a": [{"c": 1}]}})") << Json::parse(R"({"note": {"a": [{"c": 2}]}})") << false;
}

void tst_Store::account_equality()
{
    QFETCH(Json, a);
    QFETCH(Json, b);
    QFETCH(bool, equal);

    QCOMPARE(Account(a) == Account(b), equal);
    QCOMPARE(Account(b) == Account(a), equal);
}

void tst_Store::account_key_order()
{
    const Account account(sample_account());
    const QStringList expected = {u"name"_s, u"secret"_s, u"issuer"_s, u"digits"_s, u"period"_s, u"note"_s};
    QCOMPARE(keys_of(account.json()), expected);
}

void tst_Store::open_missing_file()
{
    const QString path = m_dir->filePath(STORE_FILE);
    QString error;
    const std::optional<JsonStore> store = JsonStore::open(path, &error);
    QVERIFY2(store.has_value(), qPrintable(error));
    QVERIFY(!store->file_exists());
    QVERIFY(!store->exists("accounts"));
    QVERIFY(store->get("accounts").is_null());
    QVERIFY2(!QFile::exists(path), "opening should not create the file");
}

void tst_Store::put_then_reopen()
{
    const QString path = m_dir->filePath(STORE_FILE);
    const Json accounts = Json::array({sample_account()});
    const Json settings = {{"language", "de"}};
    {
        std::optional<JsonStore> store = JsonStore::open(path);
        QVERIFY(store.has_value());
        QString error;
        QVERIFY2(store->put("accounts", accounts, &error), qPrintable(error));
        QVERIFY(store->file_exists());
        // A second put rewrites the whole file and must keep the first record.
        QVERIFY2(store->put("settings", settings, &error), qPrintable(error));
    }

    QString error;
    const std::optional<JsonStore> reopened = JsonStore::open(path, &error);
    QVERIFY2(reopened.has_value(), qPrintable(error));
    QVERIFY(reopened->file_exists());
    QVERIFY(reopened->exists("accounts"));
    const Json record = reopened->get("accounts");
    QVERIFY(record.is_array() && record.size() == 1);
    QCOMPARE(keys_of(record[0]), keys_of(sample_account()));
    QVERIFY(Account(record[0]) == Account(sample_account()));
    QCOMPARE(QString::fromStdString(reopened->get("settings").dump()), QString::fromStdString(settings.dump()));
}

void tst_Store::put_file_mode_data()
{
    QTest::addColumn<bool>("fileExisted");

    QTest::newRow("new file") << false;
    QTest::newRow("an existing world-readable file is narrowed") << true;
}

void tst_Store::put_file_mode()
{
#ifndef Q_OS_UNIX
    QSKIP("permission bits are POSIX");
#else
    QFETCH(bool, fileExisted);

    const QString path = m_dir->filePath(STORE_FILE);
    if (fileExisted) {
        QVERIFY(write_file(path, "{}\n"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QVERIFY(store->put("accounts", Json::array({sample_account()})));

    struct stat info
    {
    };
    QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
    QCOMPARE(QString::number(info.st_mode & 07777, 8), u"600"_s);
#endif
}

void tst_Store::open_refused_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("truncated JSON") << R"({"accounts": [{"name": "a"})"_ba;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("a JSON array") << R"([{"name": "a"}])"_ba;
    QTest::newRow("a number") << "42"_ba;
    QTest::newRow("a NUL byte") << QByteArray("{\"accounts\": \0}", 15);
    // Read up to the NUL, this was a whole store, and the next save dropped what follows.
    QTest::newRow("a whole document, a NUL, then more")
        << QByteArray("{\"accounts\": {\"list\": []}}\0{\"accounts\": {\"list\": [{\"name\": \"a\"}]}}", 58);
    QTest::newRow("a whole document, then NUL padding") << QByteArray("{}\n\0\0\0\0", 7);
    QTest::newRow("bytes that are not UTF-8") << "{\"accounts\": {\"list\": [{\"name\": \"\xff\xfe\"}]}}"_ba;
    QTest::newRow("a number beyond double") << R"({"accounts": {"list": [{"digits": 1e400}]}})"_ba;
    // Valid JSON, but copying such a tree by recursion overflows the stack.
    QTest::newRow("nested 100,000 levels inside the list")
        << "{\"accounts\": {\"list\": ["_ba + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}}"_ba;
    QTest::newRow("nested 100,000 levels under another key")
        << "{\"accounts\": {\"list\": []}, \"x\": "_ba + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"_ba;
}

void tst_Store::open_refused()
{
    QFETCH(QByteArray, content);

    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(write_file(path, content));
    QString error;
    QVERIFY(!JsonStore::open(path, &error).has_value());
    QVERIFY2(!error.isEmpty(), "a refused file should come with a reason");
}

void tst_Store::open_folder_as_file()
{
    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(QDir().mkpath(path));
    QString error;
    QVERIFY(!JsonStore::open(path, &error).has_value());
    QVERIFY2(!error.isEmpty(), "a refused file should come with a reason");
}

void tst_Store::open_special_file_data()
{
    QTest::addColumn<QString>("kind");

    // A pipe blocked the start for good; reading /dev/zero filled the memory.
    QTest::newRow("a named pipe") << u"fifo"_s;
    QTest::newRow("a link to a device that never ends") << u"zero"_s;
}

void tst_Store::open_special_file()
{
#ifndef Q_OS_UNIX
    QSKIP("pipes and devices are POSIX");
#else
    QFETCH(QString, kind);

    const QString path = m_dir->filePath(STORE_FILE);
    if (kind == u"fifo"_s) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else {
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    }
    QString error;
    QVERIFY(!JsonStore::open(path, &error).has_value());
    QCOMPARE(error, u"it is not a regular file"_s);
#endif
}

void tst_Store::put_blocked_folder()
{
    const QString blocker = m_dir->filePath(u"config"_s);
    QVERIFY(write_file(blocker, "not a folder"));
    const QString path = blocker + u"/"_s + STORE_FILE;

    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QString error;
    QVERIFY(!store->put("accounts", Json::array({sample_account()}), &error));
    QVERIFY2(!error.isEmpty(), "a failed put should come with a reason");
    QVERIFY2(!store->exists("accounts"), "a record that was not written should not be kept");
    QVERIFY(!store->file_exists());
    QCOMPARE(read_file(blocker), "not a folder"_ba);
}

void tst_Store::put_failed_keeps_previous_file()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a file size limit to make the write fail");
#else
    const QString path = m_dir->filePath(STORE_FILE);
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QVERIFY(store->put("accounts", Json::array({sample_account()})));
    const QByteArray before = read_file(path);
    QVERIFY(!before.isEmpty());

    // As root no permission bit stops a write, but a file size limit does: the write past it fails (EFBIG)
    // instead of raising SIGXFSZ while that signal is ignored.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    QString error;
    bool written = false;
    if (limited) {
        written = store->put("big", std::string(256 * 1024, 'x'), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
    }
    std::signal(SIGXFSZ, previous_handler);

    QVERIFY2(limited, "the file size limit could not be set");
    QVERIFY(!written);
    QVERIFY2(!error.isEmpty(), "a failed put should come with a reason");
    QCOMPARE(read_file(path), before);
    QVERIFY(!store->exists("big"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{STORE_FILE});
#endif
}

void tst_Store::put_creates_missing_folders()
{
    const QString path = m_dir->filePath(u"a/b/"_s + STORE_FILE);
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QString error;
    QVERIFY2(store->put("accounts", Json::array(), &error), qPrintable(error));
    QVERIFY(QFileInfo(path).isFile());
}

namespace {

QByteArray store_text(const Json &list)
{
    Json contents = Json::object();
    contents["accounts"]["list"] = list;
    return QByteArray::fromStdString(contents.dump(2) + "\n");
}

Json accounts_of_size(int count, int name_length)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json account = sample_account();
        account["name"] = std::string(std::size_t(name_length), char('a' + i % 26));
        list.push_back(account);
    }
    return list;
}

} // namespace

void tst_Store::put_on_full_disk_data()
{
    QTest::addColumn<int>("accountsBefore");
    QTest::addColumn<int>("accountsAfter");

    // Qt buffers 16 KB before writing: a store under that size failed only at the flush, which went unseen.
    QTest::newRow("store under a write buffer") << 1 << 2;
    QTest::newRow("store of many blocks") << 60 << 120;
}

void tst_Store::put_on_full_disk()
{
    QFETCH(int, accountsBefore);
    QFETCH(int, accountsAfter);

    FullFilesystem disk(512);
    if (!disk.valid()) {
        QSKIP(qPrintable(disk.reason()));
    }
    const QString path = disk.file_path(STORE_FILE);
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QString error;
    QVERIFY2(store->put("accounts", accounts_of_size(accountsBefore, 200), &error), qPrintable(error));
    const QByteArray before = read_file(path);
    QVERIFY(disk.fill());

    QVERIFY(!store->put("accounts", accounts_of_size(accountsAfter, 200), &error));
    QVERIFY2(error.contains(u"No space left on device"_s), qPrintable(error));
    QCOMPARE(read_file(path), before);
    QCOMPARE(file_test::entries(disk.path()), (QStringList{u".filler"_s, STORE_FILE}));
    QCOMPARE(store->get("accounts").size(), std::size_t(accountsBefore));

    // Once there is room again the same store writes.
    disk.drain();
    QVERIFY2(store->put("accounts", accounts_of_size(accountsAfter, 200), &error), qPrintable(error));
    QCOMPARE(JsonStore::open(path)->get("accounts").size(), std::size_t(accountsAfter));
}

void tst_Store::open_error_quotes_no_text_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("position");

    const QByteArray head = "{\n  \"accounts\": {\"list\": [\n    {\"secret\": \"YH7O5SECRETXQ"_ba;
    QTest::newRow("cut inside a secret") << head << u"line 3, column"_s;
    QTest::newRow("bad byte inside a secret") << head + "\xff\"}]}}"_ba << u"line 3, column"_s;
    QTest::newRow("garbage after a secret") << head + "\" YH7O5MORE}]}}"_ba << u"line 3, column"_s;
    QTest::newRow("a secret where a value should be") << "{\"accounts\": YH7O5SECRETXQ}"_ba << u"line 1, column"_s;
    QTest::newRow("a secret as an overflowing number") << "{\"accounts\": 7e99999999}"_ba << u""_s;
}

void tst_Store::open_error_quotes_no_text()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, position);

    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(write_file(path, content));
    QString error;
    QVERIFY(!JsonStore::open(path, &error).has_value());
    QVERIFY2(error.contains(position), qPrintable(error));
    QVERIFY2(!error.contains(u"YH7O5"_s) && !error.contains(u"99999999"_s), qPrintable(error));
    QVERIFY2(!error.contains(u"last read"_s), qPrintable(error));
}

void tst_Store::depth_limit_data()
{
    QTest::addColumn<QByteArray>("open");
    QTest::addColumn<QByteArray>("close");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("accepted");

    const int limit = json_document::MAX_DEPTH;
    QTest::newRow("arrays at the limit") << "["_ba
                                         << "]"_ba << limit << true;
    QTest::newRow("arrays past the limit") << "["_ba
                                           << "]"_ba << limit + 1 << false;
    QTest::newRow("objects at the limit") << "{\"a\":"_ba
                                          << "}"_ba << limit - 1 << true;
    QTest::newRow("objects past the limit") << "{\"a\":"_ba
                                            << "}"_ba << limit << false;
}

void tst_Store::depth_limit()
{
    QFETCH(QByteArray, open);
    QFETCH(QByteArray, close);
    QFETCH(int, depth);
    QFETCH(bool, accepted);

    // The object rows close with one more {} inside: depth levels of "a" plus the innermost object.
    const QByteArray inner = open.startsWith('{') ? "{}"_ba : QByteArray();
    const QByteArray text = open.repeated(depth) + inner + close.repeated(depth);
    QString error;
    const std::optional<Json> parsed = json_document::parse(text, &error);
    QCOMPARE(parsed.has_value(), accepted);
    if (!accepted) {
        QVERIFY2(error.contains(u"nested deeper than"_s), qPrintable(error));
    }

    // The check of a value already in memory draws the line at the same depth, by the same count.
    Json value = inner.isEmpty() ? Json::array() : Json::object();
    for (int i = 1; i < depth; ++i) {
        value = inner.isEmpty() ? Json::array({value}) : Json({{"a", value}});
    }
    if (!inner.isEmpty()) {
        value = Json({{"a", value}});
    }
    QCOMPARE(json_document::depth_within(value), accepted);
}

void tst_Store::leftover_temporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // file, link or folder
    QTest::addColumn<bool>("removed");

    QTest::newRow("ours, its writer gone") << u"accounts.json.tmp-{dead}-a1B2c3"_s << u"file"_s << true;
    QTest::newRow("ours, its writer still running") << u"accounts.json.tmp-{self}-a1B2c3"_s << u"file"_s << false;
    QTest::newRow("an older build's save") << u"accounts.json.GFfzmh"_s << u"file"_s << true;
    QTest::newRow("a copy named by a person: backup") << u"accounts.json.backup"_s << u"file"_s << false;
    QTest::newRow("a copy named by a person: Backup") << u"accounts.json.Backup"_s << u"file"_s << false;
    QTest::newRow("a copy named by a person: BEFORE") << u"accounts.json.BEFORE"_s << u"file"_s << false;
    QTest::newRow("a copy named by a person: old") << u"accounts.json.old"_s << u"file"_s << false;
    QTest::newRow("another file's temporary") << u"other.json.GFfzmh"_s << u"file"_s << false;
    QTest::newRow("ours without its pid") << u"accounts.json.tmp--a1B2c3"_s << u"file"_s << false;
    QTest::newRow("ours with a letter in its pid") << u"accounts.json.tmp-1x2-a1B2c3"_s << u"file"_s << false;
    QTest::newRow("ours with five random characters") << u"accounts.json.tmp-{dead}-a1B2c"_s << u"file"_s << false;
    QTest::newRow("ours with a dot among them") << u"accounts.json.tmp-{dead}-a1.2c3"_s << u"file"_s << false;
    QTest::newRow("an older build's save, five letters") << u"accounts.json.GFfzm"_s << u"file"_s << false;
    QTest::newRow("an older build's save, a digit among them") << u"accounts.json.GFfz1h"_s << u"file"_s << false;
    QTest::newRow("another case of the store's name") << u"Accounts.json.GFfzmh"_s << u"file"_s << false;
    QTest::newRow("a link of that name") << u"accounts.json.GFfzmh"_s << u"link"_s << false;
    QTest::newRow("a folder of that name") << u"accounts.json.tmp-{dead}-a1B2c3"_s << u"folder"_s << false;
}

void tst_Store::leftover_temporaries()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    // A pid that was running a moment ago and is not any more.
    QProcess process;
    process.start(u"sh"_s, {u"-c"_s, u"exit 0"_s});
    QVERIFY(process.waitForStarted());
    const qint64 gone = process.processId();
    QVERIFY(process.waitForFinished());
    name.replace(u"{dead}"_s, QString::number(gone));
    name.replace(u"{self}"_s, QString::number(QCoreApplication::applicationPid()));

    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(write_file(path, store_text(Json::array({sample_account()}))));
    const QString leftover = m_dir->filePath(name);
    if (kind == u"file"_s) {
        QVERIFY(write_file(leftover, "{\"accounts\": {\"list\": [{\"secret\": \"NZX5"));
    } else if (kind == u"link"_s) {
        QVERIFY(QFile::link(path, leftover));
    } else {
        QVERIFY(QDir().mkpath(leftover));
    }

    QVERIFY(JsonStore::open(path).has_value());
    QCOMPARE(QFileInfo::exists(leftover) || QFileInfo(leftover).isSymLink(), !removed);
    QVERIFY(QFileInfo::exists(path));
}

void tst_Store::put_after_outside_change_data()
{
    QTest::addColumn<QByteArray>("outside"); // what another program leaves in the file; empty: deletes it
    QTest::addColumn<bool>("written");

    QTest::newRow("rewritten with another key: the key stays") << R"({"settings": {"theme": "dark"}})"_ba << true;
    QTest::newRow("deleted: written anew") << QByteArray() << true;
    QTest::newRow("made unreadable: kept untouched") << R"({"accounts": )"_ba << false;
}

void tst_Store::put_after_outside_change()
{
    QFETCH(QByteArray, outside);
    QFETCH(bool, written);

    const QString path = m_dir->filePath(STORE_FILE);
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QVERIFY(store->put("accounts", Json::array({sample_account()})));
    if (outside.isEmpty()) {
        QVERIFY(QFile::remove(path));
    } else {
        QVERIFY(write_file(path, outside));
    }

    QString error;
    QCOMPARE(store->put("accounts", Json::array()), written);
    if (!written) {
        QVERIFY(!store->put("accounts", Json::array(), &error));
        QVERIFY2(error.contains(u"accounts.json could not be read and is kept untouched"_s), qPrintable(error));
        QCOMPARE(read_file(path), outside);
        return;
    }
    const std::optional<JsonStore> reopened = JsonStore::open(path);
    QVERIFY(reopened.has_value());
    QCOMPARE(reopened->get("accounts").size(), std::size_t(0));
    QCOMPARE(reopened->exists("settings"), outside.contains("settings"));
}

void tst_Store::put_through_link()
{
#ifndef Q_OS_UNIX
    QSKIP("symbolic links need POSIX here");
#else
    // A store linked to a file elsewhere (a synced folder) stays a link; the file it points to is written.
    const QString target = m_dir->filePath(u"synced/accounts.json"_s);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(write_file(target, "{}"));
    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(QFile::link(target, path));

    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    QString error;
    QVERIFY2(store->put("accounts", Json::array({sample_account()}), &error), qPrintable(error));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(JsonStore::open(target)->get("accounts").size(), std::size_t(1));
    QCOMPARE(file_test::entries(QFileInfo(target).path()), QStringList{STORE_FILE});
#endif
}

void tst_Store::saver_keeps_what_was_read()
{
    const QString path = m_dir->filePath(STORE_FILE);
    QVERIFY(write_file(path, R"({"settings": {"theme": "dark"}, "accounts": {"list": []}})"));
    std::optional<JsonStore> store = JsonStore::open(path);
    QVERIFY(store.has_value());
    // As the app loads: the list is moved out, and the saver writes it back in its place among the keys.
    QVERIFY(store->take("accounts")["list"].is_array());
    QVERIFY(store->take("missing").is_null());

    StoreSaver saver;
    saves::SaverReports reports(saver);
    saver.adopt(std::move(*store), {});
    saver.save(path, AccountChange::append({Account(sample_account())}));
    const QList<StoreSaver::Result> results =
        reports.wait_for(saver.save(path, AccountChange::append({Account(sample_account())})));
    QVERIFY(!results.isEmpty());
    for (const StoreSaver::Result &result : results) {
        QVERIFY2(result.saved, qPrintable(result.error));
    }
    QCOMPARE(results.last().count, 2);
    const std::optional<JsonStore> reopened = JsonStore::open(path);
    QVERIFY(reopened.has_value());
    QCOMPARE(keys_of(Json::parse(read_file(path).toStdString())), (QStringList{u"settings"_s, u"accounts"_s, u"sync"_s}));
    QCOMPARE(reopened->get("accounts")["list"].size(), std::size_t(2));
}

void tst_Store::saver_refuses_unreadable_until_mended()
{
    const QString path = m_dir->filePath(STORE_FILE);
    const QByteArray broken = R"({"accounts": {"list": [{"secret": "NZX5)"_ba;
    QVERIFY(write_file(path, broken));

    StoreSaver saver;
    saves::SaverReports reports(saver);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QList<StoreSaver::Result> results =
            reports.wait_for(saver.save(path, AccountChange::append({Account(sample_account())})));
        QCOMPARE(results.size(), 1);
        QVERIFY(!results.first().saved);
        QVERIFY2(results.first().error.startsWith(u"accounts.json could not be read and is kept untouched:"_s),
                 qPrintable(results.first().error));
        QCOMPARE(read_file(path), broken);
    }

    // Mended by hand: the next save reads it again and writes, with the two changes that could not be written.
    QVERIFY(write_file(path, "{}"));
    const QList<StoreSaver::Result> results =
        reports.wait_for(saver.save(path, AccountChange::append({Account(sample_account())})));
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().saved, qPrintable(results.first().error));
    QCOMPARE(JsonStore::open(path)->get("accounts")["list"].size(), std::size_t(3));
}

QTEST_GUILESS_MAIN(tst_Store)
#include "tst_store.moc"
