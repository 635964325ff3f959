// The accounts' folder in the security settings: the store moved into another folder, or back into the data
// folder, kept in settings.ini, and Velmar started again on it through the restart the test stands in for. A
// start that fails leaves the window on the old store, which it goes on writing.
#include "screens/security_screen.h"
#include "store/store_move.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

Json record(const char *name)
{
    return Json{{"name", name}, {"secret", "JBSWY3DPEHPK3PXP"}, {"issuer", "Example"}};
}

} // namespace

class tst_StoreFolder : public QObject, ui_test::AppFixture
{
    Q_OBJECT

    QStringList m_restarts; // the folders Velmar was started again on
    bool m_restart_starts = true;

    SecurityScreen *security() const { return m_app->parts().security_screen; }
    QString synced() const { return m_dir.filePath(u"synced"_s); }
    QVariant kept_folder() const
    {
        return QSettings(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat).value(store_move::SETTINGS_KEY);
    }
    OTPApp::Options restarting_options(const QString &store_dir = {})
    {
        OTPApp::Options options = this->options();
        options.store_dir = store_dir;
        options.restart = [this](const QString &folder) {
            m_restarts << folder;
            return m_restart_starts;
        };
        return options;
    }

private Q_SLOTS:
    void init()
    {
        m_app.reset();
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(synced()).removeRecursively());
        QFile::remove(m_dir.filePath(u"settings.ini"_s));
        for (const QString &name : QDir(m_dir.path()).entryList({u"accounts.json*"_s}, QDir::Files)) {
            QVERIFY(QFile::remove(m_dir.filePath(name)));
        }
        m_restarts.clear();
        m_restart_starts = true;
    }

    // Into a folder, empty or holding another device's copy: the folder kept, the old file set aside, and Velmar
    // started again there.
    void move_store_data()
    {
        QTest::addColumn<Json>("copy"); // the other device's list there; null: no accounts.json
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty folder") << Json() << QStringList{u"alpha"_s};
        QTest::newRow("another device's copy")
            << Json::array({record("beta")}) << QStringList{u"alpha"_s, u"beta"_s};
    }
    void move_store()
    {
        QFETCH(Json, copy);
        QVERIFY(QDir().mkpath(synced()));
        const QString copy_path = QDir(synced()).filePath(u"accounts.json"_s);
        if (!copy.is_null()) {
            QVERIFY(file_test::write_accounts(copy_path, copy));
        }
        QVERIFY(start_app_on(Json::array({record("alpha")}), restarting_options()));
        QVERIFY(security()->store_in_standard_folder());
        security()->open_settings();
        security()->go_to(SecurityScreen::Stage::StoreFolder);
        QTRY_VERIFY(item("store_move_button")->hasActiveFocus());
        QVERIFY(!item("store_back_button")->isVisible());

        security()->move_store(synced());
        QCOMPARE(security()->message(), QString());
        QCOMPARE(m_restarts, QStringList{synced()});
        QCOMPARE(kept_folder().toString(), synced());
        QStringList names = file_test::stored_names(copy_path);
        names.sort();
        QTEST(names, "names");
        const QStringList left = QDir(m_dir.path()).entryList({u"accounts.json*"_s}, QDir::Files);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().startsWith(u"accounts.json.moved-"_s), qPrintable(left.first()));
    }

    // The new start fails: said so, the setting as it was, and the window still writes the old store.
    void restart_refused_keeps_the_old_store()
    {
        m_restart_starts = false;
        QVERIFY(start_app_on(Json::array({record("alpha")}), restarting_options()));
        security()->open_settings();
        security()->move_store(synced());
        QCOMPARE(m_restarts, QStringList{synced()});
        QCOMPARE(security()->message(), u"Velmar could not start again on the new folder, so nothing was moved."_s);
        QVERIFY(!kept_folder().isValid());
        QCOMPARE(QDir(synced()).entryList(QDir::Files), QStringList());
        main_screen()->append_accounts({Account(record("beta"))});
        QTRY_COMPARE(file_test::stored_names(accounts_path()), (QStringList{u"alpha"_s, u"beta"_s}));
    }

    // Back from a kept folder: the setting goes, so the store follows the data folder again.
    void move_store_back()
    {
        QVERIFY(QDir().mkpath(synced()));
        QVERIFY(file_test::write_accounts(QDir(synced()).filePath(u"accounts.json"_s), Json::array({record("alpha")})));
        QSettings(m_dir.filePath(u"settings.ini"_s), QSettings::IniFormat).setValue(store_move::SETTINGS_KEY, synced());
        QVERIFY(start_app(restarting_options(synced())));
        QVERIFY(!security()->store_in_standard_folder());
        security()->open_settings();
        security()->go_to(SecurityScreen::Stage::StoreFolder);
        QTRY_VERIFY(item("store_back_button")->isVisible());

        security()->move_store_back();
        QCOMPARE(security()->message(), QString());
        QCOMPARE(m_restarts, QStringList{m_dir.path()});
        QVERIFY(!kept_folder().isValid());
        QCOMPARE(file_test::stored_names(accounts_path()), QStringList{u"alpha"_s});
        QVERIFY(!QFile::exists(QDir(synced()).filePath(u"accounts.json"_s)));
    }
};

QTEST_MAIN(tst_StoreFolder)
#include "tst_store_folder.moc"
