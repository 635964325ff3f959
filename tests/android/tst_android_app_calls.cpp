// The app's other Android calls through the bridge: portrait orientation, the clipboard fall-backs.
#include "screens/account_list_model.h"
#include "screens/add_account_screen.h"
#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "support/log_recorder.h"
#include "support/screen_on_store.h"
#include "support/saves.h"
#include "support/simulated_android_bridge.h"
#include "totp_logic/totp.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Outcome = SimulatedAndroidBridge::Outcome;

Q_DECLARE_METATYPE(SimulatedAndroidBridge::Outcome)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_AndroidAppCalls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_bridge = std::make_unique<SimulatedAndroidBridge>();
    }

    void initialize_app_features_data()
    {
        QTest::addColumn<QString>("platform_id");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QList<int>>("orientations"); // what the activity was asked for and took

        QTest::newRow("android: portrait") << u"android"_s << false << QList<int>{1};
        QTest::newRow("android, the activity refuses: nothing, silently") << u"android"_s << true << QList<int>();
        QTest::newRow("linux: the activity is never asked") << u"linux"_s << false << QList<int>();
        QTest::newRow("ios: the activity is never asked") << u"ios"_s << false << QList<int>();
    }
    void initialize_app_features()
    {
        QFETCH(QString, platform_id);
        QFETCH(bool, refused);
        QFETCH(QList<int>, orientations);
        m_bridge->orientation = refused ? Outcome::Fails : Outcome::Works;
        OTPApp app(OTPApp::Options{platform_id, m_dir->path(), nullptr, m_bridge.get()});

        const LogRecorder log(true);
        app.initialize_app_features();
        QTEST(m_bridge->orientations, "orientations");
        QCOMPARE(m_bridge->calls.size(), platform_id == u"android"_s ? 1 : 0);
        QCOMPARE(log.lines.size(), 0);
    }

    void copy_falls_back_to_android_clipboard_data()
    {
        QTest::addColumn<bool>("android_takes_it");
        QTest::addColumn<QStringList>("feedback");

        QTest::newRow("the Android clipboard takes the code: no popup") << true << QStringList();
        QTest::newRow("it refuses too: the error popup") << false << QStringList{u"Error al copiar"_s};
    }
    void copy_falls_back_to_android_clipboard()
    {
        QFETCH(bool, android_takes_it);
        QFETCH(QStringList, feedback);
        m_bridge->clipboard = android_takes_it ? Outcome::Works : Outcome::Fails;
        constexpr qint64 pinned = 1111111109;
        QFile store(m_dir->filePath(u"accounts.json"_s));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(R"({"accounts": {"list": [{"name": "a", "secret": "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}]}})");
        store.close();
        ui_test::ScreenOnStore screen(m_dir->path(), ui_test::ScreenOnStore::Load::Now, u"android"_s, m_bridge.get());
        screen.set_clock([] { return pinned; });
        screen.clipboard()->set_setter([](const QString &, QString *error) {
            *error = u"no clipboard"_s;
            return false;
        });
        QSignalSpy popups(screen.notices(), &Notices::copy_feedback_requested);

        screen.copy_token_to_clipboard();
        QStringList shown;
        for (const QList<QVariant> &arguments : popups) {
            shown << arguments.first().toString();
        }
        QCOMPARE(shown, feedback);
        if (android_takes_it) {
            QCOMPARE(m_bridge->clip_label, u"OTP Token"_s);
            QCOMPARE(m_bridge->clip_text,
                     totp_logic::generate_totp_at(pinned, u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s, 6, 30));
        }
        saves::wait_for_saves(screen);
    }

    void paste_for_android_data()
    {
        QTest::addColumn<Outcome>("clipboard");
        QTest::addColumn<std::optional<QString>>("clip");
        QTest::addColumn<QString>("secret"); // the field afterwards

        QTest::newRow("a text clip fills the field")
            << Outcome::Works << std::optional<QString>(u"JBSW Y3DP"_s) << u"JBSW Y3DP"_s;
        QTest::newRow("an empty clip changes nothing")
            << Outcome::Works << std::optional<QString>(QString()) << u"typed"_s;
        QTest::newRow("no clip changes nothing") << Outcome::Works << std::optional<QString>() << u"typed"_s;
        QTest::newRow("a refused clipboard changes nothing")
            << Outcome::Fails << std::optional<QString>(u"JBSW"_s) << u"typed"_s;
    }
    void paste_for_android()
    {
        QFETCH(Outcome, clipboard);
        QFETCH(std::optional<QString>, clip);
        QFETCH(QString, secret);
        m_bridge->clipboard = clipboard;
        m_bridge->clip_text = clip;
        OTPApp app(OTPApp::Options{u"android"_s, m_dir->path(), nullptr, m_bridge.get()});
        const AccountListModel accounts;
        AddAccountScreen editor({app.sm(), app.parts().clipboard, app.parts().notices, &app.translations(), m_bridge.get()},
                                &accounts);
        editor.set_secret_text(u"typed"_s);
        QSignalSpy cursor(&editor, &AddAccountScreen::cursor_requested);

        const LogRecorder log(true);
        editor._paste_for_android(AddAccountScreen::Field::SecretInput);
        QCOMPARE(editor.secret_text(), secret);
        const QList<QVariant> expected_cursor{QVariant::fromValue(AddAccountScreen::Field::SecretInput),
                                              int(secret.size())};
        QCOMPARE(cursor, secret == u"typed"_s ? QList<QList<QVariant>>() : QList<QList<QVariant>>{expected_cursor});
        QCOMPARE(log.lines.size(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatedAndroidBridge> m_bridge;
};

QTEST_MAIN(tst_AndroidAppCalls)
#include "tst_android_app_calls.moc"
