// Loading and saving the account list through the main screen, against real files.
#include "screens/main_screen.h"
#include "shell/otp_app.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

class tst_MainScreenStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<OTPApp> m_app;

    QString accounts_path() const { return m_dir.filePath(QStringLiteral("accounts.json")); }
    void write_accounts_file(const QByteArray &bytes)
    {
        QFile file(accounts_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read_accounts_file() const
    {
        QFile file(accounts_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::vector<std::string> keys_of(const ordered_json &object) const
    {
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.push_back(it.key());
        }
        return keys;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(accounts_path());
        m_app = std::make_unique<OTPApp>(OTPApp::Options{QStringLiteral("linux"), m_dir.path(), nullptr});
    }
    void cleanup() { m_app.reset(); }

    void load_accounts_first_run_creates_sample()
    {
        MainScreen screen(m_app.get());
        screen.wait_for_saves();
        QCOMPARE(screen.accounts().size(), 1);
        const Account &sample = screen.accounts().first();
        QCOMPARE(sample.name(), QStringLiteral("Test Account [Default]"));
        QCOMPARE(sample.issuer(), QStringLiteral("Mirrowdale"));
        QCOMPARE(sample.secret(), QStringLiteral("NZX5KTLQAHVR7UJMBEO6PDYW"));
        QVERIFY(screen.selected_account().has_value());
        QVERIFY(*screen.selected_account() == sample);
        QCOMPARE(screen.account_name_text(), QStringLiteral("Test Account [Default]"));

        const ordered_json file = ordered_json::parse(read_accounts_file().toStdString());
        const ordered_json &stored = file["accounts"]["list"].at(0);
        QCOMPARE(keys_of(stored), (std::vector<std::string>{"name", "secret", "issuer", "digits", "period"}));
        QCOMPARE(stored["digits"].get<int>(), 6);
        QCOMPARE(stored["period"].get<int>(), 30);
        QCOMPARE(keys_of(file), std::vector<std::string>{"accounts"});
        QCOMPARE(keys_of(file["accounts"]), std::vector<std::string>{"list"});
    }

    void load_accounts_without_usable_list_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty object: no sample") << QByteArray("{}");
        QTest::newRow("another key only: no sample") << QByteArray(R"({"settings": {"theme": "dark"}})");
        QTest::newRow("accounts without list") << QByteArray(R"({"accounts": {"items": []}})");
        QTest::newRow("list not an array") << QByteArray(R"({"accounts": {"list": 5}})");
        QTest::newRow("accounts not an object") << QByteArray(R"({"accounts": [1, 2]})");
        QTest::newRow("empty list, as after deleting the last account") << QByteArray(R"({"accounts": {"list": []}})");
    }
    void load_accounts_without_usable_list()
    {
        QFETCH(QByteArray, contents);
        write_accounts_file(contents);
        MainScreen screen(m_app.get());
        QVERIFY(screen.accounts().isEmpty());
        QVERIFY(!screen.selected_account().has_value());
        QCOMPARE(screen.otp_text(), MainScreen::PLACEHOLDER_CODE);
        QCOMPARE(screen.account_name_text(), MainScreen::NO_SELECTION_TEXT);
        QCOMPARE(read_accounts_file(), contents); // loading never writes
    }

    void corrupt_file_is_never_overwritten_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("truncated JSON") << QByteArray(R"({"accounts": {"list": [{"name": "a")");
        QTest::newRow("not JSON") << QByteArray("hello");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"accounts\": {\"list\": [{\"name\": \"\xff\"}]}}");
        QTest::newRow("array at top level") << QByteArray(R"([{"name": "a"}])");
    }
    void corrupt_file_is_never_overwritten()
    {
        QFETCH(QByteArray, contents);
        write_accounts_file(contents);
        MainScreen screen(m_app.get());
        QVERIFY(screen.accounts().isEmpty());

        QSignalSpy notices(&screen, &MainScreen::export_feedback_requested);
        screen.save_accounts();
        screen.wait_for_saves();
        QCOMPARE(read_accounts_file(), contents);
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().first().toString().contains(QStringLiteral("not saved")));
    }

    void save_keeps_field_order_and_unknown_values()
    {
        const QByteArray contents = R"({"accounts": {"list": [
            {"secret": "JBSWY3DPEHPK3PXP", "period": 30.0, "name": "b", "extra": [1, {"z": 2, "a": null}]},
            {"name": "a", "issuer": "Ex", "secret": "GEZDGNBV", "digits": 8, "period": 60}
        ]}})";
        write_accounts_file(contents);
        {
            MainScreen screen(m_app.get());
            QCOMPARE(screen.accounts().size(), 2);
            QSignalSpy notices(&screen, &MainScreen::export_feedback_requested);
            screen.save_accounts();
            screen.wait_for_saves();
            QCOMPARE(notices.size(), 0);
        }
        const ordered_json before = ordered_json::parse(contents.toStdString());
        const ordered_json after = ordered_json::parse(read_accounts_file().toStdString());
        // ordered_json's own comparison is order-sensitive: equal means same keys in the same order.
        QVERIFY(before == after);
        QVERIFY(after["accounts"]["list"][0]["period"].is_number_float());

        MainScreen reloaded(m_app.get());
        QCOMPARE(reloaded.accounts().size(), 2);
        QCOMPARE(keys_of(reloaded.accounts().at(0).json()),
                 (std::vector<std::string>{"secret", "period", "name", "extra"}));
    }

    void deleting_last_account_then_restart_creates_no_sample()
    {
        {
            MainScreen screen(m_app.get());
            QCOMPARE(screen.accounts().size(), 1);
            screen.delete_account(0);
            screen.wait_for_saves();
            QVERIFY(screen.accounts().isEmpty());
            QVERIFY(!screen.selected_account().has_value());
            QVERIFY(!screen.timer_running());
            QCOMPARE(screen.account_name_text(), MainScreen::NO_SELECTION_TEXT);
        }
        MainScreen restarted(m_app.get());
        QVERIFY(restarted.accounts().isEmpty());
        QVERIFY(ordered_json::parse(read_accounts_file().toStdString()) ==
                ordered_json::parse(R"({"accounts": {"list": []}})"));
    }

    void failed_save_keeps_memory_and_tells_the_user()
    {
        // A plain file where the data folder should be: nothing can be written below it.
        const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
        QFile plain(blocked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        OTPApp app(OTPApp::Options{QStringLiteral("linux"), blocked + QStringLiteral("/data"), nullptr});

        MainScreen screen(&app); // first run: the sample account cannot be stored
        QCOMPARE(screen.accounts().size(), 1);
        QSignalSpy notices(&screen, &MainScreen::export_feedback_requested);
        screen.wait_for_saves();
        QCOMPARE(notices.size(), 1);
        screen.save_accounts();
        screen.wait_for_saves();
        QCOMPARE(screen.accounts().size(), 1);
        QCOMPARE(notices.size(), 2);
        QVERIFY(notices.last().first().toString().contains(QStringLiteral("cannot create the folder")));
    }
};

QTEST_MAIN(tst_MainScreenStore)
#include "tst_main_screen_store.moc"
