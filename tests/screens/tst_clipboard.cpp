// The clipboard that forgets: a secret goes in with the password managers' mark and is cleared when it
// expires or the app ends, but only while the clipboard still holds it; and what the app copies as a secret.
#include "screens/add_account_screen.h"
#include "screens/clipboard.h"
#include "screens/main_screen.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/ui_test.h"
#include "totp_logic/totp.h"
#include "velmar_log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngineExtensionPlugin>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>

// In a static build the linker can drop a QML plugin that nothing refers to; this reference keeps
// it linked, so the QML types are there when the app fixture loads its screens.
Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using namespace std::chrono_literals;

namespace {

// Reads the system clipboard past the app's own Clipboard class, so the checks see what another
// program would paste.
QString system_text() { return QGuiApplication::clipboard()->text(); }

} // namespace

class tst_Clipboard : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    // The system clipboard outlives a test; without this, text left by one data row could satisfy
    // or spoil the checks of the next.
    void init() { QGuiApplication::clipboard()->clear(); }
    // The tests that use a bare local Clipboard never start the app, and resetting an empty m_app
    // then does nothing.
    void cleanup() { m_app.reset(); }

    void a_secret_carries_the_mark_of_the_password_managers()
    {
        Clipboard clipboard;
        QString error;
        // One hour is far longer than the test runs, so expiry cannot interfere with the checks
        // below.
        QVERIFY(clipboard.set_secret(QStringLiteral("123456"), 1h, &error));
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->text(), QStringLiteral("123456"));
        QCOMPARE(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

        QVERIFY(clipboard.set_text(QStringLiteral("https://example.com"), &error)); // a plain text has none
        // The MIME data is fetched afresh: Qt may invalidate the pointer held in data once the
        // clipboard's contents change.
        QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
    }

    void forgetting_data()
    {
        QTest::addColumn<QString>("after"); // what happens while the secret waits to be forgotten
        QTest::addColumn<QString>("left");  // the clipboard's text once it would have been forgotten
        QTest::newRow("nothing: the secret is cleared") << ""
                                                        << "";
        QTest::newRow("another program copies: its text stays") << "other program"
                                                                << "other program";
        QTest::newRow("the app copies a plain text: it stays") << "app text"
                                                               << "app text";
    }
    void forgetting()
    {
        QFETCH(QString, after);
        Clipboard clipboard;
        QString error;
        QVERIFY(clipboard.set_secret(QStringLiteral("123456"), 100ms, &error));
        QCOMPARE(system_text(), QStringLiteral("123456"));
        if (after == QLatin1String("other program")) {
            QGuiApplication::clipboard()->setText(after);
        } else if (after == QLatin1String("app text")) {
            QVERIFY(clipboard.set_text(after, &error));
        }
        // Until the secret is forgotten (at once where the app's own text replaced it, else after the 100 ms).
        QTRY_VERIFY_WITH_TIMEOUT(!clipboard.holds_secret(), 2000);
        QTEST(system_text(), "left");
    }

    void the_secret_goes_when_the_app_ends()
    {
        {
            // The inner scope runs the destructor before the last check. With an hour still to go,
            // expiry cannot be what empties the clipboard.
            Clipboard clipboard;
            QString error;
            QVERIFY(clipboard.set_secret(QStringLiteral("654321"), 1h, &error));
            QCOMPARE(system_text(), QStringLiteral("654321"));
        }
        QCOMPARE(system_text(), QString());
    }

    void a_copied_code_is_forgotten_at_the_end_of_its_period()
    {
        // One second before the step ends, pinned: the code copied now has one second left.
        constexpr qint64 STEP_END = 1'699'999'980 + 30;
        const nlohmann::ordered_json account{
            {"name", "A"}, {"issuer", ""}, {"secret", "JBSWY3DPEHPK3PXP"}, {"digits", 6}, {"period", 30}};
        QVERIFY(start_app_on(nlohmann::ordered_json::array({account})));
        main_screen()->set_clock([] { return STEP_END - 1; });
        main_screen()->copy_token_to_clipboard();
        QCOMPARE(system_text(), *totp_logic::generate_totp_at(STEP_END - 1, QStringLiteral("JBSWY3DPEHPK3PXP")));
        QVERIFY(m_app->parts().clipboard->holds_secret());
        QTRY_COMPARE_WITH_TIMEOUT(system_text(), QString(), 3000);
    }

    void the_editor_copies_only_the_secret_as_a_secret_data()
    {
        QTest::addColumn<AddAccountScreen::Field>("field");
        QTest::addColumn<bool>("secret");
        QTest::newRow("the secret") << AddAccountScreen::Field::SecretInput << true;
        QTest::newRow("the name") << AddAccountScreen::Field::NameInput << false;
    }
    void the_editor_copies_only_the_secret_as_a_secret()
    {
        QFETCH(AddAccountScreen::Field, field);
        QVERIFY(start_app_on(nlohmann::ordered_json::array()));
        editor()->set_name_text(QStringLiteral("alice"));
        editor()->set_secret_text(QStringLiteral("JBSWY3DPEHPK3PXP"));
        editor()->copy_text_to_clipboard(field);
        QCOMPARE(system_text(), *editor()->field_text(field));
        QTEST(m_app->parts().clipboard->holds_secret(), "secret");
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")),
                 QTest::currentDataTag() == QByteArray("the secret"));
    }
};

// Generates main() with a Qt application object, which the clipboard needs. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Clipboard)
#include "tst_clipboard.moc"
