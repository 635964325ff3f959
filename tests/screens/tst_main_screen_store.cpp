// Loading and saving the account list through the main screen, against real files.
#include "screens/account_list_model.h"
#include "screens/add_account_screen.h"
#include "screens/main_screen.h"
#include "screens/notices.h"
#include "shell/otp_app.h"
#include "support/app_options.h"
#include "support/careful_writer.h"
#include "support/file_test.h"
#include "support/log_recorder.h"
#include "support/screen_on_store.h"
#include "support/saves.h"
#include "support/synced_store.h"
#include "support/ui_test.h"
#include "velmar_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <nlohmann/json.hpp>

#include <atomic>

// Most tests put chosen bytes in accounts.json, construct a MainScreen on an app that has not been
// started, and compare the loaded accounts and the file afterwards. The constructor loads the
// list, while saves finish later, so wait_for_saves has to come before the file is read back or a
// save notice is counted. Problems reach the user through export_feedback_requested, which the
// tests spy on. The large table of unreadable stores instead builds its own app, folder and
// window, to follow a notice into its popup and the log. Init deletes the file, so a test that
// writes none sees a first run.
Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

// Planted in the hostile files at or right after the broken spot: it must reach neither a notice nor the log.
const QString PLANTED_SECRET = QStringLiteral("YH7O5SECRETXQ");

// Three levels around x give [[[x]]]. The text is put together flat, without recursion, so very
// deep input costs only its length.
QByteArray nested_arrays(int levels, const QByteArray &inner)
{
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}
// Each level adds an object with the single key k: two levels around x give {"k": {"k": x}}.
QByteArray nested_objects(int levels, const QByteArray &inner)
{
    return QByteArray("{\"k\": ").repeated(levels) + inner + QByteArray(levels, '}');
}

// Where marker first occurs in contents: its line and the columns of its first and last byte, counted from 1
// as an editor counts them.
struct Span
{
    int line = 0; // 0: no position
    int first_column = 0;
    int last_column = 0;
};
Span span_of(const QByteArray &contents, const QByteArray &marker)
{
    const qsizetype at = contents.indexOf(marker);
    const qsizetype line_start = contents.lastIndexOf('\n', at) + 1;
    return Span{int(contents.left(at).count('\n') + 1), int(at - line_start + 1), int(at - line_start + marker.size())};
}

Account account_named(const char *name)
{
    ordered_json record = ordered_json::object();
    record["name"] = name;
    record["secret"] = "JBSWY3DPEHPK3PXP";
    return Account(std::move(record));
}

// The names of accounts, in order.
QStringList names_of(const QList<Account> &accounts)
{
    QStringList names;
    for (const Account &account : accounts) {
        names << account.name().value_or(QString());
    }
    return names;
}

// A store file holding accounts with these names, and a key of another program's.
QByteArray store_with(const QStringList &names)
{
    ordered_json contents = ordered_json::object();
    contents["accounts"]["list"] = ordered_json::array();
    for (const QString &name : names) {
        contents["accounts"]["list"].push_back(account_named(name.toUtf8().constData()).json());
    }
    contents["theirs"] = true;
    return QByteArray::fromStdString(contents.dump());
}

// The names the store file at path holds.
QStringList names_in_file(const QString &path)
{
    std::optional<JsonStore> store = JsonStore::open(path);
    return store ? names_of(take_accounts(*store).accounts) : QStringList{QStringLiteral("(unreadable)")};
}

// Lets every call queued so far run: what the screen posted before this has arrived afterwards.
bool drain_queued_calls(QObject *context)
{
    bool ran = false;
    // Qt delivers queued calls to one object in the order they were posted, so this one runs
    // behind those already waiting for context. The result is false if the wait times out.
    QMetaObject::invokeMethod(
        context, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; });
}

// RFC 4226 Appendix D: the secret "12345678901234567890" in Base32, and its six-digit codes for the counters 0 to 9.
const char *const RFC4226_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const QStringList RFC4226_CODES = {"755224", "287082", "359152", "969429", "338314",
                                   "254676", "287922", "162583", "399871", "520489"};

// A HOTP account on the RFC 4226 secret at counter 0, its keys in the order a link's account is saved in.
ordered_json hotp_record()
{
    return ordered_json::parse(R"({"name":"Counter","issuer":"Example","secret":")" + std::string(RFC4226_SECRET) +
                               R"(","digits":6,"period":30,"type":"hotp","counter":0})");
}

// The HOTP counter the store file at path holds for its first account; -1 when it holds none.
qint64 stored_counter(const QString &path)
{
    std::optional<JsonStore> store = JsonStore::open(path);
    const QList<Account> accounts = store ? take_accounts(*store).accounts : QList<Account>();
    return accounts.isEmpty() || !accounts.first().counter() ? -1 : qint64(*accounts.first().counter());
}

} // namespace

class tst_MainScreenStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<OTPApp> m_app;

    QString accounts_path() const { return m_dir.filePath(QStringLiteral("accounts.json")); }
    // Replaces the whole content. The file is closed when the helper returns, so the bytes are
    // there for the next screen to load.
    void write_accounts_file(const QByteArray &bytes)
    {
        QFile file(accounts_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives an empty array when the file cannot be opened, so a missing file fails a comparison
    // with real contents.
    QByteArray read_accounts_file() const
    {
        QFile file(accounts_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // ordered_json iterates in insertion order, so comparing this list checks the order of the
    // keys as well as their names.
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
        // The folder is shared by all tests of the class; a file left by an earlier one would be
        // loaded in place of the first run.
        QFile::remove(accounts_path());
        m_app = std::make_unique<OTPApp>(ui_test::app_options(QStringLiteral("linux"), m_dir.path()));
    }
    // The screens built on this app are locals of the tests, so they are already gone when it is
    // destroyed.
    void cleanup() { m_app.reset(); }

    void load_accounts_first_run_creates_sample()
    {
        ui_test::ScreenOnStore screen(m_dir.path());
        saves::wait_for_saves(screen);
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
        // The ids and stamps sit in a record of their own, beside the list.
        QCOMPARE(keys_of(file), (std::vector<std::string>{"accounts", "sync"}));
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
        // A readable file is no fault: its load raises no notice.
        ui_test::ScreenOnStore screen(m_dir.path(), ui_test::ScreenOnStore::Load::Later);
        QSignalSpy notices(screen.notices(), &Notices::export_feedback_requested);
        screen.load_accounts();
        QVERIFY(screen.accounts().isEmpty());
        QVERIFY(!screen.selected_account().has_value());
        QCOMPARE(screen.otp_text(), MainScreen::PLACEHOLDER_CODE);
        QCOMPARE(screen.account_name_text(), MainScreen::NO_SELECTION_TEXT);
        QVERIFY(drain_queued_calls(&screen));
        QCOMPARE(notices.size(), 0);
        saves::wait_for_saves(screen);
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
        ui_test::ScreenOnStore screen(m_dir.path());
        QVERIFY(screen.accounts().isEmpty());

        QSignalSpy notices(screen.notices(), &Notices::export_feedback_requested);
        screen.append_accounts({account_named("added")});
        saves::wait_for_saves(screen);
        QCOMPARE(read_accounts_file(), contents);
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().first().toString().contains(QStringLiteral("not saved")));
    }

    // A store file that cannot be read, started on through the real layout: an empty list and one notice
    // once the layout is there, the file kept byte for byte through later changes, and none of its text in
    // a notice or the log.
    void unreadable_store_is_kept_and_told_data()
    {
        QTest::addColumn<QByteArray>("contents"); // the file's bytes; null: a folder in place of the file
        QTest::addColumn<int>("line");            // the line the reason names; 0: no position
        QTest::addColumn<int>("first_column");    // the column it names lies on the broken spot
        QTest::addColumn<int>("last_column");
        QTest::addColumn<QString>("kind");      // what the reason must say
        QTest::addColumn<QByteArray>("quoted"); // more of the file's text that must not show
        const QByteArray secret = PLANTED_SECRET.toLatin1();
        const auto row = [](const char *name, const QByteArray &contents, const QByteArray &marker, const char *kind,
                            const QByteArray &quoted = {}) {
            const Span span = marker.isEmpty() ? Span() : span_of(contents, marker);
            QTest::newRow(name) << contents << span.line << span.first_column << span.last_column
                                << QString::fromLatin1(kind) << quoted;
        };

        const QByteArray unclosed = "{\n  \"accounts\": {\"list\": [\n    {\"secret\": \"" + secret;
        row("invalid JSON: the secret in an unclosed string on line 3", unclosed, '"' + secret,
            "missing closing quote");
        const QByteArray literal =
            "{\"accounts\":\n  {\"list\": [{\"period\": thirty" + secret + ", \"secret\": \"" + secret + "\"}]}}";
        row("invalid JSON: a bad literal on line 2, the secret next to it", literal, "thirty", "invalid literal");
        const QByteArray not_utf8 = "{\"accounts\": {\"list\": [{\"secret\": \"" + secret + "\xff\xfe\"}]}}";
        row("bytes that are not UTF-8 right after the secret", not_utf8, "\xff", "UTF-8");
        QByteArray nul = "{\"accounts\": {\"list\": [{\"secret\": \"" + secret + "#\"}]}}";
        nul.replace('#', '\0');
        row("a NUL byte right after the secret", nul, QByteArray(1, '\0'), "U+0000");
        QByteArray after_document =
            "{\"accounts\": {\"list\": []}}\n#{\"accounts\": {\"list\": [{\"secret\": \"" + secret + "\"}]}}";
        after_document.replace('#', '\0');
        row("a whole document, a NUL byte, then the accounts", after_document, QByteArray(1, '\0'), "NUL");
        const QByteArray huge = "{\"accounts\": {\"list\": [{\"digits\": 1e400, \"secret\": \"" + secret + "\"}]}}";
        row("a number beyond any double", huge, "1e400", "number overflow", "1e400");
        row("100,000 levels deep inside the list",
            "{\"accounts\": {\"list\": [" + nested_arrays(100'000, '"' + secret + '"') + "]}}", {},
            "nested deeper than");
        row("100,000 objects deep under another key, beside a good list",
            "{\"accounts\": {\"list\": [{\"name\": \"a\", \"secret\": \"JBSWY3DPEHPK3PXP\"}]}, \"settings\": " +
                nested_objects(100'000, '"' + secret + '"') + "}",
            {}, "nested deeper than");
        QTest::newRow("a folder in place of accounts.json")
            << QByteArray() << 0 << 0 << 0 << QStringLiteral("folder") << QByteArray();
    }
    void unreadable_store_is_kept_and_told()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, line);
        QFETCH(int, first_column);
        QFETCH(int, last_column);
        QFETCH(QString, kind);
        QFETCH(QByteArray, quoted);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("accounts.json"));
        const bool folder = contents.isNull();
        if (folder) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("accounts.json")));
            QVERIFY(file_test::write_file(QDir(path).filePath(QStringLiteral("notes.txt")), PLANTED_SECRET.toLatin1()));
        } else {
            QVERIFY(file_test::write_file(path, contents));
        }
        const auto file_kept = [&] {
            return folder ? file_test::entries(path) == QStringList{QStringLiteral("notes.txt")} &&
                                file_test::read_file(QDir(path).filePath(QStringLiteral("notes.txt"))) ==
                                    PLANTED_SECRET.toLatin1()
                          : file_test::read_file(path) == contents;
        };

        LogRecorder log;
        QLoggingCategory::setFilterRules(QStringLiteral("velmar.*=true"));
        const auto quiet_again = qScopeGuard([] { velmar_log::switch_off_output(); });
        QStringList notices_shown;
        {
            OTPApp app(ui_test::app_options(QStringLiteral("linux"), dir.path()));
            QVERIFY(app.build());
            MainScreen *screen = app.parts().main_screen;
            // The notice was raised before the layout existed; it arrives once the layout is attached.
            QSignalSpy notices(app.parts().notices, &Notices::export_feedback_requested);
            app.window()->show();
            QVERIFY(QTest::qWaitForWindowExposed(app.window()));
            QTRY_COMPARE(notices.size(), 1);
            QVERIFY(drain_queued_calls(screen));
            QCOMPARE(notices.size(), 1);

            const QString notice = notices.first().first().toString();
            const QString head = QStringLiteral("accounts.json could not be read and is kept untouched:\n");
            QVERIFY2(notice.startsWith(head), qPrintable(notice));
            const QString reason = notice.mid(head.size());
            QVERIFY2(reason.contains(kind), qPrintable(reason));
            const QRegularExpressionMatch position =
                QRegularExpression(QStringLiteral("\\bline (\\d+), column (\\d+):")).match(reason);
            if (line == 0) {
                QVERIFY2(!position.hasMatch(), qPrintable(reason));
            } else {
                QVERIFY2(position.hasMatch(), qPrintable(reason));
                QCOMPARE(position.captured(1).toInt(), line);
                const int column = position.captured(2).toInt();
                QVERIFY2(column >= first_column && column <= last_column,
                         qPrintable(QStringLiteral("%1: not within columns %2 to %3")
                                        .arg(reason)
                                        .arg(first_column)
                                        .arg(last_column)));
            }
            QVERIFY2(!reason.contains(u'\n'), qPrintable(reason)); // one line of reason under the heading
            const QList<QObject *> popups = app.window()->findChildren<QObject *>(QStringLiteral("export_feedback"));
            QCOMPARE(popups.size(), 1);
            QCOMPARE(popups.first()->property("message").toString(), notice);

            QVERIFY(screen->accounts().isEmpty());
            QVERIFY(!screen->selected_account());
            QCOMPARE(screen->account_name_text(), MainScreen::NO_SELECTION_TEXT);
            QCOMPARE(screen->otp_text(), MainScreen::PLACEHOLDER_CODE);
            QCOMPARE(screen->accounts_list_box()->rowCount(), 0);
            QVERIFY(file_kept());

            // Two changes: the first finds the file unreadable, the second finds it still as it was.
            ordered_json added = ordered_json::object();
            added["name"] = "added";
            added["secret"] = "JBSWY3DPEHPK3PXP";
            screen->add_account_callback(Account(added));
            saves::wait_for_saves(*screen);
            QVERIFY(file_kept());
            screen->delete_account(0);
            saves::wait_for_saves(*screen);
            QVERIFY(file_kept());
            QVERIFY(drain_queued_calls(screen));
            QCOMPARE(notices.size(), 3);
            for (int i = 1; i < notices.size(); ++i) {
                const QString refused = notices.at(i).first().toString();
                QVERIFY2(refused.startsWith(QStringLiteral("The change was not saved:")) && refused.contains(reason),
                         qPrintable(refused));
            }
            for (const QList<QVariant> &arguments : std::as_const(notices)) {
                notices_shown << arguments.first().toString();
            }
        }
        QVERIFY(file_kept());
        QCOMPARE(file_test::entries(dir.path()), QStringList{QStringLiteral("accounts.json")});

        QVERIFY2(!log.starting_with(QStringLiteral("OTPApp: Error al cargar cuentas:")).isNull(),
                 "the failed load should be logged");
        QStringList texts = notices_shown;
        for (const LogRecorder::Line &entry : std::as_const(log.lines)) {
            texts << entry.text;
        }
        for (const QString &text : std::as_const(texts)) {
            QVERIFY2(!text.contains(PLANTED_SECRET), qPrintable(text));
            QVERIFY2(quoted.isEmpty() || !text.contains(QString::fromLatin1(quoted)), qPrintable(text));
        }
    }

    // Another program changes the store while the window runs: the window shows what the file holds, keeps
    // the selection where its account still is, and makes its own next change on what the file holds.
    void outside_change_shows_and_is_kept_data()
    {
        QTest::addColumn<bool>("in_place"); // the other program writes into the file instead of renaming over it
        QTest::newRow("renamed over, as file-sync tools do") << false;
        QTest::newRow("written in place") << true;
    }
    void outside_change_shows_and_is_kept()
    {
        QFETCH(bool, in_place);
        const auto outside = [&](const QStringList &names) {
            return in_place ? file_test::write_file(accounts_path(), store_with(names))
                            : file_test::replace_by_rename(accounts_path(), store_with(names));
        };
        write_accounts_file(store_with({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        OTPApp app(ui_test::app_options(QStringLiteral("linux"), m_dir.path()));
        QVERIFY(app.build());
        app.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        MainScreen *screen = app.parts().main_screen;
        QSignalSpy notices(app.parts().notices, &Notices::export_feedback_requested);
        screen->select_account(1);

        QVERIFY(outside({QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QTRY_COMPARE(names_of(screen->accounts()),
                     (QStringList{QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(screen->accounts_list_box()->rowCount(), 4);
        QCOMPARE(screen->account_name_text(), QStringLiteral("b"));
        QVERIFY(screen->accounts_list_box()->is_selected(2));

        // The window's change lands on the other program's version, whose other keys stay.
        screen->delete_account(1);
        saves::wait_for_saves(*screen);
        QCOMPARE(names_in_file(accounts_path()),
                 (QStringList{QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("c")}));
        QVERIFY(ordered_json::parse(read_accounts_file().toStdString())["theirs"] == true);

        // The selected account goes outside: the first one is selected, as at start.
        QVERIFY(outside({QStringLiteral("x"), QStringLiteral("c")}));
        QTRY_COMPARE(names_of(screen->accounts()), (QStringList{QStringLiteral("x"), QStringLiteral("c")}));
        QCOMPARE(screen->account_name_text(), QStringLiteral("x"));

        // Made unreadable: told once, the list stays, nothing is written; mended: the change waiting is made on it.
        const QByteArray broken = R"({"accounts": {"list": [{"name": "x")";
        QVERIFY(in_place ? file_test::write_file(accounts_path(), broken)
                         : file_test::replace_by_rename(accounts_path(), broken));
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY2(notices.last().first().toString().startsWith(
                     QStringLiteral("accounts.json could not be read and is kept untouched:")),
                 qPrintable(notices.last().first().toString()));
        QCOMPARE(screen->accounts().size(), 2);
        screen->delete_account(1);
        saves::wait_for_saves(*screen);
        QCOMPARE(notices.size(), 2);
        QVERIFY(notices.last().first().toString().startsWith(QStringLiteral("The change was not saved:")));
        QCOMPARE(read_accounts_file(), broken);
        QVERIFY(outside({QStringLiteral("x"), QStringLiteral("c"), QStringLiteral("y")}));
        QTRY_COMPARE(names_in_file(accounts_path()), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QTRY_COMPARE(names_of(screen->accounts()), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
        QCOMPARE(notices.size(), 2);
    }

    // On the first start the store's folder is not there yet: it is made by the first save and watched from then on.
    void outside_change_after_a_first_start_in_a_new_folder()
    {
        const QString folder = m_dir.filePath(QStringLiteral("new/velmar"));
        ui_test::ScreenOnStore screen(folder);
        saves::wait_for_saves(screen);
        QCOMPARE(screen.accounts().size(), 1); // the sample account
        QVERIFY(file_test::replace_by_rename(screen.store_path(), store_with({QStringLiteral("x")})));
        QTRY_COMPARE(names_of(screen.accounts()), QStringList{QStringLiteral("x")});
    }

    // Another program replaces the file over and over while the person adds, edits and deletes in the window:
    // at the end the window shows what the file holds, and that is every change of both.
    void outside_replacements_during_a_burst_of_changes()
    {
        constexpr int OUTSIDE = 150;
        constexpr int WINDOW = 150;
        write_accounts_file(store_with({QStringLiteral("a"), QStringLiteral("b")}));
        OTPApp app(ui_test::app_options(QStringLiteral("linux"), m_dir.path()));
        QVERIFY(app.build());
        MainScreen *screen = app.parts().main_screen;
        QSignalSpy notices(app.parts().notices, &Notices::export_feedback_requested);

        std::atomic<bool> failed{false};
        const QString path = accounts_path();
        std::unique_ptr<QThread> other(QThread::create([&] {
            for (int i = 0; i < OUTSIDE && !failed; ++i) {
                failed = !careful_writer::append(path, account_named(("outside-" + std::to_string(i)).c_str()));
                QThread::usleep(500);
            }
        }));
        other->start();
        QStringList expected{QStringLiteral("a")};
        for (int i = 0; i < WINDOW; ++i) {
            const QString name = QStringLiteral("window-%1").arg(i);
            screen->append_accounts({account_named(name.toUtf8().constData())});
            if (i % 3 == 2) {
                // Edit it again, at the row the window shows it.
                const qsizetype row = screen->accounts_list_box()->index_of(account_named(name.toUtf8().constData()));
                QVERIFY(row >= 0);
                screen->edited_account_callback(int(row),
                                                account_named((name + QStringLiteral("-edited")).toUtf8().constData()));
                expected << name + QStringLiteral("-edited");
            } else {
                expected << name;
            }
            if (i == WINDOW / 2) {
                screen->delete_account(int(screen->accounts_list_box()->index_of(account_named("b"))));
            }
            QCoreApplication::processEvents();
        }
        QVERIFY(other->wait(60000));
        QVERIFY(!failed);
        for (int i = 0; i < OUTSIDE; ++i) {
            expected << QStringLiteral("outside-%1").arg(i);
        }
        expected.sort();
        const auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        QTRY_COMPARE(sorted(names_in_file(path)), expected);
        QTRY_COMPARE(names_of(screen->accounts()), names_in_file(path));
        for (const QList<QVariant> &notice : std::as_const(notices)) {
            // Only a write that gave way to a file changing faster than it can be written may be told; it is made
            // at the next look.
            QVERIFY2(notice.first().toString().contains(QStringLiteral("another program keeps changing it")),
                     qPrintable(notice.first().toString()));
        }
        qInfo("%d outside replacements beside %d window changes, nothing lost; %d writes gave way", OUTSIDE,
              WINDOW + WINDOW / 3 + 1, int(notices.size()));
    }

    // A save writes; what is selected is up to the operations: with nothing selected a save selects nothing,
    // while a delete of the selected account or a restore into an empty list selects the first, as at start.
    void selection_follows_operations_not_saves()
    {
        write_accounts_file(store_with({QStringLiteral("a"), QStringLiteral("b")}));
        ui_test::ScreenOnStore screen(m_dir.path());
        QCOMPARE(screen.account_name_text(), QStringLiteral("a"));
        screen.clear_selection();
        screen.save_accounts();
        QVERIFY(!screen.selected_account());

        screen.select_account(1);
        screen.delete_account(1);
        QCOMPARE(screen.account_name_text(), QStringLiteral("a"));
        screen.delete_account(0);
        QVERIFY(!screen.selected_account());
        QCOMPARE(screen.account_name_text(), MainScreen::NO_SELECTION_TEXT);
        screen.append_accounts({account_named("c"), account_named("d")});
        QCOMPARE(screen.account_name_text(), QStringLiteral("c"));
        saves::wait_for_saves(screen);
        QCOMPARE(names_in_file(accounts_path()), (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    }

    // The editor on an account another device changed lists its earlier versions, newest first, each by its name,
    // when (in the user's locale) and where it changed, never its secret; Restore fills the form with one, and saving
    // writes it as any edit, the history keeping the version it replaced.
    void earlier_versions_show_in_the_editor_and_one_is_restored()
    {
        QVERIFY(synced_store::write(accounts_path(), m_dir.filePath(QStringLiteral("settings.ini"))));
        const QLocale locale_before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto restore_locale = qScopeGuard([&locale_before] { QLocale::setDefault(locale_before); });
        OTPApp app(ui_test::app_options(QStringLiteral("linux"), m_dir.path()));
        QVERIFY(app.build());
        app.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.window()));
        AddAccountScreen *editor = app.parts().add_account_screen;
        QVERIFY(editor->versions().isEmpty()); // none while adding
        app.parts().main_screen->edit_account(0);
        QTRY_COMPARE(editor->versions().size(), 2);

        const auto when = [](qint64 ms) {
            return QLocale(QLocale::German, QLocale::Germany)
                .toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
        };
        const QVariantMap newer = editor->versions().at(0).toMap();
        const QVariantMap first = editor->versions().at(1).toMap();
        QCOMPARE(newer.value(QStringLiteral("name")).toString(), QStringLiteral("work"));
        QCOMPARE(newer.value(QStringLiteral("issuer")).toString(), QStringLiteral("Example"));
        QCOMPARE(newer.value(QStringLiteral("changed")).toString(),
                 QStringLiteral("Changed %1 on this device").arg(when(synced_store::SECRET_MS)));
        QCOMPARE(first.value(QStringLiteral("changed")).toString(),
                 QStringLiteral("Changed %1 on another device").arg(when(synced_store::FIRST_MS)));
        QCOMPARE(first.value(QStringLiteral("restore_name")).toString(), QStringLiteral("Restore work"));
        for (const QVariant &version : editor->versions()) {
            for (const QVariant &value : version.toMap()) {
                QVERIFY(!value.toString().contains(QLatin1String(synced_store::SECRET)));
                QVERIFY(!value.toString().contains(QLatin1String(synced_store::FIRST_SECRET)));
            }
        }

        // The layout lists them under their heading; the first version's Restore fills the form.
        QQuickItem *heading = ui_test::find_item(app.window(), QStringLiteral("versions_heading"));
        QVERIFY(heading);
        QTRY_VERIFY(heading->isVisible());
        QQuickItem *restore = ui_test::find_item(app.window(), QStringLiteral("restore_version_1"));
        QVERIFY(restore);
        QTRY_VERIFY(restore->isVisible());
        QCOMPARE(restore->property("text").toString(), QStringLiteral("Restore"));
        QVERIFY(ui_test::click(app.window(), restore));
        QCOMPARE(editor->name_text(), QStringLiteral("work"));
        QCOMPARE(editor->secret_text(), QLatin1String(synced_store::FIRST_SECRET));
        QVERIFY(editor->has_changes());

        editor->on_save_account();
        saves::wait_for_saves(*app.parts().main_screen);
        QCOMPARE(names_in_file(accounts_path()), QStringList{QStringLiteral("work")});
        QCOMPARE(app.parts().main_screen->accounts().first().secret(), QLatin1String(synced_store::FIRST_SECRET));
        // The name it had is now the newest earlier version, in the file and in the editor opened on it again.
        const QString replaced = QStringLiteral("job ") + QLatin1String(synced_store::SECRET);
        QCOMPARE(synced_store::history_names(accounts_path()).value(0), replaced);
        app.parts().main_screen->edit_account(0);
        QTRY_COMPARE(editor->versions().value(0).toMap().value(QStringLiteral("name")).toString(),
                     QStringLiteral("job"));

        // Locked: nothing of it is kept.
        app.parts().accounts->forget();
        QVERIFY(app.parts().accounts->history(0).isEmpty());
        QVERIFY(app.parts().accounts->device().isEmpty());
    }

    // The saver tells the versions by row of the list it knows; an account the window removed before that word
    // arrived moves them up with their account.
    void earlier_versions_follow_their_account_to_its_row()
    {
        QVERIFY(synced_store::write(accounts_path(), m_dir.filePath(QStringLiteral("settings.ini"))));
        ordered_json contents = ordered_json::parse(read_accounts_file().toStdString());
        contents["accounts"]["list"].insert(contents["accounts"]["list"].begin(), account_named("first").json());
        write_accounts_file(QByteArray::fromStdString(contents.dump()));
        std::optional<JsonStore> store = JsonStore::open(accounts_path());
        QVERIFY(store.has_value());
        const QList<Account> accounts = take_accounts(*store).accounts;
        AccountListModel model;
        QSignalSpy told(&model, &AccountListModel::history_changed);
        model.adopt_store(std::move(*store), accounts);
        model.reset(accounts);
        model.remove(0);
        model.save(accounts_path());
        QVERIFY(told.wait());
        QCOMPARE(names_of(model.accounts()), QStringList{QStringLiteral("job")});
        QCOMPARE(model.history(0).size(), 2);
        QCOMPARE(model.history(0).first().record.name(), QStringLiteral("work"));
        QVERIFY(model.history(1).isEmpty());
        saves::wait_for_saves(model);
        QCOMPARE(model.history(0).size(), 2);
    }

    void save_keeps_field_order_and_unknown_values()
    {
        const QByteArray contents = R"({"accounts": {"list": [
            {"secret": "JBSWY3DPEHPK3PXP", "period": 30.0, "name": "b", "extra": [1, {"z": 2, "a": null}]},
            {"name": "a", "issuer": "Ex", "secret": "GEZDGNBV", "digits": 8, "period": 60}
        ]}})";
        write_accounts_file(contents);
        {
            ui_test::ScreenOnStore screen(m_dir.path());
            QCOMPARE(screen.accounts().size(), 2);
            QSignalSpy notices(screen.notices(), &Notices::export_feedback_requested);
            // Two writes of the whole file, the second leaving the list as it was read.
            screen.append_accounts({account_named("added")});
            screen.delete_account(2);
            saves::wait_for_saves(screen);
            QCOMPARE(notices.size(), 0);
        }
        const ordered_json before = ordered_json::parse(contents.toStdString());
        const ordered_json after = ordered_json::parse(read_accounts_file().toStdString());
        // ordered_json's own comparison is order-sensitive: equal means same keys in the same order.
        QVERIFY(before["accounts"] == after["accounts"]);
        QVERIFY(after["accounts"]["list"][0]["period"].is_number_float());

        ui_test::ScreenOnStore reloaded(m_dir.path());
        QCOMPARE(reloaded.accounts().size(), 2);
        QCOMPARE(keys_of(reloaded.accounts().at(0).json()),
                 (std::vector<std::string>{"secret", "period", "name", "extra"}));
    }

    void deleting_last_account_then_restart_creates_no_sample()
    {
        {
            ui_test::ScreenOnStore screen(m_dir.path());
            QCOMPARE(screen.accounts().size(), 1);
            screen.delete_account(0);
            saves::wait_for_saves(screen);
            QVERIFY(screen.accounts().isEmpty());
            QVERIFY(!screen.selected_account().has_value());
            QVERIFY(!screen.timer_running());
            QCOMPARE(screen.account_name_text(), MainScreen::NO_SELECTION_TEXT);
        }
        ui_test::ScreenOnStore restarted(m_dir.path());
        QVERIFY(restarted.accounts().isEmpty());
        const ordered_json file = ordered_json::parse(read_accounts_file().toStdString());
        QVERIFY(file["accounts"] == ordered_json::parse(R"({"list": []})"));
        QVERIFY(file["sync"].is_object());
    }

    // Each request shows the next code of RFC 4226's list, and the file holds the counter after it by the time
    // the code shows: a code is never shown before its counter is used up in the store. The copy control
    // advances as the card's button does; a request made while one waits for its write is not another.
    void counter_codes_come_in_order_each_written_first()
    {
        QVERIFY(file_test::write_accounts(accounts_path(), ordered_json::array({hotp_record()})));
        ui_test::ScreenOnStore screen(m_dir.path());
        QStringList copied;
        screen.clipboard()->set_setter([&copied](const QString &text, QString *) {
            copied << text;
            return true;
        });
        QVERIFY(screen.counter_based());
        QCOMPARE(screen.otp_text(), MainScreen::PLACEHOLDER_CODE);
        QStringList shown;
        QList<qint64> stored_when_shown;
        connect(&screen, &MainScreen::display_changed, this, [&] {
            if (screen.otp_text() != MainScreen::PLACEHOLDER_CODE && !shown.contains(screen.otp_text())) {
                shown << screen.otp_text();
                stored_when_shown << stored_counter(accounts_path());
            }
        });

        QStringList expected_copies;
        for (qsizetype i = 0; i < RFC4226_CODES.size(); ++i) {
            const bool copy = i % 2 == 1;
            copy ? screen.copy_token_to_clipboard() : screen.show_next_code();
            screen.show_next_code(); // at once: the first request still waits for its write
            QTRY_COMPARE(shown.size(), i + 1);
            if (copy) {
                expected_copies << RFC4226_CODES.at(i);
            }
        }
        saves::wait_for_saves(screen);
        QStringList grouped;
        QList<qint64> counters;
        for (qsizetype i = 0; i < RFC4226_CODES.size(); ++i) {
            grouped << group_code(RFC4226_CODES.at(i));
            counters << i + 1;
        }
        QCOMPARE(shown, grouped);
        QCOMPARE(stored_when_shown, counters);
        QCOMPARE(copied, expected_copies);
        ordered_json last = hotp_record();
        last["counter"] = 10;
        QCOMPARE(QString::fromStdString(ordered_json::parse(read_accounts_file().toStdString())["accounts"]["list"][0]
                                            .dump()),
                 QString::fromStdString(last.dump()));

        // Another account and back: the card shows no code again until one is asked for.
        screen.clear_selection();
        screen.select_account(0);
        QCOMPARE(screen.otp_text(), MainScreen::PLACEHOLDER_CODE);
    }

    // A counter that cannot be written shows no code and copies none; the failed save is told, and the counter
    // stays used up, so the code that was not shown is never shown later either.
    void counter_not_written_shows_no_code()
    {
        const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
        QFile plain(blocked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        ui_test::ScreenOnStore screen(blocked + QStringLiteral("/data"));
        QStringList copied;
        screen.clipboard()->set_setter([&copied](const QString &text, QString *) {
            copied << text;
            return true;
        });
        screen.add_account_callback(Account(hotp_record()));
        saves::wait_for_saves(screen);
        QVERIFY(screen.counter_based());
        QSignalSpy notices(screen.notices(), &Notices::export_feedback_requested);
        QSignalSpy displays(&screen, &MainScreen::display_changed);

        screen.show_next_code();
        saves::wait_for_saves(screen);
        screen.copy_token_to_clipboard();
        saves::wait_for_saves(screen);
        QCOMPARE(notices.size(), 2);
        QVERIFY(notices.last().first().toString().startsWith(QStringLiteral("The change was not saved:")));
        QCOMPARE(screen.otp_text(), MainScreen::PLACEHOLDER_CODE);
        QVERIFY(!displays.isEmpty());
        QCOMPARE(copied, QStringList());
        QVERIFY(screen.selected_account());
        QCOMPARE(screen.selected_account()->counter(), std::optional<quint64>(2));
    }

    void failed_save_keeps_memory_and_tells_the_user()
    {
        // A plain file where the data folder should be: nothing can be written below it.
        const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
        QFile plain(blocked);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        ui_test::ScreenOnStore screen(blocked + QStringLiteral("/data")); // first run: the sample account cannot be stored
        QCOMPARE(screen.accounts().size(), 1);
        QSignalSpy notices(screen.notices(), &Notices::export_feedback_requested);
        saves::wait_for_saves(screen);
        QCOMPARE(notices.size(), 1);
        screen.append_accounts({account_named("added")});
        saves::wait_for_saves(screen);
        QCOMPARE(screen.accounts().size(), 2);
        QCOMPARE(notices.size(), 2);
        QVERIFY(notices.last().first().toString().contains(QStringLiteral("cannot create the folder")));
    }
};

// Supplies main and runs the slots in order, with init and cleanup around each data row. The moc
// output is included after it because the class is declared in this .cpp.
QTEST_MAIN(tst_MainScreenStore)
#include "tst_main_screen_store.moc"
