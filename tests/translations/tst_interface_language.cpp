// The real layout with the shipped translation files: the locale of the environment picks the texts shown.
#include "screens/add_account_screen.h"
#include "screens/import_screen.h"
#include "screens/main_screen.h"
#include "screens/notices.h"
#include "screens/qr_code_screen.h"
#include "screens/qr_scan_screen.h"
#include "shell/intake.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "store/json_store.h"
#include "support/file_test.h"
#include "support/ui_test.h"

#include <QDir>
#include <QFile>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <nlohmann/json.hpp>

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

// An app on an empty data folder, started with the locale lang.
struct LocaleApp
{
    explicit LocaleApp(const QByteArray &lang)
        : app(options(data_dir.path()))
    {
        // The app reads the locale once, as it builds the layout.
        const LocaleEnvironment locale(lang);
        started = app.start();
    }
    static OTPApp::Options options(const QString &data_dir)
    {
        OTPApp::Options options;
        options.platform_id = QStringLiteral("linux");
        options.user_data_dir = data_dir;
        options.translations_dir = QStringLiteral(VELMAR_TRANSLATIONS_DIR);
        return options;
    }

    QTemporaryDir data_dir;
    OTPApp app;
    bool started = false;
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
        QTest::newRow("Spanish import control")
            << es << QByteArray("import_button") << QByteArray("tooltip") << QStringLiteral("Restaurar / importar")
            << ScreenManager::Screen::Main;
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

    // Texts the C++ code builds, some filled in from the core's English: shown in the locale's language.
    void messages_show_the_locale_language_data()
    {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QString>("editor_error");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("restore_title");
        QTest::addColumn<QString>("restore_summary");
        QTest::addColumn<QString>("restore_fate");
        QTest::addColumn<QString>("qr_message");
        QTest::addColumn<QString>("picture_refusal");
        QTest::addColumn<QString>("store_notice");
        QTest::newRow("Spanish") << QByteArray("es_ES.UTF-8") << QStringLiteral("El enlace no tiene clave secreta")
                                 << QStringLiteral("No hay ningún enlace de cuenta en el portapapeles")
                                 << QStringLiteral("Restaurar desde el portapapeles")
                                 << QStringLiteral("Al confirmar: 0 añadidas, 0 ya en la lista, 1 rechazadas")
                                 << QStringLiteral("rechazada: El parámetro «digits» del enlace no es un número "
                                                   "entero positivo")
                                 << QStringLiteral("Este código contiene la clave secreta de la cuenta. Quien lo vea "
                                                   "puede generar tus códigos.")
                                 << QStringLiteral("notes.txt no es una imagen que Velmar pueda leer")
                                 << QStringLiteral("No se pudo leer accounts.json y se conserva intacto:\n"
                                                   "no contiene un objeto JSON");
        QTest::newRow("Portuguese") << QByteArray("pt_BR.UTF-8") << QStringLiteral("O link não tem chave secreta")
                                    << QStringLiteral("Nenhum link de conta na área de transferência")
                                    << QStringLiteral("Restaurar da área de transferência")
                                    << QStringLiteral("Ao confirmar: 0 adicionadas, 0 já na lista, 1 recusadas")
                                    << QStringLiteral("recusada: O parâmetro “digits” do link não é um número "
                                                      "inteiro positivo")
                                    << QStringLiteral("Este código contém a chave secreta da conta. Quem o vir pode "
                                                      "gerar os seus códigos.")
                                    << QStringLiteral("notes.txt não é uma imagem que o Velmar consiga ler")
                                    << QStringLiteral("Não foi possível ler accounts.json, que foi mantido intacto:\n"
                                                      "não contém um objeto JSON");
        QTest::newRow("English: the keys")
            << QByteArray("en_US.UTF-8") << QStringLiteral("The link has no secret")
            << QStringLiteral("No account link in the clipboard") << QStringLiteral("Restore from the clipboard")
            << QStringLiteral("Confirming gives: 0 added, 0 already in the list, 1 refused")
            << QStringLiteral("refused: The link's \"digits\" parameter is not a positive whole number")
            << QStringLiteral("This code holds the account's secret. Anyone who sees it can make your codes.")
            << QStringLiteral("notes.txt is not a picture Velmar can read")
            << QStringLiteral("accounts.json could not be read and is kept untouched:\nit does not hold a JSON object");
    }
    void messages_show_the_locale_language()
    {
        QFETCH(QByteArray, lang);
        QFETCH(QString, editor_error);
        QFETCH(QString, notice);
        QFETCH(QString, restore_title);
        QFETCH(QString, restore_summary);
        QFETCH(QString, restore_fate);
        QFETCH(QString, qr_message);
        QFETCH(QString, picture_refusal);
        QFETCH(QString, store_notice);
        LocaleApp started(lang);
        QVERIFY(started.started);
        OTPApp &app = started.app;

        app.parts().add_account_screen->open_link(QStringLiteral("otpauth://totp/Example?issuer=Example"));
        QTRY_COMPARE(app.parts().add_account_screen->status_text(), editor_error);

        QSignalSpy notices(app.parts().notices, &Notices::copy_feedback_requested);
        QString error;
        QVERIFY2(app.parts().clipboard->set_text(QStringLiteral("no link here"), &error), qPrintable(error));
        app.parts().intake->paste();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), notice);

        // A link refused for a reason that holds another text; the restore's title is the clipboard's.
        app.parts().import_screen->open_text(QStringLiteral("otpauth://totp/A?secret=JBSWY3DPEHPK3PXP&digits=x"),
                                       QStringLiteral("Restore from the clipboard"));
        QTRY_COMPARE(app.parts().import_screen->stage(), ImportScreen::PREVIEW);
        QCOMPARE(app.parts().import_screen->title_text(), restore_title);
        QCOMPARE(app.parts().import_screen->summary_text(), restore_summary);
        ImportPreviewModel *entries = app.parts().import_screen->entries();
        QCOMPARE(entries->rowCount(), 1);
        QCOMPARE(entries->index(0).data(ImportPreviewModel::FateRole).toString(), restore_fate);

        nlohmann::ordered_json record{{"name", "alice"}, {"secret", "JBSWY3DPEHPK3PXP"}, {"issuer", "Example"}};
        app.parts().qr_code_screen->show_for(Account(record));
        QCOMPARE(app.parts().qr_code_screen->message_text(), qr_message);
        app.parts().qr_code_screen->close();

        // A file that is no picture: the refusal is filled in with its name, which stays as it is.
        QTemporaryDir files;
        QFile notes(files.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("no picture here\n");
        notes.close();
        app.parts().qr_scan_screen->scan_file(notes.fileName());
        QTRY_COMPARE(app.parts().add_account_screen->status_text(), picture_refusal);

        // The store's own reasons, as the notice of a store that cannot be read shows them.
        const QString store = files.filePath(QStringLiteral("accounts.json"));
        QVERIFY(file_test::write_file(store, "[1]"));
        QString reason;
        QVERIFY(!JsonStore::open(store, &reason));
        QSignalSpy store_notices(app.parts().notices, &Notices::export_feedback_requested);
        app.parts().notices->show_export_feedback(JsonStore::unreadable_message(store, reason));
        QCOMPARE(store_notices.size(), 1);
        QCOMPARE(store_notices.first().first().toString(), store_notice);
    }

    // The pick list's own words in the language shown; a name or an issuer as the link writes it, even one that
    // is also an interface text.
    void pick_labels_show_the_language_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("label");
        QTest::newRow("Spanish: no name") << "es"
                                          << "otpauth://totp/?secret=MFRGG==="
                                          << "Una cuenta sin nombre";
        QTest::newRow("Spanish: a refused link, its reason translated")
            << "es"
            << "otpauth://totp/a?secret=MFRGG===&algorithm=MD5"
            << "Un enlace de cuenta que Velmar no puede leer (Las cuentas MD5 no son compatibles)";
        QTest::newRow("Spanish: a name that is an interface text stays")
            << "es"
            << "otpauth://totp/new?secret=MFRGG===&issuer=Undo"
            << "new (Undo)";
        QTest::newRow("Portuguese: no name") << "pt"
                                             << "otpauth://totp/?secret=MFRGG==="
                                             << "Uma conta sem nome";
    }
    void pick_labels_show_the_language()
    {
        QFETCH(QString, language);
        QFETCH(QString, link);
        translations::Table texts(QStringLiteral(VELMAR_TRANSLATIONS_DIR));
        texts.load_translations(language);
        QVERIFY(!texts.entries().isEmpty());
        QTEST(QrScanScreen::label_for(link, texts), "label");
    }
};

QTEST_MAIN(tst_InterfaceLanguage)
#include "tst_interface_language.moc"
