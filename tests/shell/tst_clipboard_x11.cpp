// The built binary on a real X clipboard: a copied code carries the password managers' mark, is gone once its
// period ends, and another program's text copied after it is never cleared.
#include "support/x11_test.h"
#include "totp_logic/totp.h"

#include <QDateTime>
#include <QFile>

namespace {

const QString SECRET = QStringLiteral("GEZDGNBVGY3TQOJQ");
// The shortest period the editor allows: the code expires within 5 seconds, so the test waits no longer.
constexpr int PERIOD = 5;

} // namespace

class tst_ClipboardX11 : public QObject
{
    Q_OBJECT

private:
    x11_test::Session m_session;

    // Copies the code with the copy control; its text, or empty when it did not arrive. *expires_at, when
    // given, is when the copied code's period ends (Unix seconds): the app forgets the code then.
    QString copy_code(qint64 *expires_at = nullptr)
    {
        // Early in a period, so the code stays on the clipboard long enough to be looked at.
        if (!QTest::qWaitFor([] { return QDateTime::currentSecsSinceEpoch() % PERIOD < 2; }, (PERIOD + 1) * 1000)) {
            return {};
        }
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        if (expires_at) {
            *expires_at = (before / PERIOD + 1) * PERIOD;
        }
        return m_session.copy_code(SECRET, PERIOD);
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = x11_test::Session::missing({"Xvfb", "xdotool", "xclip"});
        if (!missing.isEmpty()) {
            QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
        }
        QVERIFY(m_session.start_display(QStringLiteral("800x800")));
        QVERIFY(m_session.write_one_account(QStringLiteral("Fast"), SECRET, PERIOD));
        QByteArray output;
        QVERIFY2(m_session.start_app(QStringLiteral(VELMAR_BINARY), &output), output.constData());
    }

    void a_copied_code_is_marked_and_gone_when_it_expires()
    {
        QVERIFY(!copy_code().isEmpty());
        const QStringList targets = m_session.clipboard(QStringLiteral("TARGETS")).split(u'\n');
        QVERIFY2(targets.contains(QStringLiteral("x-kde-passwordManagerHint")), qPrintable(targets.join(u' ')));
        QCOMPARE(m_session.clipboard(QStringLiteral("x-kde-passwordManagerHint")), QStringLiteral("secret"));
        // Cleared at the end of the code's period, at most PERIOD seconds on.
        QTRY_VERIFY_WITH_TIMEOUT(m_session.clipboard().isEmpty(), (PERIOD + 2) * 1000);
    }

    void another_programs_text_is_never_cleared()
    {
        qint64 expires_at = 0;
        QVERIFY(!copy_code(&expires_at).isEmpty());
        m_session.copy_elsewhere(QStringLiteral("not Velmar's"));
        QTRY_COMPARE_WITH_TIMEOUT(m_session.clipboard(), QStringLiteral("not Velmar's"), 3000);
        // Past the copied code's end, when the app forgets it, and a second more for it to act: the app is
        // another process and leaves this clipboard as it is, so nothing but the time tells its forgetting ran.
        QVERIFY(QTest::qWaitFor([expires_at] { return QDateTime::currentMSecsSinceEpoch() >= (expires_at + 1) * 1000; },
                                (PERIOD + 2) * 1000));
        QCOMPARE(m_session.clipboard(), QStringLiteral("not Velmar's"));
    }
};

QTEST_GUILESS_MAIN(tst_ClipboardX11)
#include "tst_clipboard_x11.moc"
