// The app lock in a real X window under openbox, driven by the keyboard as a person does, its controls found on
// the accessibility bus. A store encrypted by `velmar encrypt` opens on the lock page with nothing of its accounts
// anywhere, its field named for what it takes and a password field to a screen reader while it hides what is typed;
// a wrong password is told as an alert and the next try waits, twice as long each time; the right one shows the
// accounts, the security settings name their password fields the same way, and Ctrl+L takes the accounts away
// again; a link handed in while locked waits for the unlock and nothing is written before it is confirmed; the
// window locks by itself after the idle time, later when a key was pressed.
#include "store/json_store.h"
#include "store/store_encryption.h"
#include "support/file_test.h"
#include "support/x11_test.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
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
// The lock page's message after a wrong try, an alert.
const QString WRONG_PASSWORD = QStringLiteral("Wrong password.");
// The security settings' message when the new password and its repetition differ.
const QString NOT_THE_SAME = QStringLiteral("The two passwords are not the same.");
// What the lock page's button says while the next try waits: "Wait 3 s".
const QString WAIT_PREFIX = QStringLiteral("Wait ");
// The idle time in the settings file: a minute, the shortest but 0 (never).
constexpr int IDLE_MINUTES = 1;

// A pixel of a mistake's message as the lock page and the security settings paint it in red (#C62828), its glyphs'
// smoothed edges too: far more red than green or blue, which nothing else near it is.
bool message_red(const QColor &pixel) { return pixel.red() - std::max(pixel.green(), pixel.blue()) > 60; }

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
    // The names of the shown objects of that role, in the tree's order.
    QStringList shown_names(const QString &role) const
    {
        QStringList names;
        for (const Shown &object : m_session.shown(role)) {
            names.append(object.name);
        }
        return names;
    }
    // The one field of that role that shows has that name and the keyboard.
    bool field_has_keys(const QString &role, const QString &name) const
    {
        const QList<Shown> fields = m_session.shown(role);
        return fields.size() == 1 && fields.first().name == name && fields.first().focused;
    }
    // The lock page's password field shows, named, and has the keyboard.
    bool password_field_has_keys() const
    {
        return field_has_keys(QStringLiteral("password text"), QStringLiteral("Password"));
    }
    // The pointer off the window, where it hovers over nothing of the app.
    void park_pointer() const
    {
        m_session.xdotool({QStringLiteral("mousemove"), QStringLiteral("799"), QStringLiteral("799")});
    }
    // Why the alert of that name is not told as a screen reader must meet it: shown with the alert role, its box on
    // the screen holding every pixel of the message's red painted between the buttons above and below it, as wide
    // as the one above (the message's place in the column), and no taller than twice that text (the message's own
    // lines, not the column). Empty when it is.
    QString alert_fault(const QString &name, const QString &above, const QString &below) const
    {
        const std::optional<Shown> alert = m_session.find(QStringLiteral("alert"), name);
        const std::optional<Shown> over = m_session.find(QStringLiteral("push button"), above);
        const std::optional<Shown> under = m_session.find(QStringLiteral("push button"), below);
        if (!alert) {
            QStringList found;
            for (const Shown &object : m_session.shown(QString(), name)) {
                found.append(QStringLiteral("%1 at %2,%3 %4x%5")
                                 .arg(object.role)
                                 .arg(object.extents.x())
                                 .arg(object.extents.y())
                                 .arg(object.extents.width())
                                 .arg(object.extents.height()));
            }
            return QStringLiteral("no alert \"%1\" shows; the bus has: %2").arg(name, found.join(QStringLiteral("; ")));
        }
        if (!over || !under) {
            return QStringLiteral("the buttons around the message do not show");
        }
        const QString path = m_session.home.filePath(QStringLiteral("screen.png"));
        x11_test::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path},
                      m_session.env);
        const QImage screen(path);
        QRect painted;
        for (int y = over->extents.bottom() + 1; y < under->extents.top() && y < screen.height(); ++y) {
            for (int x = over->extents.left(); x <= over->extents.right() && x < screen.width(); ++x) {
                if (message_red(screen.pixelColor(x, y))) {
                    painted |= QRect(x, y, 1, 1);
                }
            }
        }
        const QRect box = alert->extents;
        if (painted.isEmpty() || !box.contains(painted) || box.height() > 2 * painted.height()) {
            return QStringLiteral("the alert stands at %1,%2 %3x%4, its text is painted at %5,%6 %7x%8")
                .arg(box.x())
                .arg(box.y())
                .arg(box.width())
                .arg(box.height())
                .arg(painted.x())
                .arg(painted.y())
                .arg(painted.width())
                .arg(painted.height());
        }
        return {};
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

    // The other way in names the field for it and shows what is typed; the way back is a password field again,
    // named so, as each time the page shows it.
    void the_field_is_named_for_what_it_takes()
    {
        QVERIFY(m_session.click_button(QStringLiteral("Use the recovery key")));
        park_pointer();
        QTRY_VERIFY_WITH_TIMEOUT(field_has_keys(QStringLiteral("text"), QStringLiteral("Recovery key")), 10000);
        QCOMPARE(m_session.count(QStringLiteral("password text"), QString()), 0);
        QVERIFY(m_session.click_button(QStringLiteral("Use the password")));
        park_pointer();
        QTRY_VERIFY_WITH_TIMEOUT(password_field_has_keys(), 10000);
        QCOMPARE(m_session.count(QStringLiteral("text"), QString()), 0);
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Use the recovery key")).has_value());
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
        const QString fault =
            alert_fault(WRONG_PASSWORD, QStringLiteral("Unlock"), QStringLiteral("Use the recovery key"));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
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

    // The security settings' password fields are named by what they ask for, and a mistake is told as an alert
    // where it is painted. Typing there changes nothing in the store.
    void the_security_settings_name_their_password_fields()
    {
        // Pressed as a screen reader does: the reader met the top bar while the lock page hid it, and Qt gives no
        // place on the screen to what had none when first asked.
        QVERIFY(m_session.press(QStringLiteral("push button"), QStringLiteral("Security and lock")));
        QVERIFY(m_session.click_button(QStringLiteral("Change password…")));
        park_pointer();
        const QStringList fields = {QStringLiteral("Current password"), QStringLiteral("New password"),
                                    QStringLiteral("Repeat the new password")};
        QTRY_COMPARE_WITH_TIMEOUT(shown_names(QStringLiteral("password text")), fields, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_session.shown(QStringLiteral("password text")).value(0).focused, 10000);
        type(PASSWORD);
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.shown(QStringLiteral("password text")).value(1).focused, 10000);
        type(QStringLiteral("one new password"));
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.shown(QStringLiteral("password text")).value(2).focused, 10000);
        type(QStringLiteral("another new password"));
        key(QStringLiteral("Return"));
        const QString fault = alert_fault(NOT_THE_SAME, QStringLiteral("Change password"), QStringLiteral("Back"));
        screenshot(QStringLiteral("lock-x11-security-mistake.png"));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        key(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("password text"), QString()), 0, 10000);
        QCOMPARE(m_session.count(QString(), NOT_THE_SAME), 0);
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Delete ") + NAME).has_value());
        QCOMPARE(file_test::read_file(m_session.accounts_path()), m_sealed);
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
