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
const QString STEAM_LINK = QStringLiteral("otpauth://steam/Steam:gabe?secret=NZX5KTLQ");
const QString MD5_LINK = QStringLiteral("otpauth://totp/Old:carol?secret=MFRGGZDF&algorithm=MD5");
const QString MIGRATION_LINK = QStringLiteral("otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SBWFsaWNl");
const QString WEB_ADDRESS = QStringLiteral("https://example.com/welcome");

// The code's dark modules blue and its light ones orange, on an orange picture with an odd width (so the lines of
// the byte layouts are padded). Read with red and blue swapped, both colours come out the same grey.
QImage blue_on_orange(const QString &text)
{
    QImage code_picture = qr_pictures::code(text, 3).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < code_picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(code_picture.scanLine(y));
        for (int x = 0; x < code_picture.width(); ++x) {
            line[x] = qGray(line[x]) < 128 ? qRgb(0, 40, 255) : qRgb(255, 120, 0);
        }
    }
    QImage picture(333, 251, QImage::Format_RGB32);
    picture.fill(qRgb(255, 120, 0));
    return qr_pictures::placed(picture, {{code_picture, QPoint(61, 23)}});
}

} // namespace

using namespace qr_pictures;

class tst_QrReading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_account_link_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QStringList>("links"); // empty: none
        QTest::addColumn<QString>("message");   // empty: links
        const QImage large = noise(1920, 1080);

        QTest::newRow("2 pixels a module") << code(LINK, 2) << QStringList{LINK} << "";
        QTest::newRow("4 pixels a module") << code(LINK, 4) << QStringList{LINK} << "";
        QTest::newRow("12 pixels a module") << code(LINK, 12) << QStringList{LINK} << "";
        QTest::newRow("turned 90°") << turned(code(LINK, 4), 90) << QStringList{LINK} << "";
        QTest::newRow("turned 180°") << turned(code(LINK, 4), 180) << QStringList{LINK} << "";
        QTest::newRow("turned 7°") << turned(code(LINK, 5), 7) << QStringList{LINK} << "";
        QTest::newRow("turned -20°") << turned(code(LINK, 5), -20) << QStringList{LINK} << "";
        QTest::newRow("dark modules on a transparent background")
            << on_transparent(code(LINK, 4)) << QStringList{LINK} << "";
        QTest::newRow("small, on noise in a 1920x1080 picture")
            << placed(large, {{code(LINK, 3), QPoint(1400, 700)}}) << QStringList{LINK} << "";
        QTest::newRow("large, on noise in a 1920x1080 picture")
            << placed(large, {{code(LINK, 12), QPoint(300, 100)}}) << QStringList{LINK} << "";
        QTest::newRow("turned 11°, on noise in a 1920x1080 picture")
            << placed(large, {{turned(code(LINK, 4), 11), QPoint(800, 300)}}) << QStringList{LINK} << "";
        QTest::newRow("turned 90°, on noise in a 3840x2160 picture")
            << placed(noise(3840, 2160, 2), {{turned(code(LINK, 10), 90), QPoint(2000, 900)}}) << QStringList{LINK}
            << "";
        QTest::newRow("scheme and type in capitals")
            << code(QStringLiteral("OTPAUTH://TOTP/Mail?secret=MFRGG==="), 4)
            << QStringList{QStringLiteral("OTPAUTH://TOTP/Mail?secret=MFRGG===")} << "";
        QTest::newRow("a HOTP link beside a TOTP link: both")
            << placed(large, {{code(HOTP_LINK, 4), QPoint(100, 100)}, {code(LINK, 4), QPoint(1000, 500)}})
            << QStringList{HOTP_LINK, LINK} << "";
        QTest::newRow("a Steam link beside a HOTP link: both")
            << placed(large, {{code(STEAM_LINK, 4), QPoint(100, 100)}, {code(HOTP_LINK, 4), QPoint(1000, 500)}})
            << QStringList{HOTP_LINK, STEAM_LINK} << "";
        QTest::newRow("an account link beside a web address")
            << placed(large, {{code(WEB_ADDRESS, 4), QPoint(100, 100)}, {code(LINK, 4), QPoint(1000, 500)}})
            << QStringList{LINK} << "";
        QTest::newRow("an account link beside a migration link")
            << placed(large, {{code(MIGRATION_LINK, 4), QPoint(100, 100)}, {code(LINK, 4), QPoint(1000, 500)}})
            << QStringList{LINK} << "";
        QTest::newRow("a HOTP link alone") << code(HOTP_LINK, 4) << QStringList{HOTP_LINK} << "";
        QTest::newRow("a Steam link alone") << code(STEAM_LINK, 4) << QStringList{STEAM_LINK} << "";
        QTest::newRow("a migration link") << code(MIGRATION_LINK, 4) << QStringList{} << qr_reading::MIGRATION_TEXT;
        QTest::newRow("a migration link on noise")
            << placed(large, {{turned(code(MIGRATION_LINK, 4), 90), QPoint(600, 200)}}) << QStringList{}
            << qr_reading::MIGRATION_TEXT;
        QTest::newRow("a web address") << code(WEB_ADDRESS, 4) << QStringList{} << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("a bare secret") << code(QStringLiteral("JBSWY3DPEHPK3PXP"), 4) << QStringList{}
                                       << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("two codes, neither a link")
            << placed(large,
                      {{code(WEB_ADDRESS, 4), QPoint(100, 100)}, {code(QStringLiteral("hello"), 4), QPoint(1000, 500)}})
            << QStringList{} << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("noise without a code") << large << QStringList{} << qr_reading::NO_CODE_TEXT;
        QTest::newRow("a white picture") << [] {
            QImage white(640, 480, QImage::Format_RGB32);
            white.fill(Qt::white);
            return white;
        }() << QStringList{} << qr_reading::NO_CODE_TEXT;
        QTest::newRow("a null picture") << QImage() << QStringList{} << qr_reading::NO_CODE_TEXT;
    }
    void read_account_link()
    {
        QFETCH(QImage, picture);
        const qr_reading::Choice choice = qr_reading::read_account_link(picture);
        // The reader's order is not the picture's: links, where several, are in the order of the text.
        QStringList links = choice.links;
        links.sort();
        QTEST(links, "links");
        QTEST(choice.message, "message");
    }

    void every_account_link_is_offered()
    {
        const QImage picture = placed(noise(1920, 1080), {{code(LINK, 4), QPoint(100, 100)},
                                                          {code(OTHER_LINK, 4), QPoint(1000, 500)},
                                                          {code(HOTP_LINK, 4), QPoint(1400, 100)},
                                                          {code(STEAM_LINK, 4), QPoint(100, 700)},
                                                          {code(MD5_LINK, 4), QPoint(1400, 700)},
                                                          {code(MIGRATION_LINK, 4), QPoint(700, 100)}});
        QCOMPARE(qr_reading::read_qr_texts(picture).size(), 6);
        QStringList links = qr_reading::read_account_link(picture).links;
        links.sort();
        QCOMPARE(links, (QStringList{HOTP_LINK, STEAM_LINK, LINK, OTHER_LINK, MD5_LINK}));
    }

    void read_qr_texts_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QStringList>("texts"); // sorted
        const QString accented = QStringLiteral("otpauth://totp/J%C3%BCrgen?secret=MFRGG===&issuer=Caf\u00e9");
        QTest::newRow("text beyond ASCII arrives as written") << code(accented, 4) << QStringList{accented};
        QTest::newRow("three codes") << placed(noise(1920, 1080), {{code(LINK, 4), QPoint(50, 50)},
                                                                   {code(MIGRATION_LINK, 4), QPoint(700, 400)},
                                                                   {code(WEB_ADDRESS, 4), QPoint(1400, 700)}})
                                     << QStringList{WEB_ADDRESS, MIGRATION_LINK, LINK};
        QTest::newRow("none") << noise(800, 600) << QStringList{};
        // Each layout a picture may come in, read in place, converted or painted onto white.
        const QImage colour = blue_on_orange(LINK);
        const std::pair<const char *, QImage::Format> formats[] = {
            {"RGB32", QImage::Format_RGB32},           {"ARGB32", QImage::Format_ARGB32},
            {"RGBX8888", QImage::Format_RGBX8888},     {"RGB888", QImage::Format_RGB888},
            {"BGR888", QImage::Format_BGR888},         {"Grayscale8", QImage::Format_Grayscale8},
            {"RGB16, converted", QImage::Format_RGB16}};
        for (const auto &[name, format] : formats) {
            QTest::addRow("blue on orange, %s", name) << colour.convertToFormat(format) << QStringList{LINK};
        }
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
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("message");
        QTest::newRow("one link") << QStringList{LINK} << QStringList{LINK} << "";
        QTest::newRow("two TOTP links, in the reader's order")
            << QStringList{OTHER_LINK, LINK} << QStringList{OTHER_LINK, LINK} << "";
        QTest::newRow("the same link twice is offered once")
            << QStringList{LINK, OTHER_LINK, LINK} << QStringList{LINK, OTHER_LINK} << "";
        QTest::newRow("HOTP, TOTP and Steam links, in the reader's order")
            << QStringList{HOTP_LINK, LINK, STEAM_LINK} << QStringList{HOTP_LINK, LINK, STEAM_LINK} << "";
        QTest::newRow("a link the parser refuses is offered too, for the editor to say why")
            << QStringList{MD5_LINK, LINK} << QStringList{MD5_LINK, LINK} << "";
        QTest::newRow("account links, not the migration link between them")
            << QStringList{HOTP_LINK, MIGRATION_LINK, HOTP_LINK + "2"} << QStringList{HOTP_LINK, HOTP_LINK + "2"} << "";
        QTest::newRow("blanks before the scheme") << QStringList{" " + LINK} << QStringList{" " + LINK} << "";
        QTest::newRow("a migration link in capitals") << QStringList{QStringLiteral("OTPAUTH-MIGRATION://offline")}
                                                      << QStringList{} << qr_reading::MIGRATION_TEXT;
        QTest::newRow("a lookalike scheme is no link")
            << QStringList{QStringLiteral("otpauthx://totp/a?secret=MFRGG===")} << QStringList{}
            << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("an empty code") << QStringList{QString()} << QStringList{} << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("no code") << QStringList{} << QStringList{} << qr_reading::NO_CODE_TEXT;
    }
    void choose_account_link()
    {
        QFETCH(QStringList, texts);
        const qr_reading::Choice choice = qr_reading::choose_account_link(texts);
        QTEST(choice.links, "links");
        QTEST(choice.message, "message");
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
                return qr_reading::Choice{{}, QStringLiteral("first")};
            },
            note);
        reader.read([] { return qr_reading::Choice{{}, QStringLiteral("second")}; }, note);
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
            return qr_reading::Choice{{}, QStringLiteral("late")};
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
        QCOMPARE(got->links, QStringList{LINK});
        QCOMPARE(thread, QThread::currentThread());
    }
};

QTEST_MAIN(tst_QrReading)
#include "tst_qr_reading.moc"
