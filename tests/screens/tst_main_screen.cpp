// The main screen in the real layout: the rows, the selected account's code and countdown, deleting and adding.
#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/app_fixture.h"
#include "support/saves.h"
#include "totp_logic/totp.h"
#include "velmar_log.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

// The start of a step for both 30- and 60-second periods (a multiple of 60).
constexpr qint64 STEP_START = 1'699'999'980;
const char *const SECRET = "JBSWY3DPEHPK3PXP";
const char *const RFC_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"; // RFC 6238 App. B, SHA-1

ordered_json record(const char *name, const char *secret = SECRET)
{
    ordered_json account = ordered_json::object();
    account["name"] = name;
    account["secret"] = secret;
    account["issuer"] = "Example";
    account["digits"] = 6;
    account["period"] = 30;
    return account;
}

QString code_at(const Account &account, qint64 unix_seconds)
{
    const std::optional<QString> code = totp_logic::generate_totp_at(
        unix_seconds, account.secret().value_or(QString()), account.digits().value_or(0), account.period().value_or(0));
    return code ? group_code(*code) : QString();
}

} // namespace

// The helpers below fail with QVERIFY; these stop the calling test there too.
#define CLICK(target)                                                                                                  \
    do {                                                                                                               \
        click(target);                                                                                                 \
        if (QTest::currentTestFailed()) {                                                                              \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
#define VERIFY_SHOWS(account)                                                                                          \
    do {                                                                                                               \
        verify_shows(account);                                                                                         \
        if (QTest::currentTestFailed()) {                                                                              \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)

class tst_MainScreen : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    qint64 m_now = STEP_START;
    MainScreen *screen() const { return main_screen(); }

    // Writes the store with the given records, starts the app on it and pins its clock at unix_seconds.
    static inline const QColor BAR_RUNNING = QColor(0x29, 0xA6, 0x70);
    static inline const QColor BAR_ENDING = QColor(0xF5, 0x43, 0x36);
    // The countdown bar's fill: the second of its two rectangles, over the track.
    QColor bar_fill_color()
    {
        const QList<QQuickItem *> parts = item("progress_bar")->childItems();
        return parts.size() == 2 ? parts.at(1)->property("color").value<QColor>() : QColor();
    }
    bool start_with(const std::vector<ordered_json> &list, qint64 unix_seconds = STEP_START + 10,
                    const std::optional<Timings> &timings = {})
    {
        OTPApp::Options app_options = options();
        app_options.timings = timings.value_or(app_options.timings);
        if (!start_app_on(list, app_options)) {
            return false;
        }
        set_now(unix_seconds);
        return true;
    }
    void set_now(qint64 unix_seconds)
    {
        m_now = unix_seconds;
        screen()->set_clock([this] { return m_now; });
        screen()->update_otp_display();
    }
    // The stored records once the background writes are done; empty when the file cannot be read.
    ordered_json stored_list() const
    {
        saves::wait_for_saves(*screen()); // the store is written in the background
        QFile file(accounts_path());
        if (!file.open(QIODevice::ReadOnly)) {
            return ordered_json::array();
        }
        return ordered_json::parse(file.readAll().toStdString())["accounts"]["list"];
    }
    QStringList stored_names() const
    {
        QStringList names;
        for (const auto &account : stored_list()) {
            names.append(QString::fromStdString(account.value("name", "")));
        }
        return names;
    }

    QString text_of(const char *object_name) const { return item(object_name)->property("text").toString(); }

    QList<QQuickItem *> rows() const { return ui_test::rows(item("accounts_list_box")); }
    QQuickItem *row_control(int row, const char *object_name) const
    {
        const QList<QQuickItem *> shown = rows();
        return row < shown.size() ? ui_test::find_in(shown.at(row), QString::fromLatin1(object_name)) : nullptr;
    }
    void click(QQuickItem *target) { QVERIFY(ui_test::click(m_app->window(), target)); }
    // The code card shows the given account's code at the pinned time.
    void verify_shows(const Account &account)
    {
        QCOMPARE(text_of("account_name"), account.name().value_or(QString()));
        QCOMPARE(text_of("otp_label"), code_at(account, m_now));
        QVERIFY(screen()->selected_account() && *screen()->selected_account() == account);
        QVERIFY(screen()->timer_running());
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { m_app.reset(); }

    void group_code_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("6 digits: 3 + 3") << QStringLiteral("123456") << QStringLiteral("123 456");
        QTest::newRow("8 digits: 4 + 4") << QStringLiteral("12345678") << QStringLiteral("1234 5678");
        QTest::newRow("7 digits: the second group is longer")
            << QStringLiteral("1234567") << QStringLiteral("123 4567");
        QTest::newRow("5 digits: the second group is longer") << QStringLiteral("12345") << QStringLiteral("12 345");
        QTest::newRow("2 digits: one each") << QStringLiteral("12") << QStringLiteral("1 2");
        QTest::newRow("leading zero kept") << QStringLiteral("012345") << QStringLiteral("012 345");
    }
    void group_code()
    {
        QFETCH(QString, code);
        QTEST(::group_code(code), "expected");
    }

    void rows_alternate_colours_data()
    {
        QTest::addColumn<int>("selected_row");
        QTest::addColumn<QList<bool>>("grey");
        QTest::newRow("selected odd row stays white") << 1 << QList<bool>{false, false, false, true};
        QTest::newRow("selected even row: both odd rows grey") << 2 << QList<bool>{false, true, false, true};
        QTest::newRow("selected last odd row stays white") << 3 << QList<bool>{false, true, false, false};
    }
    void rows_alternate_colours()
    {
        QFETCH(int, selected_row);
        QFETCH(QList<bool>, grey);
        std::vector<ordered_json> list = {record("a"), record("b"), record("c"), record("d")};
        list[2].erase("issuer");
        QVERIFY(start_with(list));
        QTRY_COMPARE(rows().size(), 4);

        CLICK(row_control(selected_row, "select_button"));
        VERIFY_SHOWS(screen()->accounts().at(selected_row));

        const QColor white = QColor::fromRgbF(1, 1, 1, 1);
        const QColor light_grey = QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1);
        const QList<QQuickItem *> shown = rows();
        for (int row = 0; row < 4; ++row) {
            QQuickItem *delegate = shown.at(row);
            QCOMPARE(delegate->property("index").toInt(), row);
            QCOMPARE(delegate->property("name").toString(), QString(QChar(u'a' + row)));
            QCOMPARE(delegate->property("issuer").toString(), row == 2 ? QString() : QStringLiteral("Example"));
            QCOMPARE(delegate->property("selected").toBool(), row == selected_row);
            QCOMPARE(delegate->property("color").value<QColor>(), grey.at(row) ? light_grey : white);
        }
    }

    void identical_records_are_both_marked()
    {
        // The fourth record equals the second one by value, its keys written in another order.
        ordered_json same_reordered = ordered_json::object();
        for (const char *key : {"period", "digits", "issuer", "secret", "name"}) {
            same_reordered[key] = record("twin")[key];
        }
        QVERIFY(start_with({record("first"), record("twin"), record("other"), same_reordered}));
        QTRY_COMPARE(rows().size(), 4);

        CLICK(row_control(3, "select_button"));
        VERIFY_SHOWS(screen()->accounts().at(1));
        const QList<QQuickItem *> shown = rows();
        const QList<bool> marked = {false, true, false, true};
        for (int row = 0; row < 4; ++row) {
            QCOMPARE(shown.at(row)->property("selected").toBool(), marked.at(row));
            QCOMPARE(screen()->accounts_list_box()->is_selected(row), marked.at(row));
        }
        // Odd rows, but selected: both stay white.
        QCOMPARE(shown.at(1)->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 1));
        QCOMPARE(shown.at(3)->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 1));
    }

    void select_account_shows_grouped_code()
    {
        ordered_json eight = record("eight digits", RFC_SECRET);
        eight["digits"] = 8;
        QVERIFY(start_with({record("six digits"), eight}, 1'111'111'109));
        QTRY_COMPARE(rows().size(), 2);

        for (int row : {1, 0, 1}) {
            CLICK(row_control(row, "select_button"));
            VERIFY_SHOWS(screen()->accounts().at(row));
        }
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4} \\d{4}$")).match(text_of("otp_label")).hasMatch());
    }

    void reselecting_keeps_one_timer()
    {
        QVERIFY(start_with({record("a"), record("b")}));
        QTRY_COMPARE(rows().size(), 2);
        for (int row : {1, 0, 1, 1}) {
            CLICK(row_control(row, "select_button"));
            QVERIFY(screen()->timer_running());
        }
        // Every running timer ticks once a second and each tick, mid-step (the clock is pinned there), announces
        // the countdown once: a timer left over from an earlier selection would tick again between one tick of
        // the selection's timer and its next.
        QElapsedTimer since;
        since.start();
        QList<qint64> ticks; // when each announcement came
        // The connection ends with this test's locals.
        const QObject listening;
        connect(screen(), &MainScreen::countdown_changed, &listening, [&] { ticks.append(since.elapsed()); });
        QTRY_VERIFY_WITH_TIMEOUT(!ticks.isEmpty() && ticks.last() - ticks.first() >= 500, 3000);
        QCOMPARE(ticks.size(), 2);
    }

    void countdown_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("seconds_into_step");
        QTest::addColumn<QString>("expected_text");
        QTest::addColumn<bool>("accent");
        QTest::newRow("first second: the full period") << 30 << 0 << QStringLiteral("30s") << false;
        QTest::newRow("last second: 1s, accent") << 30 << 29 << QStringLiteral("1s") << true;
        QTest::newRow("5 seconds left: accent") << 30 << 25 << QStringLiteral("5s") << true;
        QTest::newRow("6 seconds left: not yet accent") << 30 << 24 << QStringLiteral("6s") << false;
        QTest::newRow("60-second period at the start of a step") << 60 << 0 << QStringLiteral("60s") << false;
        QTest::newRow("60-second period, 31 seconds in") << 60 << 31 << QStringLiteral("29s") << false;
        QTest::newRow("60-second period, 5 seconds left") << 60 << 55 << QStringLiteral("5s") << true;
    }
    void countdown()
    {
        QFETCH(int, period);
        QFETCH(int, seconds_into_step);
        QFETCH(QString, expected_text);
        QFETCH(bool, accent);
        ordered_json account = record("a");
        account["period"] = period;
        QVERIFY(start_with({account}, STEP_START + seconds_into_step));

        VERIFY_SHOWS(screen()->accounts().first());
        QCOMPARE(text_of("time_left_label"), expected_text);
        const QColor expected_color = accent ? colors::accent() : colors::text();
        QCOMPARE(item("time_left_label")->property("color").value<QColor>(), expected_color);
        QCOMPARE(screen()->time_left(), period - seconds_into_step);
        QCOMPARE(screen()->time_max(), period);
        QCOMPARE(item("progress_bar")->property("to").toDouble(), double(period));
        QCOMPARE(item("progress_bar")->property("value").toDouble(), double(period - seconds_into_step));
        QCOMPARE(bar_fill_color(), accent ? BAR_ENDING : BAR_RUNNING);

        // A second later, by the timer: the bar turns red as the last five seconds begin, green at a new step.
        m_now = STEP_START + seconds_into_step + 1;
        screen()->update_otp_timer();
        const int left = screen()->time_left();
        QCOMPARE(text_of("time_left_label"), QString::number(left) + u's');
        QCOMPARE(bar_fill_color(), left <= 5 ? BAR_ENDING : BAR_RUNNING);
    }

    void update_otp_timer_renews_only_at_first_second_data()
    {
        QTest::addColumn<qint64>("tick_at");
        QTest::addColumn<int>("expected_time_left");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("same step: counts down") << STEP_START + 11 << 19 << false;
        QTest::newRow("first second of the next step: new code") << STEP_START + 30 << 30 << true;
        QTest::newRow("later second of the next step: code kept") << STEP_START + 31 << 29 << false;
        QTest::newRow("first second two steps on: new code") << STEP_START + 60 << 30 << true;
    }
    void update_otp_timer_renews_only_at_first_second()
    {
        QFETCH(qint64, tick_at);
        QFETCH(int, expected_time_left);
        QFETCH(bool, renewed);
        QVERIFY(start_with({record("a")}, STEP_START + 10));
        const Account account = screen()->accounts().first();
        const QString shown_before = code_at(account, STEP_START + 10);
        QCOMPARE(text_of("otp_label"), shown_before);
        if (tick_at >= STEP_START + 30) {
            QVERIFY2(code_at(account, tick_at) != shown_before, "the steps' codes must differ for the row to prove it");
        }

        m_now = tick_at;
        screen()->update_otp_timer();
        QCOMPARE(text_of("otp_label"), renewed ? code_at(account, tick_at) : shown_before);
        QCOMPARE(text_of("time_left_label"), QString::number(expected_time_left) + u's');
        QCOMPARE(screen()->time_left(), expected_time_left);
    }

    // The code card names the issuer under the account, and keeps its height for an account without one.
    void code_card_shows_the_issuer()
    {
        ordered_json bare = record("b");
        bare.erase("issuer");
        QVERIFY(start_with({record("a"), bare}));
        screen()->select_account(0);
        QTRY_COMPARE(text_of("account_issuer"), QStringLiteral("Example"));
        const qreal height = item("account_name")->parentItem()->height();
        screen()->select_account(1);
        QTRY_COMPARE(text_of("account_name"), QStringLiteral("b"));
        QCOMPARE(text_of("account_issuer"), QString());
        QCOMPARE(item("account_name")->parentItem()->height(), height);
    }

    // The editor's save of an account the list has already (same secret as Base32, name and issuer) selects the
    // one there and says so; one that differs in any of them is added.
    void the_same_account_is_not_added_twice_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QStringList>("stored_after");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("the same, its secret in other case and padded")
            << QString::fromLatin1(SECRET).toLower() + QStringLiteral("====") << "Example" << QStringList{"a", "b"}
            << QStringList{"b is already in the list"};
        QTest::newRow("another issuer is another account")
            << QString::fromLatin1(SECRET) << "Other" << QStringList{"a", "b", "b"} << QStringList{};
    }
    void the_same_account_is_not_added_twice()
    {
        QFETCH(QString, secret);
        QFETCH(QString, issuer);
        QFETCH(QStringList, notices);
        QVERIFY(start_with({record("a"), record("b")}));
        screen()->select_account(0);
        QSignalSpy shown(m_app->parts().notices, &Notices::copy_feedback_requested);
        ordered_json again = record("b", secret.toLatin1().constData());
        again["issuer"] = issuer.toStdString();
        screen()->add_account_callback(Account(again));
        QTEST(stored_names(), "stored_after");
        QCOMPARE(screen()->selected_account()->name(), QStringLiteral("b"));
        QCOMPARE(screen()->selected_account()->issuer(), notices.isEmpty() ? issuer : QStringLiteral("Example"));
        QStringList texts;
        for (const QList<QVariant> &notice : std::as_const(shown)) {
            texts << notice.first().toString();
        }
        QCOMPARE(texts, notices);
    }

    void delete_account_data()
    {
        QTest::addColumn<int>("selected_row");
        QTest::addColumn<int>("deleted_row");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<int>("expected_selected_row");
        QTest::newRow("selected first row: the next one becomes first and selected")
            << 0 << 0 << QStringList{"b", "c"} << 0;
        QTest::newRow("selected middle row: the next one takes its place, selected")
            << 1 << 1 << QStringList{"a", "c"} << 1;
        QTest::newRow("selected last row: the one before it is selected") << 2 << 2 << QStringList{"a", "b"} << 1;
        QTest::newRow("unselected row: the selection stays") << 2 << 0 << QStringList{"b", "c"} << 1;
        QTest::newRow("unselected row below the selection") << 0 << 1 << QStringList{"a", "c"} << 0;
    }
    void delete_account()
    {
        QFETCH(int, selected_row);
        QFETCH(int, deleted_row);
        QFETCH(QStringList, remaining);
        QFETCH(int, expected_selected_row);
        QVERIFY(start_with({record("a"), record("b"), record("c")}));
        QAbstractItemModelTester tester(screen()->accounts_list_box(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE(rows().size(), 3);
        CLICK(row_control(selected_row, "select_button"));

        CLICK(row_control(deleted_row, "delete_button"));
        QTRY_COMPARE(rows().size(), remaining.size());
        QCOMPARE(stored_names(), remaining);
        VERIFY_SHOWS(screen()->accounts().at(expected_selected_row));
        const QList<QQuickItem *> shown = rows();
        for (int row = 0; row < shown.size(); ++row) {
            QCOMPARE(shown.at(row)->property("name").toString(), remaining.at(row));
            QCOMPARE(shown.at(row)->property("selected").toBool(), row == expected_selected_row);
        }
    }

    void undo_delete_data()
    {
        QTest::addColumn<QList<int>>("deleted_rows"); // deleted one after the other
        QTest::addColumn<QList<int>>("undone");       // by position in deleted_rows; -1: Ctrl+Z's latest
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<QString>("selected");
        QTest::newRow("one delete undone") << QList<int>{1} << QList<int>{0} << QStringList{"a", "b", "c"} << "b";
        QTest::newRow("the latest, as Ctrl+Z does")
            << QList<int>{0} << QList<int>{-1} << QStringList{"a", "b", "c"} << "a";
        QTest::newRow("two deletes, both undone latest first")
            << QList<int>{2, 0} << QList<int>{1, 0} << QStringList{"a", "b", "c"} << "c";
        QTest::newRow("two deletes, only the first undone")
            << QList<int>{0, 1} << QList<int>{0} << QStringList{"a", "b"} << "a";
        QTest::newRow("the last account deleted and back")
            << QList<int>{0, 0, 0} << QList<int>{-1, -1, -1} << QStringList{"a", "b", "c"} << "a";
    }
    void undo_delete()
    {
        QFETCH(QList<int>, deleted_rows);
        QFETCH(QList<int>, undone);
        QFETCH(QString, selected);
        QVERIFY(start_with({record("a"), record("b"), record("c")}));
        QAbstractItemModelTester tester(screen()->accounts_list_box(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy deleted(screen(), &MainScreen::account_deleted);
        for (const int row : deleted_rows) {
            screen()->delete_account(row);
        }
        QCOMPARE(deleted.size(), deleted_rows.size());
        for (const int which : undone) {
            QVERIFY(which < 0 ? screen()->undo_last_delete() : screen()->undo_delete(deleted.at(which).at(0).toInt()));
        }
        QTEST(stored_names(), "remaining");
        QCOMPARE(screen()->selected_account()->name().value_or(QString()), selected);
        QTRY_COMPARE(rows().size(), int(stored_names().size()));
    }

    void the_undo_notice_puts_the_account_back_data()
    {
        QTest::addColumn<bool>("by_key"); // Ctrl+Z instead of the notice's Undo control
        QTest::newRow("Undo control") << false;
        QTest::newRow("Ctrl+Z") << true;
    }
    void the_undo_notice_puts_the_account_back()
    {
        QFETCH(bool, by_key);
        QVERIFY(start_with({record("a"), record("b"), record("c")}));
        QTRY_COMPARE(rows().size(), 3);
        CLICK(row_control(1, "delete_button"));
        QCOMPARE(stored_names(), (QStringList{"a", "c"}));
        QObject *notice = nullptr;
        QTRY_VERIFY((notice = m_app->window()->findChild<QObject *>(QStringLiteral("undo_notice"))));
        QTRY_VERIFY(notice->property("opened").toBool());
        if (by_key) {
            QTest::keyClick(m_app->window(), Qt::Key_Z, Qt::ControlModifier);
        } else {
            CLICK(item("undo_button"));
        }
        QCOMPARE(stored_names(), (QStringList{"a", "b", "c"}));
        VERIFY_SHOWS(screen()->accounts().at(1));
        QTRY_VERIFY(!m_app->window()->findChild<QObject *>(QStringLiteral("undo_notice"))); // closed and gone
    }

    void the_undo_notice_goes_after_five_seconds()
    {
        QVERIFY(start_with({record("a"), record("b")}));
        QTRY_COMPARE(rows().size(), 2);
        CLICK(row_control(0, "delete_button"));
        QObject *notice = nullptr;
        QTRY_VERIFY((notice = m_app->window()->findChild<QObject *>(QStringLiteral("undo_notice"))));
        QCOMPARE(notice->property("duration").toInt(), 5000); // the app's own

        // The same with the duration shortened, so the test waits it out.
        Timings timings;
        timings.undo_notice_ms = 200;
        QVERIFY(start_with({record("a"), record("b")}, STEP_START + 10, timings));
        QTRY_COMPARE(rows().size(), 2);
        CLICK(row_control(0, "delete_button"));
        QTRY_VERIFY((notice = m_app->window()->findChild<QObject *>(QStringLiteral("undo_notice"))));
        QCOMPARE(notice->property("duration").toInt(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->window()->findChild<QObject *>(QStringLiteral("undo_notice")), 3000);
        QVERIFY(!screen()->undo_last_delete()); // forgotten with its notice
        QTest::keyClick(m_app->window(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(stored_names(), QStringList{"b"});
    }

    void a_screen_readers_press_acts_as_a_release()
    {
        // The rows' controls act on release; an accessibility press action has none, and must act the same.
        QVERIFY(start_with({record("a"), record("b")}));
        QTRY_COMPARE(rows().size(), 2);
        QAccessible::setActive(true);
        QAccessibleInterface *select = QAccessible::queryAccessibleInterface(row_control(1, "select_button"));
        QVERIFY(select && select->actionInterface());
        select->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(screen()->selected_account()->name().value_or(QString()), QStringLiteral("b"));
        QAccessibleInterface *remove = QAccessible::queryAccessibleInterface(row_control(0, "delete_button"));
        QVERIFY(remove && remove->actionInterface());
        remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(stored_names(), QStringList{"b"});

        QStringList copied;
        m_app->parts().clipboard->set_setter([&copied](const QString &text, QString *) {
            copied << text;
            return true;
        });
        QAccessibleInterface *countdown = QAccessible::queryAccessibleInterface(item("progress_bar"));
        QVERIFY(countdown);
        QCOMPARE(countdown->text(QAccessible::Name), QStringLiteral("Time left: %1").arg(screen()->time_left_text()));

        QAccessibleInterface *copy = QAccessible::queryAccessibleInterface(item("copy_button"));
        QVERIFY(copy && copy->actionInterface());
        copy->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(copied.size(), 1);
    }

    void a_forgotten_delete_cannot_be_undone()
    {
        QVERIFY(start_with({record("a"), record("b")}));
        QSignalSpy deleted(screen(), &MainScreen::account_deleted);
        screen()->delete_account(0);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).at(1).toString(), QStringLiteral("a"));
        const int deletion = deleted.at(0).at(0).toInt();
        screen()->forget_delete(deletion);
        QVERIFY(!screen()->undo_delete(deletion));
        QVERIFY(!screen()->undo_last_delete());
        QCOMPARE(stored_names(), QStringList{"b"});
    }

    void rows_readable_until_removed()
    {
        // Views read a row while it is announced as going away: it must still be the deleted record.
        QVERIFY(start_with({record("a"), record("b"), record("c")}));
        AccountListModel *model = screen()->accounts_list_box();
        QStringList announced;
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [&](const QModelIndex &, int first) {
            announced.append(model->data(model->index(first), AccountListModel::NameRole).toString());
        });
        screen()->delete_account(1);
        QCOMPARE(announced, QStringList{"b"});
    }

    void delete_account_removes_first_equal_record()
    {
        // Equal records told apart by their key order, which the store keeps.
        ordered_json reordered = ordered_json::object();
        for (const char *key : {"secret", "name", "issuer", "digits", "period"}) {
            reordered[key] = record("twin")[key];
        }
        QVERIFY(start_with({record("twin"), record("other"), reordered}));
        screen()->delete_account(Account(reordered));
        QCOMPARE(screen()->accounts().size(), 2);
        QCOMPARE(screen()->accounts().at(0).name(), QStringLiteral("other"));
        QCOMPARE(screen()->accounts().at(1).json().begin().key(), std::string("secret"));
    }

    void delete_last_account_shows_placeholder()
    {
        // Pinned at 3 seconds left, so the countdown was in the accent colour before the delete.
        QVERIFY(start_with({record("only")}, STEP_START + 27));
        QCOMPARE(item("time_left_label")->property("color").value<QColor>(), colors::accent());
        QTRY_COMPARE(rows().size(), 1);

        CLICK(row_control(0, "delete_button"));
        QTRY_COMPARE(rows().size(), 0);
        QCOMPARE(stored_names(), QStringList());
        QVERIFY(!screen()->selected_account());
        QVERIFY(!screen()->timer_running());
        QCOMPARE(text_of("account_name"), QStringLiteral("Selecciona una cuenta"));
        QCOMPARE(text_of("otp_label"), QStringLiteral("--- ---"));
        QCOMPARE(text_of("time_left_label"), QStringLiteral("30s"));
        QCOMPARE(screen()->time_left(), 30);
        QCOMPARE(screen()->time_max(), 30);
        QCOMPARE(item("progress_bar")->property("to").toDouble(), 30.0);
        // The placeholder leaves the countdown's colour as the last code had it.
        QCOMPARE(item("time_left_label")->property("color").value<QColor>(), colors::accent());
    }

    void unusable_account_shows_clear_text_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digit outside Base32")
            << QByteArray(R"({"secret": "1111"})") << QStringLiteral("Invalid secret");
        QTest::newRow("symbol in secret") << QByteArray(R"({"secret": "ABC!"})") << QStringLiteral("Invalid secret");
        QTest::newRow("secret not a text") << QByteArray(R"({"secret": 12})") << QStringLiteral("Invalid secret");
        QTest::newRow("digits 0") << QByteArray(R"({"digits": 0})") << QStringLiteral("Invalid digits");
        QTest::newRow("digits as a text") << QByteArray(R"({"digits": "6"})") << QStringLiteral("Invalid digits");
        QTest::newRow("digits 17: one above the longest code")
            << QByteArray(R"({"digits": 17})") << QStringLiteral("Invalid digits");
        QTest::newRow("digits 2147483647: the largest int")
            << QByteArray(R"({"digits": 2147483647})") << QStringLiteral("Invalid digits");
        QTest::newRow("digits 2147483648: beyond int")
            << QByteArray(R"({"digits": 2147483648})") << QStringLiteral("Invalid digits");
        QTest::newRow("period 0") << QByteArray(R"({"period": 0})") << QStringLiteral("Invalid period");
        QTest::newRow("period as a text") << QByteArray(R"({"period": "30"})") << QStringLiteral("Invalid period");
        QTest::newRow("an unknown type") << QByteArray(R"({"type": "motp"})") << QStringLiteral("Invalid account type");
        QTest::newRow("a type that is no text, bad digits too")
            << QByteArray(R"({"type": 1, "digits": 0})") << QStringLiteral("Invalid account type");
        QTest::newRow("MD5") << QByteArray(R"({"algorithm": "MD5"})") << QStringLiteral("Invalid algorithm");
        QTest::newRow("a HOTP counter as text")
            << QByteArray(R"({"type": "hotp", "counter": "1"})") << QStringLiteral("Invalid counter");
        QTest::newRow("a negative HOTP counter")
            << QByteArray(R"({"type": "hotp", "counter": -1})") << QStringLiteral("Invalid counter");
        // Steam's digits are not read: with a bad secret, the secret is what is wrong.
        QTest::newRow("Steam with a bad secret and digits 0")
            << QByteArray(R"({"type": "steam", "digits": 0, "secret": "1111"})") << QStringLiteral("Invalid secret");
    }
    void unusable_account_shows_clear_text()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, expected);
        ordered_json broken = record("broken");
        broken.update(ordered_json::parse(fields.toStdString()));
        QVERIFY(start_with({broken, record("good")}));
        QTRY_COMPARE(rows().size(), 2);

        QCOMPARE(text_of("account_name"), QStringLiteral("broken"));
        QCOMPARE(text_of("otp_label"), expected);
        m_now += 20; // into the next step: a tick there must not crash either
        screen()->update_otp_timer();
        QCOMPARE(text_of("otp_label"), expected);

        // There is no code to copy: the copy control puts nothing on the clipboard and confirms nothing.
        QStringList copied;
        m_app->parts().clipboard->set_setter([&copied](const QString &text, QString *) {
            copied << text;
            return true;
        });
        QSignalSpy confirmations(m_app->parts().notices, &Notices::copy_feedback_requested);
        CLICK(item("copy_button"));
        QCOMPARE(copied, QStringList());
        QCOMPARE(confirmations.size(), 0);

        CLICK(row_control(0, "delete_button"));
        QTRY_COMPARE(rows().size(), 1);
        QCOMPARE(stored_names(), QStringList{"good"});
        VERIFY_SHOWS(screen()->accounts().first());
    }

    void long_codes_are_shown_and_copied_data()
    {
        // RFC 4226 App. D: at counter 1 the secret's 31-bit value is 1094287082 (RFC 6238: unix time 59, 30 s).
        // Longer codes are that value, zero-padded on the left.
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("copied");
        QTest::newRow("9 digits") << 9 << QStringLiteral("0942 87082") << QStringLiteral("094287082");
        QTest::newRow("10 digits: the whole value")
            << 10 << QStringLiteral("10942 87082") << QStringLiteral("1094287082");
        QTest::newRow("16 digits, the longest: zero-padded, 8 + 8")
            << 16 << QStringLiteral("00000010 94287082") << QStringLiteral("0000001094287082");
    }
    void long_codes_are_shown_and_copied()
    {
        QFETCH(int, digits);
        QFETCH(QString, shown);
        QFETCH(QString, copied);
        ordered_json account = record("long", RFC_SECRET);
        account["digits"] = digits;
        QVERIFY(start_with({account}, 59));
        QCOMPARE(screen()->otp_text(), shown);
        QCOMPARE(text_of("otp_label"), shown);

        QStringList clipboard;
        m_app->parts().clipboard->set_setter([&clipboard](const QString &text, QString *) {
            clipboard << text;
            return true;
        });
        CLICK(item("copy_button"));
        QCOMPARE(clipboard, QStringList{copied});
    }

    // The other kinds on the code card and on the clipboard, from the published vectors and a Steam code computed
    // independently (see tst_totp_logic). A HOTP account shows its code only once the copy control has asked for
    // it (and the next counter is written).
    void other_kinds_are_shown_and_copied_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<bool>("time_moves_it"); // false: HOTP, shown on request
        // RFC 6238 App. B at unix time 59, with its 32- and 64-byte seeds.
        QTest::newRow("SHA256")
            << QByteArray(R"({"secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====", "digits": 8,)"
                          R"( "algorithm": "SHA256"})")
            << QStringLiteral("4611 9246") << QStringLiteral("46119246") << true;
        QTest::newRow("SHA512")
            << QByteArray(R"({"secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBV)"
                          R"(GY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=", "digits": 8, "algorithm": "SHA512"})")
            << QStringLiteral("9069 3936") << QStringLiteral("90693936") << true;
        // RFC 4226 App. D: counter 3 of the SHA-1 seed, whatever the time.
        QTest::newRow("HOTP at its stored counter, on request")
            << QByteArray(R"({"secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "type": "hotp", "counter": 3})")
            << QStringLiteral("969 429") << QStringLiteral("969429") << false;
        // Python 3's hmac with Steam's alphabet (tst_totp_logic's table), at unix time 59: one word of five.
        QTest::newRow("Steam, the digits not read")
            << QByteArray(R"({"secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", "type": "steam", "digits": 8})")
            << QStringLiteral("PV9M4") << QStringLiteral("PV9M4") << true;
    }
    void other_kinds_are_shown_and_copied()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, shown);
        QFETCH(QString, copied);
        QFETCH(bool, time_moves_it);
        ordered_json account = record("kind");
        account.update(ordered_json::parse(fields.toStdString()));
        QVERIFY(start_with({account}, 59));
        QStringList clipboard;
        m_app->parts().clipboard->set_setter([&clipboard](const QString &text, QString *) {
            clipboard << text;
            return true;
        });
        QQuickItem *label = item("otp_label");
        if (!time_moves_it) {
            QCOMPARE(text_of("otp_label"), MainScreen::PLACEHOLDER_CODE);
            QVERIFY(!item("progress_bar")->isVisible());
            CLICK(item("copy_button"));
            QTRY_COMPARE(clipboard, QStringList{copied});
        }
        QCOMPARE(screen()->otp_text(), shown);
        QCOMPARE(label->property("text").toString(), shown);
        // The card takes the code whole at its full size, which the label would shrink only for a code too wide.
        QVERIFY(!label->property("truncated").toBool());
        const qreal full_width = QFontMetricsF(label->property("font").value<QFont>()).horizontalAdvance(shown);
        QVERIFY2(full_width > 0 && full_width <= label->width(), qPrintable(QString::number(full_width)));
        QVERIFY(label->property("contentWidth").toReal() <= label->width());

        if (time_moves_it) {
            CLICK(item("copy_button"));
            QCOMPARE(clipboard, QStringList{copied});
        }

        // A later step: a new code, but for HOTP, whose counter alone moves it.
        set_now(59 + 30 * 100);
        QCOMPARE(screen()->otp_text() != shown, time_moves_it);
        QCOMPARE(screen()->otp_text().size(), shown.size());
    }

    void line_breaks_show_as_one_blank_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("shown_name");
        QTest::addColumn<QString>("shown_issuer");
        QTest::newRow("LF") << "Mail\nwork"
                            << "Example"
                            << "Mail work"
                            << "Example";
        QTest::newRow("CR LF is one break") << "Mail\r\nwork"
                                            << "Example"
                                            << "Mail work"
                                            << "Example";
        QTest::newRow("line separator U+2028") << "Mail\u2028work"
                                               << "Example"
                                               << "Mail work"
                                               << "Example";
        QTest::newRow("paragraph separator U+2029 and a lone CR") << "Mail\u2029work\rhome"
                                                                  << "Example"
                                                                  << "Mail work home"
                                                                  << "Example";
        QTest::newRow("a run of mixed breaks is one blank") << "Mail\n\r\n\u2028\n\nwork"
                                                            << "Example"
                                                            << "Mail work"
                                                            << "Example";
        QTest::newRow("each run apart is a blank of its own") << "a\nb\r\n\nc"
                                                              << "Example"
                                                              << "a b c"
                                                              << "Example";
        QTest::newRow("blanks beside a break are kept") << "Mail \n work"
                                                        << "Example"
                                                        << "Mail   work"
                                                        << "Example";
        QTest::newRow("breaks at both ends") << "\r\nMail\n"
                                             << "Example"
                                             << " Mail "
                                             << "Example";
        QTest::newRow("breaks in the issuer") << "Mail"
                                              << "Example\r\nInc.\u2028EU"
                                              << "Mail"
                                              << "Example Inc. EU";
        // Millions of characters once took the window seconds to lay out; a row shows far fewer than 500.
        QTest::newRow("past 500 characters the rest is cut")
            << QString(4000000, u'<') << "Example" << QString(500, u'<') + u'\u2026' << "Example";
        QTest::newRow("a cut never splits a surrogate pair")
            << QString(499, u'a') + QStringLiteral("\U0001F600") + QString(10, u'b') << "Example"
            << QString(499, u'a') + u'\u2026' << "Example";
    }
    void line_breaks_show_as_one_blank()
    {
        QFETCH(QString, name);
        QFETCH(QString, issuer);
        QFETCH(QString, shown_name);
        QFETCH(QString, shown_issuer);
        ordered_json broken = record("");
        broken["name"] = name.toStdString();
        broken["issuer"] = issuer.toStdString();
        QVERIFY(start_with({broken, record("other")}));
        QTRY_COMPARE(rows().size(), 2);

        AccountListModel *model = screen()->accounts_list_box();
        QCOMPARE(model->data(model->index(0), AccountListModel::NameRole).toString(), shown_name);
        QCOMPARE(model->data(model->index(0), AccountListModel::IssuerRole).toString(), shown_issuer);
        QCOMPARE(rows().at(0)->property("name").toString(), shown_name);
        QCOMPARE(rows().at(0)->property("issuer").toString(), shown_issuer);
        QCOMPARE(screen()->account_name_text(), shown_name);
        QCOMPARE(text_of("account_name"), shown_name);

        // Selected again from the row, and put back on resume: one line each time.
        CLICK(row_control(1, "select_button"));
        CLICK(row_control(0, "select_button"));
        QCOMPARE(text_of("account_name"), shown_name);
        QVERIFY(m_app->on_pause());
        screen()->clear_selection();
        m_app->on_resume();
        QCOMPARE(screen()->account_name_text(), shown_name);
        QCOMPARE(text_of("account_name"), shown_name);

        // The record keeps the text as it was: a save writes it back with its breaks.
        CLICK(row_control(1, "delete_button"));
        const ordered_json stored = stored_list();
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(stored[0]["name"].get<std::string>()), name);
        QCOMPARE(QString::fromStdString(stored[0]["issuer"].get<std::string>()), issuer);
        QCOMPARE(screen()->accounts().first().name(), name);
    }

    void name_of_many_lines_keeps_the_card_in_the_window()
    {
        QStringList lines;
        for (int line = 1; line <= 200; ++line) {
            lines << QStringLiteral("line %1").arg(line);
        }
        QVERIFY(start_with({record(qPrintable(lines.join(u'\n'))), record("other")}));
        QTRY_COMPARE(rows().size(), 2);
        m_app->window()->grabWindow(); // a full frame: every layout has placed its items
        // One line, and cut after 500 characters like any long name.
        const QString one_line = lines.join(u' ').left(500) + u'\u2026';

        // The row's name label: the text item of the first row that shows the name.
        QQuickItem *row_label = nullptr;
        const auto find_label = [&](const auto &self, QQuickItem *item) -> void {
            if (item->property("lineCount").isValid() && item->property("text").toString() == one_line) {
                row_label = item;
            }
            for (QQuickItem *child : item->childItems()) {
                self(self, child);
            }
        };
        find_label(find_label, rows().at(0));
        QVERIFY2(row_label, "the first row shows the name on one line");
        QCOMPARE(row_label->property("lineCount").toInt(), 1);
        QVERIFY(row_label->height() <= rows().at(0)->height());

        QQuickItem *name_label = item("account_name");
        QCOMPARE(name_label->property("text").toString(), one_line);
        QCOMPARE(name_label->property("lineCount").toInt(), 1);
        const QFontMetricsF metrics(name_label->property("font").value<QFont>());
        QVERIFY2(name_label->implicitHeight() < 2 * metrics.lineSpacing(),
                 qPrintable(QString::number(name_label->implicitHeight())));

        QQuickItem *code = item("otp_label");
        const QRectF code_area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()));
        QVERIFY2(code_area.top() >= 0 && code_area.bottom() <= m_app->window()->height(),
                 qPrintable(QStringLiteral("code label at %1 to %2").arg(code_area.top()).arg(code_area.bottom())));
        QCOMPARE(text_of("otp_label"), code_at(screen()->accounts().first(), m_now));
    }

    void add_account_callback_appends_selects_and_returns()
    {
        QVERIFY(start_with({record("a"), record("b")}));
        QAbstractItemModelTester tester(screen()->accounts_list_box(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_app->sm()->show(ScreenManager::Screen::AddAccount);
        m_app->sm()->slide(ScreenManager::Direction::Left);

        ordered_json added = record("added", RFC_SECRET);
        added["digits"] = 8;
        screen()->add_account_callback(Account(added));
        QCOMPARE(stored_names(), (QStringList{"a", "b", "added"}));
        QCOMPARE(m_app->sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(m_app->sm()->direction(), ScreenManager::Direction::Right);
        VERIFY_SHOWS(Account(added));
        QTRY_COMPARE(rows().size(), 3);
        QCOMPARE(rows().at(2)->property("name").toString(), QStringLiteral("added"));
        QVERIFY(rows().at(2)->property("selected").toBool());
        QVERIFY(!rows().at(0)->property("selected").toBool());
    }

    void on_enter_selects_first_when_nothing_selected()
    {
        QVERIFY(start_with({record("a"), record("b")}));
        screen()->clear_selection();
        QCOMPARE(text_of("account_name"), QStringLiteral("Selecciona una cuenta"));
        QVERIFY(!screen()->timer_running());

        m_app->sm()->show(ScreenManager::Screen::AddAccount);
        m_app->sm()->show(ScreenManager::Screen::Main);
        VERIFY_SHOWS(screen()->accounts().first());
        QVERIFY(rows().at(0)->property("selected").toBool());
    }
};

QTEST_MAIN(tst_MainScreen)
#include "tst_main_screen.moc"
