// The built binary in a real X window under a window manager, driven by the keyboard as a person does, its
// controls found on the accessibility bus: a notice over the list holds the keys (Delete deletes nothing behind
// it) and gives them back when it closes; Delete selects the neighbour; a typed form asks before it goes; Tab
// reaches a row's controls; a link pasted with the search focused opens the editor; the editor's type and
// algorithm are chosen from the keyboard, and the HOTP account saved so shows its next code on Enter.
#include "support/file_test.h"
#include "support/x11_test.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

class tst_KeyboardX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session; // first: its X server outlives the window manager
    QProcess m_window_manager;

    QStringList stored_names() const { return file_test::stored_names(m_session.accounts_path()); }
    void key(const QString &keys) const
    {
        m_session.xdotool({QStringLiteral("key"), QStringLiteral("--window"), m_session.window, keys});
    }
    void type(const QString &text) const
    {
        m_session.xdotool({QStringLiteral("type"), QStringLiteral("--window"), m_session.window, text});
    }
    // The name of the selected account, as the code card reads it out.
    bool shows_label(const QString &name) const
    {
        return m_session.count(QStringLiteral("label"), name) > 0;
    }
    // Whether the shown object of that role and name has the keyboard.
    bool has_keys(const QString &role, const QString &name) const
    {
        const QList<x11_test::Shown> objects = m_session.shown(role, name);
        return std::any_of(objects.cbegin(), objects.cend(),
                           [&name](const x11_test::Shown &object) { return object.name == name && object.focused; });
    }
    // The record the accounts file holds last, as its JSON text.
    QString last_record() const
    {
        const auto contents = nlohmann::ordered_json::parse(file_test::read_file(m_session.accounts_path()).toStdString(),
                                                            nullptr, false);
        const auto &list = contents.is_discarded() ? contents : contents["accounts"]["list"];
        return list.is_array() && !list.empty() ? QString::fromStdString(list.back().dump()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = x11_test::Session::missing({"Xvfb", "xdotool", "xclip", "openbox", "wmctrl"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("800x800")));
        QVERIFY(m_session.start_window_manager(m_window_manager));
        nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
        for (const char *name : {"alpha", "beta", "gamma", "delta"}) {
            accounts.push_back({{"name", name}, {"issuer", "Example"}, {"secret", "JBSWY3DPEHPK3PXP"}});
        }
        QVERIFY(QDir().mkpath(QFileInfo(m_session.accounts_path()).path()));
        QVERIFY(file_test::write_accounts(m_session.accounts_path(), accounts));
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ")), 4, 10000);
    }

    void cleanupTestCase()
    {
        m_window_manager.terminate();
        m_window_manager.waitForFinished();
    }

    void delete_behind_a_notice_does_nothing_and_the_keys_come_back()
    {
        key(QStringLiteral("Down"));
        QTRY_VERIFY_WITH_TIMEOUT(shows_label(QStringLiteral("beta")), 5000);
        key(QStringLiteral("Delete"));
        QTRY_COMPARE_WITH_TIMEOUT(stored_names(), (QStringList{"alpha", "gamma", "delta"}), 5000);
        // The neighbour is selected, not the first account.
        QTRY_VERIFY_WITH_TIMEOUT(shows_label(QStringLiteral("gamma")), 5000);

        // A click on the export control leaves the keys where they were; its notice takes them.
        QVERIFY(m_session.click_button(QStringLiteral("Export backup to Downloads")));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.count(QStringLiteral("alert"), QStringLiteral("Account Backup")) > 0,
                                 10000);
        key(QStringLiteral("Delete"));
        key(QStringLiteral("Escape")); // after the Delete: once the notice has gone, the Delete has been handled
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("alert"), QStringLiteral("Account Backup")), 0,
                                  5000);
        QCOMPARE(stored_names(), (QStringList{"alpha", "gamma", "delta"}));

        // The list has the keys again.
        key(QStringLiteral("Delete"));
        QTRY_COMPARE_WITH_TIMEOUT(stored_names(), (QStringList{"alpha", "delta"}), 5000);
    }

    void a_typed_form_asks_before_it_goes()
    {
        key(QStringLiteral("ctrl+n"));
        QVERIFY(m_session.find(QStringLiteral("text"), QStringLiteral("Name")).has_value());
        type(QStringLiteral("typed"));
        key(QStringLiteral("Escape"));
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Keep editing")).has_value());
        key(QStringLiteral("Return")); // the keys start on "Keep editing"
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("push button"), QStringLiteral("Keep editing")), 0,
                                  5000);
        QCOMPARE(m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ")), 0); // still the editor

        key(QStringLiteral("Escape"));
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Discard")).has_value());
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ")), 2, 10000);
        QCOMPARE(stored_names(), (QStringList{"alpha", "delta"}));
    }

    // Tab from the list reaches the selected row's own controls; Space on its QR code control opens the popup,
    // Escape closes it.
    void tab_reaches_the_row_controls()
    {
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Close")).has_value());
        key(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("push button"), QStringLiteral("Close")), 0, 5000);
    }

    // A link another program copied, pasted with the search focused, opens the editor and not the search.
    void a_link_pasted_into_the_search_opens_the_editor()
    {
        m_session.copy_elsewhere(QStringLiteral("otpauth://totp/Shop:carol?secret=KRSXG5CTMVRXEZLU&issuer=Shop"));
        key(QStringLiteral("ctrl+f"));
        key(QStringLiteral("ctrl+v"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ")), 0, 10000);
        QVERIFY(m_session.find(QStringLiteral("text"), QStringLiteral("Name")).has_value());
        key(QStringLiteral("Escape")); // the form as the link filled it: nothing to ask
        QTRY_COMPARE_WITH_TIMEOUT(m_session.count(QStringLiteral("push button"), QStringLiteral("Delete ")), 2, 10000);
        QCOMPARE(stored_names(), (QStringList{"alpha", "delta"}));
    }

    // Tab goes from the secret to the type and the algorithm, Down chooses on them, and the counter's field comes
    // with HOTP in place of the period's. RFC 6238's SHA-256 secret at counter 1 gives 46119246, whose last six
    // digits the six-digit code is.
    void a_hotp_account_is_chosen_and_shows_its_code_on_enter()
    {
        const QString secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA");
        key(QStringLiteral("ctrl+n"));
        QVERIFY(m_session.find(QStringLiteral("text"), QStringLiteral("Name")).has_value());
        QCOMPARE(m_session.count(QStringLiteral("text"), QStringLiteral("Counter")), 0);
        type(QStringLiteral("Counter"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        type(secret);
        key(QStringLiteral("Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(has_keys(QStringLiteral("combo box"), QStringLiteral("Type")), 5000);
        key(QStringLiteral("Down"));
        QVERIFY(m_session.find(QStringLiteral("text"), QStringLiteral("Counter")).has_value());
        QCOMPARE(m_session.count(QStringLiteral("text"), QStringLiteral("Period (s)")), 0);
        key(QStringLiteral("Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(has_keys(QStringLiteral("combo box"), QStringLiteral("Algorithm")), 5000);
        key(QStringLiteral("Down"));
        key(QStringLiteral("Tab")); // past the digits to the counter
        key(QStringLiteral("Tab"));
        QTRY_VERIFY_WITH_TIMEOUT(has_keys(QStringLiteral("text"), QStringLiteral("Counter")), 5000);
        type(QStringLiteral("1"));
        key(QStringLiteral("Return"));
        const QString saved = QStringLiteral(R"({"name":"Counter","issuer":"","secret":"%1","digits":6,"period":30,)"
                                             R"("algorithm":"SHA256","type":"hotp","counter":%2})");
        QTRY_COMPARE_WITH_TIMEOUT(last_record(), saved.arg(secret, QStringLiteral("1")), 5000);

        // The main screen: no countdown for it, and no code until one is asked for; Enter asks, writes the next
        // counter and shows and copies the code.
        QVERIFY(m_session.find(QStringLiteral("push button"), QStringLiteral("Show next code")).has_value());
        QCOMPARE(m_session.count(QStringLiteral("progress bar"), QStringLiteral("Time left")), 0);
        QVERIFY(shows_label(QStringLiteral("--- ---")));
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(shows_label(QStringLiteral("119 246")), 5000);
        QCOMPARE(last_record(), saved.arg(secret, QStringLiteral("2")));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.clipboard(), QStringLiteral("119246"), 5000);
    }
};

QTEST_GUILESS_MAIN(tst_KeyboardX11)
#include "tst_keyboard_x11.moc"
