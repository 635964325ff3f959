/*
 * Runs the account export against a throwaway home folder and compares what comes back with what
 * is left on disk: the returned flag, the notices passed to the feedback callback, the log
 * messages and the files. Before each row init() builds a fresh environment with a controlled home
 * folder, clock and Android hook; a test then bends that environment or the disk and calls run(),
 * which hands it to export_accounts_to_files(). Slots ending in _data feed rows to the slot of the
 * same name. The ANDROID flag and the captured log are globals that outlive a row, so they are
 * reset explicitly. Expected log messages must be registered before the run that emits them.
 */
#include "export_utils/backup_formats.h"
#include "export_utils/export_flow.h"
#include "support/file_test.h"
#include "support/full_filesystem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

// Account has to be known to the meta-type system because export_html_fails_after_txt_data()
// carries a QList<Account> in a column.
Q_DECLARE_METATYPE(Account)

namespace {

using file_test::entries;
using file_test::on_disk;
using file_test::read_file;
using file_test::write_file;

// Month, day, hour, minute and second are all single digits, so a name built without zero padding
// would differ from BASE_NAME.
const QDateTime PINNED_TIME(QDate(2024, 3, 5), QTime(7, 8, 9));
const QString BASE_NAME = u"Velmar-BAK-2024-03-05-07-08-09"_s;
// One arg() call fills both lines, because QString::arg() replaces every occurrence of the
// lowest-numbered marker.
const QString SAVED_NOTICE = u"Backups Saved in Downloads:\n%1.txt\n%1.html"_s.arg(BASE_NAME);
// The two failure notices tell the stages apart. This one is expected once a target folder is
// settled and writing the pair fails; EXPORT_FAILED is expected when the clock, the folder or the
// Android hook fails first.
const QString WRITE_FAILED = u"Error al crear backups"_s;
const QString EXPORT_FAILED = u"Error creating backups."_s;

// The second account differs on purpose-relevant points: a non-ASCII name, an empty issuer, 8
// digits and a period of 60. Its name also serves export_same_second_replaces_pair() as the sign
// that an older page has survived, so keep it out of the first account.
QList<Account> some_accounts()
{
    return {Account(Json::parse(R"({"name": "Work", "issuer": "Example", "secret": "JBSWY3DPEHPK3PXP", "digits": 6,
                                    "period": 30})")),
            Account(Json::parse(R"({"name": "Café", "secret": "NZX5KTLQ", "issuer": "", "digits": 8,
                                    "period": 60})"))};
}

#ifdef Q_OS_UNIX
// The mask drops the file type bits and keeps the permissions, so a regular file with mode 0100600
// gives 0600. A failed stat() gives -1, which equals no mode and so fails the comparison.
int file_mode(const QString &path)
{
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
#endif

// Answers every question with one value and remembers what it was asked.
class FakeRegistry : public export_utils::RegistryReader
{
public:
    // Passing std::nullopt plays a key or value that cannot be read; a string, even an empty one,
    // plays a successful read.
    explicit FakeRegistry(std::optional<QString> value)
        : m_value(std::move(value))
    {
    }
    std::optional<QString> read_string(const QString &key_path, const QString &value_name) override
    {
        // Key and value name are joined into one entry, so a single list comparison checks both of
        // them and the number of lookups.
        asked << key_path + u'|' + value_name;
        return m_value;
    }
    QStringList asked;

private:
    std::optional<QString> m_value;
};

// A Qt message handler is a plain function pointer and cannot capture the test object, hence a
// global list.
QStringList g_export_log;

// Keeps only messages of the export's own logging category. Nothing is forwarded to the previous
// handler, so other messages are lost while this one is installed.
void record_export_log(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "velmar.export") == 0) {
        g_export_log << message;
    }
}

} // namespace

class tst_ExportFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void export_empty_list();
    void export_folder_choice_data();
    void export_folder_choice();
    void export_timestamp_data();
    void export_timestamp();
    void export_windows_registry_data();
    void export_windows_registry();
    void export_android_branch();
    void export_android_without_branch();
    void export_android_branch_throws();
    void export_write_fails_data();
    void export_write_fails();
    void export_html_fails_after_txt_data();
    void export_html_fails_after_txt();
    void export_folder_fails_data();
    void export_folder_fails();
    void export_same_second_replaces_pair();
    void export_full_disk();

private:
    // Callers must finish changing m_env, the ANDROID flag and the expected messages before
    // calling this, since the export happens inside the call.
    bool run(const QString &platform_id, const QList<Account> &accounts = some_accounts());
    QString in_home(const QString &name) const { return QDir(m_env.home_dir).filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
    // Can hold the address of a test's local FakeRegistry and lambdas that capture locals by
    // reference, so it must not be used after that test returns until init() has reset it.
    export_utils::ExportEnvironment m_env;
    QStringList m_notices;
    // Counted only by the hook from init(). A test that installs its own hook leaves this at 0.
    int m_branch_calls = 0;
};

void tst_ExportFlow::init()
{
    // Assigning a new folder destroys the previous QTemporaryDir, which deletes its folder, so
    // files of one row cannot reach the next.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(u"home"_s));
    // Drops the registry pointer and the capturing lambdas of the previous test, whose locals no
    // longer exist.
    m_env = {};
    m_env.home_dir = m_dir->filePath(u"home"_s);
    m_env.clock = [] { return PINNED_TIME; };
    // Installed, so that the rows that must not reach it would show it.
    m_env.android_export = [this](const QString &, const QList<Account> &, const export_utils::ExportFeedback &,
                                  const QString &) {
        ++m_branch_calls;
        return true;
    };
    m_notices.clear();
    m_branch_calls = 0;
    export_utils::ANDROID = false;
}

// A failing QVERIFY or QCOMPARE returns from the test at once, so the global flag is put back
// here, which also runs after a failed row.
void tst_ExportFlow::cleanup() { export_utils::ANDROID = false; }

// Appends each notice to m_notices, so two runs in one test add up there. The data folder is
// passed as a path only; nothing in the fixture creates it.
bool tst_ExportFlow::run(const QString &platform_id, const QList<Account> &accounts)
{
    const auto feedback = [this](const QString &text) { m_notices << text; };
    return export_utils::export_accounts_to_files(accounts, feedback, platform_id, m_dir->filePath(u"data"_s), m_env);
}

void tst_ExportFlow::export_empty_list()
{
    g_export_log.clear();
    // The handler covers the run alone and is restored before the first check, because a failing
    // check would return early and leave it installed for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(record_export_log);
    const bool exported = run(u"linux"_s, {});
    qInstallMessageHandler(previous);

    QVERIFY(!exported);
    QCOMPARE(m_notices, QStringList{u"There are no accounts to export"_s});
    // Not even a Downloads folder may appear: an empty list has to be turned away before a folder
    // is chosen or created.
    QCOMPARE(entries(m_env.home_dir), QStringList());
    QCOMPARE(g_export_log, QStringList());
}

// For linux and macosx the rows pin Downloads ahead of Descargas, and Descargas and
// Téléchargements each ahead of Download. The other ids in the table get home/Downloads whatever
// else exists.
void tst_ExportFlow::export_folder_choice_data()
{
    QTest::addColumn<QString>("platform_id");
    QTest::addColumn<bool>("android_flag");
    QTest::addColumn<QStringList>("existing"); // folders in the home before the export
    QTest::addColumn<QString>("folder");       // where the pair must land

    const QString downloads = u"Downloads"_s;
    QTest::newRow("linux: Downloads before the others")
        << u"linux"_s << false << QStringList{u"Downloads"_s, u"Descargas"_s} << downloads;
    QTest::newRow("linux: Download and Descargas give Descargas")
        << u"linux"_s << false << QStringList{u"Download"_s, u"Descargas"_s} << u"Descargas"_s;
    QTest::newRow("macosx: Téléchargements before Download")
        << u"macosx"_s << false << QStringList{u"Download"_s, u"Téléchargements"_s} << u"Téléchargements"_s;
    QTest::newRow("linux: Download when it is the only one")
        << u"linux"_s << false << QStringList{u"Download"_s} << u"Download"_s;
    QTest::newRow("linux: none of the four, a new Downloads")
        << u"linux"_s << false << QStringList{u"Documents"_s} << downloads;
    QTest::newRow("macosx: empty home, a new Downloads") << u"macosx"_s << false << QStringList() << downloads;
    QTest::newRow("ios: home/Downloads, Descargas ignored")
        << u"ios"_s << false << QStringList{u"Descargas"_s} << downloads;
    // The Android branch needs both the id and the flag. This row and the next supply one of the
    // two each and must end up with ordinary files.
    QTest::newRow("android with the flag false: home/Downloads") << u"android"_s << false << QStringList() << downloads;
    QTest::newRow("the flag without android: home/Downloads") << u"ios"_s << true << QStringList() << downloads;
    QTest::newRow("another platform id: home/Downloads, Download ignored")
        << u"freebsd"_s << false << QStringList{u"Download"_s} << downloads;
}

void tst_ExportFlow::export_folder_choice()
{
    QFETCH(QString, platform_id);
    QFETCH(bool, android_flag);
    QFETCH(QStringList, existing);
    QFETCH(QString, folder);
    for (const QString &name : existing) {
        QVERIFY(QDir(m_env.home_dir).mkdir(name));
    }
    export_utils::ANDROID = android_flag;

    // ignoreMessage() does more than silence the log: the test fails if the message never arrives,
    // so these two lines also check the wording.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(u"export_utils: Plataforma detectada para exportar: "_s + platform_id));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Backups guardados: %1.txt\n%1.html"_s.arg(BASE_NAME)));
    QVERIFY(run(platform_id));
    // The notice says Downloads whichever folder was taken.
    QCOMPARE(m_notices, QStringList{SAVED_NOTICE});
    QCOMPARE(m_branch_calls, 0);
    // The home must hold what it held before plus at most the chosen folder. With only Documents
    // present the result is Documents and Downloads; with Download present and chosen, nothing is
    // added.
    QStringList expected_home = existing;
    if (!expected_home.contains(folder)) {
        expected_home << folder;
    }
    expected_home.sort();
    QCOMPARE(entries(m_env.home_dir), expected_home);

    const QString target = in_home(folder);
    QCOMPARE(entries(target), (QStringList{BASE_NAME + u".html"_s, BASE_NAME + u".txt"_s}));
    const QString base = QDir(target).filePath(BASE_NAME);
    // The expected bytes come from the same generators the export module offers, so this checks
    // that the right content reaches the right file, not the format itself.
    QCOMPARE(read_file(base + u".txt"_s), on_disk(export_utils::generate_txt_content(some_accounts()).toUtf8()));
    QCOMPARE(read_file(base + u".html"_s),
             on_disk(export_utils::generate_html_content(some_accounts(), BASE_NAME)->toUtf8()));
#ifdef Q_OS_UNIX
    // Mode 0600 lets the owner read and write and gives group and others no access. The comparison
    // is exact, so an extra bit fails too.
    QCOMPARE(file_mode(base + u".txt"_s), 0600);
    QCOMPARE(file_mode(base + u".html"_s), 0600);
#endif
}

void tst_ExportFlow::export_timestamp_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("base_name");

    QTest::newRow("every field zero-padded") << PINNED_TIME << BASE_NAME;
    QTest::newRow("hours run to 23") << QDateTime(QDate(2031, 12, 31), QTime(23, 59, 58))
                                     << u"Velmar-BAK-2031-12-31-23-59-58"_s;
    QTest::newRow("midnight is hour 00") << QDateTime(QDate(2000, 1, 1), QTime(0, 0))
                                         << u"Velmar-BAK-2000-01-01-00-00-00"_s;
}

// One reading of the clock names both files and titles the page.
void tst_ExportFlow::export_timestamp()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, base_name);
    int readings = 0;
    // The lambda captures locals by reference, which holds because the export runs and returns
    // within this test.
    m_env.clock = [&] {
        ++readings;
        return now.addSecs(readings - 1); // a second reading would name the HTML file otherwise
    };

    QVERIFY(run(u"linux"_s));
    QCOMPARE(readings, 1);
    QCOMPARE(m_notices, QStringList{u"Backups Saved in Downloads:\n%1.txt\n%1.html"_s.arg(base_name)});
    const QString downloads = in_home(u"Downloads"_s);
    QCOMPARE(entries(downloads), (QStringList{base_name + u".html"_s, base_name + u".txt"_s}));
    const QByteArray html = read_file(QDir(downloads).filePath(base_name + u".html"_s));
    QVERIFY(html.contains(u"<title>%1</title>"_s.arg(base_name).toUtf8()));
}

void tst_ExportFlow::export_windows_registry_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("value");  // a folder under the temporary folder, made a full path; empty: ""
    QTest::addColumn<QString>("folder"); // where the pair must land, under the temporary folder; empty: nowhere
    QTest::addColumn<QString>("notice");

    QTest::newRow("the registered folder") << true << u"Shell Downloads"_s << u"Shell Downloads"_s << SAVED_NOTICE;
    // A path that was read but does not exist must not lead to the home/Downloads fallback; the
    // export keeps to it and reports a failed write.
    QTest::newRow("a registered folder that is gone: used anyway, the write fails")
        << true << u"Gone"_s << QString() << WRITE_FAILED;
    QTest::newRow("unreadable key or value: home/Downloads, created")
        << false << QString() << u"home/Downloads"_s << SAVED_NOTICE;
    QTest::newRow("an empty value names no folder: home/Downloads")
        << true << QString() << u"home/Downloads"_s << SAVED_NOTICE;
}

void tst_ExportFlow::export_windows_registry()
{
    QFETCH(bool, readable);
    QFETCH(QString, value);
    QFETCH(QString, folder);
    QFETCH(QString, notice);
    QVERIFY(QDir(m_dir->path()).mkdir(u"Shell Downloads"_s));
    // An empty value is kept empty. Passing it through filePath() would give the temporary folder
    // itself, and the row would no longer test an empty registry string.
    const QString registered = value.isEmpty() ? QString() : QDir::toNativeSeparators(m_dir->filePath(value));
    // An unread value and an empty one are different answers here, though both are expected to end
    // in home/Downloads.
    FakeRegistry registry(readable ? std::optional<QString>(registered) : std::nullopt);
    m_env.registry = &registry;

    // An empty folder column doubles as the expected failure: for the Gone row run() must return
    // false.
    QCOMPARE(run(u"win"_s), !folder.isEmpty());
    // Exactly one lookup is allowed, also in the rows that fall back.
    QCOMPARE(registry.asked, QStringList{u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders|"
                                         "{374DE290-123F-4565-9164-39C4925E467B}"_s});
    QCOMPARE(m_notices, QStringList{notice});
    // The missing registered folder must not be created on the way to the failure.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(u"Gone"_s)));
    // Checks both directions: the fallback rows must create home/Downloads, and the rows with a
    // registered path must leave it absent.
    QCOMPARE(QFileInfo::exists(in_home(u"Downloads"_s)), folder == u"home/Downloads"_s);
    if (!folder.isEmpty()) {
        QCOMPARE(entries(m_dir->filePath(folder)), (QStringList{BASE_NAME + u".html"_s, BASE_NAME + u".txt"_s}));
    }
}

void tst_ExportFlow::export_android_branch()
{
    export_utils::ANDROID = true;
    QString base_name;
    QString user_data_dir;
    qsizetype account_count = 0;
    // Records what the hook receives and sends one notice through the callback it was given, which
    // shows that the callback is the caller's own.
    m_env.android_export = [&](const QString &base, const QList<Account> &accounts,
                               const export_utils::ExportFeedback &feedback, const QString &data_dir) {
        base_name = base;
        account_count = accounts.size();
        user_data_dir = data_dir;
        feedback(u"Backups in app dir:\n%1.txt"_s.arg(base));
        return true;
    };

    QVERIFY(run(u"android"_s));
    QCOMPARE(base_name, BASE_NAME);
    QCOMPARE(account_count, some_accounts().size());
    QCOMPARE(user_data_dir, m_dir->filePath(u"data"_s));
    // The hook's notice must be the only one, so the export may not add its usual saved notice
    // after the hook succeeds.
    QCOMPARE(m_notices, QStringList{u"Backups in app dir:\n%1.txt"_s.arg(BASE_NAME)});
    QCOMPARE(entries(m_env.home_dir), QStringList());
}

// Until the Android branch is built in, the flag alone exports like any other platform.
void tst_ExportFlow::export_android_without_branch()
{
    // Flag and id both select Android here; only the hook is taken away, so the ordinary path must
    // take over and write the pair to home/Downloads.
    export_utils::ANDROID = true;
    m_env.android_export = {};

    QVERIFY(run(u"android"_s));
    QCOMPARE(m_notices, QStringList{SAVED_NOTICE});
    QCOMPARE(entries(in_home(u"Downloads"_s)).size(), 2);
}

void tst_ExportFlow::export_android_branch_throws()
{
    export_utils::ANDROID = true;
    // The return type has to be spelled out: a body that only throws would be deduced as void. The
    // exception must not leave the export but become two critical messages, a notice and a false
    // result.
    m_env.android_export = [](const QString &, const QList<Account> &, const export_utils::ExportFeedback &,
                              const QString &) -> bool { throw std::runtime_error("bridge gone"); };

    QTest::ignoreMessage(QtCriticalMsg, "Error al exportar cuentas en export_utils: bridge gone");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Traceback: .*bridge gone"_s));
    QVERIFY(!run(u"android"_s));
    QCOMPARE(m_notices, QStringList{EXPORT_FAILED});
}

void tst_ExportFlow::export_write_fails_data()
{
    QTest::addColumn<QString>("platform_id");
    QTest::addColumn<QString>("file");   // a plain file made in the home first
    QTest::addColumn<QString>("folder"); // a folder made in the home first

    QTest::newRow("linux: a plain file named Downloads counts as the folder")
        << u"linux"_s << u"Downloads"_s << QString();
    // A name counts as found even if it is a plain file. Descargas is picked although a real
    // Download folder stands beside it, and the write fails rather than moving on to the next
    // name.
    QTest::newRow("linux: a plain file named Descargas is taken before Download")
        << u"linux"_s << u"Descargas"_s << u"Download"_s;
    QTest::newRow("ios: a plain file named Downloads is not replaced") << u"ios"_s << u"Downloads"_s << QString();
    // mkpath() makes Downloads and, inside it, a folder bearing the exact name of the TXT file, so
    // choosing the folder works and only the write can fail.
    QTest::newRow("a folder where the TXT file should be")
        << u"macosx"_s << QString() << u"Downloads/%1.txt"_s.arg(BASE_NAME);
}

void tst_ExportFlow::export_write_fails()
{
    QFETCH(QString, platform_id);
    QFETCH(QString, file);
    QFETCH(QString, folder);
    if (!file.isEmpty()) {
        QVERIFY(write_file(in_home(file), "not a folder"));
    }
    if (!folder.isEmpty()) {
        QVERIFY(QDir(m_env.home_dir).mkpath(folder));
    }

    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(u"^Error al guardar archivos de exportación en otras plataformas: .+"_s));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Traceback: .+"_s));
    QVERIFY(!run(platform_id));
    QCOMPARE(m_notices, QStringList{WRITE_FAILED});
    // The plain file in the way must survive with its content untouched.
    if (!file.isEmpty()) {
        QCOMPARE(read_file(in_home(file)), QByteArray("not a folder"));
    }
    // Matters most for the row with the blocked TXT file, where Downloads is a real folder: once
    // the TXT file fails, no page may be left behind.
    QVERIFY(!QFileInfo::exists(in_home(u"Downloads/%1.html"_s.arg(BASE_NAME))));
}

void tst_ExportFlow::export_html_fails_after_txt_data()
{
    QTest::addColumn<QList<Account>>("accounts");
    QTest::addColumn<bool>("html_blocked"); // a folder where the HTML file should be

    QList<Account> unreadable = some_accounts();
    // The name is a number instead of a string. The text generator still copes with this record,
    // as the TXT comparison in the test relies on, while the page cannot be made.
    unreadable << Account(Json::parse(R"({"name": 7, "secret": "JBSWY3DP"})"));
    QTest::newRow("a record the page cannot show") << unreadable << false;
    QTest::newRow("a folder where the HTML file should be") << some_accounts() << true;
}

// The TXT file is written before the page is made, and stays.
void tst_ExportFlow::export_html_fails_after_txt()
{
    QFETCH(QList<Account>, accounts);
    QFETCH(bool, html_blocked);
    const QString downloads = in_home(u"Downloads"_s);
    if (html_blocked) {
        QVERIFY(QDir(downloads).mkpath(BASE_NAME + u".html"_s));
    }

    // Requires the success message for the TXT file even though the export as a whole fails, which
    // places the failure after that write.
    QTest::ignoreMessage(QtInfoMsg,
                         qPrintable(u"Archivo TXT guardado exitosamente: %1/%2.txt"_s.arg(downloads, BASE_NAME)));
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(u"^Error al guardar archivos de exportación en otras plataformas: .+"_s));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Traceback: .+"_s));
    QVERIFY(!run(u"linux"_s, accounts));
    QCOMPARE(m_notices, QStringList{WRITE_FAILED});
    const QString txt = QDir(downloads).filePath(BASE_NAME + u".txt"_s);
    QCOMPARE(read_file(txt), on_disk(export_utils::generate_txt_content(accounts).toUtf8()));
    // isFile() is false both when nothing exists and when the blocking folder is still there, so
    // one check fits both rows.
    QCOMPARE(QFileInfo(QDir(downloads).filePath(BASE_NAME + u".html"_s)).isFile(), false);
}

// These rows fail before there is a folder to write to, hence EXPORT_FAILED here and not the
// WRITE_FAILED of export_write_fails().
void tst_ExportFlow::export_folder_fails_data()
{
    QTest::addColumn<QString>("platform_id");
    QTest::addColumn<bool>("valid_clock");

    QTest::newRow("linux: home is a plain file, Downloads cannot be made") << u"linux"_s << true;
    QTest::newRow("another platform: home is a plain file") << u"ios"_s << true;
    QTest::newRow("win, unreadable registry: home is a plain file") << u"win"_s << true;
    QTest::newRow("the clock gives no time") << u"linux"_s << false;
}

void tst_ExportFlow::export_folder_fails()
{
    QFETCH(QString, platform_id);
    QFETCH(bool, valid_clock);
    FakeRegistry unreadable(std::nullopt);
    // The win row needs an unreadable registry to fall back to the home folder, which is the part
    // that is broken here.
    m_env.registry = &unreadable;
    if (valid_clock) {
        // A plain file takes the place of the home folder, so no Downloads folder can be created
        // below it.
        m_env.home_dir = m_dir->filePath(u"home-file"_s);
        QVERIFY(write_file(m_env.home_dir, "not a folder"));
    } else {
        // A default QDateTime is invalid. The home folder stays usable in this row, so the clock
        // alone causes the failure.
        m_env.clock = [] { return QDateTime(); };
    }

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Error al exportar cuentas en export_utils: .+"_s));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Traceback: .+"_s));
    QVERIFY(!run(platform_id));
    QCOMPARE(m_notices, QStringList{EXPORT_FAILED});
}

void tst_ExportFlow::export_same_second_replaces_pair()
{
    QList<Account> longer = some_accounts();
    // Doubles the list from 2 to 4 accounts, so the first pair is longer than the second.
    // Overwriting without cutting the file short would leave old text at the end and fail the
    // comparison below.
    longer << longer;
    QVERIFY(run(u"linux"_s, longer));
    QVERIFY(run(u"linux"_s, some_accounts().mid(0, 1)));

    // Both runs must report the same names, since the pinned clock gives them the same second.
    QCOMPARE(m_notices, (QStringList{SAVED_NOTICE, SAVED_NOTICE}));
    const QString downloads = in_home(u"Downloads"_s);
    QCOMPARE(entries(downloads), (QStringList{BASE_NAME + u".html"_s, BASE_NAME + u".txt"_s}));
    QCOMPARE(read_file(QDir(downloads).filePath(BASE_NAME + u".txt"_s)),
             on_disk(export_utils::generate_txt_content(some_accounts().mid(0, 1)).toUtf8()));
    // The bytes C3 A9 are é in UTF-8. Only the first account, Work, is in the second export, so
    // finding Café would mean the older page is still there.
    QVERIFY(!read_file(QDir(downloads).filePath(BASE_NAME + u".html"_s)).contains("Caf\xC3\xA9"));
}

void tst_ExportFlow::export_full_disk()
{
    FullFilesystem disk(256);
    // Where such a disk cannot be set up, the test is skipped with the reason rather than failed.
    if (!disk.valid()) {
        QSKIP(qPrintable(disk.reason()));
    }
    m_env.home_dir = disk.path();
    // The folder has to exist before the disk is filled. Otherwise creating it could fail first,
    // and the run would not reach the write that this test is about.
    QVERIFY(QDir(disk.path()).mkdir(u"Downloads"_s));
    QVERIFY(disk.fill());

    // The pattern asks for the system's own error text, so a write that fails for another reason
    // does not pass.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Error al guardar archivos de exportación en otras "
                                                           u"plataformas: .*No space left on device"_s));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Traceback: .+"_s));
    QVERIFY(!run(u"linux"_s));
    QCOMPARE(m_notices, QStringList{WRITE_FAILED});
    // No empty TXT file that looks like a backup, and no temporary.
    QCOMPARE(entries(in_home(u"Downloads"_s)), QStringList());
}

// Generates a main() that runs the slots without creating an application object.
QTEST_APPLESS_MAIN(tst_ExportFlow)
#include "tst_export_flow.moc"
