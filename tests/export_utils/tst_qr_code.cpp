// An account's key URI as a QR code: the drawn picture reads back as exactly the link the HTML backup writes.
#include "export_utils/qr_code.h"

#include "export_utils/backup_formats.h"
#include "export_utils/qr_decode.h"
#include "screens/qr_code_screen.h"

#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

Q_DECLARE_METATYPE(ordered_json)

namespace {

ordered_json record(const std::string &name, const std::string &issuer = "Example", int digits = 6, int period = 30)
{
    ordered_json account = ordered_json::object();
    account["name"] = name;
    account["secret"] = "JBSWY3DPEHPK3PXP";
    account["issuer"] = issuer;
    account["digits"] = digits;
    account["period"] = period;
    return account;
}

} // namespace

class tst_QrCode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encode_qr_reads_back_as_the_key_uri_data()
    {
        QTest::addColumn<ordered_json>("json");
        QTest::addColumn<int>("scale");
        QTest::newRow("plain, one pixel per module") << record("alice@example.com") << 1;
        QTest::newRow("unicode name, 3 px") << record("Jürgen 東京 🙂 Ñandú") << 3;
        QTest::newRow("HTML specials") << record("<b>\"Tom\" & 'Jerry'</b>", "A&B <Co>") << 4;
        QTest::newRow("long name of 300 characters") << record(std::string(300, 'x') + "") << 2;
        QTest::newRow("8 digits, 60 s") << record("bob", "Bank", 8, 60) << 5;
        QTest::newRow("empty issuer") << record("carol", "") << 3;
        ordered_json bare = ordered_json::object();
        bare["secret"] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
        QTest::newRow("only a secret: the page's defaults") << bare << 2;
    }
    void encode_qr_reads_back_as_the_key_uri()
    {
        QFETCH(ordered_json, json);
        QFETCH(int, scale);
        const std::optional<QString> link = export_utils::build_key_uri(Account(json));
        QVERIFY2(link.has_value(), "the record has a link");

        const std::optional<export_utils::QrModules> modules = export_utils::encode_qr(*link);
        QVERIFY(modules.has_value());
        // Versions 1 to 40 have 21 to 177 modules a side, in steps of 4, plus the quiet zone on both sides.
        const int symbol = modules->size - 2 * export_utils::QR_QUIET_ZONE;
        QVERIFY2(symbol >= 21 && symbol <= 177 && (symbol - 21) % 4 == 0, qPrintable(QString::number(symbol)));
        for (int i = 0; i < modules->size; ++i) {
            for (int edge = 0; edge < export_utils::QR_QUIET_ZONE; ++edge) {
                const int far = modules->size - 1 - edge;
                QVERIFY2(!modules->is_dark(i, edge) && !modules->is_dark(i, far) && !modules->is_dark(edge, i) &&
                             !modules->is_dark(far, i),
                         "the quiet zone is light");
            }
        }

        const QImage image = render_qr_image(*modules, scale);
        QCOMPARE(image.size(), QSize(modules->size * scale, modules->size * scale));
        // Whole pixels per module: every pixel is pure black or white, the colour of the module it lies in.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb expected = modules->is_dark(x / scale, y / scale) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                if (image.pixel(x, y) != expected) {
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is not its module's colour").arg(x).arg(y)));
                }
            }
        }

        const std::optional<qr_decode::Decoded> decoded = qr_decode::read_qr(image);
        QVERIFY2(decoded.has_value(), "the picture holds a readable QR code");
        QCOMPARE(decoded->text, *link);
        QCOMPARE(decoded->ec_level, QStringLiteral("M"));
    }

    void encode_qr_fails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // Level M holds at most 2331 bytes in the largest symbol.
        QTest::newRow("past the largest symbol") << QString(2400, u'a');
    }
    void encode_qr_fails()
    {
        QFETCH(QString, text);
        QVERIFY(!export_utils::encode_qr(text).has_value());
    }

    void qr_scale_for_data()
    {
        QTest::addColumn<int>("modules");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("expected");
        QTest::newRow("rounds down to whole pixels") << 29 << 280 << 9;
        QTest::newRow("exact fit") << 37 << 259 << 7;
        QTest::newRow("too small a side still gives 1") << 185 << 100 << 1;
        QTest::newRow("no modules") << 0 << 280 << 1;
    }
    void qr_scale_for()
    {
        QFETCH(int, modules);
        QFETCH(int, side);
        QTEST(::qr_scale_for(modules, side), "expected");
    }

    void show_for_data()
    {
        QTest::addColumn<ordered_json>("json");
        QTest::addColumn<bool>("has_code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::newRow("a usable link") << record("alice") << true << QrCodeScreen::WARNING_TEXT
                                       << QStringLiteral("alice");
        ordered_json number_name = record("x");
        number_name["name"] = 42;
        QTest::newRow("name not text: no link") << number_name << false << QrCodeScreen::NO_LINK_TEXT << QString();
        ordered_json number_secret = record("dave");
        number_secret["secret"] = ordered_json::array();
        QTest::newRow("secret not text: no link")
            << number_secret << false << QrCodeScreen::NO_LINK_TEXT << QStringLiteral("dave");
        QTest::newRow("a link too long for a code")
            << record(std::string(2500, 'n')) << false << QrCodeScreen::TOO_LONG_TEXT << QString(500, u'n') + u'\u2026';
        QTest::newRow("lines of a name shown as one")
            << record("first\nsecond") << true << QrCodeScreen::WARNING_TEXT << QStringLiteral("first second");
    }
    void show_for()
    {
        QFETCH(ordered_json, json);
        QFETCH(bool, has_code);
        QrCodeScreen screen;
        QSignalSpy changed(&screen, &QrCodeScreen::changed);
        screen.show_for(Account(json));
        QCOMPARE(changed.size(), 1);
        QVERIFY(screen.is_open());
        QCOMPARE(screen.has_code(), has_code);
        QCOMPARE(screen.image_source().isEmpty(), !has_code);
        QTEST(screen.message_text(), "message");
        QTEST(screen.account_name_text(), "name");
    }

    // The provider draws only the open popup's code, and nothing at all once it has closed.
    void provider_forgets_the_code_on_close()
    {
        QrCodeScreen screen;
        screen.show_for(Account(record("alice")));
        const QString first_id = screen.image_source().path().mid(1);
        screen.show_for(Account(record("bob")));
        const QString second_id = screen.image_source().path().mid(1);
        QVERIFY(first_id != second_id);
        QCOMPARE(screen.image_source().host(), QrCodeScreen::PROVIDER_ID);

        // The kind of provider attach_engine() registers on the popup's engine.
        const std::unique_ptr<QrImageProvider> provider(screen.make_provider());
        QSize size;
        QVERIFY2(provider->requestImage(first_id, &size, {}).isNull(), "an earlier popup's code is gone");
        const QImage shown = provider->requestImage(second_id, &size, QSize(200, 200));
        QVERIFY(!shown.isNull());
        QCOMPARE(size, shown.size());
        QVERIFY(shown.width() <= 200);
        const std::optional<qr_decode::Decoded> decoded = qr_decode::read_qr(shown);
        QVERIFY(decoded.has_value());
        QCOMPARE(decoded->text, *export_utils::build_key_uri(Account(record("bob")), export_utils::KeyUriLabel::Issuer));

        QSignalSpy changed(&screen, &QrCodeScreen::changed);
        screen.close();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!screen.is_open());
        QVERIFY(screen.image_source().isEmpty());
        QVERIFY2(provider->requestImage(second_id, &size, QSize(200, 200)).isNull(), "closing drops the code");
    }
};

QTEST_MAIN(tst_QrCode)
#include "tst_qr_code.moc"
