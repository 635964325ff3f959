// Copying the code, the notice popups, the layout fit, pause and resume, and the support popup, in the real layout.
#include "screens/main_screen.h"
#include "screens/support_screen.h"
#include "shell/otp_app.h"
#include "support/app_fixture.h"
#include "totp_logic/totp.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <QTest>
#include <optional>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

namespace {

constexpr qint64 PINNED_TIME = 1111111109; // 11 s into its 30-second step
const char *RFC_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

QList<QObject *> popups_named(QQuickWindow *window, const QString &name)
{
    QList<QObject *> found;
    for (QObject *object : window->findChildren<QObject *>(name)) {
        if (object->property("opened").toBool()) {
            found.append(object);
        }
    }
    return found;
}

} // namespace

class tst_MainScreenNotices : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    MainScreen *screen() const { return main_screen(); }

    void start_with_accounts(const QByteArray &list_json, const std::optional<Timings> &timings = {})
    {
        OTPApp::Options app_options = options();
        app_options.timings = timings.value_or(app_options.timings);
        QVERIFY(start_app_on(nlohmann::ordered_json::parse(list_json.toStdString()), app_options));
        screen()->set_clock([] { return PINNED_TIME; });
        screen()->update_otp_display();
    }
    void click(QQuickItem *target) const { QVERIFY(ui_test::click(window(), target)); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() { m_app.reset(); }

    void copy_puts_plain_digits_on_clipboard_data()
    {
        QTest::addColumn<int>("digits");
        QTest::newRow("6 digits") << 6;
        QTest::newRow("8 digits, no blank") << 8;
        QTest::newRow("7 digits, no blank") << 7;
    }
    void copy_puts_plain_digits_on_clipboard()
    {
        QFETCH(int, digits);
        start_with_accounts(QStringLiteral(R"([{"name": "a", "secret": "%1", "digits": %2}])")
                                .arg(QLatin1String(RFC_SECRET))
                                .arg(digits)
                                .toUtf8());
        const QString expected = *totp_logic::generate_totp_at(PINNED_TIME, QString::fromLatin1(RFC_SECRET), digits);

        click(item("copy_button"));
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
        const QList<QObject *> notices = popups_named(window(), QStringLiteral("copy_feedback"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->property("message").toString(), QStringLiteral("¡Copiado!"));
        QCOMPARE(notices.first()->property("width").toReal(), 200.0);
        QCOMPARE(notices.first()->property("height").toReal(), 100.0);
    }

    void ctrl_c_copies_on_main_screen_only()
    {
        start_with_accounts(
            QStringLiteral(R"([{"name": "a", "secret": "%1"}])").arg(QLatin1String(RFC_SECRET)).toUtf8());
        QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 *totp_logic::generate_totp_at(PINNED_TIME, QString::fromLatin1(RFC_SECRET)));

        QGuiApplication::clipboard()->clear();
        click(item("add_button"));
        QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void copy_without_selection_does_nothing()
    {
        start_with_accounts("[]");
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);
        screen()->copy_token_to_clipboard();
        QCOMPARE(notices.size(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void failing_clipboard_ends_in_error_notice()
    {
        start_with_accounts(
            QStringLiteral(R"([{"name": "a", "secret": "%1"}])").arg(QLatin1String(RFC_SECRET)).toUtf8());
        m_app->parts().clipboard->set_setter([](const QString &, QString *error) {
            *error = QStringLiteral("refused");
            return false;
        });
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);
        screen()->copy_token_to_clipboard();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("Error al copiar"));
    }

    void each_confirmation_closes_its_duration_after_its_own_opening()
    {
        start_with_accounts("[]");
        QCOMPARE(m_app->copy_notice_ms(), 1000); // the app's own: one second
        screen()->show_copy_feedback(QStringLiteral("default"));
        QCOMPARE(popups_named(window(), QStringLiteral("copy_feedback")).first()->property("duration").toInt(), 1000);

        Timings timings;
        timings.copy_notice_ms = 400;
        start_with_accounts("[]", timings);
        QElapsedTimer first_shown;
        first_shown.start();
        screen()->show_copy_feedback(QStringLiteral("first"));
        // The second opens half-way through the first's time, so when each closes tells which opening it counts
        // from: the wait is the distance between the two openings, not a wait for something to happen.
        QVERIFY(QTest::qWaitFor([&] { return first_shown.elapsed() >= timings.copy_notice_ms / 2; }));
        screen()->show_copy_feedback(QStringLiteral("second"));
        QCOMPARE(popups_named(window(), QStringLiteral("copy_feedback")).size(), 2);

        QTRY_COMPARE_WITH_TIMEOUT(popups_named(window(), QStringLiteral("copy_feedback")).size(), 1, 360);
        QCOMPARE(popups_named(window(), QStringLiteral("copy_feedback")).first()->property("message").toString(),
                 QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(popups_named(window(), QStringLiteral("copy_feedback")).size(), 0, 360);
    }

    void export_feedback_is_the_backup_popup()
    {
        start_with_accounts("[]");
        screen()->show_export_feedback(QStringLiteral("line one\nline two"));
        const QList<QObject *> notices = popups_named(window(), QStringLiteral("export_feedback"));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first()->property("title").toString(), QStringLiteral("Account Backup"));
        QCOMPARE(notices.first()->property("message").toString(), QStringLiteral("line one\nline two"));
        QCOMPARE(notices.first()->property("width").toReal(), 380.0);
        QCOMPARE(notices.first()->property("height").toReal(), 160.0);
        QCOMPARE(notices.first()->property("duration").toInt(), 3000);
    }

    void layout_fit_follows_resize()
    {
        start_with_accounts("[]");
        QQuickItem *page = item("main");
        QQuickItem *top_bar = item("top_bar");
        QQuickItem *main_scroll = item("main_scroll");
        window()->resize(420, 640);
        QTRY_COMPARE(page->height(), 640.0);
        QTRY_COMPARE(main_scroll->height(), 640.0 - top_bar->height());
        QCOMPARE(main_scroll->position(), QPointF(0, top_bar->height()));
    }

    void pause_and_resume_restart_the_countdown()
    {
        start_with_accounts(
            QStringLiteral(R"([{"name": "a", "secret": "%1"}])").arg(QLatin1String(RFC_SECRET)).toUtf8());
        QVERIFY(screen()->timer_running());
        QVERIFY(m_app->on_pause());
        QVERIFY(!screen()->timer_running());
        QVERIFY(m_app->saved_selected_account().has_value());

        screen()->clear_selection(); // as if the selection had been lost meanwhile
        m_app->on_resume();
        QVERIFY(screen()->timer_running());
        QCOMPARE(screen()->account_name_text(), QStringLiteral("a"));
        QCOMPARE(item("otp_label")->property("text").toString(),
                 group_code(*totp_logic::generate_totp_at(PINNED_TIME, QString::fromLatin1(RFC_SECRET))));
    }

    void pause_without_selection_then_resume_starts_no_timer()
    {
        start_with_accounts("[]");
        QVERIFY(m_app->on_pause());
        m_app->on_resume();
        QVERIFY(!screen()->timer_running());
        QCOMPARE(item("otp_label")->property("text").toString(), QStringLiteral("--- ---"));
    }

    void support_popup_copies_then_closes_then_opens_browser()
    {
        start_with_accounts("[]");
        QList<QUrl> opened;
        m_app->parts().support_screen->set_url_opener([&opened](const QUrl &url) { opened.append(url); });

        click(item("donations_button"));
        QObject *popup = window()->findChild<QObject *>(QStringLiteral("donations_popup"));
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        const QString url = m_app->parts().support_screen->support_url();
        QVERIFY(url.startsWith(QStringLiteral("https://")) && url.endsWith(QStringLiteral("/support-this-project")));
        QVERIFY(item("donations_text")->property("text").toString().endsWith(url));

        click(item("copy_url_button"));
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
        QCOMPARE(item("copy_url_button")->property("text").toString(), QStringLiteral("URL Copied to Clipboard!"));
        QVERIFY(opened.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), 450);
        QTRY_COMPARE_WITH_TIMEOUT(opened, QList<QUrl>{QUrl(url)}, 800);
    }
};

QTEST_MAIN(tst_MainScreenNotices)
#include "tst_main_screen_notices.moc"
