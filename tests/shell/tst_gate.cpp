// The gate everything from outside the page passes: while it is held nothing opens - no link, no notice, no
// popup - and on release it all goes on in the order it came.
#include "screens/gate.h"
#include "screens/main_screen.h"
#include "screens/notices.h"
#include "screens/qr_code_screen.h"
#include "shell/otp_app.h"
#include "support/app_fixture.h"
#include "velmar_log.h"

#include <QQmlEngineExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

class tst_Gate : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    bool popup_visible() const
    {
        const QObject *popup = window()->findChild<QObject *>(QStringLiteral("qr_popup"));
        return popup && popup->property("visible").toBool();
    }

private Q_SLOTS:
    void initTestCase() { velmar_log::switch_off_output(); }
    void cleanup() { m_app.reset(); }

    void held_work_runs_in_order_on_release()
    {
        Gate gate;
        QStringList ran;
        gate.pass([&] { ran << "open"; });
        QCOMPARE(ran, QStringList{"open"});

        QSignalSpy changes(&gate, &Gate::held_changed);
        gate.hold();
        gate.hold(); // already held: nothing to tell
        gate.pass([&] { ran << "first"; });
        // Work that holds the gate again (the app locks as a link opens) keeps the rest waiting.
        gate.pass([&] {
            ran << "second, holding again";
            gate.hold();
        });
        gate.pass([&] { ran << "third"; });
        QCOMPARE(ran, QStringList{"open"});

        gate.release();
        QCOMPARE(ran, (QStringList{"open", "first", "second, holding again"}));
        QVERIFY(gate.held());
        gate.release();
        QCOMPARE(ran, (QStringList{"open", "first", "second, holding again", "third"}));
        QVERIFY(!gate.held());
        QCOMPARE(changes.size(), 4);
    }

    // Held over the running window: a link handed over, a notice and a popup asked for all wait, and then come
    // in the order they were asked for.
    void a_held_gate_holds_links_notices_and_popups()
    {
        ordered_json account = ordered_json::object();
        account["name"] = "alice";
        account["secret"] = "JBSWY3DPEHPK3PXP";
        QVERIFY(start_app_on(ordered_json::array({account})));
        const OTPApp::Parts &parts = m_app->parts();
        QSignalSpy notices(parts.notices, &Notices::copy_feedback_requested);

        parts.gate->hold();
        m_app->open_argument(QStringLiteral("otpauth://totp/Shop:carol?secret=KRSXG5CTMVRXEZLU&issuer=Shop"));
        main_screen()->show_copy_feedback(QStringLiteral("¡Copiado!"));
        main_screen()->show_qr_code(0);
        QVERIFY(parts.qr_code_screen->is_open()); // its controller wants it; the window does not show it
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(editor()->name_text(), QString());
        QCOMPARE(notices.size(), 0);
        QVERIFY(!popup_visible());

        parts.gate->release();
        QTRY_COMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(editor()->name_text(), QStringLiteral("carol"));
        QCOMPARE(notices.size(), 1);
        QTRY_VERIFY(popup_visible());

        // Held again, the popup that shows hides, and comes back on release.
        parts.gate->hold();
        QTRY_VERIFY(!popup_visible());
        parts.gate->release();
        QTRY_VERIFY(popup_visible());
    }
};

QTEST_MAIN(tst_Gate)
#include "tst_gate.moc"
