// Popups hold the keyboard: while one shows, no key reaches the screen behind it (Delete deletes nothing, F2 and
// Ctrl+N open nothing, Escape closes only the popup), and when it closes the keys go back to where they were.
#include "export_utils/export_flow.h"
#include "screens/export_screen.h"
#include "screens/gate.h"
#include "screens/import_screen.h"
#include "screens/main_screen.h"
#include "screens/qr_scan_screen.h"
#include "screens/security_screen.h"
#include "screens/support_screen.h"
#include "store/store_encryption.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/synced_store.h"
#include "screens/qr_pictures.h"
#include "velmar_log.h"

#include <QAccessible>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QTest>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

ordered_json record(const char *name, const char *secret = "JBSWY3DPEHPK3PXP")
{
    ordered_json account = ordered_json::object();
    account["name"] = name;
    account["secret"] = secret;
    return account;
}

} // namespace

class tst_PopupKeys : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString focus_name() const { return ui_test::focus_name(window()); }
    // The exports go into the test's own home, at a pinned time.
    void export_into_test_home()
    {
        export_utils::ExportEnvironment env;
        env.home_dir = m_home.path();
        env.clock = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
        main_screen()->export_screen()->set_export_environment(env);
    }
    // The export of an encrypted store, into the test's own home: it asks first.
    void ask_export_choice()
    {
        ExportScreen *exporter = main_screen()->export_screen();
        export_into_test_home();
        store_encryption::SecureBytes recovery;
        const JsonStore::Key key = store_encryption::StoreKey::create(
            store_encryption::SecureBytes::from(QStringLiteral("pw")), store_encryption::LEAST_COST, &recovery);
        exporter->set_key_provider([key] { return key; });
        exporter->set_encrypted(true);
        main_screen()->export_accounts();
    }
    QString selected_name() const
    {
        const std::optional<Account> &selected = main_screen()->selected_account();
        return selected ? selected->name().value_or(QString()) : QString();
    }
    // The popup of that object name is open.
    bool popup_open(const QString &name) const
    {
        const QObject *popup = window()->findChild<QObject *>(name);
        return popup && popup->property("opened").toBool();
    }
    void open_popup(const QString &which)
    {
        const OTPApp::Parts &parts = m_app->parts();
        if (which == QLatin1String("notice")) {
            main_screen()->show_export_feedback(QStringLiteral("Backup TXT saved:\nVelmar-BAK.txt"));
        } else if (which == QLatin1String("support")) {
            main_screen()->open_donations();
        } else if (which == QLatin1String("qr code")) {
            main_screen()->show_qr_code(1);
        } else if (which == QLatin1String("restore")) {
            parts.import_screen->open_text(QStringLiteral("otpauth://totp/New?secret=KRSXG5CTMVRXEZLU"),
                                           QStringLiteral("Restore from the clipboard"));
        } else if (which == QLatin1String("export choice")) {
            ask_export_choice();
        } else if (which == QLatin1String("pick list")) {
            const QImage first = qr_pictures::code(QStringLiteral("otpauth://totp/A?secret=KRSXG5CTMVRXEZLU"), 4);
            const QImage second = qr_pictures::code(QStringLiteral("otpauth://totp/B?secret=MFRGGZDFMZTWQ2LK"), 4);
            parts.qr_scan_screen->scan_picture(
                qr_pictures::placed(qr_pictures::noise(1400, 600), {{first, QPoint(100, 100)}, {second, QPoint(800, 100)}}),
                nullptr);
        }
    }

private Q_SLOTS:
    void initTestCase() { velmar_log::switch_off_output(); }
    void cleanup() { m_app.reset(); }

    void popups_hold_the_keys_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("popup"); // its object name
        QTest::newRow("the backup notice") << "notice" << "export_feedback";
        QTest::newRow("the support popup") << "support" << "donations_popup";
        QTest::newRow("the QR code popup") << "qr code" << "qr_popup";
        QTest::newRow("the restore preview") << "restore" << "import_popup";
        QTest::newRow("the pick list") << "pick list" << "pick_popup";
        QTest::newRow("the export choice") << "export choice" << "export_choice_popup";
    }
    void popups_hold_the_keys()
    {
        QFETCH(QString, which);
        QFETCH(QString, popup);
        QVERIFY(start_app_on(ordered_json::array({record("alpha"), record("beta"), record("gamma")})));
        main_screen()->select_account(1);
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));

        open_popup(which);
        QTRY_VERIFY(popup_open(popup));
        for (const auto &[key, modifiers] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
                 {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_F2, Qt::NoModifier}, {Qt::Key_N, Qt::ControlModifier},
                 {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_End, Qt::NoModifier}}) {
            QTest::keyClick(window(), key, modifiers);
        }
        QCOMPARE(main_screen()->accounts().size(), 3);
        QCOMPARE(selected_name(), QStringLiteral("beta"));
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QVERIFY(popup_open(popup));

        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup_open(popup));
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));
        QTest::keyClick(window(), Qt::Key_Down);
        QCOMPARE(selected_name(), QStringLiteral("gamma"));
    }

    // Two popups, a notice over the restore preview: Escape closes the topmost only, then the next.
    void escape_closes_the_topmost_popup_only()
    {
        QVERIFY(start_app_on(ordered_json::array({record("alpha")})));
        open_popup(QStringLiteral("restore"));
        QTRY_VERIFY(popup_open(QStringLiteral("import_popup")));
        open_popup(QStringLiteral("notice"));
        QTRY_VERIFY(popup_open(QStringLiteral("export_feedback")));

        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup_open(QStringLiteral("export_feedback")));
        QVERIFY(popup_open(QStringLiteral("import_popup")));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup_open(QStringLiteral("import_popup")));
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));
    }

    // Over the editor, Escape closes the popup and leaves the form as typed; the next Escape asks before the typed
    // form goes.
    void escape_over_the_editor_closes_the_popup_only()
    {
        QVERIFY(start_app_on(ordered_json::array({record("alpha")})));
        sm()->switch_to(ScreenManager::Screen::AddAccount, ScreenManager::Direction::Left);
        QTRY_COMPARE(focus_name(), QStringLiteral("name_input"));
        ui_test::type_text(window(), QStringLiteral("typed"));
        main_screen()->show_export_feedback(QStringLiteral("Cannot read the file"));
        QTRY_VERIFY(popup_open(QStringLiteral("export_feedback")));

        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup_open(QStringLiteral("export_feedback")));
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(editor()->name_text(), QStringLiteral("typed"));
        QTRY_COMPARE(focus_name(), QStringLiteral("name_input"));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(popup_open(QStringLiteral("discard_popup")));
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
    }

    // "Discard changes?" before a typed form goes: Enter and Escape keep it, only Discard drops it; a link a later
    // start hands in waits for the answer. An untouched form, or a link pasted in the window, asks nothing.
    void a_changed_form_asks_before_it_goes_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("how");    // escape, link (from a later start), pasted link
        QTest::addColumn<QString>("answer"); // Return, Escape, discard; empty: nothing asked
        QTest::addColumn<ScreenManager::Screen>("screen_after");
        QTest::addColumn<QString>("name_after");
        const auto main = ScreenManager::Screen::Main;
        const auto editor_screen = ScreenManager::Screen::AddAccount;
        QTest::newRow("untouched: Escape leaves at once") << false << "escape" << "" << main << "";
        QTest::newRow("typed: Escape asks, Enter keeps editing") << true << "escape" << "Return" << editor_screen
                                                                 << "typed";
        QTest::newRow("typed: Escape asks, Escape keeps editing") << true << "escape" << "Escape" << editor_screen
                                                                  << "typed";
        QTest::newRow("typed: Escape asks, Discard leaves") << true << "escape" << "discard" << main << "";
        QTest::newRow("typed: a later start's link asks, Discard opens it")
            << true << "link" << "discard" << editor_screen << "carol";
        QTest::newRow("typed: a later start's link asks, Enter keeps the form")
            << true << "link" << "Return" << editor_screen << "typed";
        QTest::newRow("untouched: a later start's link opens at once") << false << "link" << "" << editor_screen
                                                                       << "carol";
    }
    void a_changed_form_asks_before_it_goes()
    {
        QFETCH(bool, typed);
        QFETCH(QString, how);
        QFETCH(QString, answer);
        QVERIFY(start_app_on(ordered_json::array({record("alpha")})));
        sm()->switch_to(ScreenManager::Screen::AddAccount, ScreenManager::Direction::Left);
        QTRY_COMPARE(focus_name(), QStringLiteral("name_input"));
        if (typed) {
            ui_test::type_text(window(), QStringLiteral("typed"));
        }
        if (how == QLatin1String("escape")) {
            QTest::keyClick(window(), Qt::Key_Escape);
        } else {
            m_app->open_argument(QStringLiteral("otpauth://totp/Shop:carol?secret=KRSXG5CTMVRXEZLU&issuer=Shop"));
        }
        if (answer.isEmpty()) {
            QVERIFY(!editor()->asking_to_discard());
        } else {
            QTRY_VERIFY(popup_open(QStringLiteral("discard_popup")));
            QCOMPARE(editor()->name_text(), QStringLiteral("typed")); // nothing replaced while it asks
            QTRY_COMPARE(focus_name(), QStringLiteral("keep_editing_button"));
            if (answer == QLatin1String("discard")) {
                QVERIFY(ui_test::click(window(), item("discard_button")));
            } else {
                QTest::keyClick(window(), answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
            }
            QTRY_VERIFY(!popup_open(QStringLiteral("discard_popup")));
        }
        QTEST(sm()->current(), "screen_after");
        QTEST(editor()->name_text(), "name_after");
        if (sm()->current() == ScreenManager::Screen::AddAccount) {
            QTRY_COMPARE(focus_name(), QStringLiteral("name_input"));
        }
    }

    // The export choice by keys alone: the keys start on the encrypted backup, Tab moves on, Enter presses; the
    // warning starts on Cancel; Escape cancels at either step. Each button tells a screen reader what it does. The
    // Aegis vault's password step starts on its first field, whose Enter goes to the second, whose Enter seals; a
    // refused pair takes the keys back to the first field.
    void the_export_choice_answers_by_keys_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("focus"); // the button with the keys before each key
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("message"); // the popup's message before the last key; unchecked when empty
        const QString base = QStringLiteral("Velmar-BAK-2024-05-06-07-08-09");
        const QStringList plain{base + QStringLiteral(".html"), base + QStringLiteral(".txt")};
        QTest::newRow("Enter: the encrypted backup")
            << QList<int>{Qt::Key_Return} << QStringList{"export_encrypted_button"}
            << QStringList{base + QStringLiteral(".json")} << QString();
        QTest::newRow("Tab, Enter: the warning, whose Enter cancels")
            << QList<int>{Qt::Key_Tab, Qt::Key_Return, Qt::Key_Return}
            << QStringList{"export_encrypted_button", "export_plain_button", "export_cancel_button"} << QStringList()
            << QString();
        QTest::newRow("Tab, Enter, Tab, Enter: exported in the clear")
            << QList<int>{Qt::Key_Tab, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Return}
            << QStringList{"export_encrypted_button", "export_plain_button", "export_cancel_button",
                           "export_clear_button"}
            << plain << QString();
        QTest::newRow("Escape at the choice") << QList<int>{Qt::Key_Escape} << QStringList{"export_encrypted_button"}
                                              << QStringList() << QString();
        QTest::newRow("Escape at the warning")
            << QList<int>{Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape}
            << QStringList{"export_encrypted_button", "export_plain_button", "export_cancel_button"} << QStringList()
            << QString();
        const QStringList to_the_vault{"export_encrypted_button", "export_plain_button", "export_vault_button"};
        const QString vault = QStringLiteral("aegis-export-2024-05-06-07-08-09.json");
        QTest::newRow("the vault sealed under the password typed twice")
            << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return, Qt::Key_A, Qt::Key_B, Qt::Key_Return, Qt::Key_A,
                          Qt::Key_B, Qt::Key_Return}
            << to_the_vault + QStringList{"export_vault_password_field", "export_vault_password_field",
                                          "export_vault_password_field", "export_vault_repeat_field",
                                          "export_vault_repeat_field", "export_vault_repeat_field"}
            << QStringList{vault} << QStringLiteral("Aegis and Velmar's restore open the vault with this password.");
        QTest::newRow("the vault's two passwords differ: asked again, Escape")
            << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return, Qt::Key_A, Qt::Key_Return, Qt::Key_B,
                          Qt::Key_Return, Qt::Key_Escape}
            << to_the_vault + QStringList{"export_vault_password_field", "export_vault_password_field",
                                          "export_vault_repeat_field", "export_vault_repeat_field",
                                          "export_vault_password_field"}
            << QStringList() << QStringLiteral("The two passwords are not the same.");
        QTest::newRow("the vault without a password, after its warning")
            << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab,
                          Qt::Key_Return, Qt::Key_Tab, Qt::Key_Return}
            << to_the_vault + QStringList{"export_vault_password_field", "export_vault_repeat_field",
                                          "export_vault_seal_button", "export_vault_plain_button",
                                          "export_cancel_button", "export_clear_button"}
            << QStringList{vault}
            << QStringLiteral("The Aegis vault file holds every secret in the clear: anyone who can read it can make "
                              "your codes.");
    }
    void the_export_choice_answers_by_keys()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, focus);
        QFETCH(QStringList, written);
        QFETCH(QString, message);
        QVERIFY(m_home.isValid());
        const QString downloads = m_home.filePath(QStringLiteral("Downloads"));
        QDir(downloads).removeRecursively();
        QVERIFY(start_app_on(ordered_json::array({record("alpha"), record("beta")})));
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));
        ask_export_choice();
        QTRY_VERIFY(popup_open(QStringLiteral("export_choice_popup")));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QTRY_COMPARE(focus_name(), focus.at(i));
            const QQuickItem *button = item(focus.at(i));
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(button));
            QVERIFY(accessible);
            // A field is named by its placeholder, a button by its text.
            const QString shown_text = button->property("placeholderText").isValid()
                                           ? button->property("placeholderText").toString()
                                           : button->property("text").toString();
            QCOMPARE(accessible->text(QAccessible::Name), shown_text);
            QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
            if (i == keys.size() - 1 && !message.isEmpty()) {
                QCOMPARE(item(QStringLiteral("export_choice_message"))->property("text").toString(), message);
            }
            QTest::keyClick(window(), Qt::Key(keys.at(i)));
        }
        QTRY_VERIFY(!popup_open(QStringLiteral("export_choice_popup")));
        QCOMPARE(main_screen()->export_screen()->asking(), ExportScreen::NOT_ASKING);
        QTRY_COMPARE(file_test::entries(downloads), written); // the vault is sealed off the window's thread
        if (!written.isEmpty()) {
            // What was written is told in the backup notice, which has the keys until Escape.
            QTRY_VERIFY(popup_open(QStringLiteral("export_feedback")));
            QTest::keyClick(window(), Qt::Key_Escape);
            QTRY_VERIFY(!popup_open(QStringLiteral("export_feedback")));
        }
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));
    }

    // A plain store's way to the Aegis vault, by keys alone, in the security settings: Tab goes from the settings'
    // first button through the idle minutes, the accounts' folder and the backups' folder to "Export an Aegis
    // vault…", which Enter or Space presses; the settings close and the keys land in the vault's first password
    // field. Enter there goes to the second, whose Enter seals; Escape writes nothing, and the next vault starts with
    // empty fields.
    void the_security_settings_open_the_vault_by_keys_data()
    {
        QTest::addColumn<int>("press"); // the key that presses the button
        QTest::addColumn<bool>("seal"); // both passwords typed, Enter; otherwise the first typed, then Escape
        QTest::newRow("Enter, the passwords typed: sealed") << int(Qt::Key_Return) << true;
        QTest::newRow("Space, Escape after a password: nothing written") << int(Qt::Key_Space) << false;
    }
    void the_security_settings_open_the_vault_by_keys()
    {
        QFETCH(int, press);
        QFETCH(bool, seal);
        QVERIFY(m_home.isValid());
        const QString downloads = m_home.filePath(QStringLiteral("Downloads"));
        QDir(downloads).removeRecursively();
        QVERIFY(start_app_on(ordered_json::array({record("alpha"), record("beta")})));
        export_into_test_home();
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));
        SecurityScreen *security = m_app->parts().security_screen;
        security->open_settings();
        QTRY_VERIFY(popup_open(QStringLiteral("security_popup")));

        const QStringList tab_order{"security_primary_button", "idle_minutes_box", "store_folder_button",
                                    "backup_folder_button", "aegis_vault_button"};
        for (const QString &name : tab_order) {
            QTRY_COMPARE(focus_name(), name);
            if (name != tab_order.last()) {
                QTest::keyClick(window(), Qt::Key_Tab);
            }
        }
        const QQuickItem *button = item(QStringLiteral("aegis_vault_button"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(const_cast<QQuickItem *>(button));
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Export an Aegis vault…"));
        QTest::keyClick(window(), Qt::Key(press));

        QTRY_VERIFY(popup_open(QStringLiteral("export_choice_popup")));
        QVERIFY(!security->is_open());
        QTRY_VERIFY(!popup_open(QStringLiteral("security_popup")));
        QCOMPARE(main_screen()->export_screen()->asking(), ExportScreen::AEGIS_PASSWORD);
        QTRY_COMPARE(focus_name(), QStringLiteral("export_vault_password_field"));
        ui_test::type_text(window(), QStringLiteral("ab"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(focus_name(), QStringLiteral("export_vault_repeat_field"));
        if (seal) {
            ui_test::type_text(window(), QStringLiteral("ab"));
            QTest::keyClick(window(), Qt::Key_Return);
        } else {
            QTest::keyClick(window(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!popup_open(QStringLiteral("export_choice_popup")));
        QCOMPARE(main_screen()->export_screen()->asking(), ExportScreen::NOT_ASKING);
        const QStringList written = seal ? QStringList{QStringLiteral("aegis-export-2024-05-06-07-08-09.json")}
                                         : QStringList();
        QTRY_COMPARE(file_test::entries(downloads), written); // the vault is sealed off the window's thread
        if (seal) {
            QTRY_VERIFY(popup_open(QStringLiteral("export_feedback")));
            QTest::keyClick(window(), Qt::Key_Escape);
            QTRY_VERIFY(!popup_open(QStringLiteral("export_feedback")));
        }
        QTRY_COMPARE(focus_name(), QStringLiteral("accounts_list_box"));

        security->open_settings();
        security->export_aegis_vault();
        QTRY_COMPARE(focus_name(), QStringLiteral("export_vault_password_field"));
        QCOMPARE(item(QStringLiteral("export_vault_password_field"))->property("text").toString(), QString());
        QCOMPARE(item(QStringLiteral("export_vault_repeat_field"))->property("text").toString(), QString());
    }

    // The editor's earlier versions by keys alone: Tab goes on from the form's last control to each version's
    // Restore in turn, whose name and description tell a screen reader which version it puts back; Enter or Space
    // restores it into the form, which then asks before it goes, as any change does.
    void earlier_versions_are_restored_by_keys_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("version"); // 0: the newest
        QTest::addColumn<QString>("secret_after");
        QTest::newRow("Enter on the newest") << int(Qt::Key_Return) << 0 << QString::fromLatin1(synced_store::SECRET);
        QTest::newRow("keypad Enter on the first")
            << int(Qt::Key_Enter) << 1 << QString::fromLatin1(synced_store::FIRST_SECRET);
        QTest::newRow("Space on the first") << int(Qt::Key_Space) << 1
                                            << QString::fromLatin1(synced_store::FIRST_SECRET);
    }
    void earlier_versions_are_restored_by_keys()
    {
        QFETCH(int, press);
        QFETCH(int, version);
        QVERIFY(synced_store::write(accounts_path(), m_dir.filePath(QStringLiteral("settings.ini"))));
        QVERIFY(start_app(options()));
        main_screen()->edit_account(0);
        QTRY_COMPARE(focus_name(), QStringLiteral("name_input"));
        QTRY_VERIFY(item("restore_version_1"));

        QStringList tab_order;
        while (tab_order.size() < 12 && !tab_order.endsWith(QStringLiteral("restore_version_%1").arg(version))) {
            QTest::keyClick(window(), Qt::Key_Tab);
            tab_order.append(focus_name());
        }
        QStringList after_save{QStringLiteral("save_button")};
        for (int shown = 0; shown <= version; ++shown) {
            after_save << QStringLiteral("restore_version_%1").arg(shown);
        }
        QCOMPARE(tab_order.mid(tab_order.indexOf(QStringLiteral("period_input")) + 1), after_save);
        QQuickItem *restore = item(QStringLiteral("restore_version_%1").arg(version));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(restore);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Restore work"));
        QVERIFY(accessible->text(QAccessible::Description)
                    .endsWith(version == 0 ? QLatin1String("on this device") : QLatin1String("on another device")));

        QTest::keyClick(window(), Qt::Key(press));
        QCOMPARE(editor()->name_text(), QStringLiteral("work"));
        QTEST(editor()->secret_text(), "secret_after");
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(popup_open(QStringLiteral("discard_popup")));
    }
};

QTEST_MAIN(tst_PopupKeys)
#include "tst_popup_keys.moc"
