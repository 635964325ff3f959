// The main screen's single-file save and its permission reply, on every platform, with a simulated Android bridge.
#include "export_utils/export_flow.h"
#include "import/backup_reader.h"
#include "screens/export_screen.h"
#include "screens/main_screen.h"
#include "support/screen_on_store.h"
#include "support/file_test.h"
#include "support/log_recorder.h"
#include "support/saves.h"
#include "support/simulated_android_bridge.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(MediaCollection)

namespace {

using file_test::on_disk;
using file_test::read_file;
using file_test::write_file;

const QString FILENAME = u"Velmar-BAK-single.txt"_s;
const QString CONTENT = u"{\n  \"name\": \"Café ☕\"\n}"_s;
const QString SAVED_NOTICE = u"Backup saved:\n"_s + FILENAME;
const QString FAILED_NOTICE = u"Error creating backup"_s;
const QString UTF8_PLAIN = u"text/plain; charset=utf-8"_s;

class FakeRegistry : public export_utils::RegistryReader
{
public:
    explicit FakeRegistry(std::optional<QString> value)
        : m_value(std::move(value))
    {
    }
    std::optional<QString> read_string(const QString &, const QString &) override { return m_value; }

private:
    std::optional<QString> m_value;
};

} // namespace

class tst_SingleFileSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void save_android_media_store_data();
    void save_android_media_store();
    void save_android_falls_back_data();
    void save_android_falls_back();
    void save_linux_folder_data();
    void save_linux_folder();
    void save_desktop_folder_data();
    void save_desktop_folder();
    void save_fails_data();
    void save_fails();
    void on_permissions_granted_data();
    void on_permissions_granted();
    void export_accounts_reaches_the_bridge();
    void the_aegis_vault_reaches_the_bridge();

private:
    // The app and its main screen for platform_id, with the exports pointed at the temporary home.
    void start(const QString &platform_id, export_utils::RegistryReader *registry = nullptr);
    QString home(const QString &name = {}) const { return QDir(m_dir->filePath(u"home"_s)).filePath(name); }
    QString data(const QString &name = {}) const { return QDir(m_dir->filePath(u"data"_s)).filePath(name); }
    QStringList notices() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatedAndroidBridge> m_bridge;
    std::unique_ptr<ui_test::ScreenOnStore> m_screen;
    std::unique_ptr<QSignalSpy> m_notices;
};

void tst_SingleFileSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(home()));
    QVERIFY(QDir().mkpath(data()));
    m_bridge = std::make_unique<SimulatedAndroidBridge>();
}

void tst_SingleFileSave::cleanup()
{
    if (m_screen) {
        saves::wait_for_saves(*m_screen);
    }
    m_notices.reset();
    m_screen.reset();
    export_utils::ANDROID = false;
}

void tst_SingleFileSave::start(const QString &platform_id, export_utils::RegistryReader *registry)
{
    m_screen = std::make_unique<ui_test::ScreenOnStore>(data(), ui_test::ScreenOnStore::Load::Now, platform_id,
                                                        m_bridge.get());
    saves::wait_for_saves(*m_screen); // the sample account of a first run
    export_utils::ExportEnvironment env;
    env.home_dir = home();
    env.registry = registry;
    m_screen->export_screen()->set_export_environment(env);
    m_notices = std::make_unique<QSignalSpy>(m_screen->notices(), &Notices::export_feedback_requested);
    m_bridge->calls.clear();
}

QStringList tst_SingleFileSave::notices() const
{
    QStringList texts;
    for (const QList<QVariant> &arguments : *m_notices) {
        texts << arguments.first().toString();
    }
    return texts;
}

void tst_SingleFileSave::save_android_media_store_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<MediaCollection>("collection");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("MediaStore.Downloads, method 1")
        << QStringList() << MediaCollection::Downloads
        << QStringList{u"Usando MediaStore.Downloads.EXTERNAL_CONTENT_URI (método 1)"_s};
    QTest::newRow("no Downloads on the device: Images.Media, method 2")
        << QStringList{u"downloads=null"_s} << MediaCollection::ImagesMedia
        << QStringList{u"MediaStore$Downloads no disponible: MediaStore.Downloads has no EXTERNAL_CONTENT_URI on "
                       "this device"_s,
                       u"Usando MediaStore.Images.Media.EXTERNAL_CONTENT_URI (método 2)"_s};
    QTest::newRow("the Downloads lookup throws: Images.Media")
        << QStringList{u"downloads=fails"_s} << MediaCollection::ImagesMedia
        << QStringList{u"MediaStore$Downloads no disponible: java.lang.ExceptionInInitializerError: %1"_s.arg(
                           SimulatedAndroidBridge::collection_uri(MediaCollection::Downloads)),
                       u"Usando MediaStore.Images.Media.EXTERNAL_CONTENT_URI (método 2)"_s};
    QTest::newRow("the Images.Media lookup throws too: MediaStore's own, method 3")
        << QStringList{u"downloads=null"_s, u"images=fails"_s} << MediaCollection::MediaStore
        << QStringList{u"MediaStore.Images.Media.EXTERNAL_CONTENT_URI falló: java.lang.ExceptionInInitializerError: "
                       "%1"_s.arg(SimulatedAndroidBridge::collection_uri(MediaCollection::ImagesMedia)),
                       u"Usando MediaStore.EXTERNAL_CONTENT_URI (método 3)"_s};
}

// The text goes into one new entry in one write; the export module's flag (false here) plays no part.
void tst_SingleFileSave::save_android_media_store()
{
    QFETCH(QStringList, settings);
    QFETCH(MediaCollection, collection);
    QFETCH(QStringList, lines);
    start(u"android"_s);
    for (const QString &setting : settings) {
        QVERIFY(m_bridge->apply(setting));
    }

    LogRecorder log;
    m_screen->_save_file_to_downloads(FILENAME, CONTENT);
    QCOMPARE(notices(), QStringList{SAVED_NOTICE});
    QCOMPARE(m_bridge->entries.size(), 1);
    const SimulatedAndroidBridge::Entry &entry = m_bridge->entries.first();
    QCOMPARE(entry.collection, SimulatedAndroidBridge::collection_uri(collection));
    QCOMPARE(entry.display_name, FILENAME);
    QCOMPARE(entry.mime_type, UTF8_PLAIN);
    QCOMPARE(entry.bytes, CONTENT.toUtf8());
    QCOMPARE(entry.write_sizes, QList<qsizetype>{CONTENT.toUtf8().size()});
    QCOMPARE(entry.close_calls, 1);
    QVERIFY(!QFileInfo::exists(data(FILENAME)));
    lines.prepend(u"PLATAFORMA en _save_file_to_downloads: android"_s);
    lines << u"Backup guardado exitosamente en Downloads usando MediaStore: "_s + FILENAME;
    QVERIFY2(log.wrote_in_order(lines), qPrintable(log.texts().join(u'\n')));
}

void tst_SingleFileSave::save_android_falls_back_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("left"); // entries the media store keeps
    QTest::addColumn<QString>("error");    // the failure's own error entry
    QTest::addColumn<bool>("media_store_failed");

    const QString no_collection = u"No se pudo obtener un URI válido de MediaStore para guardar el archivo"_s;
    QTest::newRow("Images.Media missing after Downloads: no collection")
        << QStringList{u"downloads=null"_s, u"images=null"_s} << QStringList() << no_collection << true;
    QTest::newRow("MediaStore's own missing after Images.Media threw")
        << QStringList{u"downloads=null"_s, u"images=fails"_s, u"mediastore=null"_s} << QStringList() << no_collection
        << true;
    QTest::newRow("MediaStore's own throws too")
        << QStringList{u"downloads=fails"_s, u"images=fails"_s, u"mediastore=fails"_s} << QStringList() << no_collection
        << true;
    QTest::newRow("insert gives null") << QStringList{u"insert=null"_s} << QStringList()
                                       << u"MediaStore insert devolvió un URI nulo"_s << true;
    QTest::newRow("insert throws")
        << QStringList{u"insert=fails"_s} << QStringList()
        << u"Error insertando o escribiendo con MediaStore: java.lang.IllegalArgumentException: unknown URI"_s << true;
    QTest::newRow("a null stream: the entry stays")
        << QStringList{u"open=null"_s} << QStringList{FILENAME}
        << u"No se pudo abrir OutputStream para el URI de MediaStore"_s << true;
    QTest::newRow("a failed write: the entry stays")
        << QStringList{u"write=fails"_s} << QStringList{FILENAME}
        << u"Error insertando o escribiendo con MediaStore: java.io.IOException: write failed"_s << true;
    QTest::newRow("a failed close: the entry stays")
        << QStringList{u"close=fails"_s} << QStringList{FILENAME}
        << u"Error insertando o escribiendo con MediaStore: java.io.IOException: close failed"_s << true;
    QTest::newRow("no content resolver: the classes cannot be reached")
        << QStringList{u"resolver=fails"_s} << QStringList()
        << u"Error usando MediaStore API o preparando fallback: java.lang.IllegalStateException: no activity"_s
        << false;
}

void tst_SingleFileSave::save_android_falls_back()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, left);
    QFETCH(QString, error);
    QFETCH(bool, media_store_failed);
    start(u"android"_s);
    for (const QString &setting : settings) {
        QVERIFY(m_bridge->apply(setting));
    }

    LogRecorder log;
    m_screen->_save_file_to_downloads(FILENAME, CONTENT);
    QCOMPARE(notices(), QStringList{SAVED_NOTICE});
    QCOMPARE(read_file(data(FILENAME)), on_disk(CONTENT.toUtf8()));
    QCOMPARE(m_bridge->entry_names(), left);
    QCOMPARE(m_bridge->deleted.size(), 0);
    QStringList lines{error};
    if (media_store_failed) {
        lines << u"MediaStore API falló, usando fallback a user_data_dir"_s
              << u"Error usando MediaStore API o preparando fallback: MediaStore API no disponible o falló"_s;
    }
    lines << u"Intentando guardar en: "_s + data(FILENAME) << u"Backup guardado exitosamente en: "_s + data(FILENAME);
    QVERIFY2(log.wrote_in_order(lines), qPrintable(log.texts().join(u'\n')));
    QCOMPARE(log.texts(QtWarningMsg).size(), media_store_failed ? 1 : 0);
}

void tst_SingleFileSave::save_linux_folder_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("folder");

    QTest::newRow("Downloads before the others") << QStringList{u"Transferências"_s, u"Downloads"_s} << u"Downloads"_s;
    QTest::newRow("Descargas before Download") << QStringList{u"Download"_s, u"Descargas"_s} << u"Descargas"_s;
    QTest::newRow("Téléchargements before Transferências")
        << QStringList{u"Transferências"_s, u"Téléchargements"_s} << u"Téléchargements"_s;
    QTest::newRow("Transferências when it is the only one") << QStringList{u"Transferências"_s} << u"Transferências"_s;
    QTest::newRow("none of the five: a new Downloads") << QStringList{u"Documents"_s} << u"Downloads"_s;
}

void tst_SingleFileSave::save_linux_folder()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, folder);
    for (const QString &name : existing) {
        QVERIFY(QDir().mkpath(home(name)));
    }
    start(u"linux"_s);

    LogRecorder log;
    m_screen->_save_file_to_downloads(FILENAME, CONTENT);
    QCOMPARE(notices(), QStringList{SAVED_NOTICE});
    const QString path = QDir(home(folder)).filePath(FILENAME);
    QCOMPARE(read_file(path), on_disk(CONTENT.toUtf8()));
    QCOMPARE(m_bridge->calls, QStringList());
    const QStringList texts = log.texts();
    const qsizetype first = texts.indexOf(u"Iniciando diagnóstico de directorios en Linux"_s);
    const qsizetype last = texts.indexOf(u"Ruta final seleccionada: "_s + path);
    QVERIFY2(first == 1 && last > first, qPrintable(texts.join(u'\n')));
    // The diagnosis ends with the chosen path; the write comes next.
    QCOMPARE(texts.at(last + 1), u"Intentando guardar en: "_s + path);
}

void tst_SingleFileSave::save_desktop_folder_data()
{
    QTest::addColumn<QString>("platform_id");
    QTest::addColumn<bool>("registered"); // a readable registry naming the folder "Registered"
    QTest::addColumn<QString>("folder");  // under the temporary folder
    QTest::addColumn<QStringList>("lines");

    const QString downloads = u"home/Downloads"_s;
    QTest::newRow("win: the registered folder")
        << u"win"_s << true << u"Registered"_s << QStringList{u"Intentando guardar en Downloads de Windows: "_s};
    QTest::newRow("win without the value: home/Downloads, created")
        << u"win"_s << false << downloads
        << QStringList{u"Error al acceder a Downloads en Windows: "_s, u"Usando ~/Downloads como fallback: "_s};
    QTest::newRow("macosx: home/Downloads, created, Transferências ignored")
        << u"macosx"_s << false << downloads << QStringList{u"Intentando guardar en Downloads de macOS: "_s};
    QTest::newRow("ios: home/Downloads, created")
        << u"ios"_s << false << downloads << QStringList{u"Intentando guardar en Downloads: "_s};
}

void tst_SingleFileSave::save_desktop_folder()
{
    QFETCH(QString, platform_id);
    QFETCH(bool, registered);
    QFETCH(QString, folder);
    QFETCH(QStringList, lines);
    QVERIFY(QDir().mkpath(m_dir->filePath(u"Registered"_s)));
    QVERIFY(QDir().mkpath(home(u"Transferências"_s)));
    FakeRegistry registry(registered ? std::optional<QString>(m_dir->filePath(u"Registered"_s)) : std::nullopt);
    start(platform_id, &registry);

    LogRecorder log;
    m_screen->_save_file_to_downloads(FILENAME, CONTENT);
    QCOMPARE(notices(), QStringList{SAVED_NOTICE});
    const QString path = QDir(m_dir->filePath(folder)).filePath(FILENAME);
    QCOMPARE(read_file(path), on_disk(CONTENT.toUtf8()));
    QCOMPARE(QDir(home(u"Transferências"_s)).isEmpty(), true);
    for (const QString &prefix : lines) {
        QVERIFY2(!log.starting_with(prefix).isNull(), qPrintable(log.texts().join(u'\n')));
    }
    QVERIFY(log.texts().contains(u"Backup guardado exitosamente en: "_s + path));
}

void tst_SingleFileSave::save_fails_data()
{
    QTest::addColumn<QString>("platform_id");
    QTest::addColumn<QString>("home_kind"); // "folder", "plain file"
    QTest::addColumn<QString>("blocked");   // a folder made where the file would go, under the temporary folder
    QTest::addColumn<QStringList>("lines"); // entries before the failure, by their start

    QTest::newRow("android: a folder where the fall-back file should be")
        << u"android"_s << u"folder"_s << u"data/"_s + FILENAME
        << QStringList{u"MediaStore API falló, usando fallback a user_data_dir"_s};
    QTest::newRow("linux: a folder where the file should be")
        << u"linux"_s << u"folder"_s << u"home/Downloads/"_s + FILENAME << QStringList();
    QTest::newRow("linux: the home is a plain file, so is the fall-back")
        << u"linux"_s << u"plain file"_s << QString() << QStringList{u"Error al crear Downloads: "_s};
    QTest::newRow("macosx: the home is a plain file, so is the fall-back")
        << u"macosx"_s << u"plain file"_s << QString()
        << QStringList{u"Error al acceder a Downloads en macOS: "_s, u"Usando home como fallback: "_s};
}

// Whatever the platform, a failed write ends in one error notice.
void tst_SingleFileSave::save_fails()
{
    QFETCH(QString, platform_id);
    QFETCH(QString, home_kind);
    QFETCH(QString, blocked);
    QFETCH(QStringList, lines);
    if (home_kind == u"plain file"_s) {
        QVERIFY(QDir(home()).removeRecursively());
        QVERIFY(write_file(m_dir->filePath(u"home"_s), "not a folder"));
    }
    if (!blocked.isEmpty()) {
        QVERIFY(QDir().mkpath(m_dir->filePath(blocked)));
    }
    QVERIFY(m_bridge->apply(u"insert=null"_s));
    start(platform_id);

    LogRecorder log;
    m_screen->_save_file_to_downloads(FILENAME, CONTENT);
    QCOMPARE(notices(), QStringList{FAILED_NOTICE});
    lines << u"Error al guardar archivo: "_s << u"Traceback: "_s;
    qsizetype from = 0;
    const QStringList texts = log.texts();
    for (const QString &prefix : lines) {
        while (from < texts.size() && !texts.at(from).startsWith(prefix)) {
            ++from;
        }
        QVERIFY2(from < texts.size(), qPrintable(prefix + u" missing in:\n"_s + texts.join(u'\n')));
    }
}

void tst_SingleFileSave::on_permissions_granted_data()
{
    QTest::addColumn<QList<bool>>("grants");
    QTest::addColumn<bool>("saved");

    QTest::newRow("no grants at all count as granted") << QList<bool>() << true;
    QTest::newRow("every grant true") << QList<bool>{true, true} << true;
    QTest::newRow("one false grant among true ones") << QList<bool>{true, false, true} << false;
    QTest::newRow("the only grant false") << QList<bool>{false} << false;
}

void tst_SingleFileSave::on_permissions_granted()
{
    QFETCH(QList<bool>, grants);
    QFETCH(bool, saved);
    start(u"android"_s);
    // The permission names play no part, only the grants; one name for several grants shows it.
    const QStringList permissions{u"android.permission.WRITE_EXTERNAL_STORAGE"_s};

    LogRecorder log;
    m_screen->_on_permissions_GRANTED(permissions, grants, FILENAME, CONTENT);
    if (saved) {
        QCOMPARE(notices(), QStringList{SAVED_NOTICE});
        QCOMPARE(m_bridge->entry_names(), QStringList{FILENAME});
        QCOMPARE(log.texts().first(), u"Permisos concedidos, procediendo a guardar archivo"_s);
    } else {
        QCOMPARE(notices(), QStringList{u"Permissions denied to save to Downloads"_s});
        QCOMPARE(m_bridge->calls, QStringList());
        QVERIFY(!QFileInfo::exists(data(FILENAME)));
        QCOMPARE(log.texts(QtCriticalMsg), QStringList{u"Permisos denegados, no se puede guardar en Downloads"_s});
    }
}

// The export control hands the app's bridge to the Android branch.
void tst_SingleFileSave::export_accounts_reaches_the_bridge()
{
    start(u"android"_s);
    export_utils::ANDROID = true;
    m_screen->export_accounts();
    QCOMPARE(m_bridge->entries.size(), 2);
    QCOMPARE(notices().size(), 1);
    QVERIFY2(notices().first().startsWith(u"Backups Saved in Downloads:\nVelmar-BAK-"_s),
             qPrintable(notices().first()));
    QCOMPARE(m_bridge->entries.first().display_name + u'\n' + m_bridge->entries.last().display_name,
             notices().first().section(u'\n', 1));
    QVERIFY(!QFileInfo::exists(home(u"Downloads"_s)));
}

// The Aegis vault of an encrypted store goes the encrypted backup's way on Android: one media store entry, which
// the restore's reader reads back as the list.
void tst_SingleFileSave::the_aegis_vault_reaches_the_bridge()
{
    start(u"android"_s);
    export_utils::ANDROID = true;
    ExportScreen *exporter = m_screen->export_screen();
    exporter->set_encrypted(true);
    m_screen->export_accounts();
    exporter->choose_aegis_vault();
    exporter->choose_plain_aegis_vault();
    exporter->confirm_plain_export();
    QCOMPARE(m_bridge->entries.size(), 1);
    const SimulatedAndroidBridge::Entry &entry = m_bridge->entries.first();
    QVERIFY2(entry.display_name.startsWith(u"aegis-export-"_s) && entry.display_name.endsWith(u".json"_s),
             qPrintable(entry.display_name));
    QCOMPARE(notices(), QStringList{u"Backup saved:\n"_s + entry.display_name});
    const account_import::BackupReading reading = account_import::read_backup(entry.bytes);
    QCOMPARE(reading.format, account_import::BackupFormat::Aegis);
    QCOMPARE(reading.entries.size(), m_screen->accounts().size());
    for (qsizetype i = 0; i < reading.entries.size(); ++i) {
        QVERIFY2(reading.entries.at(i).account, qPrintable(reading.entries.at(i).reason));
        QCOMPARE(reading.entries.at(i).account->secret(), m_screen->accounts().at(i).secret());
    }
    QVERIFY(!QFileInfo::exists(home(u"Downloads"_s)));
}

QTEST_MAIN(tst_SingleFileSave)
#include "tst_single_file_save.moc"
