// The built binary in a real X window: the first row's QR code control shows a code that a barcode reader
// (zbarimg) reads off a screenshot as the account's link.
#include "export_utils/backup_formats.h"
#include "store/account.h"
#include "support/x11_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using x11_test::display_answers;
using x11_test::run;

} // namespace

class tst_QrCodeX11 : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_velmar;
    QProcessEnvironment m_env;
    QString m_window;

    // The first account of the store the app wrote on its first run (the sample account).
    std::optional<Account> first_stored_account() const
    {
        QFile file(QDir(m_home.filePath(QStringLiteral("data/velmar"))).filePath(QStringLiteral("accounts.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const auto store = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        if (store.is_discarded() || !store.contains("accounts") || store["accounts"]["list"].empty()) {
            return std::nullopt;
        }
        return Account(store["accounts"]["list"][0]);
    }
    void xdotool(const QStringList &arguments) const { run(QStringLiteral("xdotool"), arguments, m_env); }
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
        for (const char *tool : {"Xvfb", "xdotool", "import", "zbarimg"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
            }
        }
        QVERIFY(m_home.isValid());
        // -displayfd: the server picks a free display and prints its number.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("800x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(m_xvfb.waitForStarted());
        QByteArray number;
        QTRY_VERIFY_WITH_TIMEOUT((number += m_xvfb.readAllStandardOutput()).contains('\n'), 10000);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_env.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(number.trimmed()));
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        QTRY_VERIFY_WITH_TIMEOUT(display_answers(m_env), 10000);

        m_velmar.setProcessEnvironment(m_env);
        m_velmar.setProcessChannelMode(QProcess::MergedChannels);
        m_velmar.start(QStringLiteral(VELMAR_BINARY), {});
        QVERIFY(m_velmar.waitForStarted());
        const QDeadlineTimer deadline(20000);
        while (m_window.isEmpty() && !deadline.hasExpired() && m_velmar.state() == QProcess::Running) {
            QTest::qWait(100);
            m_window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                       QStringLiteral("^Velmar$")}, m_env)
                           .section(u'\n', 0, 0);
        }
        QVERIFY2(!m_window.isEmpty(), m_velmar.readAll().constData());
        QVERIFY2(m_velmar.state() == QProcess::Running, m_velmar.readAll().constData());
        // The window at the screen's top left corner, so the screenshot's coordinates are the window's.
        xdotool({QStringLiteral("windowmove"), m_window, QStringLiteral("0"), QStringLiteral("0")});
        QTest::qWait(700); // the first frame and the layout fit
    }

    void cleanupTestCase()
    {
        m_velmar.kill();
        m_velmar.waitForFinished();
        m_xvfb.kill();
        m_xvfb.waitForFinished();
    }

    void qr_control_shows_a_code_a_reader_takes()
    {
        // The store is written in the background.
        QTRY_VERIFY_WITH_TIMEOUT(first_stored_account().has_value(), 5000);
        const std::optional<Account> sample = first_stored_account();
        const std::optional<QString> link = export_utils::build_key_uri(*sample);
        QVERIFY(link.has_value());

        QCOMPARE(read_codes(screenshot(QStringLiteral("velmar-x11-before-qr.png"))), QString());

        // The first row's QR code control: the third button from the row's right end, 360 px from the window's
        // top in the default layout.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_window, QStringLiteral("367"),
                 QStringLiteral("360"), QStringLiteral("click"), QStringLiteral("1")});
        QString read;
        const QDeadlineTimer deadline(5000);
        while (read.isEmpty() && !deadline.hasExpired()) {
            QTest::qWait(200);
            read = read_codes(screenshot(QStringLiteral("velmar-x11-qr-code.png")));
        }
        QCOMPARE(read, *link);

        // Escape closes the popup, and the code is gone from the screen.
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(read_codes(screenshot(QStringLiteral("velmar-x11-qr-closed.png"))), QString(), 5000);
    }
};

QTEST_GUILESS_MAIN(tst_QrCodeX11)
#include "tst_qr_code_x11.moc"
