// The encrypted store in the window: turning the password on, locking (what goes, what waits), unlocking with
// the password, the recovery key and the system keyring, the idle lock, turning the password off, and the
// automatic backups that follow the window's changes.
#include "export_utils/auto_backup.h"
#include "platform/keyring.h"
#include "screens/account_list_model.h"
#include "screens/export_screen.h"
#include "screens/gate.h"
#include "screens/lock_screen.h"
#include "screens/qr_code_screen.h"
#include "screens/security_screen.h"
#include "store/store_encryption.h"
#include "support/app_fixture.h"
#include "support/log_recorder.h"
#include "support/saves.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using store_encryption::SecureBytes;

namespace {

const char *const SECRET = "JBSWY3DPEHPK3PXP";
const QString LINK = QStringLiteral("otpauth://totp/Work:bob?secret=GEZDGNBVGY3TQOJQ&issuer=Work");

nlohmann::ordered_json one_account()
{
    return nlohmann::ordered_json::array({{{"name", "alpha"}, {"secret", SECRET}, {"issuer", "A"}}});
}

// The keyring entry the store's keyring slot names; empty when it has none.
QString keyring_entry(const QString &store_path)
{
    const auto envelope = store_encryption::read_envelope(file_test::read_file(store_path));
    const store_encryption::Slot *slot = envelope ? envelope->slot(store_encryption::Slot::Kind::Keyring) : nullptr;
    return slot ? slot->keyring_entry : QString();
}

// The automatic backups in folder, oldest first (as named: "-2" sorts before ".json" by name alone).
QStringList backups_in(const QString &folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("Velmar-AUTO-*.json")}, QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return AutoBackup::parse_file_name(a) < AutoBackup::parse_file_name(b);
    });
    return names;
}

enum class KeyringState
{
    Kept,
    Gone,
    Refusing,
};

} // namespace

Q_DECLARE_METATYPE(KeyringState)

class tst_Lock : public QObject, ui_test::AppFixture
{
    Q_OBJECT

    LockScreen *lock() const { return m_app->parts().lock_screen; }
    SecurityScreen *security() const { return m_app->parts().security_screen; }
    AccountListModel *accounts() const { return m_app->parts().accounts; }

    OTPApp::Options quick_options() const
    {
        OTPApp::Options quick = options();
        quick.lock_timings.first_delay = 300ms;
        quick.lock_timings.longest_delay = 300ms;
        return quick;
    }
    OTPApp::Options with_keyring(Keyring &keyring) const
    {
        OTPApp::Options options = quick_options();
        options.keyring = &keyring;
        return options;
    }

    // Turns the password on through the security settings, the recovery key typed back; returns it.
    QString turn_password_on(const QString &password)
    {
        security()->set_cost(store_encryption::LEAST_COST);
        security()->open_settings();
        security()->set_password(password, password);
        if (!QTest::qWaitFor([this] { return security()->stage() == SecurityScreen::Stage::ShowRecoveryKey; })) {
            return {};
        }
        const QString recovery_key = security()->recovery_key();
        security()->confirm_recovery_key(recovery_key.toLower().replace(u'-', u' '));
        return recovery_key;
    }

private Q_SLOTS:
    // The settings file outlives an app, not a test.
    void cleanup()
    {
        m_app.reset();
        QFile::remove(m_dir.filePath(QStringLiteral("settings.ini")));
    }

    void turning_the_password_on_seals_the_store_and_locking_lets_everything_go()
    {
        QVERIFY(start_app_on(one_account(), quick_options()));
        security()->set_cost(store_encryption::LEAST_COST);
        security()->open_settings();
        security()->set_password(QStringLiteral("one"), QStringLiteral("two"));
        QCOMPARE(security()->message(), QStringLiteral("The two passwords are not the same."));
        security()->set_password(QStringLiteral("pw"), QStringLiteral("pw"));
        QTRY_COMPARE(security()->stage(), SecurityScreen::Stage::ShowRecoveryKey);
        // Nothing is written before the recovery key is typed back, and a wrong one is refused.
        security()->confirm_recovery_key(QStringLiteral("AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA"));
        QVERIFY(!security()->message().isEmpty());
        QVERIFY(file_test::read_file(accounts_path()).contains(SECRET));
        security()->confirm_recovery_key(security()->recovery_key());
        QVERIFY(saves::wait_for_saves(*accounts()));
        const QByteArray sealed = file_test::read_file(accounts_path());
        QVERIFY(store_encryption::looks_encrypted(sealed));
        QVERIFY(!sealed.contains(SECRET));
        QVERIFY(!security()->is_open());
        QVERIFY(lock()->encrypted() && !lock()->locked());

        // Locking: the QR popup, the selection, the list and a copied code go.
        main_screen()->select_account(0);
        main_screen()->copy_token_to_clipboard();
        QVERIFY(m_app->parts().clipboard->holds_secret());
        main_screen()->show_qr_code(0);
        QVERIFY(m_app->parts().qr_code_screen->is_open());
        // The Aegis vault's question the settings opened, and the settings opened again.
        ExportScreen *exporter = main_screen()->export_screen();
        security()->open_settings();
        security()->export_aegis_vault();
        QCOMPARE(exporter->asking(), ExportScreen::AEGIS_PASSWORD);
        security()->open_settings();
        lock()->lock();
        QVERIFY(lock()->locked());
        QVERIFY(m_app->parts().gate->held());
        QVERIFY(!m_app->parts().qr_code_screen->is_open());
        QVERIFY(!security()->is_open());
        QCOMPARE(exporter->asking(), ExportScreen::NOT_ASKING);
        // Nothing of either is reachable while locked.
        security()->open_settings();
        security()->export_aegis_vault();
        QVERIFY(!security()->is_open());
        QCOMPARE(exporter->asking(), ExportScreen::NOT_ASKING);
        QVERIFY(!m_app->parts().clipboard->holds_secret());
        QCOMPARE(accounts()->rowCount(), 0);
        QVERIFY(!main_screen()->has_selection());
        QTRY_VERIFY(item("lock_page") && item("lock_page")->isVisible());
        QVERIFY(!item("main")->isVisible());
        QCOMPARE(file_test::read_file(accounts_path()), sealed);

        // A link handed in while locked waits behind the lock.
        m_app->open_argument(LINK);
        QVERIFY(sm()->is_current(ScreenManager::Screen::Main));

        // A wrong password is told, and the next try waits.
        lock()->unlock(QStringLiteral("wrong"));
        QTRY_COMPARE(lock()->message(), QStringLiteral("Wrong password."));
        QVERIFY(lock()->seconds_to_wait() > 0);
        lock()->unlock(QStringLiteral("pw"));
        QVERIFY(!lock()->busy()); // refused while waiting
        QTRY_COMPARE(lock()->seconds_to_wait(), 0);
        lock()->unlock(QStringLiteral("pw"));
        QTRY_VERIFY(!lock()->locked());
        QCOMPARE(file_test::stored_names(accounts_path()), QStringList()); // still sealed: no plain names
        QCOMPARE(accounts()->rowCount(), 1);
        QVERIFY(!m_app->parts().gate->held());
        // The link went on to the editor once unlocked.
        QTRY_VERIFY(sm()->is_current(ScreenManager::Screen::AddAccount));
        QCOMPARE(shown_form().value(0), QStringLiteral("bob"));
    }

    void a_sealed_store_starts_locked_and_the_recovery_key_opens_it()
    {
        QVERIFY(write_store(one_account()));
        SecureBytes recovery;
        const auto key = store_encryption::StoreKey::create(SecureBytes::from(QStringLiteral("pw")),
                                                            store_encryption::LEAST_COST, &recovery);
        QVERIFY(key);
        QVERIFY(file_test::write_file(accounts_path(), key->seal(file_test::read_file(accounts_path()))));

        QVERIFY(start_app(quick_options()));
        QVERIFY(lock()->locked());
        QCOMPARE(accounts()->rowCount(), 0);
        QVERIFY(item("lock_page")->isVisible());
        QVERIFY(item("lock_secret_field")->hasActiveFocus());
        lock()->unlock_with_recovery_key(QStringLiteral("AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA-AAAA"));
        QTRY_COMPARE(lock()->message(), QStringLiteral("Wrong recovery key."));
        QTRY_COMPARE(lock()->seconds_to_wait(), 0);
        lock()->unlock_with_recovery_key(QString::fromUtf8(recovery.view()));
        QTRY_VERIFY(!lock()->locked());
        QCOMPARE(accounts()->rowCount(), 1);
        QTRY_VERIFY(!item("lock_page") || !item("lock_page")->isVisible());
    }

    void it_locks_after_the_idle_time_and_a_key_press_puts_that_off()
    {
        QVERIFY(start_app_on(one_account(), quick_options()));
        QVERIFY(!turn_password_on(QStringLiteral("pw")).isEmpty());
        QVERIFY(saves::wait_for_saves(*accounts()));
        lock()->set_idle_time(400ms);
        for (int i = 0; i < 6; ++i) {
            QTest::qWait(100);
            QTest::keyClick(window(), Qt::Key_Shift);
        }
        QVERIFY(!lock()->locked()); // 600 ms in, but never 400 ms without a key
        QTRY_VERIFY_WITH_TIMEOUT(lock()->locked(), 3000);
        QCOMPARE(accounts()->rowCount(), 0);
    }

    void turning_the_password_off_writes_the_plain_store_back()
    {
        QVERIFY(start_app_on(one_account(), quick_options()));
        QVERIFY(!turn_password_on(QStringLiteral("pw")).isEmpty());
        QVERIFY(saves::wait_for_saves(*accounts()));
        security()->open_settings();
        security()->remove_password(QStringLiteral("wrong"));
        QTRY_COMPARE(security()->message(), QStringLiteral("Wrong password."));
        QVERIFY(lock()->encrypted());
        security()->remove_password(QStringLiteral("pw"));
        QTRY_VERIFY(!lock()->encrypted());
        QVERIFY(saves::wait_for_saves(*accounts()));
        QCOMPARE(file_test::stored_names(accounts_path()), QStringList{QStringLiteral("alpha")});
        lock()->lock(); // a plain store has nothing to lock
        QVERIFY(!lock()->locked());
    }

    void the_keyring_opens_the_store_at_start_on_this_machine_only_data()
    {
        QTest::addColumn<KeyringState>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("secret kept") << KeyringState::Kept << QString();
        // A store synced from another machine finds no entry here: nothing to tell.
        QTest::newRow("entry gone") << KeyringState::Gone << QString();
        QTest::newRow("keyring refusing")
            << KeyringState::Refusing << QStringLiteral("The system keyring did not unlock Velmar. Type the password.");
    }
    void the_keyring_opens_the_store_at_start_on_this_machine_only()
    {
        QFETCH(KeyringState, state);
        QFETCH(QString, message);
        MemoryKeyring keyring;
        QVERIFY(start_app_on(one_account(), with_keyring(keyring)));
        QVERIFY(!turn_password_on(QStringLiteral("pw")).isEmpty());
        QVERIFY(security()->keyring_offered());
        security()->set_keyring_on(true);
        QTRY_VERIFY(security()->keyring_on());
        QVERIFY(saves::wait_for_saves(*accounts()));
        const QString entry = keyring_entry(accounts_path());
        QVERIFY(!entry.isEmpty());
        QCOMPARE(keyring.entries(), QList<QString>{entry});

        if (state == KeyringState::Gone) {
            keyring.erase(entry);
        } else if (state == KeyringState::Refusing) {
            keyring.fail(MemoryKeyring::Request::Read, QStringLiteral("the collection is locked"));
        }
        LogRecorder log;
        QVERIFY(start_app(with_keyring(keyring)));
        if (state == KeyringState::Kept) {
            QTRY_VERIFY(!lock()->locked());
            QCOMPARE(accounts()->rowCount(), 1);
            // A lock asked for stays until the user opens it, with the keyring's button if they like.
            lock()->lock();
            QCoreApplication::processEvents();
            QVERIFY(lock()->locked());
            QVERIFY(item("lock_keyring_button")->isVisible());
            QMetaObject::invokeMethod(item("lock_keyring_button"), "clicked");
            QTRY_VERIFY(!lock()->locked());
            QCOMPARE(accounts()->rowCount(), 1);
            return;
        }
        QTRY_VERIFY(log.texts().join(u'\n').contains(QStringLiteral("El llavero no desbloquea el almacén")));
        QVERIFY(lock()->locked());
        QCOMPARE(lock()->message(), message);
        QCOMPARE(accounts()->rowCount(), 0);
        // The password and the recovery key still open it.
        lock()->unlock(QStringLiteral("pw"));
        QTRY_VERIFY(!lock()->locked());
        QCOMPARE(accounts()->rowCount(), 1);
    }

    void turning_the_keyring_on_and_off()
    {
        MemoryKeyring keyring;
        QVERIFY(start_app_on(one_account(), with_keyring(keyring)));
        QVERIFY(!turn_password_on(QStringLiteral("pw")).isEmpty());
        QVERIFY(saves::wait_for_saves(*accounts()));
        const QByteArray without_slot = file_test::read_file(accounts_path());

        // A keyring that keeps nothing leaves the store as it was.
        keyring.fail(MemoryKeyring::Request::Store, QStringLiteral("no keyring is running"));
        security()->set_keyring_on(true);
        QTRY_COMPARE(security()->message(),
                     QStringLiteral("The system keyring did not keep the secret, so Velmar still asks for the password."));
        QVERIFY(!security()->keyring_on());
        QCOMPARE(keyring.size(), 0);
        QVERIFY(saves::wait_for_saves(*accounts()));
        QCOMPARE(file_test::read_file(accounts_path()), without_slot);

        keyring.fail(MemoryKeyring::Request::Store, QString());
        security()->set_keyring_on(true);
        QTRY_VERIFY(security()->keyring_on());
        QVERIFY(saves::wait_for_saves(*accounts()));
        QVERIFY(!keyring_entry(accounts_path()).isEmpty());
        security()->set_keyring_on(false);
        QTRY_VERIFY(!security()->keyring_on());
        QVERIFY(saves::wait_for_saves(*accounts()));
        QCOMPARE(keyring_entry(accounts_path()), QString());
        QCOMPARE(keyring.size(), 0);

        // Turning the password off takes the keyring's secret out too.
        security()->set_keyring_on(true);
        QTRY_VERIFY(security()->keyring_on());
        QCOMPARE(keyring.size(), 1);
        security()->remove_password(QStringLiteral("pw"));
        QTRY_VERIFY(!lock()->encrypted());
        QTRY_COMPARE(keyring.size(), 0);
        QVERIFY(saves::wait_for_saves(*accounts()));
        QCOMPARE(file_test::stored_names(accounts_path()), QStringList{QStringLiteral("alpha")});
    }

    void backups_follow_the_changes_sealed_as_the_store_is()
    {
        QTemporaryDir folder;
        QVERIFY(start_app_on(one_account(), quick_options()));
        AutoBackup *backup = m_app->parts().backup;
        backup->set_settle_time(20ms);
        QCOMPARE(security()->backup_state(), QString()); // off by default

        // Choosing the folder makes the first backup at once.
        security()->set_backup_folder_url(QUrl::fromLocalFile(folder.path()));
        QTRY_COMPARE(backups_in(folder.path()).size(), 1);
        QTRY_VERIFY(security()->backup_state().startsWith(QStringLiteral("Last checked backup: ")));
        QVERIFY(file_test::read_file(folder.filePath(backups_in(folder.path()).constFirst())).contains(SECRET));

        // Each saved change gives one; the oldest beyond the count kept go.
        security()->set_backup_keep(2);
        main_screen()->append_accounts({Account(nlohmann::ordered_json{{"name", "beta"}, {"secret", SECRET}})});
        QTRY_COMPARE(backups_in(folder.path()).size(), 2);
        const QString secret_of_bob = QStringLiteral("GEZDGNBVGY3TQOJQ");
        main_screen()->append_accounts(
            {Account(nlohmann::ordered_json{{"name", "bob"}, {"secret", secret_of_bob.toStdString()}})});
        QTRY_VERIFY(file_test::read_file(folder.filePath(backups_in(folder.path()).constLast())).contains("bob"));
        QCOMPARE(backups_in(folder.path()).size(), 2);

        // Once the store is sealed, so are its backups: the store's key opens them.
        QVERIFY(!turn_password_on(QStringLiteral("pw")).isEmpty());
        QTRY_VERIFY(store_encryption::looks_encrypted(
            file_test::read_file(folder.filePath(backups_in(folder.path()).constLast()))));
        const QByteArray sealed = file_test::read_file(folder.filePath(backups_in(folder.path()).constLast()));
        QVERIFY(!sealed.contains(SECRET) && !sealed.contains(secret_of_bob.toLatin1()));
        const std::optional<SecureBytes> opened = lock()->key()->open(sealed);
        QVERIFY(opened && opened->view().contains("bob"));

        // The next start finds the settings; a folder that cannot be one is told.
        QVERIFY(start_app(quick_options()));
        lock()->unlock(QStringLiteral("pw"));
        QTRY_VERIFY(!lock()->locked());
        QTRY_COMPARE(m_app->parts().backup->folder(), QDir::cleanPath(folder.path()));
        QCOMPARE(security()->backup_keep(), 2);
        QSignalSpy told(m_app->parts().notices, &Notices::export_feedback_requested);
        QVERIFY(file_test::write_file(folder.filePath(QStringLiteral("a file")), "x"));
        security()->set_backup_folder(folder.filePath(QStringLiteral("a file")));
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(told.size(), 1); // only the failure: no reminder on top of it
        QVERIFY(told.constFirst().constFirst().toString().startsWith(
            QStringLiteral("The automatic backup could not be made:")));
        QCOMPARE(security()->backup_state(), QStringLiteral("No checked backup yet."));
    }

    void an_overdue_backup_is_made_once_the_store_is_open()
    {
        QTemporaryDir folder;
        QVERIFY(start_app_on(one_account(), quick_options()));
        QVERIFY(!turn_password_on(QStringLiteral("pw")).isEmpty());
        QVERIFY(saves::wait_for_saves(*accounts()));
        m_app.reset();
        const QString old = AutoBackup::file_name(QDateTime::currentDateTimeUtc().addDays(-40));
        QVERIFY(file_test::write_file(folder.filePath(old), "{}"));
        {
            QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("backup/folder"), folder.path());
        }

        QVERIFY(start_app(quick_options()));
        QSignalSpy told(m_app->parts().notices, &Notices::export_feedback_requested);
        QTRY_VERIFY(m_app->parts().backup->reminder_due());
        QCOMPARE(backups_in(folder.path()), QStringList{old}); // nothing while locked
        lock()->unlock(QStringLiteral("pw"));
        QTRY_COMPARE(backups_in(folder.path()).size(), 2);
        QTRY_VERIFY(!m_app->parts().backup->reminder_due());
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.constFirst().constFirst().toString(),
                 QStringLiteral("No automatic backup from the last 30 days has been checked. Velmar makes one now."));
        QVERIFY(store_encryption::looks_encrypted(file_test::read_file(folder.filePath(backups_in(folder.path()).constLast()))));
    }
};

QTEST_MAIN(tst_Lock)
#include "tst_lock.moc"
