// Storing one file in the media store's Downloads collection, step by step, over a simulated bridge.
#include "export_utils/export_android.h"
#include "export_utils/export_flow.h"
#include "support/file_test.h"
#include "support/log_recorder.h"
#include "support/simulated_android_bridge.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using file_test::read_file;
using file_test::write_file;

// The collection's uri comes from a static function, so the rows can name it without a bridge
// object.
const QString DOWNLOADS_URI = SimulatedAndroidBridge::collection_uri(MediaCollection::Downloads);

} // namespace

// Each data row runs between its own init and cleanup, so it starts with an empty folder, a new
// simulated bridge and the export module's flag on. The tests call one function of the module
// directly, then read the bridge's entry and deletion lists and the recorded log.
class tst_MediaStoreSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void media_store_save_data();
    void media_store_save();
    void media_store_save_mime_type_data();
    void media_store_save_mime_type();
    void media_store_save_flag_off();

private:
    QString data_path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimulatedAndroidBridge> m_bridge;
};

void tst_MediaStoreSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_bridge = std::make_unique<SimulatedAndroidBridge>();
    // The save refuses to work while this flag is off, as media_store_save_flag_off shows, so the
    // other tests need it on.
    export_utils::ANDROID = true;
}

// The flag is a global of the export module and would carry over into later tests. The folder and
// the bridge need no reset because init replaces them.
void tst_MediaStoreSave::cleanup() { export_utils::ANDROID = false; }

void tst_MediaStoreSave::media_store_save_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<bool>("source_exists");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("collection"); // where the entry went; empty: no entry stays
    // True where the delete goes through; the refused delete has false here and still names a
    // collection.
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("lines"); // log entries written in this order

    const QString written = u"Archivo backup.txt escrito exitosamente usando MediaStore."_s;
    const QString preferred = u"Usando MediaStore.Downloads.EXTERNAL_CONTENT_URI (método preferido)"_s;
    const QString no_collection = u"No se pudo obtener un URI válido de MediaStore para backup.txt"_s;
    const QString write_error = u"Error escribiendo datos al OutputStream: "_s;
    const QString removed = u"Entrada MediaStore eliminada debido a error de escritura."_s;

    QTest::newRow("Downloads collection")
        << QStringList() << true << true << DOWNLOADS_URI << false << QStringList{preferred, written};
    QTest::newRow("no Downloads on the device: MediaStore's own collection")
        << QStringList{u"downloads=null"_s} << true << true
        << SimulatedAndroidBridge::collection_uri(MediaCollection::MediaStore) << false
        << QStringList{u"Usando MediaStore.EXTERNAL_CONTENT_URI (fallback genérico)"_s, written};
    // A null Downloads collection moves the save on to MediaStore's own, but an exception ends the
    // lookup, so it gives up without an entry.
    QTest::newRow("the Downloads lookup throws: no collection, no second try")
        << QStringList{u"downloads=fails"_s} << true << false << QString() << false
        << QStringList{
               u"Error al obtener URI de MediaStore: java.lang.ExceptionInInitializerError: %1"_s.arg(DOWNLOADS_URI),
               no_collection};
    QTest::newRow("neither collection on the device") << QStringList{u"downloads=null"_s, u"mediastore=null"_s} << true
                                                      << false << QString() << false << QStringList{no_collection};
    QTest::newRow("insert gives null") << QStringList{u"insert=null"_s} << true << false << QString() << false
                                       << QStringList{u"MediaStore insert devolvió un URI nulo para backup.txt"_s};
    QTest::newRow("insert throws") << QStringList{u"insert=fails"_s} << true << false << QString() << false
                                   << QStringList{u"Error durante insert o escritura con MediaStore para backup.txt: "
                                                  "java.lang.IllegalArgumentException: unknown URI"_s,
                                                  u"java.lang.IllegalArgumentException: unknown URI\n"
                                                  "_save_single_file_to_downloads_media_store_android, insert"_s};
    // The insert has succeeded by now, and a stream that cannot be opened keeps the new entry: a
    // collection is expected although saved is false.
    QTest::newRow("a null stream leaves the entry")
        << QStringList{u"open=null"_s} << true << false << DOWNLOADS_URI << false
        << QStringList{u"No se pudo abrir OutputStream para backup.txt"_s};
    QTest::newRow("openOutputStream throws: the entry stays")
        << QStringList{u"open=fails"_s} << true << false << DOWNLOADS_URI << false
        << QStringList{u"Error durante insert o escritura con MediaStore para backup.txt: "
                       "java.io.FileNotFoundException: no such entry"_s};
    QTest::newRow("a failed write deletes the entry")
        << QStringList{u"write=fails"_s} << true << false << QString() << true
        << QStringList{write_error + u"java.io.IOException: write failed"_s, removed};
    // The success entry is logged before the stream is closed, so a failing close leaves written,
    // error and removal in that order, and the save still returns false.
    QTest::newRow("a failed close, after the success entry, deletes the entry")
        << QStringList{u"close=fails"_s} << true << false << QString() << true
        << QStringList{written, write_error + u"java.io.IOException: close failed"_s, removed};
    // The entry is inserted before the missing source is noticed, hence one deletion and no entry
    // left.
    QTest::newRow("a missing source deletes the entry")
        << QStringList() << false << false << QString() << true << QStringList{removed};
    QTest::newRow("a refused delete leaves the broken entry")
        << QStringList{u"write=fails"_s, u"delete=fails"_s} << true << false << DOWNLOADS_URI << false
        << QStringList{u"Error eliminando entrada MediaStore incompleta: "
                       "java.lang.SecurityException: delete refused"_s};
    // Without a resolver the save fails before it has an entry, and the message is the general one
    // rather than the one for insert and write errors.
    QTest::newRow("no content resolver")
        << QStringList{u"resolver=fails"_s} << true << false << QString() << false
        << QStringList{u"Error general en _save_single_file_to_downloads_media_store_android para backup.txt: "
                       "java.lang.IllegalStateException: no activity"_s};
}

void tst_MediaStoreSave::media_store_save()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, source_exists);
    QFETCH(bool, saved);
    QFETCH(QString, collection);
    QFETCH(bool, deleted);
    QFETCH(QStringList, lines);
    // The result of apply is checked so that a row cannot go on with a bridge other than the one
    // it asks for.
    for (const QString &setting : settings) {
        QVERIFY(m_bridge->apply(setting));
    }
    const QString source = data_path(u"source.txt"_s);
    const QByteArray bytes = "{\n  \"name\": \"Work\"\n}";
    // Without this step the path names a file that does not exist, because init made the folder
    // anew.
    if (source_exists) {
        QVERIFY(write_file(source, bytes));
    }

    LogRecorder log;
    QCOMPARE(export_utils::_save_single_file_to_downloads_media_store_android(source, u"backup.txt"_s, *m_bridge),
             saved);
    QVERIFY2(log.wrote_in_order(lines), qPrintable(log.texts().join(u'\n')));
    QCOMPARE(m_bridge->entries.size(), collection.isEmpty() ? 0 : 1);
    // first() must not be called on an empty list. The saved block below needs no such guard,
    // because the rows with saved true both name a collection.
    if (!collection.isEmpty()) {
        QCOMPARE(m_bridge->entries.first().collection, collection);
        QCOMPARE(m_bridge->entries.first().display_name, u"backup.txt"_s);
    }
    if (saved) {
        QCOMPARE(m_bridge->entries.first().bytes, bytes);
        QCOMPARE(m_bridge->entries.first().close_calls, 1);
    }
    QCOMPARE(m_bridge->deleted.size(), deleted ? 1 : 0);
    QCOMPARE(read_file(source), source_exists ? bytes : QByteArray()); // the source is left alone
}

// Of these names only the lower-case .html ending gives text/html; .json and .HTML fall to
// text/plain.
void tst_MediaStoreSave::media_store_save_mime_type_data()
{
    QTest::addColumn<QString>("display_filename");
    QTest::addColumn<QString>("mime_type");

    QTest::newRow(".html is HTML") << u"a.html"_s << u"text/html"_s;
    QTest::newRow(".txt is plain text") << u"a.txt"_s << u"text/plain"_s;
    QTest::newRow("any other name is plain text") << u"a.json"_s << u"text/plain"_s;
    QTest::newRow("the ending is case-sensitive") << u"a.HTML"_s << u"text/plain"_s;
}

void tst_MediaStoreSave::media_store_save_mime_type()
{
    QFETCH(QString, display_filename);
    QFETCH(QString, mime_type);
    // The source has no ending, so its name cannot supply the type found in the entry; the display
    // name has to.
    const QString source = data_path(u"source"_s);
    QVERIFY(write_file(source, "x"));
    QVERIFY(export_utils::_save_single_file_to_downloads_media_store_android(source, display_filename, *m_bridge));
    QCOMPARE(m_bridge->entries.size(), 1);
    QCOMPARE(m_bridge->entries.first().display_name, display_filename);
    QTEST(m_bridge->entries.first().mime_type, "mime_type");
}

// The refusal comes before any use of the bridge: the result is false, one warning is logged and
// the list of bridge calls stays empty.
void tst_MediaStoreSave::media_store_save_flag_off()
{
    export_utils::ANDROID = false;
    const QString source = data_path(u"source"_s);
    QVERIFY(write_file(source, "x"));
    LogRecorder log;
    QVERIFY(!export_utils::_save_single_file_to_downloads_media_store_android(source, u"a.txt"_s, *m_bridge));
    QCOMPARE(log.texts(QtWarningMsg),
             QStringList{u"_save_single_file_to_downloads_media_store_android called on non-Android platform"_s});
    QCOMPARE(m_bridge->calls, QStringList());
}

// No application object is created; the tests call the export module and the simulated bridge
// directly.
QTEST_APPLESS_MAIN(tst_MediaStoreSave)
#include "tst_media_store_save.moc"
