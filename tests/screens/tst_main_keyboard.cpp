// The main screen from the keyboard and its search, through the real layout: the keys, the focus order and its
// marks, filtering by name or issuer, and the rows' controls on a filtered list.
#include "screens/account_filter.h"
#include "screens/add_account_screen.h"
#include "screens/main_screen.h"
#include "screens/qr_code_screen.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/app_fixture.h"
#include "support/saves.h"
#include "totp_logic/totp.h"
#include "velmar_log.h"

#include <QFile>
#include <QKeySequence>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

constexpr qint64 NOW = 1'699'999'990;

ordered_json record(const QString &name, const QString &issuer = QStringLiteral("Example"))
{
    ordered_json account = ordered_json::object();
    account["name"] = name.toStdString();
    account["secret"] = "JBSWY3DPEHPK3PXP";
    account["issuer"] = issuer.toStdString();
    account["digits"] = 6;
    account["period"] = 30;
    return account;
}

std::vector<ordered_json> records(const QStringList &names)
{
    std::vector<ordered_json> list;
    for (const QString &name : names) {
        list.push_back(record(name));
    }
    return list;
}

} // namespace

class tst_MainKeyboard : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    QStringList m_copied;
    MainScreen *screen() const { return main_screen(); }

    bool start_with(const std::vector<ordered_json> &list)
    {
        m_copied.clear();
        if (!start_app_on(list)) {
            return false;
        }
        screen()->set_clock([] { return NOW; });
        m_app->parts().clipboard->set_setter([this](const QString &text, QString *) {
            m_copied << text;
            return true;
        });
        return QTest::qWaitFor([this] { return int(rows().size()) >= qMin(int(screen()->accounts().size()), 3); });
    }

    QList<QQuickItem *> rows() const { return ui_test::rows(item(QStringLiteral("accounts_list_box"))); }
    QStringList shown_names() const
    {
        QStringList names;
        for (QQuickItem *row : rows()) {
            names << row->property("name").toString();
        }
        return names;
    }
    QString selected_name() const
    {
        const std::optional<Account> &selected = screen()->selected_account();
        return selected ? selected->name().value_or(QString()) : QString();
    }
    QStringList stored_names() const
    {
        saves::wait_for_saves(*screen());
        return file_test::stored_names(accounts_path());
    }
    QString focus_name() const { return ui_test::focus_name(window()); }
    QString search_text() const { return item(QStringLiteral("search_field"))->property("text").toString(); }

    // Each step is a key sequence ("Ctrl+F", "Down") or, after "=", text typed into the focused item.
    void press(const QStringList &steps)
    {
        for (const QString &step : steps) {
            if (step.startsWith(u'=')) {
                ui_test::type_text(window(), step.mid(1));
                continue;
            }
            const QKeySequence sequence(step);
            QVERIFY2(sequence.count() == 1, qPrintable(step));
            QTest::keyClick(window(), sequence[0].key(), sequence[0].keyboardModifiers());
        }
    }
    void select(const QString &name)
    {
        const QList<Account> &accounts = screen()->accounts();
        const auto found = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&name](const Account &account) { return account.name() == name; });
        QVERIFY(found != accounts.cend());
        screen()->select_account(*found);
    }
    static QString current_code()
    {
        return totp_logic::generate_totp_at(NOW, QStringLiteral("JBSWY3DPEHPK3PXP"), 6, 30).value_or(QString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { m_app.reset(); }

    void search_key_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case folded") << QStringLiteral("GitHub") << QStringLiteral("github");
        QTest::newRow("precomposed umlaut") << QStringLiteral("J\u00fcrgen") << QStringLiteral("jurgen");
        QTest::newRow("decomposed umlaut") << QStringLiteral("Ju\u0308rgen") << QStringLiteral("jurgen");
        QTest::newRow("cedilla and tilde") << QStringLiteral("Fran\u00e7a S\u00c3O") << QStringLiteral("franca sao");
        // Letters whose mark no decomposition takes off, as typed on a keyboard without them.
        QTest::newRow("stroke and slash letters") << QStringLiteral("\u00d8stbank \u0141\u00f3d\u017a")
                                                  << QStringLiteral("ostbank lodz");
        QTest::newRow("sharp s, ligatures, thorn, dotless i")
            << QStringLiteral("Stra\u00dfe \u00c6gir \u0152uvre \u00deor \u0131zmir")
            << QStringLiteral("strasse aegir oeuvre thor izmir");
    }
    void search_key()
    {
        QFETCH(QString, text);
        QTEST(::search_key(text), "expected");
    }

    void keys_data()
    {
        QTest::addColumn<QString>("selected_first");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<ScreenManager::Screen>("screen_after");
        QTest::addColumn<QString>("selected_after");
        QTest::addColumn<QString>("focus_after");
        QTest::addColumn<QStringList>("shown_after");
        QTest::addColumn<QStringList>("stored_after");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("editor_name"); // the editor's name field; "-" when the editor is not open

        const QStringList all = {"alpha", "beta", "gamma"};
        const ScreenManager::Screen main = ScreenManager::Screen::Main;
        const QString list = QStringLiteral("accounts_list_box");
        const QString search = QStringLiteral("search_field");
        const QString none = QStringLiteral("-");
        QTest::newRow("Down from the first")
            << "alpha" << QStringList{"Down"} << main << "beta" << list << all << all << false << none;
        QTest::newRow("Down at the last stays")
            << "gamma" << QStringList{"Down"} << main << "gamma" << list << all << all << false << none;
        QTest::newRow("Up at the first stays")
            << "alpha" << QStringList{"Up"} << main << "alpha" << list << all << all << false << none;
        QTest::newRow("Up from the last")
            << "gamma" << QStringList{"Up"} << main << "beta" << list << all << all << false << none;
        QTest::newRow("Enter copies") << "beta" << QStringList{"Return"} << main << "beta" << list << all << all << true
                                      << none;
        QTest::newRow("Delete deletes the selected, the next row is selected")
            << "beta" << QStringList{"Delete"} << main << "gamma" << list << QStringList{"alpha", "gamma"}
            << QStringList{"alpha", "gamma"} << false << none;
        QTest::newRow("Delete twice from the top goes down the list")
            << "alpha" << QStringList{"Delete", "Delete"} << main << "gamma" << list << QStringList{"gamma"}
            << QStringList{"gamma"} << false << none;
        QTest::newRow("Delete at the end selects the row before")
            << "gamma" << QStringList{"Delete"} << main << "beta" << list << QStringList{"alpha", "beta"}
            << QStringList{"alpha", "beta"} << false << none;
        QTest::newRow("End goes to the last row") << "alpha" << QStringList{"End"} << main << "gamma" << list << all
                                                  << all << false << none;
        QTest::newRow("Home goes to the first row") << "gamma" << QStringList{"Home"} << main << "alpha" << list << all
                                                    << all << false << none;
        QTest::newRow("PageDown stops at the last row") << "alpha" << QStringList{"PgDown"} << main << "gamma" << list
                                                        << all << all << false << none;
        QTest::newRow("PageUp stops at the first row") << "gamma" << QStringList{"PgUp"} << main << "alpha" << list
                                                       << all << all << false << none;
        QTest::newRow("Delete then Ctrl+Z puts it back")
            << "beta" << QStringList{"Delete", "Ctrl+Z"} << main << "beta" << list << all << all << false << none;
        QTest::newRow("Ctrl+N opens an empty editor") << "beta" << QStringList{"Ctrl+N"} << ScreenManager::Screen::AddAccount
                                                      << "beta"
                                                      << "name_input" << all << all << false << "";
        QTest::newRow("F2 edits the selected") << "beta" << QStringList{"F2"} << ScreenManager::Screen::AddAccount
                                               << "beta"
                                               << "name_input" << all << all << false << "beta";
        QTest::newRow("Tab to the add control, Space opens the editor")
            << "beta" << QStringList{"Tab", "Tab", "Tab", "Tab", "Space"} << ScreenManager::Screen::AddAccount
            << "beta"
            << "name_input" << all << all << false << "";
        QTest::newRow("Back to the copy control, Space copies")
            << "beta" << QStringList{"Backtab", "Backtab", "Space"} << main << "beta"
            << "copy_button" << all << all << true << none;
        QTest::newRow("Ctrl+F then typing filters") << "alpha" << QStringList{"Ctrl+F", "=GAM"} << main << "alpha"
                                                    << search << QStringList{"gamma"} << all << false << none;
        QTest::newRow("Enter in a search that shows no account copies nothing")
            << "alpha" << QStringList{"Ctrl+F", "=zzz", "Return"} << main << "alpha" << search << QStringList{} << all
            << false << none;
        QTest::newRow("Escape clears the search") << "alpha" << QStringList{"Ctrl+F", "=gam", "Escape"} << main
                                                  << "alpha" << list << all << all << false << none;
        QTest::newRow("Down in a filtered list goes to its first row")
            << "alpha" << QStringList{"Ctrl+F", "=ta", "Down"} << main << "beta" << search << QStringList{"beta"} << all
            << false << none;
        QTest::newRow("F2 in a filtered list edits the shown account")
            << "gamma" << QStringList{"Ctrl+F", "=et", "Down", "F2"} << ScreenManager::Screen::AddAccount
            << "beta"
            << "name_input" << QStringList{"beta"} << all << false << "beta";
        QTest::newRow("Delete in a filtered list deletes the shown account")
            << "alpha" << QStringList{"Ctrl+F", "=mm", "Down", "Escape", "Delete"} << main << "beta" << list
            << QStringList{"alpha", "beta"} << QStringList{"alpha", "beta"} << false << none;
    }
    void keys()
    {
        QFETCH(QString, selected_first);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, shown_after);
        QFETCH(bool, copied);
        QFETCH(QString, editor_name);
        QFETCH(QString, focus_after);
        QVERIFY(start_with(records({"alpha", "beta", "gamma"})));
        select(selected_first);
        QCOMPARE(focus_name(), QStringLiteral("accounts_list_box"));

        press(steps);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTEST(m_app->sm()->current(), "screen_after");
        QTRY_COMPARE(focus_name(), focus_after);
        QTEST(selected_name(), "selected_after");
        QTRY_COMPARE(shown_names(), shown_after);
        QTEST(stored_names(), "stored_after");
        QCOMPARE(m_copied, copied ? QStringList{current_code()} : QStringList());
        if (editor_name != QStringLiteral("-")) {
            QCOMPARE(m_app->parts().add_account_screen->name_text(), editor_name);
            QCOMPARE(m_app->parts().add_account_screen->editing(), !editor_name.isEmpty());
        }
    }

    // In a list longer than its frame, an account that comes in from C++ is selected and its row brought into
    // view, wherever the list was scrolled.
    void selection_from_outside_is_shown_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("selected_after");
        QTest::newRow("added in the editor") << "add" << "new";
        QTest::newRow("restored") << "restore" << "restored";
        QTest::newRow("undone at the end") << "undo" << "account 199";
        QTest::newRow("End, then Home") << "home" << "account 0";
    }
    void selection_from_outside_is_shown()
    {
        QFETCH(QString, way);
        QStringList names;
        for (int i = 0; i < 200; ++i) {
            names << QStringLiteral("account %1").arg(i);
        }
        QVERIFY(start_with(records(names)));
        QQuickItem *list = item(QStringLiteral("accounts_list_box"));
        if (way == QLatin1String("add")) {
            screen()->add_account_callback(Account(record("new")));
        } else if (way == QLatin1String("restore")) {
            screen()->append_accounts({Account(record("restored"))});
        } else if (way == QLatin1String("undo")) {
            screen()->select_account(screen()->accounts().last());
            QTest::keyClick(window(), Qt::Key_Delete);
            QTest::keyClick(window(), Qt::Key_Home);
            QTRY_COMPARE(list->property("contentY").toDouble(), 0.0);
            QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
        } else {
            QTest::keyClick(window(), Qt::Key_End);
            QTRY_VERIFY(list->property("contentY").toDouble() > 0);
            QTest::keyClick(window(), Qt::Key_Home);
        }
        QTEST(selected_name(), "selected_after");
        QFETCH(QString, selected_after);
        const auto shown_in_frame = [&] {
            for (QQuickItem *row : rows()) {
                const QPointF top = row->mapToItem(list, QPointF(0, 0));
                if (row->property("name").toString() == selected_after && top.y() >= 0 &&
                    top.y() + row->height() <= list->height()) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY(shown_in_frame());
    }

    // Ctrl+V with the search focused: a link goes to the intake and the search keeps no part of it; plain text
    // pastes into the search as in any field.
    void paste_with_the_search_focused_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<ScreenManager::Screen>("screen_after");
        QTest::addColumn<QString>("search_after");
        QTest::newRow("an account link opens the editor")
            << "otpauth://totp/Shop:carol?secret=KRSXG5CTMVRXEZLU&issuer=Shop" << ScreenManager::Screen::AddAccount
            << "";
        QTest::newRow("plain text is searched for") << "bet" << ScreenManager::Screen::Main << "bet";
    }
    void paste_with_the_search_focused()
    {
        QFETCH(QString, clipboard);
        QFETCH(ScreenManager::Screen, screen_after);
        QVERIFY(start_with(records({"alpha", "beta"})));
        // What the app reads and what the text field pastes by itself.
        m_app->parts().clipboard->set_getter([clipboard](QString *) { return std::optional<QString>(clipboard); });
        QGuiApplication::clipboard()->setText(clipboard);
        press({"Ctrl+F"});
        QTRY_COMPARE(focus_name(), QStringLiteral("search_field"));
        press({"Ctrl+V"});
        QTRY_COMPARE(m_app->sm()->current(), screen_after);
        QTEST(search_text(), "search_after");
    }

    // A search that shows no account dims the code card, whose code belongs to none shown; clearing it brings the
    // card back.
    void no_match_dims_the_code_card()
    {
        QVERIFY(start_with(records({"alpha", "beta"})));
        QQuickItem *card = item(QStringLiteral("code_card"));
        QCOMPARE(card->opacity(), 1.0);
        press({"Ctrl+F", "=zzz"});
        QTRY_VERIFY(card->opacity() < 0.5);
        QVERIFY(!item(QStringLiteral("copy_button"))->isEnabled());
        press({"Escape"});
        QTRY_COMPARE(card->opacity(), 1.0);
        QVERIFY(item(QStringLiteral("copy_button"))->isEnabled());
    }

    void a_click_on_a_row_gives_the_list_the_keys()
    {
        QVERIFY(start_with(records({"alpha", "beta", "gamma"})));
        press({"Ctrl+F"});
        QTRY_COMPARE(focus_name(), QStringLiteral("search_field"));
        QVERIFY(ui_test::click(window(), ui_test::find_in(rows().at(1), QStringLiteral("select_button"))));
        QCOMPARE(selected_name(), QStringLiteral("beta"));
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));
        press({"Down"});
        QCOMPARE(selected_name(), QStringLiteral("gamma"));
    }

    void tab_order_and_focus_marks()
    {
        QVERIFY(start_with(records({"alpha", "beta"})));
        QCOMPARE(focus_name(), QStringLiteral("accounts_list_box"));
        QQuickItem *selected_row = rows().at(0);
        QQuickItem *row_mark = ui_test::find_in(selected_row, QStringLiteral("row_focus_mark"));
        QVERIFY(row_mark && row_mark->isVisible());

        // From the list: the selected row's own controls in reading order, then round from the top bar.
        const QStringList row_controls = {"qr_button", "edit_button", "delete_button"};
        const QStringList stops = row_controls + QStringList{"add_button",  "export_button", "import_button",
                                                             "security_button", "donations_button", "copy_button",
                                                             "search_field",
                                                             "accounts_list_box"};
        for (const QString &stop : stops) {
            QTest::keyClick(window(), Qt::Key_Tab);
            QCOMPARE(focus_name(), stop);
            if (stop == QStringLiteral("accounts_list_box")) {
                QVERIFY(row_mark->isVisible());
                continue;
            }
            QQuickItem *control = row_controls.contains(stop) ? ui_test::find_in(selected_row, stop) : item(stop);
            QVERIFY2(control && control->hasActiveFocus(), qPrintable(stop));
            // A row's controls share the row's one ring, which stands over the control with the keys.
            QQuickItem *ring = row_controls.contains(stop)
                                   ? ui_test::find_in(selected_row, QStringLiteral("control_focus_ring"))
                                   : ui_test::find_in(control, QStringLiteral("focus_ring"));
            QVERIFY2(ring && ring->isVisible(), qPrintable(stop));
            if (row_controls.contains(stop)) {
                const QRectF around = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
                const QRectF inside = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
                QVERIFY2(around.contains(inside), qPrintable(stop));
            }
            // The row stays marked while the keys are on its own controls.
            QCOMPARE(row_mark->isVisible(), row_controls.contains(stop));
        }
        QTest::keyClick(window(), Qt::Key_Backtab);
        QCOMPARE(focus_name(), QStringLiteral("search_field"));
    }

    // Space on the selected row's QR code control, reached by Tab, opens the QR code of that account.
    void space_on_a_row_control_reached_by_tab()
    {
        QVERIFY(start_with(records({"alpha", "beta"})));
        select(QStringLiteral("beta"));
        QTest::keyClick(window(), Qt::Key_Tab);
        QCOMPARE(focus_name(), QStringLiteral("qr_button"));
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_VERIFY(m_app->parts().qr_code_screen->is_open());
        QCOMPARE(m_app->parts().qr_code_screen->account_name_text(), QStringLiteral("beta"));
    }

    void selection_scrolls_into_view()
    {
        QStringList names;
        for (int i = 0; i < 40; ++i) {
            names << QStringLiteral("account %1").arg(i, 2, 10, QLatin1Char('0'));
        }
        QVERIFY(start_with(records(names)));
        QQuickItem *list = item(QStringLiteral("accounts_list_box"));
        for (int step = 0; step < 30; ++step) {
            QTest::keyClick(window(), Qt::Key_Down);
        }
        QCOMPARE(selected_name(), QStringLiteral("account 30"));
        const auto in_view = [&] {
            for (QQuickItem *row : rows()) {
                if (row->property("selected").toBool()) {
                    const qreal top = row->y() - list->property("contentY").toReal();
                    return top >= 0 && top + row->height() <= list->height() + 0.5;
                }
            }
            return false;
        };
        QTRY_VERIFY(in_view());
        for (int step = 0; step < 30; ++step) {
            QTest::keyClick(window(), Qt::Key_Up);
        }
        QCOMPARE(selected_name(), QStringLiteral("account 00"));
        QTRY_VERIFY(in_view());
    }

    void filter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        const QStringList all = {"J\u00fcrgen", "alice", "Bob", "carol"};
        QTest::newRow("nothing typed: every account") << "" << all;
        QTest::newRow("other case") << "ALICE" << QStringList{"alice"};
        QTest::newRow("accent ignored") << "jurgen" << QStringList{"J\u00fcrgen"};
        QTest::newRow("accent typed") << "J\u00dcR" << QStringList{"J\u00fcrgen"};
        QTest::newRow("part of a name") << "ro" << QStringList{"carol"};
        QTest::newRow("issuer") << "github" << QStringList{"alice"};
        QTest::newRow("issuer with accents") << "unicode" << QStringList{"Bob"};
        QTest::newRow("several accounts") << "o" << QStringList{"Bob", "carol"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void filter()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QVERIFY(start_with({record(QStringLiteral("J\u00fcrgen"), QStringLiteral("Mail")),
                            record(QStringLiteral("alice"), QStringLiteral("GitHub")),
                            record(QStringLiteral("Bob"), QStringLiteral("\u00dcn\u00efc\u00f6de Bank")),
                            record(QStringLiteral("carol"), QStringLiteral("Example"))}));
        select(QStringLiteral("alice"));

        press({QStringLiteral("Ctrl+F"), QLatin1Char('=') + typed});
        QCOMPARE(search_text(), typed);
        QTRY_COMPARE(shown_names(), shown);
        QTRY_COMPARE(item(QStringLiteral("no_match_label"))->isVisible(), shown.isEmpty());
        // The selection stays on its account, shown or not, and only its row is marked.
        QCOMPARE(selected_name(), QStringLiteral("alice"));
        for (QQuickItem *row : rows()) {
            QCOMPARE(row->property("selected").toBool(), row->property("name").toString() == QStringLiteral("alice"));
        }

        press({QStringLiteral("Escape")});
        QTRY_COMPARE(shown_names().size(), 4);
        QCOMPARE(selected_name(), QStringLiteral("alice"));
    }

    void row_controls_on_a_filtered_list_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("select") << "select_button";
        QTest::newRow("delete") << "delete_button";
        QTest::newRow("edit") << "edit_button";
        QTest::newRow("QR code") << "qr_button";
    }
    void row_controls_on_a_filtered_list()
    {
        QFETCH(QString, control);
        QVERIFY(start_with(records({"alpha", "beta", "gamma"})));
        press({QStringLiteral("Ctrl+F"), QStringLiteral("=gam")});
        QTRY_COMPARE(shown_names(), QStringList{"gamma"});

        // The only row shown is the filtered list's first and the account list's third.
        QVERIFY(ui_test::click(window(), ui_test::find_in(rows().at(0), control)));
        if (control == QStringLiteral("select_button")) {
            QCOMPARE(selected_name(), QStringLiteral("gamma"));
        } else if (control == QStringLiteral("delete_button")) {
            QCOMPARE(stored_names(), (QStringList{"alpha", "beta"}));
            QTRY_COMPARE(shown_names(), QStringList());
        } else if (control == QStringLiteral("edit_button")) {
            QCOMPARE(m_app->sm()->current(), ScreenManager::Screen::AddAccount);
            QCOMPARE(m_app->parts().add_account_screen->name_text(), QStringLiteral("gamma"));
        } else {
            QTRY_VERIFY(m_app->parts().qr_code_screen->is_open());
            QCOMPARE(m_app->parts().qr_code_screen->account_name_text(), QStringLiteral("gamma"));
        }
    }

    void filter_follows_list_changes()
    {
        QVERIFY(start_with(records({"alpha", "beta"})));
        press({QStringLiteral("Ctrl+F"), QStringLiteral("=new")});
        QTRY_COMPARE(shown_names(), QStringList());

        // Added, edited and deleted accounts are matched by their own new text.
        screen()->add_account_callback(Account(record(QStringLiteral("New one"))));
        QTRY_COMPARE(shown_names(), QStringList{"New one"});
        screen()->edited_account_callback(0, Account(record(QStringLiteral("alpha"), QStringLiteral("Newsletter"))));
        QTRY_COMPARE(shown_names(), (QStringList{"alpha", "New one"}));
        screen()->edited_account_callback(2, Account(record(QStringLiteral("old one"))));
        QTRY_COMPARE(shown_names(), QStringList{"alpha"});
        screen()->delete_account(0);
        QTRY_COMPARE(shown_names(), QStringList());
        QVERIFY(screen()->undo_last_delete());
        QTRY_COMPARE(shown_names(), QStringList{"alpha"});
    }
};

QTEST_MAIN(tst_MainKeyboard)
#include "tst_main_keyboard.moc"
