// The row's QR code control in the real layout: the popup shows the account's link as a readable code, and
// closing it drops the picture.
#include "export_utils/backup_formats.h"
#include "export_utils/qr_decode.h"
#include "screens/account_list_model.h"
#include "screens/main_screen.h"
#include "screens/qr_code_screen.h"
#include "shell/otp_app.h"
#include "support/app_fixture.h"
#include "velmar_log.h"

#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

#include <vector>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;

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

// The rows every test starts with; row 3's name is no text, so it has no link.
std::vector<ordered_json> accounts()
{
    ordered_json no_text_name = record("");
    no_text_name["name"] = 42;
    return {record("alice"), record("Jürgen <b>&\"東京\"</b>\nsecond line", ""), record("bob", "Bank", 8, 60),
            no_text_name};
}

} // namespace

#define CLICK(target)                                                                                                  \
    do {                                                                                                               \
        QVERIFY(ui_test::click(m_app->window(), target));                                                              \
    } while (false)

class tst_QrCodePopup : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    bool start() { return start_app_on(accounts()); }
    QObject *popup() const { return window()->findChild<QObject *>(QStringLiteral("qr_popup")); }
    bool popup_open() const { return popup() && popup()->property("opened").toBool(); }
    bool popup_closed() const { return popup() && !popup()->property("visible").toBool(); }
    QQuickItem *row_control(int row, const char *object_name) const
    {
        const QList<QQuickItem *> shown = ui_test::rows(item("accounts_list_box"));
        return row < shown.size() ? ui_test::find_in(shown.at(row), QString::fromLatin1(object_name)) : nullptr;
    }
    // The picture the popup's image provider gives for an address, as the Image item asks for it.
    QImage provided(const QUrl &source) const
    {
        auto *provider =
            static_cast<QQuickImageProvider *>(qmlEngine(window())->imageProvider(QrCodeScreen::PROVIDER_ID));
        QSize size;
        return provider ? provider->requestImage(source.path().mid(1), &size, QSize(280, 280)) : QImage();
    }
    // Opens the popup with the row's QR code control, as a person would.
    void open_for(int row)
    {
        QTRY_VERIFY(row_control(row, "qr_button"));
        QCOMPARE(row_control(row, "qr_button")->property("tooltip").toString(), QStringLiteral("Show QR code"));
        CLICK(row_control(row, "qr_button"));
        QTRY_VERIFY(popup_open());
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    // A binding or call of the popup or the row that fails shows only as a warning.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("(QrCodePopup|AccountRow)\\.qml"))); }
    void cleanup() { m_app.reset(); }

    void qr_button_shows_the_link_as_a_code_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected_link");
        // The label names the issuer, as the issuer parameter does: other authenticators refuse a link whose two
        // disagree.
        QTest::newRow("first row")
            << 0
            << QStringLiteral("otpauth://totp/Example%3Aalice?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30"
                              "&issuer=Example");
        QTest::newRow("unicode, HTML specials, two lines, no issuer: no prefix")
            << 1
            << QStringLiteral("otpauth://totp/J%C3%BCrgen%20%3Cb%3E%26%22%E6%9D%B1%E4%BA%AC%22%3C%2Fb%3E%0Asecond%20line"
                              "?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30&issuer=");
        QTest::newRow("8 digits, 60 s") << 2 << QString();
    }
    void qr_button_shows_the_link_as_a_code()
    {
        QFETCH(int, row);
        QFETCH(QString, expected_link);
        QVERIFY(start());
        QrCodeScreen *qr = m_app->parts().qr_code_screen;
        QVERIFY2(qr->image_source().isEmpty(), "no code before the control is pressed");
        const Account account = main_screen()->accounts().at(row);
        const QString link = *export_utils::build_key_uri(account, export_utils::KeyUriLabel::Issuer);
        if (!expected_link.isEmpty()) {
            QCOMPARE(link, expected_link);
        }

        open_for(row);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(item("qr_account_name")->property("text").toString(), one_line(*account.name()));
        QCOMPARE(item("qr_message")->property("text").toString(), QrCodeScreen::WARNING_TEXT);
        QQuickItem *image = item("qr_image");
        QVERIFY(image->isVisible());
        const QUrl source = image->property("source").toUrl();
        QCOMPARE(source.scheme(), QStringLiteral("image"));
        QTRY_COMPARE(image->property("status").toInt(), 1); // Image.Ready
        QVERIFY(image->width() >= 100 && image->height() == image->width());
        // Drawn at its own size: the item is as large as the picture, so no pixel is stretched.
        QCOMPARE(image->property("paintedWidth").toReal(), image->width());

        const QRect on_screen = image->mapRectToScene(QRectF(0, 0, image->width(), image->height())).toAlignedRect();
        const QImage grabbed = window()->grabWindow().copy(on_screen);
        const std::optional<qr_decode::Decoded> decoded = qr_decode::read_qr(grabbed);
        QVERIFY2(decoded.has_value(), "the window shows a readable code");
        QCOMPARE(decoded->text, link);

        CLICK(item("qr_close_button"));
        QTRY_VERIFY(popup_closed());
        QVERIFY(image->property("source").toUrl().isEmpty());
        QVERIFY(qr->image_source().isEmpty());
        QVERIFY2(provided(source).isNull(), "the provider holds no code once the popup has closed");
    }

    void escape_closes_and_drops_the_code()
    {
        QVERIFY(start());
        open_for(0);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QUrl source = item("qr_image")->property("source").toUrl();
        QVERIFY(!provided(source).isNull());
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(popup_closed());
        QVERIFY(item("qr_image")->property("source").toUrl().isEmpty());
        QVERIFY(provided(source).isNull());

        // A second opening, on another row, makes a new code under a new address.
        open_for(2);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QUrl second = item("qr_image")->property("source").toUrl();
        QVERIFY(second != source);
        QCOMPARE(qr_decode::read_qr(provided(second))->text,
                 *export_utils::build_key_uri(main_screen()->accounts().at(2), export_utils::KeyUriLabel::Issuer));
    }

    void record_without_link_shows_a_message_and_no_code()
    {
        QVERIFY(start());
        open_for(3);
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(item("qr_message")->property("text").toString(), QrCodeScreen::NO_LINK_TEXT);
        QVERIFY(!item("qr_image")->isVisible());
        QVERIFY(item("qr_image")->property("source").toUrl().isEmpty());
        QVERIFY(qmlEngine(window())->imageProvider(QrCodeScreen::PROVIDER_ID));
        CLICK(item("qr_close_button"));
        QTRY_VERIFY(popup_closed());
    }
};

QTEST_MAIN(tst_QrCodePopup)
#include "tst_qr_code_popup.moc"
