// Account links reaching the real layout from outside the editor: a start's argument (the command line, a
// later start, macOS's file-open event), Ctrl+V on the main screen, a link pasted as the secret, and the
// keyboard in the editor's first field however it opens.
#include "links/key_uri_parser.h"
#include "screens/add_account_screen.h"
#include "screens/import_screen.h"
#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/hostile_links.h"
#include "support/saves.h"
#include "support/ui_test.h"
#include "velmar_log.h"

#include <QClipboard>
#include <QFile>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8"
                                    "&period=60");
const QStringList LINK_FORM = {"alice", "Example", "JBSWY3DPEHPK3PXP", "8", "60"};
const QString LINK_STATUS = QStringLiteral("Account loaded from link\nConfigured: 8 digits, 60 seconds");
const QString LINK_RECORD =
    QStringLiteral(R"({"name":"alice","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60})");
const QString REFUSED_LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&algorithm=MD5");
const QStringList EMPTY_FORM = {"", "", "", "", ""};
const QColor RED = QColor::fromRgbF(1, 0, 0, 1);
const QColor GREEN = QColor::fromRgbF(0, 0.5, 0, 1);

ordered_json existing()
{
    return ordered_json{{"name", "Bank"}, {"issuer", "Example"}, {"secret", "MFRGG==="}, {"digits", 6}, {"period", 30}};
}

// The refusal the key URI parser gives for a link; the tests take it from there, not from a copy of its text.
QString refusal_of(const QString &link) { return links::parse_key_uri(link).error; }

} // namespace

class tst_AccountLinks : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    // Starts the app on a store holding one account and waits for its first full frame.
    bool start() { return start_app_on(ordered_json::array({existing()})); }
    QStringList shown_texts() const { return shown_form(); }
    QStringList stored_records() const
    {
        saves::wait_for_saves(*main_screen()); // the store is written in the background
        const ordered_json contents = ordered_json::parse(file_test::read_file(accounts_path()).toStdString());
        QStringList records;
        for (const auto &account : contents["accounts"]["list"]) {
            records.append(QString::fromStdString(account.dump()));
        }
        return records;
    }
    // The editor has slid in and its first field holds the keyboard.
    [[nodiscard]] bool editor_shown_with_keyboard_in_name() const
    {
        return sm()->is_current(ScreenManager::Screen::AddAccount) &&
               QTest::qWaitFor([this] { return ui_test::screen_in_place(window(), QStringLiteral("add_account")); }) &&
               item("name_input")->hasActiveFocus();
    }
    void verify_status(const QString &text, const QColor &color)
    {
        QCOMPARE(item("status_label")->property("text").toString(), text);
        // The layout keeps 8 bits a channel, so 0.5 arrives as 128/255.
        QCOMPARE(item("status_label")->property("color").value<QColor>().name(QColor::HexArgb),
                 color.name(QColor::HexArgb));
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void init() { QGuiApplication::clipboard()->clear(); }
    void cleanup() { m_app.reset(); }

    void open_argument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<ScreenManager::Screen>("screen");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("refused"); // the status is red
        QTest::newRow("a link fills the editor") << LINK << ScreenManager::Screen::AddAccount << LINK_FORM << LINK_STATUS << false;
        QTest::newRow("6 digits and 30 seconds given are the defaults")
            << "otpauth://totp/Mail?secret=MFRGG===&digits=6&period=30"
            << ScreenManager::Screen::AddAccount << QStringList{"Mail", "", "MFRGG===", "6", "30"}
            << "Account loaded from link\nDefault values used (6 digits, 30 seconds)" << false;
        // A link read but not savable fills the form and says why at once, in red, not only at Enter.
        QTest::newRow("a secret that is no Base32 says why as it comes in")
            << "otpauth://totp/Mail?secret=AB1C&digits=6&period=30" << ScreenManager::Screen::AddAccount
            << QStringList{"Mail", "", "AB1C", "6", "30"} << "Error: The key is not a valid Base32 key." << true;
        QTest::newRow("an unpadded secret, as other apps write it, fills the form as given")
            << "otpauth://totp/Example:alice?secret=4SJHB4GSD43FZBAI7C2HLRJGPQ&issuer=Example"
            << ScreenManager::Screen::AddAccount
            << QStringList{"alice", "Example", "4SJHB4GSD43FZBAI7C2HLRJGPQ", "6", "30"}
            << "Account loaded from link\nConfigured: 6 digits, 30 seconds" << false;
        QTest::newRow("a secret of 14 letters, a length no Base32 text has, says why as it comes in")
            << "otpauth://totp/Mail?secret=4SJHB4GSD43FZB" << ScreenManager::Screen::AddAccount
            << QStringList{"Mail", "", "4SJHB4GSD43FZB", "6", "30"} << "Error: The key is not a valid Base32 key."
            << true;
        QTest::newRow("a period of 300 says why as it comes in")
            << "otpauth://totp/Mail?secret=MFRGG===&digits=6&period=300" << ScreenManager::Screen::AddAccount
            << QStringList{"Mail", "", "MFRGG===", "6", "300"}
            << "Error: The period must be between 5 and 120 seconds." << true;
        QTest::newRow("an MD5 link is refused with the parser's reason")
            << REFUSED_LINK << ScreenManager::Screen::AddAccount << EMPTY_FORM << refusal_of(REFUSED_LINK) << true;
        QTest::newRow("another scheme is refused")
            << "https://example.com/"
            << ScreenManager::Screen::AddAccount << EMPTY_FORM << refusal_of("https://example.com/") << true;
        QTest::newRow("a link without its secret is refused")
            << "otpauth://totp/Example:alice"
            << ScreenManager::Screen::AddAccount << EMPTY_FORM << refusal_of("otpauth://totp/Example:alice") << true;
        // A file that is no picture goes to the restore, which says why it cannot be read.
        QTest::newRow("a missing file") << "/tmp/velmar-no-such-folder/qr code.png"
                                        << ScreenManager::Screen::Main << EMPTY_FORM << "" << true;
        QTest::newRow("nothing: the window only") << ""
                                                  << ScreenManager::Screen::Main << EMPTY_FORM << "" << false;
    }
    void open_argument()
    {
        QFETCH(QString, argument);
        QFETCH(ScreenManager::Screen, screen);
        QFETCH(QStringList, form);
        QFETCH(QString, status);
        QFETCH(bool, refused);
        QVERIFY(start());
        const QByteArray stored = file_test::read_file(accounts_path());

        m_app->open_argument(argument);
        QVERIFY(QTest::qWaitFor([this] { return !m_app->parts().qr_scan_screen->reader()->busy(); })); // a file is read on another thread
        QCOMPARE(sm()->current(), screen);
        if (!argument.isEmpty() && screen == ScreenManager::Screen::Main) {
            QTRY_COMPARE(m_app->parts().import_screen->stage(), ImportScreen::REFUSED);
        }
        if (screen == ScreenManager::Screen::AddAccount) {
            QVERIFY(editor_shown_with_keyboard_in_name());
            QCOMPARE(shown_texts(), form);
            verify_status(status, refused ? RED : GREEN);
            QCOMPARE(editor()->from_intent(), form != EMPTY_FORM);
        }
        saves::wait_for_saves(*main_screen());
        QCOMPARE(file_test::read_file(accounts_path()), stored); // nothing is saved by itself
    }

    // A link of another kind fills the form as any link does, and Enter saves the account with its kind: the form
    // has no field for it, but it is not lost on the way.
    void a_link_of_another_kind_is_saved_as_that_kind_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("record");
        QTest::newRow("HOTP with its counter")
            << "otpauth://hotp/Bank:ann?secret=MFRGG===&counter=12&digits=8"
            << QStringList{"ann", "Bank", "MFRGG===", "8", "30"}
            << R"({"name":"ann","issuer":"Bank","secret":"MFRGG===","digits":8,"period":30,"type":"hotp",)"
               R"("counter":12})";
        QTest::newRow("SHA512 TOTP") << "otpauth://totp/Mail:bo?secret=MFRGG===&algorithm=sha512"
                                     << QStringList{"bo", "Mail", "MFRGG===", "6", "30"}
                                     << R"({"name":"bo","issuer":"Mail","secret":"MFRGG===","digits":6,"period":30,)"
                                        R"("algorithm":"SHA512"})";
        QTest::newRow("Steam as an encoder: five characters")
            << "otpauth://totp/Steam:cy?secret=MFRGG===&issuer=Steam&encoder=steam"
            << QStringList{"cy", "Steam", "MFRGG===", "5", "30"}
            << R"({"name":"cy","issuer":"Steam","secret":"MFRGG===","digits":5,"period":30,"type":"steam"})";
        QTest::newRow("Steam as the type") << "otpauth://steam/Steam:cy?secret=MFRGG==="
                                           << QStringList{"cy", "Steam", "MFRGG===", "5", "30"}
                                           << R"({"name":"cy","issuer":"Steam","secret":"MFRGG===","digits":5,)"
                                              R"("period":30,"type":"steam"})";
    }
    void a_link_of_another_kind_is_saved_as_that_kind()
    {
        QFETCH(QString, link);
        QFETCH(QString, record);
        QVERIFY(start());

        m_app->open_argument(link);
        QVERIFY(editor_shown_with_keyboard_in_name());
        QTEST(shown_texts(), "form");
        QCOMPARE(editor()->status_color(), GREEN);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(stored_records(), (QStringList{QString::fromStdString(existing().dump()), record}));
    }

    // A missing "&" runs the secret into the digits: the red reason names the parameter and shows none of it.
    void a_refused_link_shows_no_part_of_itself()
    {
        QVERIFY(start());
        const hostile_links::HostileLink hostile = hostile_links::links().first();
        QVERIFY(hostile.link.contains(QStringLiteral("digits=8secret=")));

        m_app->open_argument(hostile.link);
        QVERIFY(editor_shown_with_keyboard_in_name());
        verify_status(QStringLiteral("The link's \"digits\" parameter is not a positive whole number"), RED);
        const QString shown = item("status_label")->property("text").toString();
        QVERIFY2(!hostile_links::quotes_the_link(shown, hostile), qPrintable(shown));
        QCOMPARE(shown_texts(), EMPTY_FORM);
    }

    void link_while_editing_adds_a_new_account()
    {
        QVERIFY(start());
        main_screen()->edit_account(0);
        QVERIFY(editor_shown_with_keyboard_in_name());
        QCOMPARE(item("name_input")->property("text").toString(), QStringLiteral("Bank"));

        m_app->open_argument(LINK);
        QCOMPARE(shown_texts(), LINK_FORM);
        QCOMPARE(item("save_button")->property("text").toString(), AddAccountScreen::ADD_GLYPH);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(stored_records(), (QStringList{QString::fromStdString(existing().dump()), LINK_RECORD}));
    }

    void refused_link_keeps_the_form_typed_so_far()
    {
        QVERIFY(start());
        QVERIFY(ui_test::click(window(), item("add_button")));
        QVERIFY(editor_shown_with_keyboard_in_name());
        ui_test::type_text(window(), QStringLiteral("Half typed"));

        m_app->open_argument(REFUSED_LINK);
        QCOMPARE(shown_texts(), (QStringList{"Half typed", "", "", "", ""}));
        verify_status(refusal_of(REFUSED_LINK), RED);
        QVERIFY(item("name_input")->hasActiveFocus());
    }

    void file_open_event_data()
    {
        QTest::addColumn<QString>("url"); // what macOS hands over
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        QTest::newRow("a link") << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("escapes survive the URL's round trip")
            << "otpauth://totp/ACME%20Co:j%C3%BCrgen%2Bwork?secret=MFRGG==="
            << QStringList{"jürgen+work", "ACME Co", "MFRGG===", "6", "30"}
            << "Account loaded from link\nConfigured: 6 digits, 30 seconds";
    }
    void file_open_event()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, form);
        QVERIFY(start());
        QFileOpenEvent event{QUrl(url)};
        QVERIFY(QCoreApplication::sendEvent(QCoreApplication::instance(), &event));
        QVERIFY(QTest::qWaitFor([this] { return !m_app->parts().qr_scan_screen->reader()->busy(); }));
        QVERIFY(editor_shown_with_keyboard_in_name());
        QCOMPARE(shown_texts(), form);
        QTEST(item("status_label")->property("text").toString(), "status");
    }

    void ctrl_v_on_the_main_screen_data()
    {
        QTest::addColumn<QString>("clipboard"); // empty: cleared
        QTest::addColumn<ScreenManager::Screen>("screen");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("a link opens the editor filled") << LINK << ScreenManager::Screen::AddAccount << LINK_FORM << LINK_STATUS << "";
        QTest::newRow("blanks around the link, as copied from a page")
            << "\n  " + LINK + " \n"
            << ScreenManager::Screen::AddAccount << LINK_FORM << LINK_STATUS << "";
        QTest::newRow("a refused link opens the editor with the reason")
            << REFUSED_LINK << ScreenManager::Screen::AddAccount << EMPTY_FORM << refusal_of(REFUSED_LINK) << "";
        QTest::newRow("other text stays on the clipboard, a notice says why") << "hunter2"
                                                                              << ScreenManager::Screen::Main << EMPTY_FORM << ""
                                                                              << "No account link in the clipboard";
        QTest::newRow("another scheme is no account link") << "https://example.com/"
                                                           << ScreenManager::Screen::Main << EMPTY_FORM << ""
                                                           << "No account link in the clipboard";
        QTest::newRow("an empty clipboard") << ""
                                            << ScreenManager::Screen::Main << EMPTY_FORM << ""
                                            << "No account link in the clipboard";
    }
    void ctrl_v_on_the_main_screen()
    {
        QFETCH(QString, clipboard);
        QFETCH(ScreenManager::Screen, screen);
        QFETCH(QString, notice);
        QVERIFY(start());
        if (!clipboard.isEmpty()) {
            QGuiApplication::clipboard()->setText(clipboard);
        }
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);

        QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(sm()->current(), screen);
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(notices.first().first().toString(), notice);
            QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
            return;
        }
        QVERIFY(editor_shown_with_keyboard_in_name());
        QTEST(shown_texts(), "form");
        QTEST(item("status_label")->property("text").toString(), "status");
    }

    void paste_into_the_secret_data()
    {
        // "ab" is typed into the field first, the cursor left at its end.
        QTest::addColumn<QString>("field_id");
        QTest::addColumn<bool>("by_key"); // Ctrl+V, or the field's paste button
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        const QStringList typed_secret = {"", "", "ab", "", ""};
        QTest::newRow("paste button: a link fills the whole form")
            << "secret_input" << false << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("Ctrl+V: a link fills the whole form")
            << "secret_input" << true << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("Ctrl+V: a link in capitals with blanks around")
            << "secret_input" << true
            << " OTPAUTH://totp/Mail?secret=MFRGG=== " << QStringList{"Mail", "", "MFRGG===", "6", "30"}
            << "Account loaded from link\nConfigured: 6 digits, 30 seconds";
        QTest::newRow("paste button: a refused link leaves the secret")
            << "secret_input" << false << REFUSED_LINK << typed_secret << refusal_of(REFUSED_LINK);
        QTest::newRow("Ctrl+V: a refused link leaves the secret")
            << "secret_input" << true << REFUSED_LINK << typed_secret << refusal_of(REFUSED_LINK);
        QTest::newRow("Ctrl+V: a plain secret goes in at the cursor")
            << "secret_input" << true << "MFRGG===" << QStringList{"", "", "abMFRGG===", "", ""} << "";
        QTest::newRow("paste button: a plain secret replaces the field")
            << "secret_input" << false << "MFRGG===" << QStringList{"", "", "MFRGG===", "", ""} << "";
        QTest::newRow("Ctrl+V in the name field: the link is only text there")
            << "name_input" << true << LINK << QStringList{"ab" + LINK, "", "", "", ""} << "";
    }
    void paste_into_the_secret()
    {
        QFETCH(QString, field_id);
        QFETCH(bool, by_key);
        QFETCH(QString, clipboard);
        QVERIFY(start());
        QVERIFY(ui_test::click(window(), item("add_button")));
        QVERIFY(editor_shown_with_keyboard_in_name());
        QVERIFY(ui_test::click(window(), item(field_id)));
        QTRY_VERIFY(item(field_id)->hasActiveFocus());
        ui_test::type_text(window(), QStringLiteral("ab"));
        QGuiApplication::clipboard()->setText(clipboard);

        if (by_key) {
            QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        } else {
            QVERIFY(ui_test::click(window(), item(field_id + QStringLiteral("_paste"))));
        }
        QTEST(shown_texts(), "form");
        QTEST(item("status_label")->property("text").toString(), "status");
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
    }

    void keyboard_in_the_first_field_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QStringList>("stored_after_enter"); // the records after typing "X" and Enter
        const QString bank = QString::fromStdString(existing().dump());
        const QString linked_x = QString(LINK_RECORD).replace(QLatin1String("\"alice\""), QLatin1String("\"aliceX\""));
        QTest::newRow("the add control: an empty form is not saved") << "add control" << QStringList{bank};
        QTest::newRow("the edit control")
            << "edit control"
            << QStringList{QString(bank).replace(QLatin1String("\"Bank\""), QLatin1String("\"BankX\""))};
        QTest::newRow("a link from a start") << "argument" << QStringList{bank, linked_x};
        QTest::newRow("Ctrl+V on the main screen") << "ctrl+v" << QStringList{bank, linked_x};
    }
    void keyboard_in_the_first_field()
    {
        QFETCH(QString, way);
        QVERIFY(start());
        QTRY_COMPARE(ui_test::rows(item("accounts_list_box")).size(), 1);
        if (way == QLatin1String("add control")) {
            QVERIFY(ui_test::click(window(), item("add_button")));
        } else if (way == QLatin1String("edit control")) {
            QQuickItem *row = ui_test::rows(item("accounts_list_box")).first();
            QVERIFY(ui_test::click(window(), ui_test::find_in(row, QStringLiteral("edit_button"))));
        } else if (way == QLatin1String("argument")) {
            m_app->open_argument(LINK);
        } else {
            QGuiApplication::clipboard()->setText(LINK);
            QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        }
        QVERIFY(editor_shown_with_keyboard_in_name());

        // Typed at once, with no click: the keys land at the end of the name.
        QTest::keyClick(window(), Qt::Key_End);
        ui_test::type_text(window(), QStringLiteral("X"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTEST(stored_records(), "stored_after_enter");
    }
};

QTEST_MAIN(tst_AccountLinks)
#include "tst_account_links.moc"
