// Reading QR codes out of pictures and choosing the account link among them, over pictures made with the
// app's own QR writer; and the reader that does it off the GUI thread.
#include "screens/qr_reading.h"

#include "screens/qr_pictures.h"

#include <QCoreApplication>
#include <QImage>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8"
                                    "&period=60");
const QString OTHER_LINK = QStringLiteral("otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK&issuer=Mail");
const QString HOTP_LINK = QStringLiteral("otpauth://hotp/Example:alice?secret=JBSWY3DPEHPK3PXP&counter=1");
const QString MIGRATION_LINK = QStringLiteral("otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SBWFsaWNl");
const QString WEB_ADDRESS = QStringLiteral("https://example.com/welcome");

} // namespace

using namespace qr_pictures;

class tst_QrReading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_account_link_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("link");    // empty: none
        QTest::addColumn<QString>("message"); // empty: a link
        QTest::addColumn<int>("other_links");
        const QImage large = noise(1920, 1080);

        QTest::newRow("2 pixels a module") << code(LINK, 2) << LINK << "" << 0;
        QTest::newRow("4 pixels a module") << code(LINK, 4) << LINK << "" << 0;
        QTest::newRow("12 pixels a module") << code(LINK, 12) << LINK << "" << 0;
        QTest::newRow("turned 90°") << turned(code(LINK, 4), 90) << LINK << "" << 0;
        QTest::newRow("turned 180°") << turned(code(LINK, 4), 180) << LINK << "" << 0;
        QTest::newRow("turned 7°") << turned(code(LINK, 5), 7) << LINK << "" << 0;
        QTest::newRow("turned -20°") << turned(code(LINK, 5), -20) << LINK << "" << 0;
        QTest::newRow("dark modules on a transparent background") << on_transparent(code(LINK, 4)) << LINK << "" << 0;
        QTest::newRow("small, on noise in a 1920x1080 picture")
            << placed(large, {{code(LINK, 3), QPoint(1400, 700)}}) << LINK << "" << 0;
        QTest::newRow("large, on noise in a 1920x1080 picture")
            << placed(large, {{code(LINK, 12), QPoint(300, 100)}}) << LINK << "" << 0;
        QTest::newRow("turned 11°, on noise in a 1920x1080 picture")
            << placed(large, {{turned(code(LINK, 4), 11), QPoint(800, 300)}}) << LINK << "" << 0;
        QTest::newRow("turned 90°, on noise in a 3840x2160 picture")
            << placed(noise(3840, 2160, 2), {{turned(code(LINK, 10), 90), QPoint(2000, 900)}}) << LINK << "" << 0;
        QTest::newRow("scheme and type in capitals")
            << code(QStringLiteral("OTPAUTH://TOTP/Mail?secret=MFRGG==="), 4)
            << QStringLiteral("OTPAUTH://TOTP/Mail?secret=MFRGG===") << "" << 0;
        QTest::newRow("a TOTP link before a HOTP link beside it")
            << placed(large, {{code(HOTP_LINK, 4), QPoint(100, 100)}, {code(LINK, 4), QPoint(1000, 500)}}) << LINK
            << "" << 1;
        QTest::newRow("an account link beside a web address")
            << placed(large, {{code(WEB_ADDRESS, 4), QPoint(100, 100)}, {code(LINK, 4), QPoint(1000, 500)}}) << LINK
            << "" << 0;
        QTest::newRow("an account link beside a migration link")
            << placed(large, {{code(MIGRATION_LINK, 4), QPoint(100, 100)}, {code(LINK, 4), QPoint(1000, 500)}})
            << LINK << "" << 0;
        QTest::newRow("a HOTP link alone goes on, for the parser to refuse") << code(HOTP_LINK, 4) << HOTP_LINK << ""
                                                                            << 0;
        QTest::newRow("a migration link") << code(MIGRATION_LINK, 4) << "" << qr_reading::MIGRATION_TEXT << 0;
        QTest::newRow("a migration link on noise")
            << placed(large, {{turned(code(MIGRATION_LINK, 4), 90), QPoint(600, 200)}}) << ""
            << qr_reading::MIGRATION_TEXT << 0;
        QTest::newRow("a web address") << code(WEB_ADDRESS, 4) << "" << qr_reading::NOT_A_LINK_TEXT << 0;
        QTest::newRow("a bare secret") << code(QStringLiteral("JBSWY3DPEHPK3PXP"), 4) << ""
                                       << qr_reading::NOT_A_LINK_TEXT << 0;
        QTest::newRow("two codes, neither a link")
            << placed(large, {{code(WEB_ADDRESS, 4), QPoint(100, 100)}, {code(QStringLiteral("hello"), 4),
                                                                        QPoint(1000, 500)}})
            << "" << qr_reading::NOT_A_LINK_TEXT << 0;
        QTest::newRow("noise without a code") << large << "" << qr_reading::NO_CODE_TEXT << 0;
        QTest::newRow("a white picture") << [] {
            QImage white(640, 480, QImage::Format_RGB32);
            white.fill(Qt::white);
            return white;
        }() << "" << qr_reading::NO_CODE_TEXT << 0;
        QTest::newRow("a null picture") << QImage() << "" << qr_reading::NO_CODE_TEXT << 0;
    }
    void read_account_link()
    {
        QFETCH(QImage, picture);
        QFETCH(QString, link);
        const qr_reading::Choice choice = qr_reading::read_account_link(picture);
        QCOMPARE(choice.link.value_or(QString()), link);
        QCOMPARE(choice.link.has_value(), !link.isEmpty());
        QTEST(choice.message, "message");
        QTEST(choice.other_link_count, "other_links");
    }

    void two_account_links_give_one_of_them()
    {
        const QImage picture =
            placed(noise(1920, 1080), {{code(LINK, 4), QPoint(100, 100)}, {code(OTHER_LINK, 4), QPoint(1000, 500)}});
        QCOMPARE(qr_reading::read_qr_texts(picture).size(), 2);
        const qr_reading::Choice choice = qr_reading::read_account_link(picture);
        QVERIFY(choice.link.has_value());
        QVERIFY2(*choice.link == LINK || *choice.link == OTHER_LINK, "one of the written links");
        QCOMPARE(choice.other_link_count, 1);
        QVERIFY(choice.message.isEmpty());
    }

    void read_qr_texts_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QStringList>("texts"); // sorted
        const QString accented = QStringLiteral("otpauth://totp/J%C3%BCrgen?secret=MFRGG===&issuer=Caf\u00e9");
        QTest::newRow("text beyond ASCII arrives as written") << code(accented, 4) << QStringList{accented};
        QTest::newRow("three codes")
            << placed(noise(1920, 1080), {{code(LINK, 4), QPoint(50, 50)},
                                          {code(MIGRATION_LINK, 4), QPoint(700, 400)},
                                          {code(WEB_ADDRESS, 4), QPoint(1400, 700)}})
            << QStringList{WEB_ADDRESS, MIGRATION_LINK, LINK};
        QTest::newRow("none") << noise(800, 600) << QStringList{};
    }
    void read_qr_texts()
    {
        QFETCH(QImage, picture);
        QStringList texts = qr_reading::read_qr_texts(picture);
        texts.sort();
        QTEST(texts, "texts");
    }

    void choose_account_link_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("other_links");
        QTest::newRow("one link") << QStringList{LINK} << LINK << "" << 0;
        QTest::newRow("the first of two TOTP links") << QStringList{OTHER_LINK, LINK} << OTHER_LINK << "" << 1;
        QTest::newRow("a TOTP link after a HOTP one") << QStringList{HOTP_LINK, LINK} << LINK << "" << 1;
        QTest::newRow("blanks before the scheme") << QStringList{" " + LINK} << " " + LINK << "" << 0;
        QTest::newRow("a migration link in capitals") << QStringList{QStringLiteral("OTPAUTH-MIGRATION://offline")}
                                                      << "" << qr_reading::MIGRATION_TEXT << 0;
        QTest::newRow("a lookalike scheme is no link")
            << QStringList{QStringLiteral("otpauthx://totp/a?secret=MFRGG===")} << "" << qr_reading::NOT_A_LINK_TEXT
            << 0;
        QTest::newRow("an empty code") << QStringList{QString()} << "" << qr_reading::NOT_A_LINK_TEXT << 0;
        QTest::newRow("no code") << QStringList{} << "" << qr_reading::NO_CODE_TEXT << 0;
    }
    void choose_account_link()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, link);
        const qr_reading::Choice choice = qr_reading::choose_account_link(texts);
        QCOMPARE(choice.link.value_or(QString()), link);
        QCOMPARE(choice.link.has_value(), !link.isEmpty());
        QTEST(choice.message, "message");
        QTEST(choice.other_link_count, "other_links");
    }

    void reader_keeps_only_the_latest_request()
    {
        QrReader reader;
        QSemaphore gate;
        QStringList done;
        const auto note = [&done](const qr_reading::Choice &choice) { done.append(choice.message); };
        // The first request's work waits until the second has been made, so its result always comes stale.
        reader.read(
            [&gate] {
                gate.acquire();
                return qr_reading::Choice{std::nullopt, QStringLiteral("first"), 0};
            },
            note);
        reader.read([] { return qr_reading::Choice{std::nullopt, QStringLiteral("second"), 0}; }, note);
        QVERIFY(reader.busy());
        gate.release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(done, QStringList{QStringLiteral("second")});
        QVERIFY(!reader.busy());
    }

    void reader_drops_results_after_drop_pending_and_once_gone()
    {
        QStringList done;
        const auto note = [&done](const qr_reading::Choice &choice) { done.append(choice.message); };
        QSemaphore gate;
        const auto waiting = [&gate] {
            gate.acquire();
            return qr_reading::Choice{std::nullopt, QStringLiteral("late"), 0};
        };
        {
            QrReader reader;
            reader.read(waiting, note);
            reader.drop_pending();
            QVERIFY(!reader.busy());
            gate.release();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
            QCOMPARE(done, QStringList());

            reader.read(waiting, note);
        } // the reader goes while its work still waits
        gate.release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(done, QStringList());
    }

    void reader_hands_the_choice_back_on_its_thread()
    {
        QrReader reader;
        std::optional<qr_reading::Choice> got;
        QThread *thread = nullptr;
        const QImage picture = code(LINK, 4);
        reader.read([picture] { return qr_reading::read_account_link(picture); },
                    [&](const qr_reading::Choice &choice) {
                        got = choice;
                        thread = QThread::currentThread();
                    });
        QVERIFY(QTest::qWaitFor([&reader] { return !reader.busy(); }));
        QVERIFY(got.has_value());
        QCOMPARE(got->link.value_or(QString()), LINK);
        QCOMPARE(thread, QThread::currentThread());
    }
};

QTEST_MAIN(tst_QrReading)
#include "tst_qr_reading.moc"
