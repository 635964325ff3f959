// The account editor in the real layout: checking and saving the form, adding and editing, the form's resets,
// Escape, the prefill from account links and the fields' copy and paste.
#include "screens/add_account_screen.h"
#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/saves.h"
#include "support/ui_test.h"
#include "totp_logic/totp.h"
#include "velmar_log.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

const char *const SECRET = "JBSWY3DPEHPK3PXP";
const QString ADD_GLYPH = QStringLiteral("\uF12C");
const QString EDIT_GLYPH = QStringLiteral("\uF3EB");
const QColor RED = QColor::fromRgbF(1, 0, 0, 1);
const QColor GREEN = QColor::fromRgbF(0, 0.5, 0, 1);
const QStringList FIELD_IDS = {QStringLiteral("name_input"), QStringLiteral("issuer_input"),
                               QStringLiteral("secret_input"), QStringLiteral("digits_input"),
                               QStringLiteral("period_input")};
// The editor's fields, in the order of FIELD_IDS, the layout's names of their inputs.
const QList<AddAccountScreen::Field> FIELDS = {AddAccountScreen::Field::NameInput, AddAccountScreen::Field::IssuerInput,
                                               AddAccountScreen::Field::SecretInput, AddAccountScreen::Field::DigitsInput,
                                               AddAccountScreen::Field::PeriodInput};
// What the layout could pass that names no field: any number, as QML hands enums over.
const AddAccountScreen::Field NO_FIELD = AddAccountScreen::Field(99);

QString input_of(AddAccountScreen::Field field) { return FIELD_IDS.value(FIELDS.indexOf(field)); }

// An account as a link gives it: digits and period are given only when they are not 0.
links::LinkAccount link_account(const QString &name, const QString &issuer, const QString &secret, int digits = 0,
                                int period = 0)
{
    links::LinkAccount account{name, issuer, {secret}, digits != 0, period != 0};
    account.parameters.digits = digits != 0 ? digits : account.parameters.digits;
    account.parameters.period = period != 0 ? period : account.parameters.period;
    return account;
}

ordered_json record(const char *name, const char *issuer, const char *secret, int digits, int period)
{
    ordered_json account = ordered_json::object();
    account["name"] = name;
    account["issuer"] = issuer;
    account["secret"] = secret;
    account["digits"] = digits;
    account["period"] = period;
    return account;
}

const ordered_json EXISTING = record("Bank", "Example", SECRET, 6, 30);

// Sees every key press an item receives and lets it through.
class KeyPressSpy : public QObject
{
public:
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            keys.append(static_cast<QKeyEvent *>(event)->key());
        }
        return false;
    }
};

QStringList g_log_lines;
void capture_message(QtMsgType, const QMessageLogContext &, const QString &message) { g_log_lines.append(message); }

} // namespace

class tst_AddAccountScreen : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    // Writes the store with these records, starts the app on it and waits for its first full frame.
    bool start_with(const std::vector<ordered_json> &list) { return start_app_on(list); }
    // The rows of a table share one app, started by the first: each later row puts the store back to these
    // records, loads them again and finds the editor as clear_fields leaves it, with the main screen showing.
    bool start_or_reuse_with(const std::vector<ordered_json> &list)
    {
        if (!m_app) {
            m_shared_by = QString::fromLatin1(QTest::currentTestFunction());
            return start_with(list);
        }
        if (!write_store(list)) {
            return false;
        }
        main_screen()->load_accounts();
        editor()->clear_fields();
        sm()->show(ScreenManager::Screen::Main);
        sm()->slide(ScreenManager::Direction::Left);
        return true;
    }
    QString m_shared_by; // the test function whose rows share the running app
    QByteArray stored_bytes() const
    {
        saves::wait_for_saves(*main_screen()); // the store is written in the background
        QFile file(accounts_path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The stored records, each as its JSON text in its own key order.
    QStringList stored_records() const
    {
        const ordered_json contents = ordered_json::parse(stored_bytes().toStdString());
        QStringList records;
        for (const auto &account : contents["accounts"]["list"]) {
            records.append(QString::fromStdString(account.dump()));
        }
        return records;
    }
    QStringList listed_records() const
    {
        QStringList records;
        for (const Account &account : main_screen()->accounts()) {
            records.append(QString::fromStdString(account.json().dump()));
        }
        return records;
    }
    QStringList form_texts() const
    {
        return {editor()->name_text(), editor()->issuer_text(), editor()->secret_text(), editor()->digits_text(),
                editor()->period_text()};
    }
    QStringList shown_texts() const
    {
        QStringList texts;
        for (const QString &id : FIELD_IDS) {
            texts.append(item(id)->property("text").toString());
        }
        return texts;
    }
    void set_form(const QStringList &texts)
    {
        editor()->set_name_text(texts.at(0));
        editor()->set_issuer_text(texts.at(1));
        editor()->set_secret_text(texts.at(2));
        editor()->set_digits_text(texts.at(3));
        editor()->set_period_text(texts.at(4));
    }

    QList<QQuickItem *> rows() const { return ui_test::rows(item("accounts_list_box")); }
    [[nodiscard]] bool click(QQuickItem *target) const { return ui_test::click(window(), target); }
    // What a person does: clicks the field, selects all it holds and types over it. False when the field
    // takes no focus or does not end up showing the typed text.
    [[nodiscard]] bool type_into(const QString &field_id, const QString &text) const
    {
        QQuickItem *field = item(field_id);
        if (!click(field) || !QTest::qWaitFor([field] { return field->hasActiveFocus(); })) {
            return false;
        }
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Delete);
        ui_test::type_text(window(), text);
        return field->property("text").toString() == text;
    }
    // What a person does at a choice: gives it the keyboard and presses Down or Up until it shows index. False
    // when it takes no focus or never shows index.
    [[nodiscard]] bool choose(const char *choice_id, int index) const
    {
        QQuickItem *box = item(choice_id);
        box->forceActiveFocus(Qt::TabFocusReason);
        if (!QTest::qWaitFor([box] { return box->hasActiveFocus(); })) {
            return false;
        }
        for (int presses = 0; presses < 3 && box->property("currentIndex").toInt() != index; ++presses) {
            QTest::keyClick(window(), box->property("currentIndex").toInt() < index ? Qt::Key_Down : Qt::Key_Up);
        }
        return box->property("currentIndex").toInt() == index;
    }
    // Which of the kind's own fields show: digits, period, counter.
    QList<bool> fields_shown() const
    {
        return {item("digits_input")->isVisible(), item("period_input")->isVisible(),
                item("counter_input")->isVisible()};
    }

    // Opens the editor with the main page's add button and waits until it has slid in.
    [[nodiscard]] bool open_editor() const
    {
        return click(item("add_button")) && sm()->is_current(ScreenManager::Screen::AddAccount) &&
               QTest::qWaitFor([this] { return ui_test::screen_in_place(window(), QStringLiteral("add_account")); });
    }
    // The layout keeps 8 bits a channel, so 0.5 arrives as 128/255.
    QString shown_color() const
    {
        return item("status_label")->property("color").value<QColor>().name(QColor::HexArgb);
    }
    void verify_error_shown(const QString &message)
    {
        QCOMPARE(editor()->status_text(), message);
        QCOMPARE(editor()->status_color(), RED);
        QCOMPARE(item("status_label")->property("text").toString(), message);
        QCOMPARE(shown_color(), RED.name(QColor::HexArgb));
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void init()
    {
        if (m_app) {
            if (m_shared_by != QLatin1String(QTest::currentTestFunction())) {
                m_app.reset();
                m_shared_by.clear();
            } else {
                saves::wait_for_saves(*main_screen()); // the last row's save is done before the store is replaced
            }
        }
        QFile::remove(accounts_path());
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        if (m_shared_by.isEmpty()) {
            m_app.reset();
        }
    }
    void cleanupTestCase() { m_app.reset(); }

    void on_save_account_rejects_data()
    {
        QTest::addColumn<QString>("mode"); // add, edit (the first row) or link
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("message");
        const QString bad_digits = QStringLiteral("Error: Invalid digits.");
        const QString digits_range = QStringLiteral("Error: Digits must be between 2 and 16");
        const QString bad_period = QStringLiteral("Error: Invalid period.");
        const QString period_range = QStringLiteral("Error: The period must be between 5 and 120 seconds.");
        const QString no_secret = QStringLiteral("Error: The secret key cannot be empty.");
        const QString bad_secret = QStringLiteral("Error: The key is not a valid Base32 key.");
        const QString s = QString::fromLatin1(SECRET);

        QTest::newRow("digits: letters") << "add"
                                         << "six"
                                         << "30" << s << bad_digits;
        QTest::newRow("digits: decimal point") << "add"
                                               << "6.0"
                                               << "30" << s << bad_digits;
        QTest::newRow("digits: lone sign") << "add"
                                           << "+"
                                           << "30" << s << bad_digits;
        QTest::newRow("digits: two signs") << "add"
                                           << "+-6"
                                           << "30" << s << bad_digits;
        QTest::newRow("digits: blank inside") << "add"
                                              << "1 6"
                                              << "30" << s << bad_digits;
        QTest::newRow("digits: underscore separator") << "add"
                                                      << "1_0"
                                                      << "30" << s << bad_digits;
        QTest::newRow("digits: fullwidth digit is not ASCII") << "add"
                                                              << "\uFF18"
                                                              << "30" << s << bad_digits;
        QTest::newRow("digits: Arabic-Indic digit is not ASCII") << "add"
                                                                 << "\u0668"
                                                                 << "30" << s << bad_digits;
        QTest::newRow("digits: 1 below range") << "add"
                                               << "1"
                                               << "30" << s << digits_range;
        QTest::newRow("digits: 17 above range") << "add"
                                                << "17"
                                                << "30" << s << digits_range;
        QTest::newRow("digits: signed +17 above range") << "add"
                                                        << "+17"
                                                        << "30" << s << digits_range;
        QTest::newRow("digits: negative") << "add"
                                          << "-6"
                                          << "30" << s << digits_range;
        QTest::newRow("digits: zero") << "add"
                                      << "-0"
                                      << "30" << s << digits_range;
        QTest::newRow("digits: huge integer is out of range, not invalid") << "add"
                                                                           << "123456789012345678901234567890"
                                                                           << "30" << s << digits_range;
        QTest::newRow("digits: huge negative integer") << "add"
                                                       << "-99999999999999999999"
                                                       << "30" << s << digits_range;
        QTest::newRow("period: letters") << "add"
                                         << "6"
                                         << "30s" << s << bad_period;
        QTest::newRow("period: fullwidth digits") << "add"
                                                  << "6"
                                                  << "\uFF13\uFF10" << s << bad_period;
        QTest::newRow("period: 4 below range") << "add"
                                               << "6"
                                               << "4" << s << period_range;
        QTest::newRow("period: 121 above range") << "add"
                                                 << "6"
                                                 << "121" << s << period_range;
        QTest::newRow("period: huge integer") << "add"
                                              << "6"
                                              << "99999999999999999999999" << s << period_range;
        QTest::newRow("secret: empty") << "add"
                                       << "6"
                                       << "30"
                                       << "" << no_secret;
        QTest::newRow("secret: only blanks is empty") << "add"
                                                      << "6"
                                                      << "30"
                                                      << "    " << no_secret;
        QTest::newRow("secret: a tab is not deleted") << "add"
                                                      << "6"
                                                      << "30"
                                                      << "\t" << bad_secret;
        QTest::newRow("secret: no-break space is not deleted") << "add"
                                                               << "6"
                                                               << "30"
                                                               << "JBSWY3DP\u00A0EHPK3PXP" << bad_secret;
        QTest::newRow("secret: digits 0 1 8 9 are not Base32") << "add"
                                                               << "6"
                                                               << "30"
                                                               << "JBSWY3DPEHPK3P01" << bad_secret;
        QTest::newRow("secret: sharp s is not upper-cased to SS") << "add"
                                                                  << "6"
                                                                  << "30"
                                                                  << "JBSWY3DPEHPK3P\u00DF" << bad_secret;
        QTest::newRow("secret: dotless i is not upper-cased to I") << "add"
                                                                   << "6"
                                                                   << "30"
                                                                   << "\u0131BSWY3DPEHPK3PXP" << bad_secret;
        QTest::newRow("secret: 9 letters leave 1, no Base32 length") << "add"
                                                                     << "6"
                                                                     << "30"
                                                                     << "JBSWY3DPE" << bad_secret;
        QTest::newRow("secret: 11 letters leave 3") << "add"
                                                    << "6"
                                                    << "30"
                                                    << "JBSWY3DPEHP" << bad_secret;
        QTest::newRow("secret: 14 letters leave 6, lower case with blanks") << "add"
                                                                            << "6"
                                                                            << "30"
                                                                            << "jbsw y3dp ehpk 3p" << bad_secret;
        QTest::newRow("secret: 2 padding characters") << "add"
                                                      << "6"
                                                      << "30"
                                                      << "JBSWY3DPEHPK3P==" << bad_secret;
        QTest::newRow("secret: 5 padding characters") << "add"
                                                      << "6"
                                                      << "30"
                                                      << "MFR=====" << bad_secret;
        QTest::newRow("secret: 7 padding characters") << "add"
                                                      << "6"
                                                      << "30"
                                                      << "M=======" << bad_secret;
        QTest::newRow("secret: padding inside") << "add"
                                                << "6"
                                                << "30"
                                                << "JBSW=Y3DPEHPK3PX" << bad_secret;
        QTest::newRow("secret: padding only") << "add"
                                              << "6"
                                              << "30"
                                              << "========" << bad_secret;
        QTest::newRow("secret: final line break") << "add"
                                                  << "6"
                                                  << "30"
                                                  << "JBSWY3DPEHPK3PXP\n"
                                                  << bad_secret;
        QTest::newRow("order: digits before period and secret") << "add"
                                                                << "x"
                                                                << "x"
                                                                << "" << bad_digits;
        QTest::newRow("order: digits range before period") << "add"
                                                           << "1"
                                                           << "x"
                                                           << "" << digits_range;
        QTest::newRow("order: period before secret") << "add"
                                                     << "8"
                                                     << "x"
                                                     << "" << bad_period;
        QTest::newRow("order: period range before secret") << "add"
                                                           << " "
                                                           << "200"
                                                           << "0" << period_range;
        QTest::newRow("edit mode: nothing replaced") << "edit"
                                                     << "6"
                                                     << "30"
                                                     << "JBSWY3DPEHPK3P" << bad_secret;
        QTest::newRow("link mode: green notice turns red") << "link"
                                                           << "99"
                                                           << "30" << s << digits_range;
    }
    void on_save_account_rejects()
    {
        QFETCH(QString, mode);
        QFETCH(QString, digits);
        QFETCH(QString, period);
        QFETCH(QString, secret);
        QFETCH(QString, message);
        QVERIFY(start_or_reuse_with({EXISTING}));
        if (mode == QLatin1String("edit")) {
            main_screen()->edit_account(0);
        } else if (mode == QLatin1String("link")) {
            editor()->populate_from_intent(link_account("Linked", "", ""));
            QCOMPARE(editor()->status_color(), GREEN);
        }
        sm()->show(ScreenManager::Screen::AddAccount);
        const QStringList typed = {QStringLiteral("Mail"), QStringLiteral("Example"), secret, digits, period};
        set_form(typed);
        const QByteArray stored = stored_bytes();
        const QStringList listed = listed_records();
        const std::optional<Account> edited = editor()->editing_account_data();
        const bool from_intent = editor()->from_intent();
        const QString glyph = editor()->save_glyph();

        editor()->on_save_account();
        verify_error_shown(message);
        QCOMPARE(form_texts(), typed);
        QCOMPARE(shown_texts(), typed);
        QCOMPARE(stored_bytes(), stored);
        QCOMPARE(listed_records(), listed);
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QVERIFY(editor()->editing_account_data() == edited);
        QCOMPARE(editor()->from_intent(), from_intent);
        QCOMPARE(editor()->save_glyph(), glyph);
    }

    void on_save_account_adds_data()
    {
        QTest::addColumn<QStringList>("typed"); // name, issuer, secret, digits, period
        QTest::addColumn<QByteArray>("expected");
        const QString s = QString::fromLatin1(SECRET);
        QTest::newRow("every field as typed")
            << QStringList{"Mail", "Example", s, "8", "60"}
            << QByteArray(R"({"name":"Mail","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60})");
        QTest::newRow("empty name becomes Untitled Account")
            << QStringList{"", "Example", s, "6", "30"}
            << QByteArray(R"({"name":"Untitled Account","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,)"
                          R"("period":30})");
        QTest::newRow("name of blanks kept unchanged")
            << QStringList{"   ", "Example", s, "6", "30"}
            << QByteArray(R"({"name":"   ","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
        QTest::newRow("empty issuer saved as empty text")
            << QStringList{"Mail", "", s, "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
        QTest::newRow("empty digits and period are 6 and 30")
            << QStringList{"Mail", "", s, "", ""}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
        QTest::newRow("blank digits and period are 6 and 30")
            << QStringList{"Mail", "", s, "  ", "\t"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
        QTest::newRow("digits and period trimmed, signed, zero-led")
            << QStringList{"Mail", "", s, " +8\n", "\t060 "}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60})");
        QTest::newRow("lowest bounds 2 and 5")
            << QStringList{"Mail", "", s, "2", "5"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":2,"period":5})");
        QTest::newRow("highest bounds 16 and 120")
            << QStringList{"Mail", "", s, "16", "120"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":16,"period":120})");
        QTest::newRow("secret loses blanks and is upper-cased")
            << QStringList{"Mail", "", " jbsw y3dp ehpk 3pxp ", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})");
        QTest::newRow("secret with 1 padding character")
            << QStringList{"Mail", "", "mfrggza=", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRGGZA=","digits":6,"period":30})");
        QTest::newRow("secret with 3 padding characters")
            << QStringList{"Mail", "", "MFRGG===", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRGG===","digits":6,"period":30})");
        QTest::newRow("secret with 4 padding characters")
            << QStringList{"Mail", "", "MFRA====", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"MFRA====","digits":6,"period":30})");
        QTest::newRow("secret with 6 padding characters, blanks among them")
            << QStringList{"Mail", "", "MY== ====", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"MY======","digits":6,"period":30})");
        QTest::newRow("unpadded secret saved as typed, no padding added")
            << QStringList{"Mail", "", "4sjh b4gs d43f zbai 7c2h lrjg pq", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"4SJHB4GSD43FZBAI7C2HLRJGPQ","digits":6,)"
                          R"("period":30})");
        QTest::newRow("unpadded secret of 10 letters")
            << QStringList{"Mail", "", "JBSWY3DPEH", "6", "30"}
            << QByteArray(R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEH","digits":6,"period":30})");
    }
    void on_save_account_adds()
    {
        QFETCH(QStringList, typed);
        QFETCH(QByteArray, expected);
        const QString expected_text = QString::fromStdString(ordered_json::parse(expected.toStdString()).dump());
        QVERIFY(start_or_reuse_with({EXISTING}));
        sm()->show(ScreenManager::Screen::AddAccount);
        sm()->slide(ScreenManager::Direction::Left);
        set_form(typed);

        editor()->on_save_account();
        const QStringList after = {QString::fromStdString(EXISTING.dump()), expected_text};
        QCOMPARE(listed_records(), after);
        QCOMPARE(stored_records(), after);
        QVERIFY(main_screen()->selected_account());
        QCOMPARE(QString::fromStdString(main_screen()->selected_account()->json().dump()), expected_text);
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(sm()->direction(), ScreenManager::Direction::Right);
    }

    // The kind and algorithm chosen from the keyboard, in turn as listed, and what the record saved holds: the
    // defaults add no key, so a SHA-1 TOTP account is saved byte for byte as before the choices came.
    void choosing_the_kind_data()
    {
        QTest::addColumn<QList<int>>("kinds"); // chosen in turn: 0 TOTP, 1 HOTP, 2 Steam
        QTest::addColumn<int>("algorithm");   // 0 SHA-1, 1 SHA-256, 2 SHA-512
        QTest::addColumn<QString>("counter");  // typed into the counter field while it shows
        QTest::addColumn<QList<bool>>("shown"); // digits, period, counter
        QTest::addColumn<QByteArray>("saved"); // empty: refused with error
        QTest::addColumn<QString>("error");
        const QByteArray head = R"({"name":"Mail","issuer":"","secret":"JBSWY3DPEHPK3PXP",)";
        const QList<bool> totp = {true, true, false};
        const QList<bool> hotp = {true, false, true};
        const QList<bool> steam = {false, true, false};

        QTest::newRow("TOTP and SHA-1 add no key")
            << QList<int>{0} << 0 << "" << totp << head + R"("digits":6,"period":30})" << QString();
        QTest::newRow("HOTP with its counter")
            << QList<int>{1} << 0 << "7" << hotp << head + R"("digits":6,"period":30,"type":"hotp","counter":7})"
            << QString();
        QTest::newRow("HOTP without a counter starts at 0")
            << QList<int>{1} << 0 << "" << hotp << head + R"("digits":6,"period":30,"type":"hotp","counter":0})"
            << QString();
        QTest::newRow("SHA-256 HOTP")
            << QList<int>{1} << 1 << "18446744073709551615" << hotp
            << head + R"("digits":6,"period":30,"algorithm":"SHA256","type":"hotp","counter":18446744073709551615})"
            << QString();
        QTest::newRow("SHA-512 TOTP")
            << QList<int>{0} << 2 << "" << totp << head + R"("digits":6,"period":30,"algorithm":"SHA512"})"
            << QString();
        QTest::newRow("Steam has five characters")
            << QList<int>{2} << 0 << "" << steam << head + R"("digits":5,"period":30,"type":"steam"})" << QString();
        QTest::newRow("HOTP, then TOTP again: no counter kept")
            << QList<int>{1, 0} << 0 << "7" << totp << head + R"("digits":6,"period":30})" << QString();
        QTest::newRow("Steam, then HOTP: the digits come back")
            << QList<int>{2, 1} << 0 << "" << hotp << head + R"("digits":6,"period":30,"type":"hotp","counter":0})"
            << QString();
        QTest::newRow("a HOTP counter past 2^64 - 1 is refused")
            << QList<int>{1} << 0 << "18446744073709551616" << hotp << QByteArray()
            << QStringLiteral("Error: Invalid counter.");
        QTest::newRow("a HOTP counter that is no number is refused")
            << QList<int>{1} << 0 << "-1" << hotp << QByteArray() << QStringLiteral("Error: Invalid counter.");
    }
    void choosing_the_kind()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(int, algorithm);
        QFETCH(QString, counter);
        QFETCH(QList<bool>, shown);
        QFETCH(QByteArray, saved);
        QFETCH(QString, error);
        QVERIFY(start_or_reuse_with({EXISTING}));
        QVERIFY(open_editor());
        QVERIFY(type_into(QStringLiteral("name_input"), QStringLiteral("Mail")));
        QVERIFY(type_into(QStringLiteral("secret_input"), QString::fromLatin1(SECRET)));
        for (const int kind : kinds) {
            QVERIFY(choose("kind_input", kind));
            QCOMPARE(editor()->kind_index(), kind);
            if (kind == 1 && !counter.isEmpty()) {
                QVERIFY(type_into(QStringLiteral("counter_input"), counter));
            }
        }
        QVERIFY(choose("algorithm_input", algorithm));
        QCOMPARE(editor()->algorithm_index(), algorithm);
        QCOMPARE(fields_shown(), shown);

        QTest::keyClick(window(), Qt::Key_Return); // Enter on a choice saves, as in a field
        if (saved.isEmpty()) {
            verify_error_shown(error);
            QCOMPARE(stored_records(), QStringList{QString::fromStdString(EXISTING.dump())});
            return;
        }
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(stored_records(), QStringList({QString::fromStdString(EXISTING.dump()), QString::fromUtf8(saved)}));
        // The next form starts on the defaults again.
        QTRY_COMPARE(item("main")->x(), 0.0);
        QVERIFY(open_editor());
        QCOMPARE(editor()->kind_index(), 0);
        QCOMPARE(editor()->algorithm_index(), 0);
        QCOMPARE(item("kind_input")->property("currentIndex").toInt(), 0);
        QCOMPARE(item("algorithm_input")->property("currentIndex").toInt(), 0);
    }

    // Leaving an account opened for editing asks first when a choice changed it, not when it came back to what
    // the account has.
    void a_changed_choice_asks_before_it_goes_data()
    {
        QTest::addColumn<QList<int>>("kinds");      // chosen in turn
        QTest::addColumn<QList<int>>("algorithms"); // chosen in turn
        QTest::addColumn<QString>("counter");       // empty: not typed
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing changed") << QList<int>{} << QList<int>{} << "" << false;
        QTest::newRow("another kind") << QList<int>{0} << QList<int>{} << "" << true;
        QTest::newRow("another algorithm") << QList<int>{} << QList<int>{2} << "" << true;
        QTest::newRow("another counter") << QList<int>{} << QList<int>{} << "6" << true;
        QTest::newRow("TOTP, then HOTP again") << QList<int>{0, 1} << QList<int>{} << "" << false;
        QTest::newRow("Steam, then HOTP again") << QList<int>{2, 1} << QList<int>{} << "" << false;
        QTest::newRow("SHA-1, then SHA-256 again") << QList<int>{} << QList<int>{0, 1} << "" << false;
    }
    void a_changed_choice_asks_before_it_goes()
    {
        QFETCH(QList<int>, kinds);
        QFETCH(QList<int>, algorithms);
        QFETCH(QString, counter);
        QFETCH(bool, asks);
        const ordered_json hotp = ordered_json::parse(R"({"name":"Bank","issuer":"","secret":"JBSWY3DPEHPK3PXP",)"
                                                      R"("digits":8,"period":30,"algorithm":"SHA256","type":"hotp",)"
                                                      R"("counter":5})");
        QVERIFY(start_or_reuse_with({hotp}));
        main_screen()->edit_account(0);
        QTRY_VERIFY(ui_test::screen_in_place(window(), QStringLiteral("add_account")));
        QCOMPARE(item("kind_input")->property("currentIndex").toInt(), 1);
        QCOMPARE(item("algorithm_input")->property("currentIndex").toInt(), 1);
        QCOMPARE(item("counter_input")->property("text").toString(), QStringLiteral("5"));
        for (const int kind : kinds) {
            QVERIFY(choose("kind_input", kind));
        }
        for (const int algorithm : algorithms) {
            QVERIFY(choose("algorithm_input", algorithm));
        }
        if (!counter.isEmpty()) {
            QVERIFY(type_into(QStringLiteral("counter_input"), counter));
        }
        QCOMPARE(editor()->has_changes(), asks);
        QTest::keyClick(window(), Qt::Key_Escape);
        QCOMPARE(editor()->asking_to_discard(), asks);
        QCOMPARE(sm()->current(), asks ? ScreenManager::Screen::AddAccount : ScreenManager::Screen::Main);
        if (asks) {
            editor()->discard_changes();
        }
        QCOMPARE(stored_records(), QStringList{QString::fromStdString(hotp.dump())});
    }

    void typing_into_the_form_adds_an_account()
    {
        QVERIFY(start_with({EXISTING}));
        QVERIFY(open_editor());
        QVERIFY(type_into(QStringLiteral("name_input"), QStringLiteral("Mail")));
        QVERIFY(type_into(QStringLiteral("issuer_input"), QStringLiteral("Example")));
        QVERIFY(type_into(QStringLiteral("secret_input"), QStringLiteral("jbsw y3dp ehpk 3pxp")));
        QVERIFY(type_into(QStringLiteral("digits_input"), QStringLiteral("1")));
        QVERIFY(type_into(QStringLiteral("period_input"), QStringLiteral("60")));
        const QStringList typed = {"Mail", "Example", "jbsw y3dp ehpk 3pxp", "1", "60"};
        QCOMPARE(form_texts(), typed);

        QVERIFY(click(item("save_button")));
        verify_error_shown(QStringLiteral("Error: Digits must be between 2 and 16"));
        QCOMPARE(shown_texts(), typed);
        QCOMPARE(main_screen()->accounts().size(), 1);
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);

        QVERIFY(type_into(QStringLiteral("digits_input"), QStringLiteral("8")));
        QVERIFY(click(item("save_button")));
        const QString added =
            QStringLiteral(R"({"name":"Mail","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":60})");
        QCOMPARE(stored_records(), QStringList({QString::fromStdString(EXISTING.dump()), added}));
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(sm()->direction(), ScreenManager::Direction::Right);
        QTRY_COMPARE(item("main")->x(), 0.0);
        QCOMPARE(item("account_name")->property("text").toString(), QStringLiteral("Mail"));
    }

    void keyboard_follows_the_screen_after_saving_with_enter()
    {
        // RFC 6238 App. B (SHA-1 secret): at unix time 59 the 6-digit code is 287082.
        const QString rfc_secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
        QVERIFY(start_with({EXISTING}));
        main_screen()->set_clock([] { return qint64(59); });
        QStringList copied;
        m_app->parts().clipboard->set_setter([&copied](const QString &text, QString *) {
            copied << text;
            return true;
        });

        QVERIFY(open_editor());
        QVERIFY(type_into(QStringLiteral("name_input"), QStringLiteral("Mail")));
        QVERIFY(type_into(QStringLiteral("secret_input"), rfc_secret));
        QTest::keyClick(window(), Qt::Key_Return); // Enter in a field saves
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QVERIFY(main_screen()->selected_account());
        QCOMPARE(main_screen()->selected_account()->secret(), rfc_secret);

        // At once, while the editor still slides out, its field holds no keys: Ctrl+C copies the new code.
        QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(copied, QStringList{QStringLiteral("287082")});
        QVERIFY(!item("secret_input")->hasActiveFocus());

        // Once the editor is gone the keys are still the main screen's, and the confirmation of the first
        // copy, still showing, holds none of them back.
        QTRY_VERIFY(!item("add_account")->isVisible());
        QVERIFY(item("main")->hasActiveFocus());
        const QList<QObject *> notices = window()->findChildren<QObject *>(QStringLiteral("copy_feedback"));
        QVERIFY(std::any_of(notices.cbegin(), notices.cend(),
                            [](QObject *notice) { return notice->property("opened").toBool(); }));
        QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(copied, (QStringList{QStringLiteral("287082"), QStringLiteral("287082")}));
        QCOMPARE(stored_records().size(), 2);
    }

    void editing_replaces_the_first_equal_record()
    {
        const ordered_json other = record("Other", "Example", "MFRGG===", 8, 60);
        const ordered_json twin = record("Twin", "Example", SECRET, 6, 30);
        QVERIFY(start_with({other, twin, twin}));
        QTRY_COMPARE(rows().size(), 3);
        QVERIFY(click(ui_test::find_in(rows().at(2), QStringLiteral("edit_button"))));
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(sm()->direction(), ScreenManager::Direction::Left);
        QTRY_VERIFY(ui_test::screen_in_place(window(), QStringLiteral("add_account")));
        QCOMPARE(shown_texts(), QStringList({"Twin", "Example", SECRET, "6", "30"}));
        QCOMPARE(item("save_button")->property("text").toString(), EDIT_GLYPH);

        QVERIFY(type_into(QStringLiteral("name_input"), QStringLiteral("Renamed")));
        QVERIFY(type_into(QStringLiteral("period_input"), QStringLiteral("45")));
        QVERIFY(click(item("save_button")));
        const QString renamed = QStringLiteral(
            R"({"name":"Renamed","issuer":"Example","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":45})");
        const QStringList after = {QString::fromStdString(other.dump()), renamed, QString::fromStdString(twin.dump())};
        QCOMPARE(listed_records(), after);
        QCOMPARE(stored_records(), after);
        QVERIFY(main_screen()->selected_account());
        QCOMPARE(QString::fromStdString(main_screen()->selected_account()->json().dump()), renamed);
        QCOMPARE(form_texts(), QStringList({"", "", "", "", ""}));
        QVERIFY(!editor()->editing_account_data());
        QCOMPARE(editor()->save_glyph(), ADD_GLYPH);
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(sm()->direction(), ScreenManager::Direction::Right);
    }

    // An edit keeps the kind, algorithm and counter as the record has them, and its choices show them; a record
    // whose kind cannot be read shows none chosen and is not saved as some other kind.
    void editing_keeps_the_kind_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("saved"); // empty: refused with error
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("chosen"); // the kind's and the algorithm's choice as shown

        QTest::newRow("SHA256 HOTP with its counter")
            << QByteArray(R"({"name":"Bank","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":30,)"
                          R"("algorithm":"SHA256","type":"hotp","counter":41})")
            << QByteArray(R"({"name":"Renamed","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":8,"period":30,)"
                          R"("algorithm":"SHA256","type":"hotp","counter":41})")
            << QString() << QList<int>{1, 1};
        QTest::newRow("Steam, kind keys written first: saved in the editor's order")
            << QByteArray(R"({"type":"steam","name":"Steam","secret":"JBSWY3DPEHPK3PXP"})")
            << QByteArray(R"({"name":"Renamed","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                          R"("type":"steam"})")
            << QString() << QList<int>{2, 0};
        QTest::newRow("SHA512 TOTP")
            << QByteArray(R"({"name":"Mail","secret":"JBSWY3DPEHPK3PXP","algorithm":"SHA512"})")
            << QByteArray(R"({"name":"Renamed","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                          R"("algorithm":"SHA512"})")
            << QString() << QList<int>{0, 2};
        QTest::newRow("an unknown type is not saved as TOTP")
            << QByteArray(R"({"name":"Odd","secret":"JBSWY3DPEHPK3PXP","type":"motp"})") << QByteArray()
            << QStringLiteral("Error: Unknown account type.") << QList<int>{-1, 0};
        QTest::newRow("a HOTP counter that is text is not saved as another counter")
            << QByteArray(R"({"name":"Odd","secret":"JBSWY3DPEHPK3PXP","type":"hotp","counter":"x"})") << QByteArray()
            << QStringLiteral("Error: Invalid counter.") << QList<int>{1, 0};
    }
    void editing_keeps_the_kind()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, saved);
        QFETCH(QString, error);
        QFETCH(QList<int>, chosen);
        const ordered_json original = ordered_json::parse(record.toStdString());
        QVERIFY(start_or_reuse_with({original}));
        main_screen()->edit_account(0);
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE((QList<int>{editor()->kind_index(), editor()->algorithm_index()}), chosen);
        QCOMPARE((QList<int>{item("kind_input")->property("currentIndex").toInt(),
                             item("algorithm_input")->property("currentIndex").toInt()}),
                 chosen);
        editor()->set_name_text(QStringLiteral("Renamed"));

        editor()->on_save_account();
        if (saved.isEmpty()) {
            verify_error_shown(error);
            QCOMPARE(stored_records(), QStringList{QString::fromStdString(original.dump())});
            return;
        }
        QCOMPARE(editor()->status_text(), QString());
        QCOMPARE(stored_records(), QStringList{QString::fromUtf8(saved)});
    }

    void edited_record_without_issuer_gains_empty_issuer()
    {
        ordered_json bare = ordered_json::object();
        bare["name"] = "Bare";
        bare["secret"] = SECRET;
        QVERIFY(start_with({bare}));
        main_screen()->edit_account(0);
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(editor()->issuer_text(), QString());
        QCOMPARE(item("issuer_input")->property("text").toString(), QString());

        editor()->on_save_account();
        QCOMPARE(stored_records(),
                 QStringList{R"({"name":"Bare","issuer":"","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"});
    }

    // Each row runs its steps from the editor's own entry in add mode, then checks the whole form.
    void form_resets_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("glyph"); // empty: not checked
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("from_intent");
        QTest::addColumn<ScreenManager::Screen>("screen"); // Main also means sliding right
        const QStringList empty = {"", "", "", "", ""};
        const QStringList edited = {"Work", "Example", SECRET, "8", "60"};
        const QStringList linked = {"Link", "Linked Inc.", "MFRGG===", "7", "45"};
        const QString link_status = QStringLiteral("Account loaded from link\nConfigured: 7 digits, 45 seconds");

        QTest::newRow("load_account_data fills the form, keeps the status")
            << QStringList{"populate", "load"} << edited << link_status << EDIT_GLYPH << true << false << ScreenManager::Screen::AddAccount;
        QTest::newRow("on_enter in add mode empties form and status")
            << QStringList{"load", "clear_fields", "type_invalid", "on_enter"} << empty << "" << ADD_GLYPH << false
            << false << ScreenManager::Screen::AddAccount;
        QTest::newRow("on_enter in link mode keeps the fields")
            << QStringList{"load", "clear_fields", "populate", "on_enter"} << linked << link_status << ADD_GLYPH
            << false << true << ScreenManager::Screen::AddAccount;
        QTest::newRow("on_leave drops status and link mode only")
            << QStringList{"load", "clear_fields", "populate", "on_leave"} << linked << "" << EDIT_GLYPH << false
            << false << ScreenManager::Screen::AddAccount;
        QTest::newRow("clear_fields forgets form, record and link mode")
            << QStringList{"load", "populate", "clear_fields"} << empty << ""
            << "" << false << false << ScreenManager::Screen::AddAccount;
        QTest::newRow("on_cancel in link mode clears, keeps the glyph")
            << QStringList{"load", "populate", "on_cancel"} << empty << "" << EDIT_GLYPH << false << false << ScreenManager::Screen::Main;
        QTest::newRow("on_cancel over typed changes asks, and discarding resets the glyph")
            << QStringList{"load", "type_invalid", "on_cancel", "discard"} << empty << "" << ADD_GLYPH << false << false
            << ScreenManager::Screen::Main;
        QTest::newRow("on_cancel over typed changes asks, and keeping them stays")
            << QStringList{"load", "type_invalid", "on_cancel", "keep"}
            << QStringList{"typed", "Typed Inc.", "not base32!", "8", "60"}
            << "Error: The key is not a valid Base32 key." << EDIT_GLYPH << true << false
            << ScreenManager::Screen::AddAccount;
    }
    void form_resets()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, fields);
        QFETCH(QString, status);
        QFETCH(QString, glyph);
        QFETCH(bool, editing);
        QFETCH(bool, from_intent);
        QFETCH(ScreenManager::Screen, screen);
        const ordered_json work = record("Work", "Example", SECRET, 8, 60);
        QVERIFY(start_with({EXISTING, work}));
        sm()->show(ScreenManager::Screen::AddAccount);
        sm()->slide(ScreenManager::Direction::Left);
        for (const QString &step : steps) {
            if (step == QLatin1String("load")) {
                editor()->load_account_data(Account(work));
            } else if (step == QLatin1String("populate")) {
                editor()->populate_from_intent(link_account("Link", "Linked Inc.", "MFRGG===", 7, 45));
            } else if (step == QLatin1String("type_invalid")) {
                set_form({"typed", "Typed Inc.", "not base32!", "8", "60"});
                editor()->on_save_account();
                QCOMPARE(editor()->status_text(), QStringLiteral("Error: The key is not a valid Base32 key."));
            } else if (step == QLatin1String("on_enter")) {
                editor()->on_enter();
            } else if (step == QLatin1String("on_leave")) {
                editor()->on_leave();
            } else if (step == QLatin1String("clear_fields")) {
                editor()->clear_fields();
            } else if (step == QLatin1String("on_cancel")) {
                editor()->on_cancel();
            } else if (step == QLatin1String("discard")) {
                QVERIFY(editor()->asking_to_discard());
                editor()->discard_changes();
            } else if (step == QLatin1String("keep")) {
                QVERIFY(editor()->asking_to_discard());
                editor()->keep_editing();
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(form_texts(), fields);
        QCOMPARE(shown_texts(), fields);
        QCOMPARE(editor()->status_text(), status);
        if (!glyph.isEmpty()) {
            QCOMPARE(editor()->save_glyph(), glyph);
            QCOMPARE(item("save_button")->property("text").toString(), glyph);
        }
        QCOMPARE(editor()->editing_account_data().has_value(), editing);
        if (editing) {
            QVERIFY(*editor()->editing_account_data() == Account(work));
        }
        QCOMPARE(editor()->from_intent(), from_intent);
        QCOMPARE(sm()->current(), screen);
        QCOMPARE(sm()->direction(),
                 screen == ScreenManager::Screen::Main ? ScreenManager::Direction::Right : ScreenManager::Direction::Left);
    }

    void escape_in_editor_returns_to_main_and_is_consumed()
    {
        QVERIFY(start_with({EXISTING}));
        QVERIFY(open_editor());
        QVERIFY(click(item("name_input")));
        QTRY_VERIFY(item("name_input")->hasActiveFocus());
        KeyPressSpy spy;
        item("name_input")->installEventFilter(&spy);
        QTest::keyClick(window(), 'a');
        QCOMPARE(spy.keys, QList<int>{Qt::Key_A}); // the field does receive what the window passes on

        // The form was typed in: Escape asks first, and the field never sees it.
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(editor()->asking_to_discard());
        QCOMPARE(spy.keys, QList<int>{Qt::Key_A});
        editor()->discard_changes();
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(sm()->direction(), ScreenManager::Direction::Right);
        item("name_input")->removeEventFilter(&spy);
    }

    void on_keyboard_data()
    {
        QTest::addColumn<ScreenManager::Screen>("screen");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<ScreenManager::Screen>("screen_after");
        QTest::newRow("Escape in the editor is taken") << ScreenManager::Screen::AddAccount << 27 << true << ScreenManager::Screen::Main;
        QTest::newRow("Escape on main is left alone") << ScreenManager::Screen::Main << 27 << false << ScreenManager::Screen::Main;
        QTest::newRow("another key in the editor is left alone") << ScreenManager::Screen::AddAccount << 13 << false << ScreenManager::Screen::AddAccount;
    }
    void on_keyboard()
    {
        QFETCH(ScreenManager::Screen, screen);
        QFETCH(int, key);
        QVERIFY(start_with({EXISTING}));
        sm()->show(screen);
        QTEST(editor()->on_keyboard(key), "taken");
        QTEST(sm()->current(), "screen_after");
    }

    void populate_from_intent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<int>("digits"); // 0: the link gives none
        QTest::addColumn<int>("period"); // 0: the link gives none
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("status");
        const QString defaults = QStringLiteral("Account loaded from link\nDefault values used (6 digits, 30 seconds)");
        const auto configured = [](const char *digits, const char *period) {
            return QStringLiteral("Account loaded from link\nConfigured: %1 digits, %2 seconds")
                .arg(QLatin1String(digits), QLatin1String(period));
        };
        QTest::newRow("6 and 30 given give the default line")
            << "Mail" << "Example" << 6 << 30 << QStringList{"Mail", "Example", SECRET, "6", "30"} << defaults;
        QTest::newRow("neither given: shown as 6 and 30, configured line")
            << "Mail" << "" << 0 << 0 << QStringList{"Mail", "", SECRET, "6", "30"} << configured("6", "30");
        QTest::newRow("digits 8 without period")
            << "Mail" << "" << 8 << 0 << QStringList{"Mail", "", SECRET, "8", "30"} << configured("8", "30");
        QTest::newRow("digits 6 without period is not the default line")
            << "" << "" << 6 << 0 << QStringList{"", "", SECRET, "6", "30"} << configured("6", "30");
        QTest::newRow("period 30 without digits is not the default line")
            << "" << "" << 0 << 30 << QStringList{"", "", SECRET, "6", "30"} << configured("6", "30");
        QTest::newRow("digits 6 with another period")
            << "" << "" << 6 << 45 << QStringList{"", "", SECRET, "6", "45"} << configured("6", "45");
        QTest::newRow("empty name and issuer stay empty")
            << "" << "" << 6 << 30 << QStringList{"", "", SECRET, "6", "30"} << defaults;
    }
    void populate_from_intent()
    {
        QFETCH(QString, name);
        QFETCH(QString, issuer);
        QFETCH(int, digits);
        QFETCH(int, period);
        QFETCH(QStringList, fields);
        QFETCH(QString, status);
        QVERIFY(start_with({EXISTING}));
        set_form({"old", "Old Inc.", "MFRA====", "9", "99"}); // a form left behind; the link replaces all of it

        editor()->populate_from_intent(link_account(name, issuer, SECRET, digits, period));
        QCOMPARE(form_texts(), fields);
        QCOMPARE(editor()->status_text(), status);
        QCOMPARE(editor()->status_color(), GREEN);
        QVERIFY(editor()->from_intent());

        // The link then opens the editor, which shows all of it.
        sm()->show(ScreenManager::Screen::AddAccount);
        QCOMPARE(shown_texts(), fields);
        QCOMPARE(item("status_label")->property("text").toString(), status);
        QCOMPARE(shown_color(), GREEN.name(QColor::HexArgb));
        QCOMPARE(item("save_button")->property("text").toString(), ADD_GLYPH);
    }

    void link_without_name_saves_untitled_account()
    {
        QVERIFY(start_with({}));
        editor()->populate_from_intent(link_account("", "", SECRET, 8));
        sm()->show(ScreenManager::Screen::AddAccount);
        QCOMPARE(editor()->name_text(), QString());
        editor()->on_save_account();
        QCOMPARE(stored_records(), QStringList{R"({"name":"Untitled Account","issuer":"","secret":"JBSWY3DPEHPK3PXP",)"
                                               R"("digits":8,"period":30})"});
        QVERIFY(!editor()->from_intent());
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
    }

    // Other apps' links leave the padding out: the prefill takes such a secret without a word, the editor saves
    // it as the link gives it, and the main screen shows the padded secret's code.
    void link_with_unpadded_secret_saves_it_unpadded()
    {
        const QString unpadded = QStringLiteral("4SJHB4GSD43FZBAI7C2HLRJGPQ");
        QVERIFY(start_with({EXISTING}));
        main_screen()->set_clock([] { return qint64(59); });

        editor()->open_link(QStringLiteral("otpauth://totp/Example:alice?secret=4sjhb4gsd43fzbai7c2hlrjgpq"
                                           "&issuer=Example"));
        QCOMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(editor()->status_text(), QStringLiteral("Account loaded from link\nConfigured: 6 digits, 30 seconds"));
        QCOMPARE(editor()->status_color(), GREEN);
        editor()->on_save_account();
        QCOMPARE(stored_records(),
                 (QStringList{QString::fromStdString(EXISTING.dump()),
                              QString::fromStdString(record("alice", "Example", qPrintable(unpadded), 6, 30).dump())}));
        QVERIFY(main_screen()->selected_account());
        QCOMPARE(main_screen()->selected_account()->secret(), unpadded);
        const std::optional<QString> padded_code =
            totp_logic::generate_totp_at(59, unpadded + QStringLiteral("======"));
        QVERIFY(padded_code.has_value());
        QCOMPARE(main_screen()->otp_text().remove(u' '), *padded_code);
    }

    void secret_stays_out_of_the_log()
    {
        const QString typed_secret = QStringLiteral("jbsw y3dp ehpk 3pxp");
        QVERIFY(start_with({}));
        g_log_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("velmar.*=true"));
        const QtMessageHandler previous = qInstallMessageHandler(capture_message);
        editor()->populate_from_intent(link_account("Mail", "", typed_secret, 6, 30));
        sm()->show(ScreenManager::Screen::AddAccount);
        editor()->on_save_account();
        // A link that leaves digits and period out, as most do.
        editor()->populate_from_intent(link_account("", "", SECRET));
        editor()->on_cancel();
        qInstallMessageHandler(previous);
        velmar_log::switch_off_output();

        QCOMPARE(main_screen()->accounts().size(), 1); // the link's account was saved on the way
        QVERIFY2(!g_log_lines.isEmpty(), "the editor should have logged its steps");
        for (const QString &line : std::as_const(g_log_lines)) {
            QVERIFY2(!line.contains(typed_secret) && !line.contains(QLatin1String(SECRET), Qt::CaseInsensitive),
                     qPrintable(line));
        }
    }

    void copy_text_to_clipboard_data()
    {
        QTest::addColumn<AddAccountScreen::Field>("field_id");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("empty field copies nothing") << AddAccountScreen::Field::IssuerInput
                                                    << "before"
                                                    << "";
        QTest::newRow("name") << AddAccountScreen::Field::NameInput
                              << "Mail"
                              << "¡Copiado!";
        QTest::newRow("secret exactly as typed, blanks kept") << AddAccountScreen::Field::SecretInput
                                                              << " jbsw y3dp "
                                                              << "¡Copiado!";
        QTest::newRow("digits") << AddAccountScreen::Field::DigitsInput
                                << "8"
                                << "¡Copiado!";
        QTest::newRow("period") << AddAccountScreen::Field::PeriodInput
                                << "60"
                                << "¡Copiado!";
        QTest::newRow("a number naming no field") << NO_FIELD
                                                  << "before"
                                    << "Error while copying";
    }
    void copy_text_to_clipboard()
    {
        QFETCH(AddAccountScreen::Field, field_id);
        QFETCH(QString, notice);
        QVERIFY(start_with({}));
        sm()->show(ScreenManager::Screen::AddAccount);
        set_form({"Mail", "", " jbsw y3dp ", "8", "60"});
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);

        editor()->copy_text_to_clipboard(field_id);
        QTEST(QGuiApplication::clipboard()->text(), "clipboard");
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(notices.first().first().toString(), notice);
        }
        QCOMPARE(form_texts(), QStringList({"Mail", "", " jbsw y3dp ", "8", "60"}));
    }

    void paste_text_from_clipboard_data()
    {
        // "old text" is typed into the field pasted into (name_input for a number naming no field), cursor at its
        // start.
        QTest::addColumn<AddAccountScreen::Field>("field_id");
        QTest::addColumn<QString>("clipboard"); // empty: cleared
        QTest::addColumn<QString>("text");      // the typed field's text afterwards
        QTest::addColumn<int>("cursor");        // its cursor afterwards
        QTest::addColumn<QString>("notice");    // empty: none
        QTest::newRow("empty clipboard leaves field and cursor") << AddAccountScreen::Field::NameInput
                                                                 << ""
                                                                 << "old text" << 0 << "";
        QTest::newRow("replaces the whole text, cursor after it") << AddAccountScreen::Field::NameInput
                                                                  << "pasted"
                                                                  << "pasted" << 6 << "";
        QTest::newRow("the same text again still moves the cursor") << AddAccountScreen::Field::NameInput
                                                                    << "old text"
                                                                    << "old text" << 8 << "";
        QTest::newRow("secret verbatim, blanks kept") << AddAccountScreen::Field::SecretInput
                                                      << " jbsw y3dp "
                                                      << " jbsw y3dp " << 11 << "";
        QTest::newRow("a number naming no field, with text") << NO_FIELD
                                                             << "pasted"
                                              << "old text" << 0 << "Error pasting";
        QTest::newRow("a number naming no field, empty clipboard") << NO_FIELD
                                                                   << ""
                                                         << "old text" << 0 << "";
    }
    void paste_text_from_clipboard()
    {
        QFETCH(AddAccountScreen::Field, field_id);
        QFETCH(QString, clipboard);
        QFETCH(QString, notice);
        const AddAccountScreen::Field typed_field = FIELDS.contains(field_id) ? field_id : FIELDS.first();
        const QString typed_id = input_of(typed_field);
        QVERIFY(start_with({}));
        QVERIFY(open_editor());
        QVERIFY(type_into(typed_id, QStringLiteral("old text")));
        QTest::keyClick(window(), Qt::Key_Home);
        QCOMPARE(item(typed_id)->property("cursorPosition").toInt(), 0);
        if (clipboard.isEmpty()) {
            QGuiApplication::clipboard()->clear();
        } else {
            QGuiApplication::clipboard()->setText(clipboard);
        }
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);

        editor()->paste_text_from_clipboard(field_id);
        QTEST(*editor()->field_text(typed_field), "text");
        QTEST(item(typed_id)->property("text").toString(), "text");
        QTEST(item(typed_id)->property("cursorPosition").toInt(), "cursor");
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(notices.first().first().toString(), notice);
        }
    }

    void each_fields_controls_copy_and_paste_that_field()
    {
        // The layout names each field to the editor by its enum, and finds the field a paste puts the cursor in
        // by it: a control passing another field's would copy, paste or place the cursor in the wrong one. The
        // controls are pressed as a screen reader presses them, as the copy notice may lie over the next one.
        QVERIFY(start_with({}));
        QVERIFY(open_editor());
        QAccessible::setActive(true);
        const auto press = [this](const QString &object_name) {
            QAccessibleInterface *control = QAccessible::queryAccessibleInterface(item(object_name));
            QAccessibleActionInterface *actions = control ? control->actionInterface() : nullptr;
            if (actions) {
                actions->doAction(QAccessibleActionInterface::pressAction());
            }
            return actions != nullptr;
        };
        const QStringList form = {"Mail", "Example", "MFRGG===", "8", "60"};
        for (qsizetype i = 0; i < FIELD_IDS.size(); ++i) {
            const QString &id = FIELD_IDS.at(i);
            set_form(form);
            QCOMPARE(*editor()->field_text(FIELDS.at(i)), form.at(i));
            QVERIFY(press(id + QStringLiteral("_copy")));
            QCOMPARE(QGuiApplication::clipboard()->text(), form.at(i));

            item(id)->forceActiveFocus();
            QTRY_VERIFY(item(id)->hasActiveFocus());
            QTest::keyClick(window(), Qt::Key_Home);
            QCOMPARE(item(id)->property("cursorPosition").toInt(), 0);
            // The clipboard holds the field's own text now: only the editor's cursor request moves the cursor.
            QVERIFY(press(id + QStringLiteral("_paste")));
            QCOMPARE(item(id)->property("cursorPosition").toInt(), form.at(i).size());

            const QString pasted = QStringLiteral("pasted into %1").arg(id);
            QGuiApplication::clipboard()->setText(pasted);
            QVERIFY(press(id + QStringLiteral("_paste")));
            QStringList expected = form;
            expected[i] = pasted;
            QCOMPARE(form_texts(), expected);
            QCOMPARE(shown_texts(), expected);
        }
        QVERIFY(!editor()->field_text(NO_FIELD));
    }

    void each_property_announces_only_itself_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("name typed") << "name" << QStringList{"name_text"};
        QTest::newRow("secret typed") << "secret" << QStringList{"secret_text"};
        QTest::newRow("the same text again") << "same" << QStringList{};
        QTest::newRow("a number naming no field") << "no field" << QStringList{};
        QTest::newRow("the whole form, two of its texts new")
            << "form" << QStringList{"issuer_text", "period_text"};
        QTest::newRow("the whole form as it is") << "same form" << QStringList{};
        QTest::newRow("a refused save") << "save" << QStringList{"status"};
        QTest::newRow("Steam chosen") << "steam" << QStringList{"digits_text", "kind"};
        QTest::newRow("an algorithm chosen") << "algorithm" << QStringList{"algorithm"};
        QTest::newRow("a counter typed") << "counter" << QStringList{"counter_text"};
        QTest::newRow("an account opened for editing")
            << "edit" << QStringList{"name_text",   "issuer_text", "secret_text", "digits_text",
                                     "period_text", "save_glyph",  "editing"};
    }
    void each_property_announces_only_itself()
    {
        QFETCH(QString, change);
        QVERIFY(start_with({}));
        sm()->show(ScreenManager::Screen::AddAccount);
        editor()->set_name_text(QStringLiteral("same"));
        const QList<std::pair<QString, void (AddAccountScreen::*)()>> signals_of = {
            {"name_text", &AddAccountScreen::name_text_changed},
            {"issuer_text", &AddAccountScreen::issuer_text_changed},
            {"secret_text", &AddAccountScreen::secret_text_changed},
            {"digits_text", &AddAccountScreen::digits_text_changed},
            {"period_text", &AddAccountScreen::period_text_changed},
            {"status", &AddAccountScreen::status_changed},
            {"save_glyph", &AddAccountScreen::save_glyph_changed},
            {"editing", &AddAccountScreen::editing_changed},
            {"counter_text", &AddAccountScreen::counter_text_changed},
            {"kind", &AddAccountScreen::kind_changed},
            {"algorithm", &AddAccountScreen::algorithm_changed},
        };
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto &[name, signal] : signals_of) {
            spies.push_back(std::make_unique<QSignalSpy>(editor(), signal));
        }
        QSignalSpy any(editor(), &AddAccountScreen::form_changed);
        if (change == QLatin1String("name")) {
            editor()->set_name_text(QStringLiteral("alice"));
        } else if (change == QLatin1String("secret")) {
            editor()->set_secret_text(QStringLiteral("JBSW"));
        } else if (change == QLatin1String("same")) {
            editor()->set_name_text(QStringLiteral("same"));
        } else if (change == QLatin1String("no field")) {
            editor()->set_field(NO_FIELD, QStringLiteral("alice"));
        } else if (change == QLatin1String("form")) {
            editor()->set_form({"same", "Example", "", "", "45"});
        } else if (change == QLatin1String("same form")) {
            editor()->set_form({"same", "", "", "", ""});
        } else if (change == QLatin1String("save")) {
            editor()->on_save_account(); // no secret: refused in red
        } else if (change == QLatin1String("steam")) {
            editor()->set_kind_index(2);
        } else if (change == QLatin1String("algorithm")) {
            editor()->set_algorithm_index(1);
        } else if (change == QLatin1String("counter")) {
            editor()->set_counter_text(QStringLiteral("3"));
        } else {
            editor()->load_account_data(Account(ordered_json{
                {"name", "Bank"}, {"issuer", "Example"}, {"secret", "MFRGG==="}, {"digits", 8}, {"period", 60}}));
        }
        QStringList announced;
        for (std::size_t i = 0; i < spies.size(); ++i) {
            if (!spies[i]->isEmpty()) {
                announced.append(signals_of.at(qsizetype(i)).first);
            }
        }
        QTEST(announced, "announced");
        QCOMPARE(any.size(), announced.isEmpty() ? 0 : 1);
        if (change == QLatin1String("form")) {
            QCOMPARE(form_texts(), QStringList({"same", "Example", "", "", "45"}));
        } else if (change == QLatin1String("no field")) {
            QCOMPARE(form_texts(), QStringList({"same", "", "", "", ""}));
        }
    }

    void every_field_and_its_controls_have_names_of_their_own()
    {
        // What a screen reader reads out: each field by its label, each copy and paste control by its field.
        QVERIFY(start_with({}));
        sm()->show(ScreenManager::Screen::AddAccount);
        QAccessible::setActive(true);
        QStringList names;
        for (const QString &id : FIELD_IDS) {
            for (const QString &object_name : {id, id + QStringLiteral("_copy"), id + QStringLiteral("_paste")}) {
                QQuickItem *control = item(object_name);
                QVERIFY2(control, qPrintable(object_name));
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
                QVERIFY2(accessible, qPrintable(object_name));
                const QString name = accessible->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty(), qPrintable(object_name));
                names.append(name);
            }
        }
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
        QVERIFY(names.contains(QStringLiteral("Secret (Base32)")));
        QVERIFY(names.contains(QStringLiteral("Copy secret")));
        QVERIFY(names.contains(QStringLiteral("Paste period")));
    }

    void android_paste_does_nothing_here()
    {
        QVERIFY(start_with({}));
        sm()->show(ScreenManager::Screen::AddAccount);
        const QStringList form = {"Mail", "", "", "8", ""};
        set_form(form);
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        QSignalSpy changes(editor(), &AddAccountScreen::form_changed);
        QSignalSpy cursors(editor(), &AddAccountScreen::cursor_requested);
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);

        for (const AddAccountScreen::Field field : FIELDS) {
            editor()->_paste_for_android(field);
        }
        editor()->_paste_for_android(NO_FIELD);
        QCOMPARE(form_texts(), form);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(cursors.size(), 0);
        QCOMPARE(notices.size(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
    }
};

QTEST_MAIN(tst_AddAccountScreen)
#include "tst_add_account_screen.moc"
