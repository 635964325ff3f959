// The Android branch of the export, over a simulated bridge.
#include "export_utils/backup_formats.h"
#include "export_utils/export_android.h"
#include "export_utils/export_flow.h"
#include "support/file_test.h"
#include "support/log_recorder.h"
#include "support/simulated_android_bridge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;
using Outcome = SimulatedAndroidBridge::Outcome;

namespace {

using file_test::entries;
using file_test::read_file;
using file_test::write_file;

const QDateTime PINNED_TIME(QDate(2024, 3, 5), QTime(7, 8, 9));
const QString BASE_NAME = u"Velmar-BAK-2024-03-05-07-08-09"_s;
const QString TXT = BASE_NAME + u".txt"_s;
const QString HTML = BASE_NAME + u".html"_s;
const QString SAVED_NOTICE = u"Backups Saved in Downloads:\n%1\n%2"_s.arg(TXT, HTML);
const QString APP_DIR_NOTICE = u"Backups in app dir:\n%1"_s.arg(TXT);
const QString DOWNLOADS_URI = SimulatedAndroidBridge::collection_uri(MediaCollection::Downloads);
constexpr qsizetype BLOCK_SIZE = 8192; // the media-store copy's block

QList<Account> some_accounts()
{
    return {Account(Json::parse(R"({"name": "Work", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP"})")),
            Account(Json::parse(R"({"name": "Café", "secret": "NZX5KTLQ", "issuer": "", "digits": 8})"))};
}

// A non-empty folder in place of a file: neither a file removal nor a copy onto it can succeed.
bool replace_with_folder(const QString &path)
{
    return QFile::remove(path) && QDir().mkpath(path) && write_file(QDir(path).filePath(u"inside"_s), "x");
}

#ifdef Q_OS_UNIX
int file_mode(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
#endif

} // namespace

class tst_AndroidExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void export_both_stored();
    void export_one_entry_fails_copies_both_data();
    void export_one_entry_fails_copies_both();
    void export_left_in_app_dir_data();
    void export_left_in_app_dir();
    void export_stored_bytes_equal_temporary_file();
    void export_cleanup_fails_data();
    void export_cleanup_fails();
    void export_internal_error_data();
    void export_internal_error();
    void export_flag_off_goes_home();

private:
    bool run(const QList<Account> &accounts = some_accounts());
    QString data_path(const QString &name) const { return QDir(m_data).filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_data;
    QString m_downloads;
    std::unique_ptr<SimulatedAndroidBridge> m_bridge;
    QStringList m_notices;
};

void tst_AndroidExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_data = m_dir->filePath(u"data"_s);
    m_downloads = m_dir->filePath(u"Download"_s);
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(QDir().mkpath(m_dir->filePath(u"home"_s)));
    m_bridge = std::make_unique<SimulatedAndroidBridge>();
    m_bridge->downloads_dir = m_downloads;
    m_notices.clear();
    export_utils::ANDROID = true;
}

void tst_AndroidExport::cleanup() { export_utils::ANDROID = false; }

bool tst_AndroidExport::run(const QList<Account> &accounts)
{
    export_utils::ExportEnvironment env;
    env.home_dir = m_dir->filePath(u"home"_s);
    env.clock = [] { return PINNED_TIME; };
    env.android = m_bridge.get();
    return export_utils::export_accounts_to_files(
        accounts, [this](const QString &text) { m_notices << text; }, u"android"_s, m_data, env);
}

void tst_AndroidExport::export_both_stored()
{
    LogRecorder log;
    QVERIFY(run());

    QCOMPARE(m_notices, QStringList{SAVED_NOTICE});
    QCOMPARE(m_bridge->entry_names(), (QStringList{TXT, HTML}));
    const SimulatedAndroidBridge::Entry &txt = m_bridge->entries.at(0);
    const SimulatedAndroidBridge::Entry &html = m_bridge->entries.at(1);
    QCOMPARE(txt.collection, DOWNLOADS_URI);
    QCOMPARE(txt.mime_type, u"text/plain"_s);
    QCOMPARE(html.mime_type, u"text/html"_s);
    QCOMPARE(txt.bytes, export_utils::generate_txt_content(some_accounts()).toUtf8());
    QCOMPARE(html.bytes, export_utils::generate_html_content(some_accounts(), BASE_NAME)->toUtf8());
    QCOMPARE(txt.close_calls, 1);
    QCOMPARE(entries(m_data), QStringList());
    QVERIFY(!m_bridge->calls.contains(u"getExternalStoragePublicDirectory"_s));
    QCOMPARE(entries(m_dir->filePath(u"home"_s)), QStringList());
    const QString temporary_base = data_path(BASE_NAME);
    QCOMPARE(log.texts(), (QStringList{
                              u"export_utils: Plataforma detectada para exportar: android"_s,
                              u"Iniciando exportación en Android"_s,
                              u"Guardando archivos temporales en: "_s + temporary_base,
                              u"Archivos temporales guardados en user_data_dir"_s,
                              u"Usando MediaStore.Downloads.EXTERNAL_CONTENT_URI (método preferido)"_s,
                              u"Archivo %1 escrito exitosamente usando MediaStore."_s.arg(TXT),
                              u"Usando MediaStore.Downloads.EXTERNAL_CONTENT_URI (método preferido)"_s,
                              u"Archivo %1 escrito exitosamente usando MediaStore."_s.arg(HTML),
                              u"Ambos archivos movidos exitosamente a Downloads usando MediaStore."_s,
                              u"Archivos temporales eliminados."_s,
                          }));
}

void tst_AndroidExport::export_one_entry_fails_copies_both_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("stored"); // what the media store holds afterwards

    QTest::newRow("TXT insert gives null, HTML stored") << TXT + u":insert=null"_s << QStringList{HTML};
    QTest::newRow("TXT stream is null, its entry stays") << TXT + u":open=null"_s << QStringList{TXT, HTML};
    QTest::newRow("TXT write fails, its entry is deleted") << TXT + u":write=fails"_s << QStringList{HTML};
    QTest::newRow("HTML insert throws, TXT stored") << HTML + u":insert=fails"_s << QStringList{TXT};
}

// Both files reach the public directory, the one the media store took too, replacing older files of that name
// and keeping the temporary files' mode and times.
void tst_AndroidExport::export_one_entry_fails_copies_both()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, stored);
    QVERIFY(m_bridge->apply(setting));
    m_bridge->downloads_lookup = Outcome::Works;
    QVERIFY(QDir().mkpath(m_downloads));
    QVERIFY(write_file(QDir(m_downloads).filePath(TXT), "an older backup of the same second"));
    const QDateTime accessed(QDate(2020, 1, 2), QTime(3, 4, 5));
    const QDateTime modified(QDate(2021, 6, 7), QTime(8, 9, 10));
    QMap<QString, int> temporary_modes;
    // Just before the copy, the temporary files get times no copy could come by itself.
    m_bridge->on_call = [&](const QString &call) {
        if (call != u"getExternalStoragePublicDirectory"_s) {
            return;
        }
        for (const QString &name : {TXT, HTML}) {
            QFile file(data_path(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(accessed, QFileDevice::FileAccessTime));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
#ifdef Q_OS_UNIX
            temporary_modes[name] = file_mode(data_path(name));
#endif
        }
    };

    LogRecorder log;
    QVERIFY(run());
    QCOMPARE(m_notices, QStringList{SAVED_NOTICE});
    QCOMPARE(m_bridge->entry_names(), stored);
    QCOMPARE(entries(m_downloads), (QStringList{HTML, TXT}));
    const QString txt = QDir(m_downloads).filePath(TXT);
    const QString html = QDir(m_downloads).filePath(HTML);
    // The times first: reading the files would move their access time.
    for (const QString &path : {txt, html}) {
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(QFileInfo(path).lastRead(), accessed);
    }
    QCOMPARE(read_file(txt), export_utils::generate_txt_content(some_accounts()).toUtf8());
    QCOMPARE(read_file(html), export_utils::generate_html_content(some_accounts(), BASE_NAME)->toUtf8());
#ifdef Q_OS_UNIX
    QCOMPARE(temporary_modes.value(TXT), 0600);
    QCOMPARE(file_mode(txt), 0600);
    QCOMPARE(file_mode(html), 0600);
#endif
    QCOMPARE(entries(m_data), QStringList());
    QVERIFY2(
        log.wrote_in_order({u"MediaStore falló, intentando guardar directamente en DownloadDir"_s,
                            u"Directorio de Downloads encontrado: "_s + m_downloads, u"Backups guardados: "_s + TXT,
                            u"Backups guardados: "_s + HTML, u"Archivos copiados exitosamente a DownloadDir."_s,
                            u"Archivos temporales eliminados."_s}),
        qPrintable(log.texts().join(u'\n')));
}

void tst_AndroidExport::export_left_in_app_dir_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QString>("downloads"); // "lookup fails", "missing", "plain file", "folder at HTML"
    QTest::addColumn<QString>("error");     // the direct copy's error entry, up to its variable part

    QTest::newRow("no content resolver; the directory lookup throws")
        << QStringList{u"resolver=fails"_s} << u"lookup fails"_s
        << u"Error guardando directamente en DownloadDir: java.lang.SecurityException: no storage"_s;
    QTest::newRow("no collection on the device; the directory does not exist")
        << QStringList{u"downloads=null"_s, u"mediastore=null"_s} << u"missing"_s
        << u"Directorio de Downloads no existe: "_s;
    QTest::newRow("the collection lookup throws; the directory is a plain file")
        << QStringList{u"downloads=fails"_s} << u"plain file"_s << u"Error guardando directamente en DownloadDir: "_s;
    QTest::newRow("every write fails; a folder where the HTML copy should go")
        << QStringList{u"write=fails"_s} << u"folder at HTML"_s << u"Error guardando directamente en DownloadDir: "_s;
}

void tst_AndroidExport::export_left_in_app_dir()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, downloads);
    QFETCH(QString, error);
    for (const QString &setting : settings) {
        QVERIFY(m_bridge->apply(setting));
    }
    m_bridge->downloads_lookup = downloads == u"lookup fails"_s ? Outcome::Fails : Outcome::Works;
    if (downloads == u"plain file"_s) {
        QVERIFY(write_file(m_downloads, "not a folder"));
    } else if (downloads == u"folder at HTML"_s) {
        QVERIFY(QDir().mkpath(QDir(m_downloads).filePath(HTML + u"/inside"_s)));
    }

    LogRecorder log;
    QVERIFY(run());
    QCOMPARE(m_notices, QStringList{APP_DIR_NOTICE});
    QCOMPARE(m_bridge->entries.size(), 0);
    QCOMPARE(entries(m_data), (QStringList{HTML, TXT}));
    QCOMPARE(read_file(data_path(TXT)), export_utils::generate_txt_content(some_accounts()).toUtf8());
    QCOMPARE(read_file(data_path(HTML)), export_utils::generate_html_content(some_accounts(), BASE_NAME)->toUtf8());
    QVERIFY2(!log.starting_with(error).isNull(), qPrintable(log.texts().join(u'\n')));
    QCOMPARE(log.texts().constLast(), u"Archivos dejados en user_data_dir como fallback final."_s);
    QVERIFY(!log.texts().contains(u"Archivos temporales eliminados."_s));
}

// Several blocks of 8192 bytes, and what the media store holds is the temporary file byte for byte.
void tst_AndroidExport::export_stored_bytes_equal_temporary_file()
{
    QList<Account> many;
    for (int i = 0; i < 400; ++i) {
        many << Account(
            Json::parse(u"{\"name\": \"Account %1 ☕\", \"secret\": \"JBSWY3DPEHPK3PXP\"}"_s.arg(i).toStdString()));
    }
    QVERIFY(m_bridge->apply(HTML + u":insert=null"_s)); // the temporary files then stay
    m_bridge->downloads_lookup = Outcome::Works;        // but the directory does not exist

    QVERIFY(run(many));
    QCOMPARE(m_notices, QStringList{APP_DIR_NOTICE});
    QCOMPARE(m_bridge->entry_names(), QStringList{TXT});
    const SimulatedAndroidBridge::Entry &stored = m_bridge->entries.first();
    const QByteArray temporary = read_file(data_path(TXT));
    QVERIFY(temporary.size() > 2 * BLOCK_SIZE);
    QCOMPARE(stored.bytes, temporary);
    const qsizetype full_blocks = temporary.size() / BLOCK_SIZE;
    QCOMPARE(stored.write_sizes.size(), full_blocks + 1);
    QCOMPARE(stored.write_sizes.count(BLOCK_SIZE), full_blocks);
    QCOMPARE(stored.write_sizes.constLast(), temporary.size() % BLOCK_SIZE);
    // The first record reads back as the account it came from.
    const qsizetype end = temporary.indexOf("\n}") + 2;
    const Json first = Json::parse(temporary.left(end).toStdString());
    QCOMPARE(QString::fromStdString(first["name"].get<std::string>()), u"Account 0 ☕"_s);
}

void tst_AndroidExport::export_cleanup_fails_data()
{
    QTest::addColumn<QString>("blocked");  // the temporary file that cannot be removed
    QTest::addColumn<QStringList>("left"); // what stays in the user data folder

    QTest::newRow("the TXT cannot go: both stay") << TXT << QStringList{HTML, TXT};
    QTest::newRow("the HTML cannot go: the TXT is gone") << HTML << QStringList{HTML};
}

void tst_AndroidExport::export_cleanup_fails()
{
    QFETCH(QString, blocked);
    QFETCH(QStringList, left);
    // Once both entries are written, a folder takes the temporary file's place.
    m_bridge->on_call = [&](const QString &call) {
        if (call == u"close "_s + HTML) {
            QVERIFY(replace_with_folder(data_path(blocked)));
        }
    };

    LogRecorder log;
    QVERIFY(run());
    QCOMPARE(m_notices, QStringList{SAVED_NOTICE});
    QCOMPARE(entries(m_data), left);
    const QString warning = u"Error eliminando archivos temporales: cannot remove %1: "_s.arg(data_path(blocked));
    QCOMPARE(log.texts(QtWarningMsg).size(), 1);
    QVERIFY2(log.texts(QtWarningMsg).first().startsWith(warning), qPrintable(log.texts(QtWarningMsg).first()));
    QVERIFY(!log.texts().contains(u"Archivos temporales eliminados."_s));
}

void tst_AndroidExport::export_internal_error_data()
{
    QTest::addColumn<QList<Account>>("accounts");
    QTest::addColumn<QString>("blocked");  // a folder where this temporary file should be
    QTest::addColumn<QStringList>("left"); // what is in the user data folder afterwards

    QList<Account> unreadable = some_accounts();
    unreadable << Account(Json::parse(R"({"name": 7, "secret": "JBSWY3DP"})"));
    QTest::newRow("a record the page cannot show: no file is written") << unreadable << QString() << QStringList();
    QTest::newRow("the temporary TXT cannot be written") << some_accounts() << TXT << QStringList{TXT};
    QTest::newRow("the temporary HTML cannot be written: the TXT stays")
        << some_accounts() << HTML << QStringList{HTML, TXT};
}

void tst_AndroidExport::export_internal_error()
{
    QFETCH(QList<Account>, accounts);
    QFETCH(QString, blocked);
    QFETCH(QStringList, left);
    if (!blocked.isEmpty()) {
        QVERIFY(QDir().mkpath(data_path(blocked)));
    }

    LogRecorder log;
    QVERIFY(run(accounts));
    QCOMPARE(m_notices, QStringList{APP_DIR_NOTICE});
    QCOMPARE(entries(m_data), left);
    QCOMPARE(m_bridge->calls, QStringList());
    const QStringList errors = log.texts(QtCriticalMsg);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.at(0).startsWith(u"Error interno en exportación Android: "_s), qPrintable(errors.at(0)));
    QVERIFY2(errors.at(1).startsWith(u"Traceback: "_s), qPrintable(errors.at(1)));
}

// Without the flag, "android" goes to home/Downloads like any other platform, bridge or not.
void tst_AndroidExport::export_flag_off_goes_home()
{
    export_utils::ANDROID = false;
    QVERIFY(run());
    QCOMPARE(m_bridge->calls, QStringList());
    QCOMPARE(entries(m_dir->filePath(u"home/Downloads"_s)), (QStringList{HTML, TXT}));
    QCOMPARE(m_notices, QStringList{SAVED_NOTICE});
}

QTEST_APPLESS_MAIN(tst_AndroidExport)
#include "tst_android_export.moc"
