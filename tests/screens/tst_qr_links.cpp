// Account links in QR code pictures reaching the real layout: a picture file given at start (or handed over
// later, or opened on macOS) and an image on the clipboard at Ctrl+V on the main screen.
#include "screens/add_account_screen.h"
#include "screens/import_screen.h"
#include "screens/main_screen.h"
#include "screens/qr_pictures.h"
#include "screens/qr_reading.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/saves.h"
#include "support/ui_test.h"
#include "velmar_log.h"

#include <QClipboard>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <nlohmann/json.hpp>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;
using namespace qr_pictures;

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8"
                                    "&period=60");
const QStringList LINK_FORM = {"alice", "Example", "JBSWY3DPEHPK3PXP", "8", "60"};
const QString LINK_STATUS = QStringLiteral("Account loaded from link\nConfigured: 8 digits, 60 seconds");
const QString MIGRATION_LINK = QStringLiteral("otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SBWFsaWNl");
const QString WEB_ADDRESS = QStringLiteral("https://example.com/welcome");
const QStringList EMPTY_FORM = {"", "", "", "", ""};
// Instead of a status or notice: the file or code went to "Restore / import".
const QString RESTORE = QStringLiteral("(restore)");
const QColor RED = QColor::fromRgbF(1, 0, 0, 1);
const QColor GREEN = QColor::fromRgbF(0, 0.5, 0, 1);

ordered_json existing()
{
    return ordered_json{{"name", "Bank"}, {"issuer", "Example"}, {"secret", "MFRGG==="}, {"digits", 6}, {"period", 30}};
}

// A photo-like picture: the code turned a little, on noise in a 1920x1080 frame.
QImage photo_of(const QString &text)
{
    return placed(noise(1920, 1080), {{turned(code(text, 5), 8), QPoint(700, 250)}});
}

} // namespace

class tst_QrLinks : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    bool start() { return start_app_on(ordered_json::array({existing()})); }
    QStringList shown_texts() const { return shown_form(); }
    // The picture is read on another thread; its result has arrived.
    [[nodiscard]] bool reading_done() const
    {
        return QTest::qWaitFor([this] { return !m_app->parts().qr_scan_screen->reader()->busy(); });
    }
    [[nodiscard]] bool editor_shown() const
    {
        return sm()->is_current(ScreenManager::Screen::AddAccount) &&
               QTest::qWaitFor([this] { return ui_test::screen_in_place(window(), QStringLiteral("add_account")); });
    }
    void verify_status(const QString &text, const QColor &color)
    {
        QCOMPARE(item("status_label")->property("text").toString(), text);
        QCOMPARE(item("status_label")->property("color").value<QColor>().name(QColor::HexArgb),
                 color.name(QColor::HexArgb));
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void init() { QGuiApplication::clipboard()->clear(); }
    void cleanup() { m_app.reset(); }

    void open_picture_argument_data()
    {
        QTest::addColumn<QImage>("picture"); // null: the bytes below are written instead
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("file_name");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("refused"); // the status is red
        QTest::newRow("PNG of an account link fills the editor")
            << code(LINK, 6) << QByteArray() << "code.png" << QByteArray("PNG") << LINK_FORM << LINK_STATUS << false;
        QTest::newRow("PNG photo of an account link")
            << photo_of(LINK) << QByteArray() << "photo.png" << QByteArray("PNG") << LINK_FORM << LINK_STATUS << false;
        QTest::newRow("JPEG photo of an account link")
            << photo_of(LINK) << QByteArray() << "photo.jpg" << QByteArray("JPG") << LINK_FORM << LINK_STATUS << false;
        QTest::newRow("BMP of an account link")
            << code(LINK, 4) << QByteArray() << "code.bmp" << QByteArray("BMP") << LINK_FORM << LINK_STATUS << false;
        QTest::newRow("a PNG under another extension is read by its content")
            << code(LINK, 4) << QByteArray() << "code.dat" << QByteArray("PNG") << LINK_FORM << LINK_STATUS << false;
        QTest::newRow("PNG of a web address") << code(WEB_ADDRESS, 6) << QByteArray() << "web.png" << QByteArray("PNG")
                                              << EMPTY_FORM << qr_reading::NOT_A_LINK_TEXT << true;
        QTest::newRow("PNG of a migration link goes to the restore")
            << code(MIGRATION_LINK, 6) << QByteArray() << "export.png" << QByteArray("PNG") << EMPTY_FORM << RESTORE
            << true;
        QTest::newRow("PNG without a code") << noise(640, 480) << QByteArray() << "noise.png" << QByteArray("PNG")
                                            << EMPTY_FORM << qr_reading::NO_CODE_TEXT << true;
        // A file is told by its content: one that is no picture goes to the restore, which reads or refuses it.
        QTest::newRow("a text file named .png goes to the restore")
            << QImage() << QByteArray(LINK.toUtf8()) << "link.png" << QByteArray() << EMPTY_FORM << RESTORE << true;
        QTest::newRow("an empty file goes to the restore")
            << QImage() << QByteArray() << "empty.jpg" << QByteArray() << EMPTY_FORM << RESTORE << true;
    }
    void open_picture_argument()
    {
        QFETCH(QImage, picture);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, file_name);
        QFETCH(QByteArray, format);
        QFETCH(QString, status);
        QFETCH(bool, refused);
        QTemporaryDir pictures;
        QVERIFY(pictures.isValid());
        const QString path = pictures.filePath(file_name);
        if (picture.isNull()) {
            QVERIFY(file_test::write_file(path, bytes));
        } else {
            QVERIFY(picture.save(path, format.constData(), 95));
        }
        QVERIFY(start());
        const QByteArray stored = file_test::read_file(accounts_path());

        m_app->open_argument(path);
        QVERIFY(reading_done());
        if (status == RESTORE) {
            QTRY_VERIFY(m_app->parts().import_screen->stage() != ImportScreen::CLOSED);
            QVERIFY(!m_app->parts().import_screen->busy() ||
                    QTest::qWaitFor([this] { return !m_app->parts().import_screen->busy(); }));
            QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
            saves::wait_for_saves(*main_screen());
            QCOMPARE(file_test::read_file(accounts_path()), stored);
            return;
        }
        QVERIFY(editor_shown());
        QTEST(shown_texts(), "form");
        verify_status(status, refused ? RED : GREEN);
        QCOMPARE(editor()->from_intent(), !refused);
        saves::wait_for_saves(*main_screen());
        QCOMPARE(file_test::read_file(accounts_path()), stored); // nothing is saved by itself
    }

    void missing_file_is_refused_with_the_reason()
    {
        QTemporaryDir pictures;
        QVERIFY(start());
        m_app->open_argument(pictures.filePath(QStringLiteral("gone.png")));
        QTRY_COMPARE(m_app->parts().import_screen->stage(), ImportScreen::REFUSED);
        QVERIFY2(m_app->parts().import_screen->message_text().contains(QLatin1String("No such file")),
                 qPrintable(m_app->parts().import_screen->message_text()));
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
    }

    void file_argument_relative_to_the_working_folder()
    {
        QTemporaryDir pictures;
        QVERIFY(code(LINK, 4).save(pictures.filePath(QStringLiteral("code.png"))));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(pictures.path()));
        const bool started = start();
        if (started) {
            m_app->open_argument(QStringLiteral("code.png"));
        }
        QDir::setCurrent(before);
        QVERIFY(started);
        QVERIFY(reading_done());
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts(), LINK_FORM);
    }

    void file_open_event_with_a_picture()
    {
        QTemporaryDir pictures;
        const QString path = pictures.filePath(QStringLiteral("qr code.png"));
        QVERIFY(photo_of(LINK).save(path));
        QVERIFY(start());
        QFileOpenEvent event{QUrl::fromLocalFile(path)};
        QVERIFY(QCoreApplication::sendEvent(QCoreApplication::instance(), &event));
        QVERIFY(reading_done());
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts(), LINK_FORM);
        verify_status(LINK_STATUS, GREEN);
    }

    void ctrl_v_with_an_image_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("text"); // also on the clipboard; empty: none
        QTest::addColumn<ScreenManager::Screen>("screen");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("a code of an account link opens the editor filled") << code(LINK, 4) << ""
                                                                           << ScreenManager::Screen::AddAccount << LINK_FORM << "";
        QTest::newRow("a screenshot with the code turned on noise") << photo_of(LINK) << ""
                                                                    << ScreenManager::Screen::AddAccount << LINK_FORM << "";
        QTest::newRow("other text beside the image: the image is read") << code(LINK, 4) << "hunter2"
                                                                        << ScreenManager::Screen::AddAccount << LINK_FORM << "";
        QTest::newRow("link text beside an image of another code: the text wins")
            << code(WEB_ADDRESS, 4) << LINK << ScreenManager::Screen::AddAccount << LINK_FORM << "";
        QTest::newRow("a code of a web address") << code(WEB_ADDRESS, 4) << ""
                                                 << ScreenManager::Screen::Main << EMPTY_FORM << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("a code of a migration link goes to the restore") << code(MIGRATION_LINK, 4) << ""
                                                                        << ScreenManager::Screen::Main << EMPTY_FORM << RESTORE;
        QTest::newRow("an image without a code") << noise(800, 600) << ""
                                                 << ScreenManager::Screen::Main << EMPTY_FORM << qr_reading::NO_CODE_TEXT;
    }
    void ctrl_v_with_an_image()
    {
        QFETCH(QImage, image);
        QFETCH(QString, text);
        QFETCH(ScreenManager::Screen, screen);
        QFETCH(QString, notice);
        QVERIFY(start());
        auto *data = new QMimeData;
        data->setImageData(image);
        if (!text.isEmpty()) {
            data->setText(text);
        }
        QGuiApplication::clipboard()->setMimeData(data);
        QVERIFY(!QGuiApplication::clipboard()->image().isNull());
        const QByteArray stored = file_test::read_file(accounts_path());
        QSignalSpy notices(m_app->parts().notices, &Notices::copy_feedback_requested);

        QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(reading_done());
        QCOMPARE(sm()->current(), screen);
        if (notice == RESTORE) {
            QCOMPARE(notices.size(), 0);
            QTRY_VERIFY(m_app->parts().import_screen->stage() != ImportScreen::CLOSED);
            return;
        }
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(notices.first().first().toString(), notice);
            return;
        }
        QVERIFY(editor_shown());
        QTEST(shown_texts(), "form");
        verify_status(LINK_STATUS, GREEN);
        saves::wait_for_saves(*main_screen());
        QCOMPARE(file_test::read_file(accounts_path()), stored);
    }

    void later_link_wins_over_a_picture_still_read()
    {
        QTemporaryDir pictures;
        const QString path = pictures.filePath(QStringLiteral("web.png"));
        QVERIFY(code(WEB_ADDRESS, 4).save(path));
        QVERIFY(start());
        m_app->open_argument(path);
        m_app->open_argument(LINK);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!m_app->parts().qr_scan_screen->reader()->busy());
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts(), LINK_FORM);
        verify_status(LINK_STATUS, GREEN);
    }

    void ctrl_v_through_the_image_hook()
    {
        QVERIFY(start());
        int asked = 0;
        m_app->parts().clipboard->set_image_getter([&asked] {
            ++asked;
            return photo_of(LINK);
        });
        QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(asked, 1);
        QVERIFY(reading_done());
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts(), LINK_FORM);
    }
};

QTEST_MAIN(tst_QrLinks)
#include "tst_qr_links.moc"
