// "Restore / import" through the real layout: a file from the main screen's control, the command line or a
// drop; a migration link pasted or in a QR code; the preview with every entry's fate, Enter to confirm,
// Escape to cancel, and the store written once with the ticked entries appended in file order.
#include "export_utils/backup_formats.h"
#include "import/protobuf_writer.h"
#include "screens/import_screen.h"
#include "screens/qr_pictures.h"
#include "screens/qr_scan_screen.h"
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/hostile_links.h"
#include "support/saves.h"
#include "support/ui_test.h"
#include "velmar_log.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngineExtensionPlugin>
#include <QSignalSpy>
#include <QDir>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

namespace {

ordered_json record(const char *name, const char *issuer, const char *secret)
{
    return ordered_json{{"name", name}, {"issuer", issuer}, {"secret", secret}, {"digits", 6}, {"period", 30}};
}

const ordered_json BANK = record("Bank", "Example", "MFRGG===");
const ordered_json MAIL = record("bob", "Mail", "MFRGGZDFMZTWQ2LK");
const ordered_json SHOP = record("carol", "Shop", "KRSXG5CTMVRXEZLU");

// A plain list of links as the mobile apps export it: one new, one refused, one already in the list.
const QByteArray LINK_LIST = "# exported\n"
                             "otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK&issuer=Mail\n"
                             "otpauth://totp/Bank:x?secret=MFRGG===&algorithm=MD5\n"
                             "\n"
                             "otpauth://totp/Bank?secret=MFRGG===&issuer=Example\n";

QString migration_of(const QList<protobuf_writer::OtpAccount> &accounts)
{
    return protobuf_writer::migration_link(protobuf_writer::payload(accounts));
}

} // namespace

class tst_ImportFlow : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    ImportScreen *importer() const { return m_app->parts().import_screen; }
    bool start() { return start_app_on(ordered_json::array({BANK})); }
    QObject *popup() const { return window()->findChild<QObject *>(QStringLiteral("import_popup")); }
    [[nodiscard]] bool preview_shown() const
    {
        return QTest::qWaitFor(
            [this] { return importer()->stage() == ImportScreen::PREVIEW && popup()->property("opened").toBool(); });
    }
    // Every entry as the preview lists it: "{place} {account} {fate} {ticked}".
    QStringList shown_entries() const
    {
        QStringList rows;
        ImportPreviewModel *model = importer()->entries();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            rows.append(QStringLiteral("%1|%2|%3|%4")
                            .arg(index.data(ImportPreviewModel::PlaceRole).toString(),
                                 index.data(ImportPreviewModel::AccountRole).toString(),
                                 index.data(ImportPreviewModel::FateRole).toString(),
                                 index.data(ImportPreviewModel::TickedRole).toBool() ? "ticked" : "-"));
        }
        return rows;
    }
    // The store's records as compact JSON, in order.
    QStringList stored() const
    {
        saves::wait_for_saves(*main_screen());
        const auto store = ordered_json::parse(file_test::read_file(accounts_path()).toStdString(), nullptr, false);
        QStringList records;
        for (const auto &account : store["accounts"]["list"]) {
            records.append(QString::fromStdString(account.dump()));
        }
        return records;
    }
    static QString dumped(const ordered_json &value) { return QString::fromStdString(value.dump()); }
    QString write_file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        return file_test::write_file(path, bytes) ? path : QString();
    }
    QTemporaryDir m_files;

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
        QVERIFY(m_files.isValid());
    }
    void init() { QGuiApplication::clipboard()->clear(); }
    void cleanup() { m_app.reset(); }

    void a_file_given_at_start_is_previewed_then_restored_by_enter()
    {
        const QString path = write_file(QStringLiteral("links.txt"), LINK_LIST);
        QVERIFY(start());
        const QStringList before = stored();
        m_app->open_argument(path);
        QVERIFY(preview_shown());
        QCOMPARE(importer()->title_text(), QStringLiteral("Restore from links.txt"));
        QCOMPARE(shown_entries(), (QStringList{
                                      "Line 2|bob (Mail)|new|ticked",
                                      "Line 3|x (Bank)|refused: MD5 accounts are not supported|-",
                                      "Line 5|Bank (Example)|already in the list|-",
                                  }));
        QCOMPARE(importer()->summary_text(),
                 QStringLiteral("Confirming gives: 1 added, 1 already in the list, 1 refused"));
        QCOMPARE(stored(), before); // nothing written before the user confirms

        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(importer()->summary_text(), QStringLiteral("1 added, 1 already in the list, 1 refused"));
        QCOMPARE(stored(), (QStringList{dumped(BANK), dumped(MAIL)}));
        QCOMPARE(main_screen()->accounts_list_box()->rowCount(), 2);
        QCOMPARE(importer()->report_text(), QStringLiteral("Restore from links.txt\n"
                                                           "1 added, 1 already in the list, 1 refused\n"
                                                           "Line 3: refused: MD5 accounts are not supported"));

        // Enter again closes the report; the same file a second time adds nothing.
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::CLOSED);
        m_app->open_argument(path);
        QVERIFY(preview_shown());
        QCOMPARE(shown_entries().first(), QStringLiteral("Line 2|bob (Mail)|already in the list|-"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(stored(), (QStringList{dumped(BANK), dumped(MAIL)}));
    }

    void escape_cancels_with_nothing_changed()
    {
        QVERIFY(start());
        const QStringList before = stored();
        m_app->open_argument(write_file(QStringLiteral("links.txt"), LINK_LIST));
        QVERIFY(preview_shown());
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_COMPARE(importer()->stage(), ImportScreen::CLOSED);
        QTRY_VERIFY(!popup()->property("visible").toBool());
        QCOMPARE(stored(), before);
        QCOMPARE(main_screen()->accounts().size(), 1);
    }

    void ticks_choose_what_comes_in()
    {
        QVERIFY(start());
        m_app->open_argument(write_file(QStringLiteral("links.txt"), LINK_LIST));
        QVERIFY(preview_shown());
        // Space unticks the first entry (the new one); a click ticks the one already in the list.
        QTest::keyClick(window(), Qt::Key_Space);
        QTRY_COMPARE(shown_entries().at(0), QStringLiteral("Line 2|bob (Mail)|new|-"));
        QTRY_VERIFY(item("import_tick_2")); // the list makes its rows at its next layout pass
        QVERIFY(ui_test::click(window(), item("import_tick_2")));
        QTRY_COMPARE(shown_entries().at(2), QStringLiteral("Line 5|Bank (Example)|already in the list|ticked"));
        importer()->set_ticked(1, true); // a refused entry cannot be ticked
        QCOMPARE(shown_entries().at(1), QStringLiteral("Line 3|x (Bank)|refused: MD5 accounts are not supported|-"));
        QVERIFY(ui_test::click(window(), item("import_confirm_button")));
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(stored(), (QStringList{dumped(BANK), dumped(BANK)}));
        QCOMPARE(importer()->summary_text(), QStringLiteral("1 added, 0 already in the list, 1 refused, 1 left out"));
    }

    // Links whose missing "&", "/" or "?" runs the secret into a value or the type: neither the preview, the
    // report nor the report's copy on the clipboard shows any part of them, and the copy carries no secret mark.
    void refused_links_show_no_part_of_themselves()
    {
        const QList<hostile_links::HostileLink> links = hostile_links::links();
        QByteArray bytes = "otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK&issuer=Mail\n";
        for (const hostile_links::HostileLink &hostile : links) {
            bytes += hostile.link.toUtf8() + '\n';
        }
        const QString path = write_file(QStringLiteral("hostile.txt"), bytes);
        QVERIFY(start());
        m_app->open_argument(path);
        QVERIFY(preview_shown());
        const QStringList entries = shown_entries();
        QCOMPARE(entries.size(), 1 + links.size());
        QCOMPARE(entries.first(), QStringLiteral("Line 1|bob (Mail)|new|ticked"));
        QStringList report{QStringLiteral("Restore from hostile.txt"),
                           QStringLiteral("1 added, 0 already in the list, %1 refused").arg(links.size())};
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QString fate = QStringLiteral("refused: ") + links.at(i).reason;
            // The row names the account from its label where that is whole; the rest of the link never shows.
            const QStringList row = entries.at(1 + i).split(u'|');
            QCOMPARE(row.size(), 4);
            QCOMPARE(row.at(0), QStringLiteral("Line %1").arg(2 + i));
            QCOMPARE(row.at(2), fate);
            QVERIFY2(!hostile_links::quotes_the_link(row.at(2), links.at(i)), qPrintable(row.at(2)));
            QVERIFY2(!entries.at(1 + i).contains(links.at(i).text), qPrintable(entries.at(1 + i)));
            QVERIFY2(!hostile_links::quotes_part_of(entries.at(1 + i), hostile_links::SECRET),
                     qPrintable(entries.at(1 + i)));
            report.append(QStringLiteral("Line %1: %2").arg(2 + i).arg(fate));
        }

        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(importer()->report_text(), report.join(u'\n'));
        QTRY_VERIFY(item("import_copy_button") && item("import_copy_button")->isVisible());
        QVERIFY(ui_test::click(window(), item("import_copy_button")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), report.join(u'\n'));
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QVERIFY(!copied->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
        QVERIFY(!m_app->parts().clipboard->holds_secret());
        for (const hostile_links::HostileLink &hostile : links) {
            QVERIFY(!copied->text().contains(hostile.text));
        }
        QVERIFY(!hostile_links::quotes_part_of(copied->text(), hostile_links::SECRET));
    }

    void files_refused_as_a_whole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x89PNX\0\0\x01\x02", 8);
        QTest::newRow("truncated JSON") << QByteArray("{\"accounts\": {\"list\": [{\"name\": \"a\", \"sec");
        QTest::newRow("no accounts") << QByteArray("just some notes\n");
    }
    void files_refused_as_a_whole()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(start());
        const QStringList before = stored();
        m_app->open_argument(write_file(QStringLiteral("damaged.txt"), bytes));
        QTRY_COMPARE(importer()->stage(), ImportScreen::REFUSED);
        QVERIFY(!importer()->message_text().isEmpty());
        QCOMPARE(item("import_message")->property("text").toString(), importer()->message_text());
        QCOMPARE(importer()->entries()->rowCount(), 0);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_COMPARE(importer()->stage(), ImportScreen::CLOSED);
        QCOMPARE(stored(), before);
    }

    void a_password_protected_export_asks_for_its_password_first_data()
    {
        QTest::addColumn<QString>("fixture"); // under the password "test", written by tests/data/*/make_fixtures.py
        QTest::addColumn<QString>("opened");  // the preview's message once it is open
        QTest::addColumn<QStringList>("rows"); // the preview's first and fifth rows, and how many there are
        QTest::addColumn<int>("stored_row");  // a record the restore writes, and where
        QTest::addColumn<QString>("stored_record");
        QTest::newRow("Aegis vault")
            << u"aegis/aegis_encrypted.json"_s << u"An Aegis export, opened with its password"_s
            << QStringList{u"8"_s, u"Entry 1|Bob (Google)|new|ticked"_s,
                           u"Entry 5|ya (Yandex)|refused: Velmar cannot make Yandex codes|-"_s}
            << 1 << uR"({"name":"Bob","issuer":"Google","secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"_s;
        QTest::newRow("Ente Auth export")
            << u"ente/ente_encrypted.json"_s << u"An Ente Auth export, opened with its password"_s
            << QStringList{u"6"_s, u"Line 1|bob@example.com (Google)|new|ticked"_s,
                           u"Line 6|md5 (Legacy)|refused: MD5 accounts are not supported|-"_s}
            << 3
            << uR"({"name":"Counter","issuer":"Forge","secret":"KRSXG5CTMVRXEZLU","digits":6,"period":30,)"
               uR"("algorithm":"SHA512","type":"hotp","counter":7})"_s;
    }

    void a_password_protected_export_asks_for_its_password_first()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, opened);
        QFETCH(QStringList, rows);
        QFETCH(int, stored_row);
        QFETCH(QString, stored_record);
        QFile file(QStringLiteral(TEST_DATA_DIR "/") + fixture);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(start());
        const QStringList before = stored();
        m_app->open_argument(write_file(QFileInfo(fixture).fileName(), file.readAll()));
        QTRY_COMPARE(importer()->stage(), ImportScreen::PASSWORD);
        QTRY_VERIFY(popup()->property("opened").toBool());
        QCOMPARE(importer()->entries()->rowCount(), 0); // nothing is shown before the password
        QQuickItem *field = item("import_password_field");
        QVERIFY(field && field->isVisible());
        const QMetaProperty echo_mode = field->metaObject()->property(field->metaObject()->indexOfProperty("echoMode"));
        QCOMPARE(echo_mode.enumerator().valueToKey(field->property("echoMode").toInt()), "Password");
        QTRY_VERIFY(field->hasActiveFocus());

        QSignalSpy refused(importer(), &ImportScreen::password_refused);
        ui_test::type_text(window(), QStringLiteral("wrong"));
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(importer()->unlocking()); // the derivation runs off the window's thread
        QVERIFY(refused.wait());
        QCOMPARE(importer()->stage(), ImportScreen::PASSWORD);
        QCOMPARE(importer()->message_text(), QStringLiteral("Wrong password for this file."));
        QCOMPARE(item("import_message")->property("text").toString(), importer()->message_text());
        QVERIFY(importer()->message_warns());
        QCOMPARE(field->property("text").toString(), QString()); // cleared for the next try
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(stored(), before);

        ui_test::type_text(window(), QStringLiteral("test"));
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(preview_shown());
        QCOMPARE(importer()->message_text(), opened);
        const QStringList shown = shown_entries();
        QCOMPARE(QString::number(shown.size()), rows.at(0));
        QCOMPARE(shown.at(0), rows.at(1));
        QCOMPARE(shown.at(4), rows.at(2));
        QCOMPARE(stored(), before); // nothing written before the user confirms

        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        const QStringList after = stored();
        QCOMPARE(after.size(), before.size() + 4);
        QCOMPARE(after.at(stored_row), stored_record);
    }

    void escape_leaves_the_password_step_with_nothing_changed()
    {
        QFile fixture(QStringLiteral(TEST_DATA_DIR "/aegis/aegis_encrypted.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QVERIFY(start());
        const QStringList before = stored();
        m_app->open_argument(write_file(QStringLiteral("aegis.json"), fixture.readAll()));
        QTRY_COMPARE(importer()->stage(), ImportScreen::PASSWORD);
        QTRY_VERIFY(item("import_password_field") && item("import_password_field")->hasActiveFocus());
        ui_test::type_text(window(), QStringLiteral("test"));
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_COMPARE(importer()->stage(), ImportScreen::CLOSED);
        QTRY_VERIFY(!popup()->property("visible").toBool());
        importer()->submit_password(QStringLiteral("test")); // a late password opens nothing once closed
        QCOMPARE(importer()->stage(), ImportScreen::CLOSED);
        QVERIFY(!importer()->busy());
        QCOMPARE(stored(), before);
    }

    void a_file_opened_while_a_password_is_tried_replaces_the_sealed_one()
    {
        QFile sealed(QStringLiteral(TEST_DATA_DIR "/aegis/aegis_encrypted.json"));
        QFile plain(QStringLiteral(TEST_DATA_DIR "/aegis/aegis_plain.json"));
        QVERIFY(sealed.open(QIODevice::ReadOnly) && plain.open(QIODevice::ReadOnly));
        QVERIFY(start());
        m_app->open_argument(write_file(QStringLiteral("sealed.json"), sealed.readAll()));
        QTRY_COMPARE(importer()->stage(), ImportScreen::PASSWORD);
        importer()->submit_password(QStringLiteral("test"));
        QVERIFY(importer()->unlocking());
        m_app->open_argument(write_file(QStringLiteral("plain.json"), plain.readAll()));
        QVERIFY(preview_shown());
        QCOMPARE(importer()->title_text(), QStringLiteral("Restore from plain.json"));
        QCOMPARE(importer()->message_text(), QStringLiteral("An Aegis export"));
        QVERIFY(!importer()->unlocking());
        QThreadPool::globalInstance()->waitForDone(); // the sealed file's late result changes nothing
        QCoreApplication::processEvents();
        QCOMPARE(importer()->message_text(), QStringLiteral("An Aegis export"));
        QCOMPARE(importer()->stage(), ImportScreen::PREVIEW);
    }

    void own_backups_restore_every_record()
    {
        // Records with extra keys and their own key order come back byte for byte from the TXT backup.
        ordered_json odd = ordered_json::object();
        odd["secret"] = "KRSXG5CTMVRXEZLU";
        odd["name"] = "carol <&> \"quoted\"";
        odd["note"] = ordered_json::array({1, "two"});
        odd["issuer"] = "";
        const QList<Account> accounts{Account(MAIL), Account(odd)};
        const QString txt =
            write_file(QStringLiteral("backup.txt"), export_utils::generate_txt_content(accounts).toUtf8());
        const std::optional<QString> html = export_utils::generate_html_content(accounts, QStringLiteral("backup"));
        QVERIFY(html.has_value());
        const QString page = write_file(QStringLiteral("backup.html"), html->toUtf8());
        QVERIFY(start());

        m_app->open_argument(txt);
        QVERIFY(preview_shown());
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(stored(), (QStringList{dumped(BANK), dumped(MAIL), dumped(odd)}));
        importer()->close();

        // The page's links hold the same accounts: both are in the list already.
        m_app->open_argument(page);
        QVERIFY(preview_shown());
        QCOMPARE(shown_entries(), (QStringList{"Entry 1|bob (Mail)|already in the list|-",
                                               "Entry 2|carol <&> \"quoted\"|already in the list|-"}));
    }

    // An encrypted backup (the automatic backup of an encrypted store, or its export) opens with the window's key
    // when it is sealed under the same data key; under another, or with the store plain, it is refused and says why.
    void an_encrypted_backup_opens_with_the_windows_key_data()
    {
        QTest::addColumn<QString>("window_key"); // same (the backup's data key), another, none
        QTest::addColumn<QString>("message");
        QTest::newRow("the window's own key") << "same" << "An encrypted Velmar backup";
        QTest::newRow("another store's key") << "another" << "This backup is encrypted under another password";
        QTest::newRow("a plain store: no key") << "none" << "This backup is encrypted under another password";
    }
    void an_encrypted_backup_opens_with_the_windows_key()
    {
        QFETCH(QString, window_key);
        QFETCH(QString, message);
        using store_encryption::SecureBytes;
        SecureBytes recovery;
        const JsonStore::Key sealed_under = store_encryption::StoreKey::create(
            SecureBytes::from(QStringLiteral("pw")), store_encryption::LEAST_COST, &recovery);
        QVERIFY(sealed_under);
        JsonStore::Key key = window_key == QLatin1String("same") ? sealed_under : nullptr;
        if (window_key == QLatin1String("another")) {
            key = store_encryption::StoreKey::create(SecureBytes::from(QStringLiteral("pw")),
                                                     store_encryption::LEAST_COST, &recovery);
        }
        const QString backup = write_file(QStringLiteral("Velmar-AUTO-20240301-120000.json"),
                                          export_utils::generate_store_file({Account(MAIL), Account(BANK)},
                                                                            sealed_under));
        QVERIFY(start());
        importer()->set_key_provider([key] { return key; });
        m_app->open_argument(backup);
        if (window_key != QLatin1String("same")) {
            QTRY_COMPARE(importer()->stage(), ImportScreen::REFUSED);
            QCOMPARE(importer()->message_text(), message);
            return;
        }
        QVERIFY(preview_shown());
        QCOMPARE(importer()->message_text(), message);
        QCOMPARE(shown_entries(),
                 (QStringList{"Entry 1|bob (Mail)|new|ticked", "Entry 2|Bank (Example)|already in the list|-"}));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(stored(), (QStringList{dumped(BANK), dumped(MAIL)}));
    }

    // Another app's export: a password manager's logins without a code key are no entries, but the message says
    // how many were left out; the logins with a key are previewed and restored like any backup's accounts.
    void a_password_managers_export_says_what_it_left_out()
    {
        const QString path = write_file(
            QStringLiteral("bitwarden_export.csv"),
            "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
            "Social,1,login,Twitter,,,0,twitter.com,me@example.com,password123,\n"
            ",,login,Mail,,,0,https://mail.example,bob,pw,otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK\n"
            ",,note,PIN,\"1234\",,,,,,\n"
            ",,login,Shop,,,0,https://shop.example,carol,pw,KRSXG5CTMVRXEZLU\n");
        QVERIFY(start());
        m_app->open_argument(path);
        QVERIFY(preview_shown());
        QCOMPARE(importer()->message_text(),
                 QStringLiteral("A Bitwarden export (CSV): 2 items without a one-time code key left out"));
        QCOMPARE(item("import_message")->property("text").toString(), importer()->message_text());
        QCOMPARE(shown_entries(), (QStringList{"Line 3|bob (Mail)|new|ticked", "Line 5|carol (Shop)|new|ticked"}));
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(stored(), (QStringList{dumped(BANK), dumped(MAIL), dumped(SHOP)}));
    }

    void a_dropped_backup_is_previewed_and_a_dropped_picture_scanned()
    {
        QVERIFY(start());
        const QString backup = write_file(QStringLiteral("export.dat"), LINK_LIST);
        const QString picture = m_files.filePath(QStringLiteral("code.dat")); // the content decides, not the name
        QVERIFY(qr_pictures::code(QStringLiteral("otpauth://totp/Shop:carol?secret=KRSXG5CTMVRXEZLU&issuer=Shop"), 4)
                    .save(picture, "PNG"));
        const auto drop = [this](const QString &path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            return ui_test::drop_on(window(), data);
        };
        QVERIFY(drop(backup));
        QVERIFY(preview_shown());
        QCOMPARE(shown_entries().size(), 3);
        importer()->close();

        QVERIFY(drop(picture));
        QVERIFY(QTest::qWaitFor([this] { return !m_app->parts().qr_scan_screen->busy(); }));
        QTRY_COMPARE(sm()->current(), ScreenManager::Screen::AddAccount);
        QCOMPARE(editor()->secret_text(), QStringLiteral("KRSXG5CTMVRXEZLU"));
        QCOMPARE(importer()->stage(), ImportScreen::CLOSED);
    }

    void migration_links_data()
    {
        QTest::addColumn<QString>("way"); // paste, qr, argument, drop
        QTest::newRow("pasted on the main screen") << "paste";
        QTest::newRow("in a QR code on the clipboard") << "qr";
        QTest::newRow("given on the command line") << "argument";
        QTest::newRow("dropped as text") << "drop";
    }
    void migration_links()
    {
        QFETCH(QString, way);
        const QString link = migration_of({
            {QByteArray::fromHex("48656c6c6f21deadbeef"), "alice@example.com", "Example"},
            {QByteArray::fromHex("0102030405"), "digest", "Bank", 4, 1, 2}, // MD5
        });
        QVERIFY(start());
        m_app->parts().clipboard->set_getter([way, link](QString *) -> std::optional<QString> {
            return way == QLatin1String("paste") ? std::optional<QString>(link) : std::nullopt;
        });
        m_app->parts().clipboard->set_image_getter(
            [way, link] { return way == QLatin1String("qr") ? qr_pictures::code(link, 4) : QImage(); });
        if (way == QLatin1String("argument")) {
            m_app->open_argument(link);
        } else if (way == QLatin1String("drop")) {
            QMimeData data;
            data.setText(link);
            QVERIFY(ui_test::drop_on(window(), data));
        } else {
            QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        }
        QVERIFY(preview_shown());
        QCOMPARE(shown_entries(), (QStringList{"Entry 1|alice@example.com (Example)|new|ticked",
                                               "Entry 2|digest (Bank)|refused: MD5 accounts are not supported|-"}));
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(importer()->stage(), ImportScreen::REPORT);
        QCOMPARE(stored().size(), 2);
        QCOMPARE(stored().last(), QStringLiteral(R"({"name":"alice@example.com","issuer":"Example",)"
                                                 R"("secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30})"));
    }

    // In the narrowest window a refusal's reason is shown whole, on more lines, never cut short.
    void refusal_reasons_are_read_whole_at_300_px()
    {
        QVERIFY(start());
        window()->resize(300, 600);
        QTRY_COMPARE(int(window()->contentItem()->width()), 300);
        importer()->open_text(QString::fromLatin1(LINK_LIST), QStringLiteral("Restore from the clipboard"));
        QVERIFY(preview_shown());
        QQuickItem *fate = nullptr;
        QTRY_VERIFY((fate = item("import_fate_1")));
        window()->grabWindow(); // one full frame: the rows are laid out
        QVERIFY2(fate->property("text").toString().endsWith(QStringLiteral("MD5 accounts are not supported")),
                 qPrintable(fate->property("text").toString()));
        QVERIFY(!fate->property("truncated").toBool());
        QVERIFY(fate->property("lineCount").toInt() > 1);
    }

    void the_restore_control_opens_a_file_dialog()
    {
        const QString path = write_file(QStringLiteral("links.txt"), LINK_LIST);
        // A home of the test's own, with the Downloads folder the backups go to: the dialog opens there.
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Downloads")));
        const QByteArray real_home = qgetenv("HOME");
        const QByteArray real_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        const auto home_again = qScopeGuard([&] {
            qputenv("HOME", real_home);
            real_config.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", real_config);
        });
        QVERIFY(start());
        QVERIFY(ui_test::click(window(), item("import_button")));
        QObject *loader = item("import_dialog_loader");
        QTRY_VERIFY(loader->property("item").value<QObject *>());
        QObject *dialog = loader->property("item").value<QObject *>();
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(dialog->property("currentFolder").toUrl(),
                 QUrl::fromLocalFile(home.filePath(QStringLiteral("Downloads"))));
        QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_files.path())));
        QTRY_VERIFY(item("fileDialogDelegate0"));
        QQuickItem *links = nullptr;
        QTRY_VERIFY([&] {
            for (int row = 0; row < 10 && !links; ++row) {
                QQuickItem *delegate = item(QStringLiteral("fileDialogDelegate%1").arg(row));
                if (delegate && delegate->property("fileName").toString() == QLatin1String("links.txt")) {
                    links = delegate;
                }
            }
            return links != nullptr;
        }());
        QVERIFY(ui_test::click(window(), links));
        QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
        QVERIFY(preview_shown());
        QCOMPARE(importer()->title_text(), QStringLiteral("Restore from links.txt"));
        QCOMPARE(path, m_files.filePath(QStringLiteral("links.txt")));
    }
};

QTEST_MAIN(tst_ImportFlow)
#include "tst_import_flow.moc"
