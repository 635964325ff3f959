// The built binary in a real X window, restoring its own backups as a person does: the export control writes
// them, every account is deleted with the rows' delete controls, and a second start hands a backup to the open
// window, whose preview takes Enter. The TXT backup brings every record back as it was; the HTML one the five
// fields of each. An Aegis vault sealed under a password asks for it in the preview, typed on the keyboard: a wrong
// one is told and asked again, the right one shows the entries, which Enter restores.
#include "export_utils/aegis_vault.h"
#include "store/account.h"
#include "store/store_encryption.h"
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

#include <algorithm>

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
    void type(const QString &text) const { m_session.xdotool({QStringLiteral("type"), text}); }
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
    // The preview's own "Restore" button, not the main page's "Restore / import" behind it.
    bool showing_restore() const
    {
        const QList<x11_test::Shown> buttons =
            m_session.shown(QStringLiteral("push button"), QStringLiteral("Restore"));
        return std::any_of(buttons.begin(), buttons.end(),
                           [](const x11_test::Shown &button) { return button.name == QStringLiteral("Restore"); });
    }
    // The newest backup of that suffix in Downloads; empty while there is none.
    QString backup(const QString &suffix) const
    {
        const QStringList names =
            QDir(downloads()).entryList({QStringLiteral("Velmar-BAK-*.") + suffix}, QDir::Files, QDir::Name);
        return names.isEmpty() ? QString() : QDir(downloads()).filePath(names.last());
    }

    // The password into the preview's field once it asks (the field has the keys), then Enter. False, with what
    // the window shows in *shown, when it never asks.
    bool type_password(const QString &password, QString *shown) const
    {
        const bool asks = QTest::qWaitFor(
            [this] {
                return m_session.count(QStringLiteral("password text"), {}) > 0 &&
                       m_session.count(QStringLiteral("push button"), QStringLiteral("Open")) > 0;
            },
            20000);
        if (!asks) {
            for (const x11_test::Shown &object : m_session.shown({}, {})) {
                *shown += object.role + u':' + object.name + u'\n';
            }
            return false;
        }
        type(password);
        press_return();
        return true;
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
    // A password asked for in the preview is typed first: each wrong one must be told and asked for again.
    void restore(const QString &file, const QString &shot_prefix, const QStringList &wrong_passwords = {},
                 const QString &password = {})
    {
        int exit_code = -1;
        const QString said = run(QStringLiteral(VELMAR_BINARY), {file}, m_env, &exit_code);
        QVERIFY2(exit_code == 0, qPrintable(said));
        if (!password.isEmpty()) {
            QString shown;
            for (const QString &wrong : wrong_passwords) {
                QVERIFY2(type_password(wrong, &shown), qPrintable(shown));
                QTRY_VERIFY2_WITH_TIMEOUT(m_session.count({}, QStringLiteral("Wrong password for this file.")) > 0,
                                          "a wrong password should be told", 20000);
                screenshot(shot_prefix + QStringLiteral("-wrong-password.png"));
                QVERIFY(!showing_restore());
            }
            QVERIFY2(type_password(password, &shown), qPrintable(shown));
        }
        QTRY_VERIFY_WITH_TIMEOUT(showing_restore(), 20000);
        // Each of the file's accounts in the preview, to be imported.
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("check box"), QStringLiteral("Import ")),
                                  int(original_accounts().size()), 10000);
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

    // The vault Velmar's export seals for Aegis, restored into the window from the keyboard: the five fields of
    // each account come back.
    void sealed_aegis_vault_restores_after_a_wrong_password()
    {
        QList<Account> accounts;
        nlohmann::ordered_json expected = nlohmann::ordered_json::array();
        for (const auto &record : original_accounts()) {
            accounts.append(Account(record));
            expected.push_back(five_fields(record));
        }
        const QString password = QStringLiteral("vault pass 42");
        const std::optional<QByteArray> vault =
            export_utils::aegis_vault_sealed(accounts, store_encryption::SecureBytes::from(password));
        QVERIFY(vault);
        const QString file = m_session.home.filePath(QStringLiteral("aegis-export.json"));
        QVERIFY(file_test::write_file(file, *vault));

        delete_every_account(QStringLiteral("velmar-import-aegis"));
        if (QTest::currentTestFailed()) {
            return;
        }
        restore(file, QStringLiteral("velmar-import-aegis"), {QStringLiteral("vault pass 24")}, password);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(dumps(stored_accounts()), dumps(expected));
        QCOMPARE(shown_rows(), 3);
    }
};

QTEST_GUILESS_MAIN(tst_ImportX11)
#include "tst_import_x11.moc"
