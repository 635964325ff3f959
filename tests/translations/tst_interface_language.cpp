// The real layout with the shipped translation files: the locale of the environment picks the texts shown.
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/ui_test.h"

#include <QDir>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <map>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

namespace {

// Sets the locale variables for the life of the object, then puts back what was there.
class LocaleEnvironment
{
public:
    explicit LocaleEnvironment(const QByteArray &lang)
    {
        for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"}) {
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            qunsetenv(name);
        }
        qputenv("LANG", lang);
    }
    ~LocaleEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

private:
    std::map<const char *, std::optional<QByteArray>> m_saved;
};

} // namespace

class tst_InterfaceLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_shows_the_locale_language_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("object_name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<ScreenManager::Screen>("screen"); // the editor is built when it is first shown
        const QByteArray es = "es_ES.UTF-8";
        QTest::newRow("Spanish add control") << es << QByteArray("add_button") << QByteArray("tooltip")
                                             << QStringLiteral("Añadir cuenta") << ScreenManager::Screen::Main;
        QTest::newRow("Spanish import control") << es << QByteArray("import_button") << QByteArray("tooltip")
                                                << QStringLiteral("Restaurar / importar") << ScreenManager::Screen::Main;
        QTest::newRow("Spanish copy button") << es << QByteArray("copy_button") << QByteArray("text")
                                             << QStringLiteral("Copiar código") << ScreenManager::Screen::Main;
        QTest::newRow("Spanish row control") << es << QByteArray("qr_button") << QByteArray("tooltip")
                                             << QStringLiteral("Mostrar código QR") << ScreenManager::Screen::Main;
        QTest::newRow("Spanish editor cancel") << es << QByteArray("cancel_button") << QByteArray("tooltip")
                                               << QStringLiteral("Cancelar") << ScreenManager::Screen::AddAccount;
        QTest::newRow("Portuguese add control")
            << QByteArray("pt_BR.UTF-8") << QByteArray("add_button") << QByteArray("tooltip")
            << QStringLiteral("Adicionar conta") << ScreenManager::Screen::Main;
        QTest::newRow("English: the keys")
            << QByteArray("en_US.UTF-8") << QByteArray("add_button") << QByteArray("tooltip")
            << QStringLiteral("Add account") << ScreenManager::Screen::Main;
    }
    void layout_shows_the_locale_language()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, object_name);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);
        QFETCH(ScreenManager::Screen, screen);

        QTemporaryDir data_dir;
        OTPApp::Options options;
        options.platform_id = QStringLiteral("linux");
        options.user_data_dir = data_dir.path();
        options.translations_dir = QStringLiteral(VELMAR_TRANSLATIONS_DIR);
        OTPApp app(options);
        bool started = false;
        {
            // The app reads the locale once, as it builds the layout.
            const LocaleEnvironment locale(lang);
            started = app.start();
        }
        QVERIFY(started);
        app.sm()->show(screen);
        QQuickItem *item = nullptr;
        QTRY_VERIFY((item = ui_test::find_item(app.window(), QString::fromLatin1(object_name))));
        QCOMPARE(item->property(property.constData()).toString(), expected);
    }
};

QTEST_MAIN(tst_InterfaceLanguage)
#include "tst_interface_language.moc"
