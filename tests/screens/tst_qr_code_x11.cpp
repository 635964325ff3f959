// The built binary in a real X window: the first row's QR code control shows a code that a barcode reader
// (zbarimg) reads off a screenshot as the account's link; and the editor's scan control reads a code that
// another program's window shows on the screen, and Enter saves the account.
#include "export_utils/backup_formats.h"
#include "screens/qr_pictures.h"
#include "store/account.h"
#include "support/x11_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using x11_test::run;

} // namespace

class tst_QrCodeX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session;
    const QProcessEnvironment &m_env = m_session.env;
    QProcess m_viewer;

    // The accounts of the store as the app last wrote it; none before it has.
    nlohmann::ordered_json stored_accounts() const
    {
        QFile file(m_session.accounts_path());
        if (!file.open(QIODevice::ReadOnly)) {
            return nlohmann::ordered_json::array();
        }
        const auto store = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        if (store.is_discarded() || !store.contains("accounts") || !store["accounts"]["list"].is_array()) {
            return nlohmann::ordered_json::array();
        }
        return store["accounts"]["list"];
    }
    // The first account of the store the app wrote on its first run (the sample account).
    std::optional<Account> first_stored_account() const
    {
        const nlohmann::ordered_json accounts = stored_accounts();
        return accounts.empty() ? std::nullopt : std::optional<Account>(Account(accounts[0]));
    }
    void xdotool(const QStringList &arguments) const { m_session.xdotool(arguments); }
    QString screenshot(const QString &name) const
    {
        const QString shot = QDir(QStringLiteral(SCREENSHOT_DIR)).filePath(name);
        QFile::remove(shot);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot}, m_env);
        return shot;
    }
    QString read_codes(const QString &picture) const
    {
        return run(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), picture}, m_env);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = x11_test::Session::missing({"Xvfb", "xdotool", "import", "zbarimg"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("1000x800")));
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
    }

    void cleanupTestCase()
    {
        m_viewer.kill();
        m_viewer.waitForFinished();
    }

    void qr_control_shows_a_code_a_reader_takes()
    {
        // The store is written in the background.
        QTRY_VERIFY_WITH_TIMEOUT(first_stored_account().has_value(), 5000);
        const std::optional<Account> sample = first_stored_account();
        const std::optional<QString> link = export_utils::build_key_uri(*sample, export_utils::KeyUriLabel::Issuer);
        QVERIFY(link.has_value());

        QCOMPARE(read_codes(screenshot(QStringLiteral("velmar-x11-before-qr.png"))), QString());

        QVERIFY(m_session.click_button(QStringLiteral("Show QR code for ") + sample->name().value_or(QString())));
        QString read;
        const auto shown = [&] {
            return !(read = read_codes(screenshot(QStringLiteral("velmar-x11-qr-code.png")))).isEmpty();
        };
        (void)QTest::qWaitFor(shown, 5000);
        QCOMPARE(read, *link);

        // Escape closes the popup, and the code is gone from the screen.
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(read_codes(screenshot(QStringLiteral("velmar-x11-qr-closed.png"))), QString(), 5000);
    }

    void scan_control_reads_a_code_another_window_shows()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("display")).isEmpty()) {
            QSKIP("display (ImageMagick) is not installed");
        }
        const QString link = QStringLiteral("otpauth://totp/Shop:carol%40example.com?secret=KRSXG5CTMVRXEZLU&"
                                            "issuer=Shop&digits=8&period=60");
        const QString file = m_session.home.filePath(QStringLiteral("shown-code.png"));
        QVERIFY(qr_pictures::code(link, 5).save(file));
        const qsizetype before = qsizetype(stored_accounts().size());

        // Another program shows the code beside Velmar's window, as a web page or a photo viewer would.
        m_viewer.setProcessEnvironment(m_env);
        m_viewer.start(QStringLiteral("display"), {QStringLiteral("-geometry"), QStringLiteral("+620+120"),
                                                   QStringLiteral("-title"), QStringLiteral("shown-code"), file});
        QVERIFY(m_viewer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            !run(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^shown-code$")}, m_env)
                 .isEmpty(),
            10000);
        QTRY_COMPARE_WITH_TIMEOUT(read_codes(screenshot(QStringLiteral("velmar-x11-scan-shown.png"))), link, 10000);

        // The add control, then the scan control of the editor's bar and its first entry, "From the screen".
        QVERIFY(m_session.click_button(QStringLiteral("Add account")));
        QVERIFY(m_session.click_button(QStringLiteral("Scan QR code")));
        QVERIFY(m_session.find(QStringLiteral("menu item"), QStringLiteral("From the screen")));
        screenshot(QStringLiteral("velmar-x11-scan-menu.png"));
        QVERIFY(m_session.click_shown(QStringLiteral("menu item"), QStringLiteral("From the screen")));
        // The capture is read off the window's thread; Enter saves once the form is filled. An Enter before
        // that only shows the empty secret's error, so it is pressed again until the account is in the store.
        // The app is another process and tells nothing of its form: the half second paces the presses.
        const auto stored = [&] { return qsizetype(stored_accounts().size()) != before; };
        const QDeadlineTimer deadline(10000);
        while (!QTest::qWaitFor(stored, 500) && !deadline.hasExpired()) {
            screenshot(QStringLiteral("velmar-x11-scan-filled.png"));
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        }
        const nlohmann::ordered_json accounts = stored_accounts();
        QCOMPARE(qsizetype(accounts.size()), before + 1);
        const nlohmann::ordered_json added = accounts.back();
        QCOMPARE(added.dump(), nlohmann::ordered_json({{"name", "carol@example.com"},
                                                       {"issuer", "Shop"},
                                                       {"secret", "KRSXG5CTMVRXEZLU"},
                                                       {"digits", 8},
                                                       {"period", 60}})
                                   .dump());
        screenshot(QStringLiteral("velmar-x11-scan-saved.png"));
    }
};

QTEST_GUILESS_MAIN(tst_QrCodeX11)
#include "tst_qr_code_x11.moc"
