// The built binary in a real X window, restoring its own backups as a person does: the export control writes
// them, every account is deleted with the rows' delete controls, and a second start hands a backup to the open
// window, whose preview takes Enter. The TXT backup brings every record back as it was; the HTML one the five
// fields of each.
#include "support/file_test.h"
#include "support/x11_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using x11_test::run;

// Three accounts as a person's store may hold them: the second in an order of its own with a key the app does
// not know, the third with non-ASCII text and the characters HTML escapes.
nlohmann::ordered_json original_accounts()
{
    using json = nlohmann::ordered_json;
    return json::array({
        {{"name", "alice@example.com"},
         {"issuer", "Example"},
         {"secret", "JBSWY3DPEHPK3PXP"},
         {"digits", 6},
         {"period", 30}},
        {{"period", 60},
         {"secret", "GEZDGNBVGY3TQOJQ"},
         {"note", {{"pinned", true}, {"tags", {"work", 2}}}},
         {"issuer", "Work"},
         {"digits", 8},
         {"name", "bob"}},
        {{"name", "Zoë <José> & \"Ana\" 'Ñ'"},
         {"issuer", "Bäckerei & Söhne <GmbH>"},
         {"secret", "MFRGGZDFMZTWQ2LK"},
         {"digits", 7},
         {"period", 45}},
    });
}

// Each record as a dump, the form compared: key order and every value count.
QStringList dumps(const nlohmann::ordered_json &records)
{
    QStringList texts;
    for (const auto &record : records) {
        texts.append(QString::fromStdString(record.dump()));
    }
    return texts;
}

// What the editor would save for a record: its five fields in the editor's order, nothing else.
nlohmann::ordered_json five_fields(const nlohmann::ordered_json &record)
{
    return {{"name", record["name"]},
            {"issuer", record["issuer"]},
            {"secret", record["secret"]},
            {"digits", record["digits"]},
            {"period", record["period"]}};
}

} // namespace

class tst_ImportX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session;
    const QProcessEnvironment &m_env = m_session.env;
    QString m_txt_backup;
    QString m_html_backup;

    QString accounts_path() const { return m_session.accounts_path(); }
    QString downloads() const { return m_session.home.filePath(QStringLiteral("Downloads")); }

    // The list of the store as the app last wrote it; null when the file holds none.
    nlohmann::ordered_json stored_accounts() const
    {
        const auto store =
            nlohmann::ordered_json::parse(file_test::read_file(accounts_path()).toStdString(), nullptr, false);
        if (!store.is_object() || !store.contains("accounts") || !store["accounts"].is_object() ||
            !store["accounts"].contains("list") || !store["accounts"]["list"].is_array()) {
            return nullptr;
        }
        return store["accounts"]["list"];
    }
    qsizetype stored_count() const
    {
        const nlohmann::ordered_json list = stored_accounts();
        return list.is_array() ? qsizetype(list.size()) : -1;
    }
    void press_return() const { m_session.xdotool({QStringLiteral("key"), QStringLiteral("Return")}); }
    // The whole screen, kept in SCREENSHOT_DIR under name for a person to look at.
    void screenshot(const QString &name) const
    {
        const QString shot = QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(name);
        QFile::remove(shot);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}, m_env);
    }
    // The rows the list shows: each has a delete control named for its account.
    int shown_rows() const { return m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ")); }
    bool showing(const QString &button) const { return m_session.count(QStringLiteral("push button"), button) > 0; }
    // The newest backup of that suffix in Downloads; empty while there is none.
    QString backup(const QString &suffix) const
    {
        const QStringList names =
            QDir(downloads()).entryList({QStringLiteral("Velmar-BAK-*.") + suffix}, QDir::Files, QDir::Name);
        return names.isEmpty() ? QString() : QDir(downloads()).filePath(names.last());
    }

    // Every account deleted as a person does it, the first row's delete control one at a time.
    void delete_every_account(const QString &shot_prefix)
    {
        for (qsizetype left = stored_count(); left > 0; --left) {
            const QString first = QString::fromStdString(stored_accounts()[0]["name"].get<std::string>());
            QVERIFY(m_session.click_button(QStringLiteral("Delete ") + first));
            QTRY_COMPARE_WITH_TIMEOUT(stored_count(), left - 1, 5000);
        }
        QCOMPARE(QString::fromStdString(stored_accounts().dump()), QStringLiteral("[]"));
        QTRY_COMPARE_WITH_TIMEOUT(shown_rows(), 0, 5000);
        screenshot(shot_prefix + QStringLiteral("-deleted.png"));
    }
    // A second start hands the backup to the open window; Enter in its preview restores, Enter again closes the
    // report.
    void restore(const QString &file, const QString &shot_prefix)
    {
        int exit_code = -1;
        const QString said = run(QStringLiteral(VELMAR_BINARY), {file}, m_env, &exit_code);
        QVERIFY2(exit_code == 0, qPrintable(said));
        QTRY_VERIFY_WITH_TIMEOUT(showing(QStringLiteral("Restore")), 10000);
        screenshot(shot_prefix + QStringLiteral("-preview.png"));
        QCOMPARE(stored_count(), 0); // nothing before Enter
        // The file is read off the window's thread: an Enter before its entries show does nothing, so it is
        // pressed again until the store has changed.
        const QDeadlineTimer deadline(10000);
        while (stored_count() == 0 && !deadline.hasExpired()) {
            press_return();
            if (QTest::qWaitFor([this] { return stored_count() != 0; }, 1000)) {
                break;
            }
        }
        QVERIFY2(stored_count() > 0, "Enter in the preview restored nothing");
        QTRY_VERIFY2_WITH_TIMEOUT(showing(QStringLiteral("Copy report")), "the report should show", 5000);
        screenshot(shot_prefix + QStringLiteral("-report.png"));
        press_return();
        QTRY_VERIFY_WITH_TIMEOUT(!showing(QStringLiteral("Copy report")), 5000);
        screenshot(shot_prefix + QStringLiteral("-restored.png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = x11_test::Session::missing({"Xvfb", "xdotool", "import"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("800x800")));
        QVERIFY(QDir().mkpath(QFileInfo(accounts_path()).path()));
        QVERIFY(file_test::write_accounts(accounts_path(), original_accounts()));
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
        QTRY_COMPARE_WITH_TIMEOUT(shown_rows(), 3, 10000);
        screenshot(QStringLiteral("velmar-import-start.png"));
    }

    void txt_backup_restores_every_record_as_it_was()
    {
        const QStringList before = dumps(stored_accounts());
        QCOMPARE(before, dumps(original_accounts()));

        QVERIFY(m_session.click_button(QStringLiteral("Export backup to Downloads")));
        QTRY_VERIFY_WITH_TIMEOUT(!backup(QStringLiteral("html")).isEmpty(), 10000);
        m_txt_backup = backup(QStringLiteral("txt"));
        m_html_backup = backup(QStringLiteral("html"));
        QVERIFY(!m_txt_backup.isEmpty());
        QCOMPARE(QFileInfo(m_txt_backup).completeBaseName(), QFileInfo(m_html_backup).completeBaseName());
        screenshot(QStringLiteral("velmar-import-exported.png"));

        delete_every_account(QStringLiteral("velmar-import-txt"));
        if (QTest::currentTestFailed()) {
            return;
        }
        restore(m_txt_backup, QStringLiteral("velmar-import-txt"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(dumps(stored_accounts()), before);
        QCOMPARE(shown_rows(), 3);
    }

    void html_backup_restores_the_five_fields_of_each()
    {
        QVERIFY2(!m_html_backup.isEmpty(), "the TXT case exports both backups");
        delete_every_account(QStringLiteral("velmar-import-html"));
        if (QTest::currentTestFailed()) {
            return;
        }
        restore(m_html_backup, QStringLiteral("velmar-import-html"));
        if (QTest::currentTestFailed()) {
            return;
        }
        nlohmann::ordered_json expected = nlohmann::ordered_json::array();
        for (const auto &record : original_accounts()) {
            expected.push_back(five_fields(record));
        }
        QCOMPARE(dumps(stored_accounts()), dumps(expected));
        QCOMPARE(shown_rows(), 3);
    }
};

QTEST_GUILESS_MAIN(tst_ImportX11)
#include "tst_import_x11.moc"
