// The editor's "Scan QR code" control (the screen, an image file through the file dialog, the clipboard's
// picture), pictures and links dropped on the window, picking among several account links, and the editor's
// own "Show QR code", all through the real layout.
#include "export_utils/backup_formats.h"
#include "export_utils/qr_decode.h"
#include "screens/qr_pictures.h"
#include "screens/qr_reading.h"
#include "screens/qr_scan_screen.h"
#include "screens/screen_capture.h"
#include "support/app_fixture.h"
#include "support/file_test.h"
#include "support/saves.h"
#include "support/ui_test.h"
#include "velmar_log.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>
#include <QQmlEngineExtensionPlugin>
#include <QQuickImageProvider>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

using nlohmann::ordered_json;
using namespace qr_pictures;

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice?secret=JBSWY3DPEHPK3PXP&issuer=Example&digits=8"
                                    "&period=60");
const QStringList LINK_FORM = {"alice", "Example", "JBSWY3DPEHPK3PXP", "8", "60"};
const QString OTHER_LINK = QStringLiteral("otpauth://totp/Mail:bob?secret=MFRGGZDFMZTWQ2LK&issuer=Mail");
const QStringList OTHER_FORM = {"bob", "Mail", "MFRGGZDFMZTWQ2LK", "6", "30"};
const QString HOTP_LINK = QStringLiteral("otpauth://hotp/Example:alice?secret=GEZDGNBVGY3TQOJQ&issuer=Example"
                                         "&counter=5");
const QString STEAM_LINK = QStringLiteral("otpauth://steam/Steam:gabe?secret=NZX5KTLQ&issuer=Steam");
const QString LINK_STATUS = QStringLiteral("Account loaded from link\nConfigured: 8 digits, 60 seconds");
const QString WEB_ADDRESS = QStringLiteral("https://example.com/welcome");
const QStringList EMPTY_FORM = {"", "", "", "", ""};

ordered_json existing()
{
    return ordered_json{{"name", "Bank"}, {"issuer", "Example"}, {"secret", "MFRGG==="}, {"digits", 6}, {"period", 30}};
}

// A screen as a capture shows it: the code on noise, away from the corner where the window sits.
QImage screen_with(const QList<QPair<QString, QPoint>> &codes, QSize size = QSize(1920, 1080))
{
    QList<QPair<QImage, QPoint>> placed_codes;
    for (const auto &[text, at] : codes) {
        placed_codes.append({code(text, 4), at});
    }
    return placed(noise(size.width(), size.height()), placed_codes);
}

// Hands back what it was given, as the real captures do: later, from the event loop.
class FakeCapture : public ScreenCapture
{
public:
    explicit FakeCapture(CaptureResult result, int *asked)
        : m_result(std::move(result))
        , m_asked(asked)
    {
    }
    void capture(Done done) override
    {
        ++*m_asked;
        answer_later(std::move(done), m_result);
    }

private:
    CaptureResult m_result;
    int *m_asked;
};

} // namespace

class tst_QrScan : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private:
    QrScanScreen *scanner() const { return m_app->parts().qr_scan_screen; }
    bool start() { return start_app_on(ordered_json::array({existing()})); }
    // The editor opened for a new account with its own control, as a person does.
    [[nodiscard]] bool open_editor() { return ui_test::click(window(), item("add_button")) && editor_shown(); }
    [[nodiscard]] bool editor_shown() const
    {
        return QTest::qWaitFor([this] {
            return sm()->is_current(ScreenManager::Screen::AddAccount) &&
                   ui_test::screen_in_place(window(), QStringLiteral("add_account"));
        });
    }
    [[nodiscard]] bool scanning_done() const
    {
        return QTest::qWaitFor([this] { return !scanner()->busy(); });
    }
    QStringList shown_texts() const { return shown_form(); }
    QString status() const { return item("status_label")->property("text").toString(); }
    // A shown control of the window by the text it shows (the file dialog's buttons have no object names).
    QQuickItem *with_text(const QString &text) const
    {
        QQuickItem *found = nullptr;
        const auto search = [&](const auto &self, QQuickItem *it) -> void {
            if (!found && it->isVisible() && it->inherits("QQuickAbstractButton") && it->property("text") == text) {
                found = it;
            }
            for (QQuickItem *child : it->childItems()) {
                self(self, child);
            }
        };
        search(search, window()->contentItem());
        return found;
    }
    QObject *popup(const char *name) const { return window()->findChild<QObject *>(QString::fromLatin1(name)); }
    [[nodiscard]] bool popup_open(const char *name) const
    {
        return QTest::qWaitFor([this, name] { return popup(name) && popup(name)->property("opened").toBool(); });
    }
    // Presses the scan control and the menu's entry for the source.
    [[nodiscard]] bool choose_source(const char *menu_item)
    {
        return ui_test::click(window(), item("scan_button")) && popup_open("scan_menu") &&
               ui_test::click(window(), item(menu_item));
    }
    [[nodiscard]] bool unchanged_store(const QByteArray &stored) const
    {
        saves::wait_for_saves(*main_screen());
        return file_test::read_file(accounts_path()) == stored;
    }

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void init() { QGuiApplication::clipboard()->clear(); }
    void cleanup() { m_app.reset(); }

    void scan_control_data()
    {
        QTest::addColumn<QString>("source"); // the menu entry's object name
        QTest::addColumn<QImage>("picture"); // null: nothing to read
        QTest::addColumn<QString>("capture_error");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        const QImage screen = screen_with({{LINK, QPoint(1100, 500)}});
        QTest::newRow("the screen holds an account link")
            << "scan_screen_item" << screen << "" << LINK_FORM << LINK_STATUS;
        QTest::newRow("the screen holds a web address")
            << "scan_screen_item" << screen_with({{WEB_ADDRESS, QPoint(1100, 500)}}) << "" << EMPTY_FORM
            << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("the screen holds no code")
            << "scan_screen_item" << noise(1920, 1080) << "" << EMPTY_FORM << qr_reading::NO_CODE_TEXT;
        QTest::newRow("the screen cannot be captured")
            << "scan_screen_item" << QImage() << screen_capture::NO_PORTAL_TEXT << EMPTY_FORM
            << screen_capture::NO_PORTAL_TEXT;
        QTest::newRow("the clipboard's picture holds an account link")
            << "scan_clipboard_item" << screen << "" << LINK_FORM << LINK_STATUS;
        QTest::newRow("the clipboard holds no picture")
            << "scan_clipboard_item" << QImage() << "" << EMPTY_FORM << QrScanScreen::NO_PICTURE_TEXT;
        QTest::newRow("a picture file chosen in the dialog")
            << "scan_file_item" << screen << "" << LINK_FORM << LINK_STATUS;
        QTest::newRow("a picture file without a code")
            << "scan_file_item" << noise(800, 600) << "" << EMPTY_FORM << qr_reading::NO_CODE_TEXT;
    }
    void scan_control()
    {
        QFETCH(QString, source);
        QFETCH(QImage, picture);
        QFETCH(QString, capture_error);
        QVERIFY(start());
        const QByteArray stored = file_test::read_file(accounts_path());
        int captures = 0;
        scanner()->set_screen_capture(std::make_unique<FakeCapture>(
            picture.isNull() ? CaptureResult{{}, capture_error} : CaptureResult{{picture}, {}}, &captures));
        m_app->parts().clipboard->set_image_getter([picture] { return picture; });
        QTemporaryDir pictures;
        const QString file = pictures.filePath(QStringLiteral("code.png"));
        QVERIFY(picture.isNull() || picture.save(file));

        QVERIFY(open_editor());
        QVERIFY(choose_source(source.toLatin1().constData()));
        if (source == QLatin1String("scan_file_item")) {
            // The file dialog of the platform (here Qt Quick's own) opens; a file chosen in it is read.
            QObject *loader = item("file_dialog_loader");
            QVERIFY(loader);
            QTRY_VERIFY(loader->property("item").value<QObject *>());
            QObject *dialog = loader->property("item").value<QObject *>();
            QTRY_VERIFY(dialog->property("visible").toBool());
            // The folder is opened, the file picked in the list and the dialog's Open button pressed.
            QVERIFY(dialog->setProperty("currentFolder", QUrl::fromLocalFile(pictures.path())));
            QTRY_VERIFY(item("fileDialogDelegate0"));
            QTRY_COMPARE(item("fileDialogDelegate0")->property("fileName").toString(), QStringLiteral("code.png"));
            QVERIFY(ui_test::click(window(), item("fileDialogDelegate0")));
            QVERIFY(ui_test::click(window(), with_text(QStringLiteral("Open"))));
            QTRY_VERIFY(!loader->property("item").value<QObject *>()); // gone once used
        }
        QCOMPARE(captures, source == QLatin1String("scan_screen_item") ? 1 : 0);
        QVERIFY(scanning_done());
        QVERIFY(editor_shown());
        QTEST(shown_texts(), "form");
        QTEST(status(), "status");
        QVERIFY(unchanged_store(stored)); // nothing is saved by itself
    }

    void enter_saves_a_scanned_account()
    {
        QVERIFY(start());
        int captures = 0;
        scanner()->set_screen_capture(
            std::make_unique<FakeCapture>(CaptureResult{{screen_with({{LINK, QPoint(900, 300)}})}, {}}, &captures));
        QVERIFY(open_editor());
        QVERIFY(choose_source("scan_screen_item"));
        QVERIFY(scanning_done());
        QTRY_COMPARE(shown_texts(), LINK_FORM);
        QTRY_VERIFY(item("name_input")->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_Return);
        saves::wait_for_saves(*main_screen());
        const ordered_json stored = ordered_json::parse(file_test::read_file(accounts_path()).toStdString());
        const ordered_json &list = stored.at("accounts").at("list");
        QCOMPARE(list.size(), 2u);
        QCOMPARE(QString::fromStdString(list.at(1).at("secret")), QStringLiteral("JBSWY3DPEHPK3PXP"));
    }

    void several_links_are_picked_from_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("picked"); // the row opened; -1: none
        QTest::newRow("Enter opens the first row") << QList<int>{Qt::Key_Return} << 0;
        QTest::newRow("Down, Enter opens the second") << QList<int>{Qt::Key_Down, Qt::Key_Return} << 1;
        QTest::newRow("Escape opens none") << QList<int>{Qt::Key_Escape} << -1;
    }
    void several_links_are_picked_from()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, picked);
        QVERIFY(start());
        scanner()->scan_picture(screen_with({{LINK, QPoint(100, 100)}, {OTHER_LINK, QPoint(1100, 100)}}), nullptr);
        QVERIFY(scanning_done());
        QVERIFY(popup_open("pick_popup"));
        QCOMPARE(sm()->current(), ScreenManager::Screen::Main); // nothing opened before the pick
        // The reader's order is not the picture's: the labels say which row is which.
        const QStringList labels = scanner()->pick_labels();
        QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()),
                 (QSet<QString>{QStringLiteral("alice (Example)"), QStringLiteral("bob (Mail)")}));

        for (const int key : keys) {
            QTest::keyClick(window(), Qt::Key(key));
        }
        QTRY_VERIFY(!popup("pick_popup")->property("visible").toBool());
        QVERIFY(!scanner()->picking());
        if (picked < 0) {
            QCOMPARE(sm()->current(), ScreenManager::Screen::Main);
            return;
        }
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts(), labels.at(picked).startsWith(QLatin1String("alice")) ? LINK_FORM : OTHER_FORM);
    }

    void a_row_of_the_pick_list_is_clicked()
    {
        QVERIFY(start());
        scanner()->scan_picture(screen_with({{LINK, QPoint(100, 100)}, {OTHER_LINK, QPoint(1100, 100)}}), nullptr);
        QVERIFY(scanning_done());
        QVERIFY(popup_open("pick_popup"));
        const int bob = scanner()->pick_labels().indexOf(QStringLiteral("bob (Mail)"));
        QVERIFY(bob >= 0);
        const QString row = QStringLiteral("pick_row_%1").arg(bob);
        QTRY_VERIFY(item(row));
        QVERIFY(ui_test::click(window(), item(row)));
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts(), OTHER_FORM);
    }

    // A picture of every kind of link: each is a row, the kinds told apart, and the row picked opens its own.
    void links_of_every_kind_are_picked_from_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("opened"); // name, issuer and secret of the editor
        QTest::newRow("the TOTP one") << "alice (Example)" << QStringList{"alice", "Example", "JBSWY3DPEHPK3PXP"};
        QTest::newRow("the HOTP one") << "alice (Example) [HOTP]"
                                      << QStringList{"alice", "Example", "GEZDGNBVGY3TQOJQ"};
        QTest::newRow("the Steam one") << "gabe (Steam) [Steam]" << QStringList{"gabe", "Steam", "NZX5KTLQ"};
    }
    void links_of_every_kind_are_picked_from()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, opened);
        QVERIFY(start());
        scanner()->scan_picture(
            screen_with({{LINK, QPoint(100, 100)}, {HOTP_LINK, QPoint(1100, 100)}, {STEAM_LINK, QPoint(600, 600)}}),
            nullptr);
        QVERIFY(scanning_done());
        QVERIFY(popup_open("pick_popup"));
        const QStringList labels = scanner()->pick_labels();
        QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()),
                 (QSet<QString>{QStringLiteral("alice (Example)"), QStringLiteral("alice (Example) [HOTP]"),
                                QStringLiteral("gabe (Steam) [Steam]")}));
        const QString row = QStringLiteral("pick_row_%1").arg(labels.indexOf(label));
        QTRY_VERIFY(item(row));
        QVERIFY(ui_test::click(window(), item(row)));
        QVERIFY(editor_shown());
        QCOMPARE(shown_texts().first(3), opened);
    }

    void label_for_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("label");
        QTest::newRow("name and issuer") << LINK << "alice (Example)";
        QTest::newRow("name only") << "otpauth://totp/alice?secret=MFRGG==="
                                   << "alice";
        QTest::newRow("issuer only") << "otpauth://totp/?secret=MFRGG===&issuer=Mail"
                                     << "Mail";
        QTest::newRow("neither") << "otpauth://totp/?secret=MFRGG==="
                                 << "An account without a name";
        QTest::newRow("a HOTP link is named so") << HOTP_LINK << "alice (Example) [HOTP]";
        QTest::newRow("a Steam link is named so") << STEAM_LINK << "gabe (Steam) [Steam]";
        QTest::newRow("a TOTP link with the Steam encoder is Steam")
            << "otpauth://totp/Steam:gabe?secret=NZX5KTLQ&encoder=steam"
            << "gabe (Steam) [Steam]";
        QTest::newRow("a refused link says why, not its secret")
            << "otpauth://totp/a?secret=MFRGG===&algorithm=MD5"
            << "An account link Velmar cannot read (MD5 accounts are not supported)";
    }
    void label_for()
    {
        QFETCH(QString, link);
        QTEST(QrScanScreen::label_for(link), "label");
    }

    void drop_on_the_window_data()
    {
        QTest::addColumn<QString>("kind"); // file, image, text, url
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QString>("status");
        QTest::newRow("a picture file") << "file" << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("a picture file without a link")
            << "file" << WEB_ADDRESS << EMPTY_FORM << qr_reading::NOT_A_LINK_TEXT;
        QTest::newRow("a picture's bytes") << "image" << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("an account link as text") << "text" << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("an account link as a URL") << "url" << LINK << LINK_FORM << LINK_STATUS;
        QTest::newRow("other text") << "text" << WEB_ADDRESS << EMPTY_FORM
                                    << "Drop a picture of a QR code, a backup file or an account link";
    }
    void drop_on_the_window()
    {
        QFETCH(QString, kind);
        QFETCH(QString, content);
        QVERIFY(start());
        const QByteArray stored = file_test::read_file(accounts_path());
        QTemporaryDir pictures;
        const QString file = pictures.filePath(QStringLiteral("dropped.png"));
        QVERIFY(code(content, 4).save(file));

        QMimeData data;
        if (kind == QLatin1String("file")) {
            data.setUrls({QUrl::fromLocalFile(file)});
        } else if (kind == QLatin1String("image")) {
            data.setData(QStringLiteral("image/png"), file_test::read_file(file));
        } else if (kind == QLatin1String("url")) {
            data.setUrls({QUrl(content)});
        } else {
            data.setText(content);
        }
        QVERIFY(ui_test::drop_on(window(), data));

        QVERIFY(scanning_done());
        QVERIFY(editor_shown());
        QTEST(shown_texts(), "form");
        QTEST(status(), "status");
        QVERIFY(unchanged_store(stored));
    }

    void accepts_drop_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("files") << QStringList{"text/uri-list"} << true;
        QTest::newRow("a picture") << QStringList{"application/x-qt-image", "image/png"} << true;
        QTest::newRow("text") << QStringList{"text/plain"} << true;
        QTest::newRow("something else") << QStringList{"application/x-color"} << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }
    void accepts_drop()
    {
        QFETCH(QStringList, formats);
        QTEST(Intake::accepts_drop(formats), "accepted");
    }

    // A drag the window takes shows the drop sign while it is held over the window; one it refuses does not.
    void a_drag_held_over_the_window_shows_the_drop_sign()
    {
        QVERIFY(start_app_on(ordered_json::array()));
        QQuickItem *sign = item("drop_sign");
        QVERIFY(sign);
        const auto hold = [this](QMimeData &data) {
            QDragEnterEvent enter(QPoint(250, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window(), &enter);
            QDragMoveEvent move(QPoint(250, 400), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window(), &move);
        };
        const auto leave = [this] {
            QDragLeaveEvent left;
            QCoreApplication::sendEvent(window(), &left);
        };
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(QStringLiteral("/backup.txt"))});
        hold(file);
        QTRY_VERIFY(sign->isVisible());
        leave();
        QTRY_VERIFY(!sign->isVisible());

        QMimeData other;
        other.setData(QStringLiteral("application/x-unknown"), "?");
        hold(other);
        QVERIFY(!sign->isVisible());
        leave();
    }

    void editor_shows_the_stored_account_as_a_qr_code()
    {
        QVERIFY(start());
        QVERIFY(open_editor());
        QVERIFY(!item("editor_qr_button")->isVisible()); // a new account has no code yet
        QVERIFY(ui_test::click(window(), item("cancel_button")));
        QTRY_COMPARE(sm()->current(), ScreenManager::Screen::Main);
        QTRY_VERIFY(ui_test::rows(item("accounts_list_box")).size() == 1);
        QVERIFY(ui_test::click(window(), ui_test::find_in(ui_test::rows(item("accounts_list_box")).first(),
                                                          QStringLiteral("edit_button"))));
        QVERIFY(editor_shown());
        // Typing does not change the code: it shows the account as stored.
        editor()->set_name_text(QStringLiteral("Typed but not saved"));
        QVERIFY(ui_test::click(window(), item("editor_qr_button")));
        QVERIFY(popup_open("qr_popup"));
        QrCodeScreen *qr = m_app->parts().qr_code_screen;
        QCOMPARE(qr->account_name_text(), QStringLiteral("Bank"));
        auto *provider =
            static_cast<QQuickImageProvider *>(qmlEngine(window())->imageProvider(QrCodeScreen::PROVIDER_ID));
        QSize size;
        const QImage shown = provider->requestImage(qr->image_source().path().mid(1), &size, QSize(280, 280));
        const std::optional<qr_decode::Decoded> decoded = qr_decode::read_qr(shown);
        QVERIFY(decoded.has_value());
        QCOMPARE(decoded->text, *export_utils::build_key_uri(Account(existing()), export_utils::KeyUriLabel::Issuer));
    }
};

QTEST_MAIN(tst_QrScan)
#include "tst_qr_scan.moc"
