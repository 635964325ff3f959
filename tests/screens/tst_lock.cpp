// The encrypted store in the window: turning the password on, locking (what goes, what waits), unlocking with
// the password and the recovery key, the idle lock, turning the password off.
#include "screens/account_list_model.h"
#include "screens/gate.h"
#include "screens/lock_screen.h"
#include "screens/qr_code_screen.h"
#include "screens/security_screen.h"
#include "store/store_encryption.h"
#include "support/app_fixture.h"
#include "support/saves.h"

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

} // namespace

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
        lock()->lock();
        QVERIFY(lock()->locked());
        QVERIFY(m_app->parts().gate->held());
        QVERIFY(!m_app->parts().qr_code_screen->is_open());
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
};

QTEST_MAIN(tst_Lock)
#include "tst_lock.moc"
