// The store moved into another folder for good: its file's bytes land there as they are, or merged with another
// device's copy found there, and the old file is set aside. Every refusal leaves both folders as they were.
#include "store/store_move.h"

#include "store/store_saver.h"
#include "support/file_test.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using store_encryption::StoreKey;

namespace {

Json record(const char *name, const char *secret = "JBSWY3DPEHPK3PXP")
{
    return Json{{"name", name}, {"secret", secret}, {"issuer", "Example"}};
}

// An accounts.json holding records, under key when there is one.
bool write_store(const QString &path, const Json &records, const JsonStore::Key &key)
{
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, key);
    return store && store->put("accounts", Json{{"list", records}});
}

// The names of the accounts the store at path holds, sorted; none when it does not open with key.
QStringList names_in(const QString &path, const JsonStore::Key &key)
{
    std::optional<JsonStore> store = JsonStore::open(path, nullptr, key);
    QStringList names;
    for (const Account &account : store ? take_accounts(*store).accounts : QList<Account>()) {
        names << account.name().value_or(QString());
    }
    names.sort();
    return names;
}

// 2026-01-02 03:04:05, local time: the set-aside name is the user's own clock.
const qint64 NOW_MS = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch();
const QString SET_ASIDE = u"accounts.json.moved-20260102-030405"_s;

enum class Refused
{
    CopyNotJson,
    CopyUnderOtherKey,
    CopySealedStorePlain,
    CopyWithoutList,
    FileForFolder,
    OwnFolder,
    SettingsNotKept,
    NoRestart,
    NoRestartAfterMerge,
};

} // namespace

Q_DECLARE_METATYPE(Refused)

class tst_StoreMove : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    JsonStore::Key m_key;
    JsonStore::Key m_other_key;
    int m_kept = 0;
    int m_restored = 0;
    int m_restarted = 0;

    QString store_path() const { return m_dir.filePath(u"data/accounts.json"_s); }
    QString synced() const { return m_dir.filePath(u"synced"_s); }
    QString copy_path() const { return m_dir.filePath(u"synced/accounts.json"_s); }

    store_move::Steps steps(bool keeps = true, bool restarts = true)
    {
        return {[this, keeps] { return ++m_kept, keeps; }, [this] { ++m_restored; },
                [this, restarts] { return ++m_restarted, restarts; }};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_key = StoreKey::create(store_encryption::SecureBytes::from(u"correct horse"_s), store_encryption::LEAST_COST,
                                 nullptr);
        m_other_key = StoreKey::create(store_encryption::SecureBytes::from(u"battery staple"_s),
                                       store_encryption::LEAST_COST, nullptr);
        QVERIFY(m_key && m_other_key);
    }
    void init()
    {
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_dir.filePath(u"data"_s)));
        m_kept = m_restored = m_restarted = 0;
    }

    // No copy in the folder: the file's bytes, sealed or plain, owner-only there; the old one set aside whole.
    void moves_into_folder_without_copy_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain, folder there") << false << u"synced"_s;
        QTest::newRow("sealed, folder there") << true << u"synced"_s;
        QTest::newRow("plain, folder made") << false << u"not/yet/there"_s;
    }
    void moves_into_folder_without_copy()
    {
        QFETCH(bool, sealed);
        QFETCH(QString, folder);
        const QString target = m_dir.filePath(folder);
        QVERIFY(QDir().mkpath(synced()));
        QVERIFY(write_store(store_path(), Json::array({record("alpha"), record("beta")}), sealed ? m_key : nullptr));
        const QByteArray bytes = file_test::read_file(store_path());
        QCOMPARE(store_encryption::looks_encrypted(bytes), sealed);

        const store_move::Outcome outcome =
            store_move::move(store_path(), target, sealed ? m_key : nullptr, NOW_MS, steps());
        QVERIFY2(outcome.moved, qPrintable(outcome.error));
        QVERIFY(!outcome.merged);
        QCOMPARE(file_test::read_file(QDir(target).filePath(u"accounts.json"_s)), bytes);
        QCOMPARE(QFile::permissions(QDir(target).filePath(u"accounts.json"_s)) & 0x0777,
                 QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(file_test::entries(m_dir.filePath(u"data"_s)), QStringList{SET_ASIDE});
        QCOMPARE(outcome.set_aside, m_dir.filePath(u"data/"_s + SET_ASIDE));
        QCOMPARE(file_test::read_file(outcome.set_aside), bytes);
        QCOMPARE(m_kept, 1);
        QCOMPARE(m_restarted, 1);
        QCOMPARE(m_restored, 0);
    }

    // Another device's copy in the folder: both lists kept, written there under this store's key.
    void merges_with_copy_in_folder_data()
    {
        QTest::addColumn<bool>("sealed");
        QTest::newRow("plain") << false;
        QTest::newRow("sealed") << true;
    }
    void merges_with_copy_in_folder()
    {
        QFETCH(bool, sealed);
        const JsonStore::Key key = sealed ? m_key : nullptr;
        QVERIFY(write_store(store_path(), Json::array({record("alpha"), record("beta")}), key));
        QVERIFY(QDir().mkpath(synced()));
        QVERIFY(write_store(copy_path(), Json::array({record("alpha"), record("gamma", "GEZDGNBVGY3TQOJQ")}), key));

        const store_move::Outcome outcome = store_move::move(store_path(), synced(), key, NOW_MS, steps());
        QVERIFY2(outcome.moved, qPrintable(outcome.error));
        QVERIFY(outcome.merged);
        QCOMPARE(names_in(copy_path(), key), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s}));
        QCOMPARE(store_encryption::looks_encrypted(file_test::read_file(copy_path())), sealed);
        std::optional<JsonStore> written = JsonStore::open(copy_path(), nullptr, key);
        QVERIFY(written);
        QCOMPARE(written->get("sync").value("accounts", Json::array()).size(), std::size_t(3));
        QCOMPARE(file_test::entries(m_dir.filePath(u"data"_s)), QStringList{SET_ASIDE});
    }

    // Refused: the message says why, the store and the folder's copy stay byte for byte, nothing is set aside, and a
    // setting already kept is put back.
    void refuses_data()
    {
        QTest::addColumn<Refused>("refused");
        QTest::addColumn<QString>("says");
        QTest::newRow("copy is no JSON") << Refused::CopyNotJson << u"could not be opened"_s;
        QTest::newRow("copy under another key") << Refused::CopyUnderOtherKey << u"encrypted under another key"_s;
        QTest::newRow("copy sealed, store plain") << Refused::CopySealedStorePlain << u"sealed under a password"_s;
        QTest::newRow("copy holds no list") << Refused::CopyWithoutList << u"holds no account list"_s;
        QTest::newRow("a file where the folder should be") << Refused::FileForFolder << u"is a file, not a folder"_s;
        QTest::newRow("the store's own folder") << Refused::OwnFolder << u"in that folder already"_s;
        QTest::newRow("settings not kept") << Refused::SettingsNotKept << u"settings file"_s;
        QTest::newRow("no restart") << Refused::NoRestart << u"could not start again"_s;
        QTest::newRow("no restart after a merge") << Refused::NoRestartAfterMerge << u"could not start again"_s;
    }
    void refuses()
    {
        QFETCH(Refused, refused);
        QFETCH(QString, says);
        const bool plain = refused == Refused::CopySealedStorePlain;
        const JsonStore::Key key = plain ? nullptr : m_key;
        QVERIFY(write_store(store_path(), Json::array({record("alpha")}), key));
        QString folder = synced();
        if (refused == Refused::FileForFolder) {
            QVERIFY(file_test::write_file(synced(), "a file"));
        } else {
            QVERIFY(QDir().mkpath(synced()));
        }
        switch (refused) {
        case Refused::CopyNotJson:
            QVERIFY(file_test::write_file(copy_path(), "{\"accounts\": "));
            break;
        case Refused::CopyUnderOtherKey:
            QVERIFY(write_store(copy_path(), Json::array({record("gamma")}), m_other_key));
            break;
        case Refused::CopySealedStorePlain:
        case Refused::NoRestartAfterMerge:
            QVERIFY(write_store(copy_path(), Json::array({record("gamma")}), m_key));
            break;
        case Refused::CopyWithoutList:
            QVERIFY(file_test::write_file(copy_path(), R"({"accounts": 5})"));
            break;
        case Refused::OwnFolder:
            folder = m_dir.filePath(u"data/."_s);
            break;
        default:
            break;
        }
        const QByteArray store_bytes = file_test::read_file(store_path());
        const QByteArray copy_bytes = file_test::read_file(copy_path());
        const QStringList synced_entries = file_test::entries(synced());

        const store_move::Outcome outcome = store_move::move(
            store_path(), folder, key, NOW_MS,
            steps(refused != Refused::SettingsNotKept,
                  refused != Refused::NoRestart && refused != Refused::NoRestartAfterMerge));
        QVERIFY(!outcome.moved);
        QVERIFY2(outcome.error.contains(says), qPrintable(outcome.error));
        QCOMPARE(file_test::entries(m_dir.filePath(u"data"_s)), QStringList{u"accounts.json"_s});
        QCOMPARE(file_test::read_file(store_path()), store_bytes);
        QCOMPARE(file_test::entries(synced()), synced_entries);
        QCOMPARE(file_test::read_file(copy_path()), copy_bytes);
        QCOMPARE(m_restored, m_kept > 0 && refused != Refused::SettingsNotKept ? 1 : 0);
        QCOMPARE(m_restarted > 0, refused == Refused::NoRestart || refused == Refused::NoRestartAfterMerge);
    }
};

QTEST_APPLESS_MAIN(tst_StoreMove)
#include "tst_store_move.moc"
