// The app lock in a real X window under openbox, driven by the keyboard as a person does, its controls found on
// the accessibility bus. A store encrypted by `velmar encrypt` opens on the lock page with nothing of its accounts
// anywhere; a wrong password is told and the next try waits, twice as long each time; the right one shows the
// accounts and Ctrl+L takes them away again; a link handed in while locked waits for the unlock and nothing is
// written before it is confirmed; the window locks by itself after the idle time, later when a key was pressed.
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "support/file_test.h"
#include "support/x11_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

using x11_test::Shown;

namespace {

const QString PASSWORD = QStringLiteral("correct horse battery");
const QString NAME = QStringLiteral("quokka");
const QString ISSUER = QStringLiteral("Marsupial Bank");
const QString LINK = QStringLiteral("otpauth://totp/Wombat:wombat?secret=GEZDGNBVGY3TQOJQ&issuer=Wombat&digits=8"
                                    "&period=60");
const QString LINK_RECORD =
    QStringLiteral(R"({"name":"wombat","issuer":"Wombat","secret":"GEZDGNBVGY3TQOJQ","digits":8,"period":60})");
// The lock page's message after a wrong try. Looked up by its name alone: the page means it as an alert, but the
// Label's own role wins and the bus has it as a label.
const QString WRONG_PASSWORD = QStringLiteral("Wrong password.");
// What the lock page's button says while the next try waits: "Wait 3 s".
const QString WAIT_PREFIX = QStringLiteral("Wait ");
// The idle time in the settings file: a minute, the shortest but 0 (never).
constexpr int IDLE_MINUTES = 1;

} // namespace

class tst_LockX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session; // first: its X server outlives the window manager
    QProcess m_window_manager;
    QByteArray m_log;           // what the app has written so far
    QByteArray m_sealed;        // the store as velmar encrypt wrote it
    QElapsedTimer m_last_input; // since the last key the test sent

    // Keys and text through XTEST, as typed on a keyboard: they go to the window that has the keyboard.
    void key(const QString &keys)
    {
        m_session.xdotool({QStringLiteral("key"), keys});
        m_last_input.start();
    }
    void type(const QString &text)
    {
        m_session.xdotool({QStringLiteral("type"), text});
        m_last_input.start();
    }
    QByteArray log()
    {
        m_log += m_session.app.readAll();
        return m_log;
    }
    void screenshot(const QString &name) const
    {
        x11_test::run(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(name)},
            m_session.env);
    }
    QString settings_path() const
    {
        return QFileInfo(m_session.accounts_path()).dir().filePath(QStringLiteral("settings.ini"));
    }

    // Every place the accounts' names and issuers reach a person or a screen reader: the window's title and every
    // object on the bus, shown or not. Empty while locked.
    QStringList mentions() const
    {
        QStringList found;
        const auto mentions_an_account = [](const QString &text) {
            for (const QString &word : {NAME, ISSUER, QStringLiteral("wombat")}) {
                if (text.contains(word, Qt::CaseInsensitive)) {
                    return true;
                }
            }
            return false;
        };
        const QString title = m_session.xdotool({QStringLiteral("getwindowname"), m_session.window});
        if (mentions_an_account(title)) {
            found.append(QStringLiteral("window title: ") + title);
        }
        for (const Shown &object : m_session.on_bus()) {
            if (mentions_an_account(object.name)) {
                found.append(object.role + QStringLiteral(": ") + object.name);
            }
        }
        return found;
    }
    // Whether a shown push button has exactly that name.
    bool shows_button(const QString &name) const
    {
        const QList<Shown> buttons = m_session.shown(QStringLiteral("push button"), name);
        return std::any_of(buttons.begin(), buttons.end(), [&](const Shown &button) { return button.name == name; });
    }
    // The lock page's password field shows and has the keyboard. Found by its role alone: Qt 6.4 puts a TextField
    // in Password echo mode on the bus without the name the page gives it.
    bool password_field_has_keys() const
    {
        const QList<Shown> fields = m_session.shown(QStringLiteral("password text"));
        return fields.size() == 1 && fields.first().focused;
    }
    // Whether holds stays true on every reading for that long.
    static bool stays(const std::function<bool()> &holds, int milliseconds)
    {
        const QDeadlineTimer deadline(milliseconds);
        while (!deadline.hasExpired()) {
            if (!holds()) {
                return false;
            }
            QTest::qWait(250);
        }
        return holds();
    }
    // The accounts in the store, opened with the password, each as its record's JSON; none when it does not open.
    QStringList stored_records() const
    {
        const QByteArray file = file_test::read_file(m_session.accounts_path());
        const std::optional<store_encryption::Envelope> envelope = store_encryption::read_envelope(file);
        const JsonStore::Key key = envelope ? store_encryption::StoreKey::unlock_with_password(
                                                  *envelope, store_encryption::SecureBytes::from(PASSWORD))
                                            : nullptr;
        const std::optional<store_encryption::SecureBytes> plain = key ? key->open(*envelope) : std::nullopt;
        if (!plain) {
            return {};
        }
        const auto contents =
            nlohmann::ordered_json::parse(plain->chars(), plain->chars() + plain->size(), nullptr, false);
        QStringList records;
        if (contents.is_object() && contents.contains("accounts")) {
            for (const auto &account : contents["accounts"]["list"]) {
                records.append(QString::fromStdString(account.dump()));
            }
        }
        return records;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing =
            x11_test::Session::missing({"Xvfb", "xdotool", "openbox", "wmctrl", "import", "/usr/bin/python3"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("800x800")));
        QVERIFY(m_session.start_window_manager(m_window_manager));
        m_session.env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmar.app.info=true"));

        // A plain store of one account, encrypted by the command line with the session's folders.
        QVERIFY(QDir().mkpath(QFileInfo(m_session.accounts_path()).path()));
        QVERIFY(file_test::write_accounts(
            m_session.accounts_path(),
            nlohmann::ordered_json::array(
                {{{"name", NAME.toStdString()}, {"issuer", ISSUER.toStdString()}, {"secret", "JBSWY3DPEHPK3PXP"}}})));
        QProcess encrypt;
        encrypt.setProcessEnvironment(m_session.env);
        encrypt.start(QStringLiteral(VELMAR_BINARY), {QStringLiteral("encrypt"), QStringLiteral("--password-stdin")});
        encrypt.write((PASSWORD + u'\n').toUtf8());
        encrypt.closeWriteChannel();
        QVERIFY(encrypt.waitForFinished(60000));
        QVERIFY2(encrypt.exitStatus() == QProcess::NormalExit && encrypt.exitCode() == 0,
                 encrypt.readAllStandardError().constData());
        m_sealed = file_test::read_file(m_session.accounts_path());
        QVERIFY(store_encryption::looks_encrypted(m_sealed));
        QVERIFY(!m_sealed.contains(NAME.toUtf8()));
        QCOMPARE(stored_records().size(), 1);

        QVERIFY(file_test::write_file(settings_path(),
                                      QStringLiteral("[lock]\nidle_minutes=%1\n").arg(IDLE_MINUTES).toUtf8()));
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
        QTRY_COMPARE_WITH_TIMEOUT(m_session.xdotool({QStringLiteral("getwindowfocus")}), m_session.window, 10000);
    }

    void cleanupTestCase()
    {
        m_window_manager.terminate();
        m_window_manager.waitForFinished();
    }

    void an_encrypted_store_opens_on_the_lock_page()
    {
        QTRY_VERIFY_WITH_TIMEOUT(password_field_has_keys(), 10000);
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Unlock")).has_value());
        QCOMPARE(mentions(), QStringList());
        QCOMPARE(m_session.xdotool({QStringLiteral("getwindowname"), m_session.window}), QStringLiteral("Velmar"));
        screenshot(QStringLiteral("lock-x11-lock-page.png"));
    }

    // Each wrong try waits twice as long as the one before: the button counts the seconds down, then the next try
    // may go. A try typed during the wait is refused: the right password then leaves the page where it is.
    void a_wrong_password_is_told_and_the_next_try_waits_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("right_password_meanwhile");
        QTest::newRow("first try") << 1 << false;
        QTest::newRow("second try") << 2 << false;
        QTest::newRow("third try, the right password during the wait") << 4 << true;
    }
    void a_wrong_password_is_told_and_the_next_try_waits()
    {
        QFETCH(int, seconds);
        QFETCH(bool, right_password_meanwhile);
        key(QStringLiteral("ctrl+a")); // what the field still holds goes as the try is typed
        type(QStringLiteral("wrong password"));
        QElapsedTimer since_enter;
        key(QStringLiteral("Return"));
        since_enter.start();
        // The try runs ("Unlocking…"), then the button counts down, then it reads "Unlock" again.
        QTRY_VERIFY_WITH_TIMEOUT(!shows_button(QStringLiteral("Unlock")), 5000);
        QStringList counted;
        bool typed_meanwhile = false;
        const auto wait_is_over = [&] {
            for (const Shown &button : m_session.shown(QStringLiteral("push button"), WAIT_PREFIX)) {
                if (!counted.contains(button.name)) {
                    counted.append(button.name);
                }
                // In the wait's first second: more than enough of it left for the typing to land in it.
                if (right_password_meanwhile && !typed_meanwhile && counted.size() == 1) {
                    type(PASSWORD);
                    key(QStringLiteral("Return"));
                    typed_meanwhile = true;
                    screenshot(QStringLiteral("lock-x11-wrong-password.png"));
                }
            }
            return shows_button(QStringLiteral("Unlock"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(wait_is_over(), seconds * 1000 + 10000);
        QVERIFY2(since_enter.elapsed() >= seconds * 1000, qPrintable(QString::number(since_enter.elapsed())));
        QStringList countdown;
        for (int left = seconds; left > 0; --left) {
            countdown.append(WAIT_PREFIX + QString::number(left) + QStringLiteral(" s"));
        }
        QCOMPARE(counted, countdown);
        QCOMPARE(typed_meanwhile, right_password_meanwhile);
        QVERIFY(m_session.find(QString(), WRONG_PASSWORD).has_value());
        QVERIFY(password_field_has_keys());
        QCOMPARE(mentions(), QStringList());
    }

    void the_right_password_shows_the_accounts()
    {
        key(QStringLiteral("ctrl+a"));
        type(PASSWORD);
        key(QStringLiteral("Return"));
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Delete ") + NAME).has_value());
        QVERIFY(!mentions().isEmpty());
        QCOMPARE(m_session.count(QStringLiteral("password text"), QString()), 0);
        QCOMPARE(m_session.count(QString(), WRONG_PASSWORD), 0);
        QCOMPARE(file_test::read_file(m_session.accounts_path()), m_sealed); // opening it writes nothing
        screenshot(QStringLiteral("lock-x11-unlocked.png"));
    }

    void ctrl_l_locks_again()
    {
        key(QStringLiteral("ctrl+l"));
        QTRY_VERIFY_WITH_TIMEOUT(password_field_has_keys(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mentions(), QStringList(), 10000);
        QCOMPARE(m_session.count(QString(), WRONG_PASSWORD), 0);
        QCOMPARE(file_test::read_file(m_session.accounts_path()), m_sealed);
    }

    // A later start's link waits behind the lock, then opens the editor; only the editor's Enter writes.
    void a_link_handed_in_while_locked_waits_for_the_unlock()
    {
        int exit_code = -1;
        x11_test::run(QStringLiteral(VELMAR_BINARY), {LINK}, m_session.env, &exit_code);
        QCOMPARE(exit_code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("Intake: given a link"), 10000);
        // The window has the link: whatever it would show over the lock page shows within these two seconds.
        QVERIFY(stays(
            [this] {
                return password_field_has_keys() &&
                       m_session.count(QStringLiteral("text"), QStringLiteral("Name")) == 0 && mentions().isEmpty();
            },
            2000));
        QCOMPARE(file_test::read_file(m_session.accounts_path()), m_sealed);

        type(PASSWORD);
        key(QStringLiteral("Return"));
        QVERIFY(m_session.find(QStringLiteral("text"), QStringLiteral("Name")).has_value());
        // The editor's line under the form, its two lines read as one: the link's digits and period.
        QVERIFY(m_session.find(QString(), QStringLiteral("Account loaded from link Configured: 8 digits, 60 seconds"))
                    .has_value());
        QCOMPARE(m_session.count(QStringLiteral("password text"), QString()), 0);
        screenshot(QStringLiteral("lock-x11-link-after-unlock.png"));
        QCOMPARE(file_test::read_file(m_session.accounts_path()), m_sealed);

        key(QStringLiteral("Return")); // the editor's first field has the keyboard
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Delete wombat")).has_value());
        QTRY_COMPARE_WITH_TIMEOUT(stored_records().size(), 2, 10000);
        QVERIFY2(stored_records().contains(LINK_RECORD), qPrintable(stored_records().join(u'\n')));
    }

    // No key for the idle time locks the window; a key pressed a while before it was due puts it off by as long.
    void it_locks_itself_after_the_idle_time_and_a_key_press_puts_that_off()
    {
        const int idle_ms = IDLE_MINUTES * 60 * 1000;
        const int key_after_ms = 15000;
        const auto unlocked = [this] {
            return m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ") + NAME) == 1;
        };
        QVERIFY(stays(unlocked, key_after_ms - int(m_last_input.elapsed())));
        key(QStringLiteral("shift"));
        // Unpressed, it would have locked idle_ms - key_after_ms from now.
        QVERIFY(stays(unlocked, idle_ms - 8000));
        QTRY_VERIFY_WITH_TIMEOUT(password_field_has_keys(), 25000);
        QVERIFY2(m_last_input.elapsed() >= idle_ms - 1000, qPrintable(QString::number(m_last_input.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(mentions(), QStringList(), 10000);
        QCOMPARE(stored_records().size(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_LockX11)
#include "tst_lock_x11.moc"
