// The real layout in a window: start-up, the layout's named widgets, fonts, and switching screens.
#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "shell/resource_paths.h"
#include "shell/screen_manager.h"
#include "support/app_fixture.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

class tst_OTPApp : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    void click(QQuickItem *target) const { QVERIFY(ui_test::click(window(), target)); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(QStringLiteral("accounts.json")));
        shell::set_resource_root({});
    }
    void cleanup() { m_app.reset(); }

    void start_opens_window_with_sizes()
    {
        OTPApp *app = make_app(options());
        QVERIFY(app->start());
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));
        QCOMPARE(app->window()->size(), QSize(500, 700));
        QCOMPARE(app->window()->minimumSize(), QSize(300, 600));
        QVERIFY(!app->window()->icon().isNull());
        // The top bar's logo is decoded at its size, as a picture that is there.
        QQuickItem *logo = item("logo");
        QVERIFY(logo);
        constexpr int IMAGE_READY = 1; // Image.Ready
        QCOMPARE(logo->property("status").toInt(), IMAGE_READY);
        QCOMPARE(logo->property("sourceSize").toSize(), QSize(30, 30));
        QCOMPARE(ScreenManager::screens(), (QList<ScreenManager::Screen>{ScreenManager::Screen::Main, ScreenManager::Screen::AddAccount}));
        QCOMPARE(app->sm()->current(), ScreenManager::Screen::Main);
    }

    void android_leaves_size_to_the_device()
    {
        OTPApp *app = make_app(options(QStringLiteral("android")));
        QVERIFY(app->build());
        QCOMPARE(app->window()->minimumSize(), QSize(0, 0));
    }

    void layout_provides_every_named_widget_data()
    {
        QTest::addColumn<QByteArray>("object_name");
        QTest::addColumn<ScreenManager::Screen>("screen"); // the editor is built when it is first shown
        for (const char *name : {"top_bar", "main_scroll", "account_name", "accounts_list_box", "otp_label",
                                 "time_left_label", "progress_bar", "select_button", "delete_button", "edit_button"}) {
            QTest::newRow(name) << QByteArray(name) << ScreenManager::Screen::Main;
        }
        for (const char *name : {"name_input", "issuer_input", "secret_input", "digits_input", "period_input",
                                 "status_label", "save_button"}) {
            QTest::newRow(name) << QByteArray(name) << ScreenManager::Screen::AddAccount;
        }
    }
    void layout_provides_every_named_widget()
    {
        QFETCH(QByteArray, object_name);
        QFETCH(ScreenManager::Screen, screen);
        OTPApp *app = make_app(options());
        QVERIFY(app->start());
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));
        app->sm()->show(screen);
        QTRY_VERIFY(item(object_name.constData()));
    }

    void main_screen_shows_the_selected_account()
    {
        OTPApp *app = make_app(options());
        QVERIFY(app->start());
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));
        QQuickItem *name = item("account_name");
        QQuickItem *code = item("otp_label");
        QVERIFY(name && code);
        QCOMPARE(name->property("text").toString(), QStringLiteral("Test Account [Default]"));
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d{3} \\d{3}$")).match(code->property("text").toString()).hasMatch());
    }

    // The store is read on another thread while the layout loads: the window starts on what the file held, and
    // only that first read is taken from there; a later one reads the file as it is then.
    void store_read_during_the_layout_load_is_taken_once()
    {
        const QString path = m_dir.filePath(QStringLiteral("accounts.json"));
        const auto write_store = [&](const QByteArray &name) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(R"({"accounts": {"list": [{"name": ")" + name + R"(", "secret": "JBSWY3DPEHPK3PXP"}]}})");
        };
        write_store("first");
        OTPApp *app = make_app(options());
        QVERIFY(app->build());
        QCOMPARE(app->parts().main_screen->accounts().size(), 1);
        QCOMPARE(app->parts().main_screen->accounts().first().name(), QStringLiteral("first"));
        QCOMPARE(item("account_name")->property("text").toString(), QStringLiteral("first"));

        write_store("second");
        const std::optional<JsonStore> store = app->get_accounts_store();
        QVERIFY(store);
        QCOMPARE(store->get("accounts")["list"][0]["name"].get<std::string>(), std::string("second"));
    }

    void fonts_are_registered_under_layout_names()
    {
        OTPApp *app = make_app(options());
        QVERIFY(app->start());
        // Sour Gummy is not a system font: it is there only when registered from the shipped files.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("Sour Gummy")));
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Icons"))).family(), QStringLiteral("Material Design Icons"));
        QCOMPARE(QFontInfo(QFont(QStringLiteral("SourGummy-SemiBold"))).family(), QStringLiteral("Sour Gummy"));
    }

    void layout_texts_follow_the_system_language()
    {
        QTemporaryDir translations_dir;
        QFile file(translations_dir.filePath(QStringLiteral("es.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Copy code = Copiar código\n");
        file.close();
        const QByteArray saved = qgetenv("LC_ALL");
        qputenv("LC_ALL", "es_ES.UTF-8");
        OTPApp::Options app_options = options();
        app_options.translations_dir = translations_dir.path();
        OTPApp *app = make_app(app_options);
        const bool started = app->start();
        if (saved.isNull()) {
            qunsetenv("LC_ALL");
        } else {
            qputenv("LC_ALL", saved);
        }
        QVERIFY(started);
        QCOMPARE(item("copy_button")->property("text").toString(), QStringLiteral("Copiar código"));
        QCOMPARE(app->_(QStringLiteral("Untranslated")), QStringLiteral("Untranslated"));
    }

    void add_control_and_cancel_switch_screens()
    {
        OTPApp *app = make_app(options());
        QVERIFY(app->start());
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));

        click(item("add_button"));
        QCOMPARE(app->sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(app->sm()->direction(), ScreenManager::Direction::Left);
        QQuickItem *editor = item("add_account");
        QTRY_COMPARE(editor->x(), 0.0);

        click(item("cancel_button"));
        QCOMPARE(app->sm()->current(), ScreenManager::Screen::Main);
        QCOMPARE(app->sm()->direction(), ScreenManager::Direction::Right);
        QTRY_COMPARE(item("main")->x(), 0.0);
        QTRY_VERIFY(!editor->isVisible());
    }

    void broken_layout_fails_start_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::newRow("missing layout") << QByteArray();
        QTest::newRow("syntax error") << QByteArray("import QtQuick\nItem {\n");
        QTest::newRow("root is not a window") << QByteArray("import QtQuick\nItem {}\n");
    }
    void broken_layout_fails_start()
    {
        QFETCH(QByteArray, layout);
        QTemporaryDir root;
        if (!layout.isEmpty()) {
            QFile file(root.filePath(QStringLiteral("otp_app.qml")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(layout);
        }
        shell::set_resource_root(root.path());
        OTPApp *app = make_app(options());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        QVERIFY(!app->build());
        QVERIFY(!app->window());
        shell::set_resource_root({});
    }
};

QTEST_MAIN(tst_OTPApp)
#include "tst_otp_app.moc"
