// Every popup of the real layout lies inside the window, at the smallest window size and at the usual one, and
// its texts lie inside the popup.
#include "screens/import_screen.h"
#include "screens/lock_screen.h"
#include "screens/main_screen.h"
#include "screens/security_screen.h"
#include "shell/otp_app.h"
#include "support/app_fixture.h"
#include "velmar_log.h"

#include <QQmlEngineExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

// Opens one popup of the running app.
using Opener = std::function<void(OTPApp *)>;
Q_DECLARE_METATYPE(Opener)

namespace {

const char *LINK_A = "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example";
const char *LINK_B = "otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Bank";

// The rectangle a popup draws in, in window coordinates: its frame item holds the content item.
QRectF drawn_rect(QObject *popup)
{
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    QQuickItem *frame = content ? content->parentItem() : nullptr;
    return frame ? frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height())) : QRectF();
}

// The first open popup of that name; notices are made anew each time, so it is looked up afresh.
QObject *open_popup(QQuickWindow *window, const QString &name)
{
    for (QObject *object : window->findChildren<QObject *>(name)) {
        if (object->property("opened").toBool()) {
            return object;
        }
    }
    return nullptr;
}

// The visible text items inside a popup whose text runs outside it (a text taller or wider than its room).
QStringList texts_outside(QQuickItem *root, const QRectF &frame)
{
    QStringList outside;
    const auto visit = [&](const auto &self, QQuickItem *item) -> void {
        if (!item->isVisible()) {
            return;
        }
        const QVariant text = item->property("text");
        if (text.isValid() && item->property("contentHeight").isValid() && !text.toString().isEmpty()) {
            const QRectF drawn(item->mapToScene(QPointF(0, 0)), QSizeF(item->property("contentWidth").toReal(),
                                                                       item->property("contentHeight").toReal()));
            if (!frame.adjusted(-1, -1, 1, 1).contains(drawn)) {
                outside.append(text.toString().left(24));
            }
        }
        for (QQuickItem *child : item->childItems()) {
            self(self, child);
        }
    };
    visit(visit, root);
    return outside;
}

} // namespace

class tst_PopupFit : public QObject, protected ui_test::AppFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        velmar_log::switch_off_output();
        QVERIFY(m_dir.isValid());
    }
    void cleanup() { m_app.reset(); }

    void popup_lies_inside_window_data()
    {
        QTest::addColumn<QSize>("window_size");
        QTest::addColumn<QString>("popup_name");
        QTest::addColumn<Opener>("open");

        const QString backup_notice = QStringLiteral("Backups Saved in Downloads:\nVelmar-BAK-2026-12-19_10-30-00.txt\n"
                                                     "Velmar-BAK-2026-12-19_10-30-00.html");
        const QString long_notice = QStringLiteral("Error al guardar archivos de exportación en otras plataformas: "
                                                   "No space left on device\nline three\nline four\nline five\n"
                                                   "line six\nline seven\nline eight\nline nine\nline ten");
        const QList<Opener> openers = {
            [](OTPApp *app) { app->parts().main_screen->show_copy_feedback(QStringLiteral("¡Copiado!")); },
            [backup_notice](OTPApp *app) { app->parts().main_screen->show_export_feedback(backup_notice); },
            [long_notice](OTPApp *app) { app->parts().main_screen->show_export_feedback(long_notice); },
            [](OTPApp *app) { app->parts().main_screen->open_donations(); },
            [](OTPApp *app) { app->parts().main_screen->show_qr_code(0); },
            [](OTPApp *app) {
                app->parts().import_screen->open_text(QString::fromLatin1(LINK_A) + u'\n' + QString::fromLatin1(LINK_B),
                                                QStringLiteral("Pasted links"));
            },
            [](OTPApp *app) { app->parts().main_screen->delete_account(0); },
            [](OTPApp *app) { app->parts().security_screen->open_settings(); },
            // The tallest: every control of an encrypted store, backups on.
            [](OTPApp *app) {
                store_encryption::SecureBytes recovery_key;
                app->parts().lock_screen->set_key(store_encryption::StoreKey::create(
                    store_encryption::SecureBytes::from(QStringLiteral("pw")), store_encryption::LEAST_COST,
                    &recovery_key));
                app->parts().security_screen->set_backup_folder(app->user_data_dir() + QStringLiteral("/backups"));
                app->parts().security_screen->open_settings();
            },
            // The accounts' folder, a refusal below it: a file where the folder should be.
            [](OTPApp *app) {
                const QString file = app->user_data_dir() + QStringLiteral("/not-a-folder");
                QFile(file).open(QIODevice::WriteOnly);
                app->parts().security_screen->open_settings();
                app->parts().security_screen->go_to(SecurityScreen::Stage::StoreFolder);
                app->parts().security_screen->move_store(file);
            },
        };
        const QStringList names = {QStringLiteral("copy_feedback"),   QStringLiteral("export_feedback"),
                                   QStringLiteral("export_feedback"), QStringLiteral("donations_popup"),
                                   QStringLiteral("qr_popup"),        QStringLiteral("import_popup"),
                                   QStringLiteral("undo_notice"),     QStringLiteral("security_popup"),
                                   QStringLiteral("security_popup"),  QStringLiteral("security_popup")};
        const QStringList tags = {QStringLiteral("copy notice"),
                                  QStringLiteral("backup notice"),
                                  QStringLiteral("backup notice, ten lines, grows"),
                                  QStringLiteral("support"),
                                  QStringLiteral("QR code"),
                                  QStringLiteral("import preview"),
                                  QStringLiteral("undo notice"),
                                  QStringLiteral("security settings"),
                                  QStringLiteral("security settings, encrypted, backups on"),
                                  QStringLiteral("security settings, the accounts' folder refused")};
        for (const QSize &size : {QSize(300, 600), QSize(500, 700)}) {
            for (qsizetype i = 0; i < openers.size(); ++i) {
                const QString tag = QStringLiteral("%1x%2, %3").arg(size.width()).arg(size.height()).arg(tags.at(i));
                QTest::newRow(qPrintable(tag)) << size << names.at(i) << openers.at(i);
            }
        }
    }
    void popup_lies_inside_window()
    {
        QFETCH(QSize, window_size);
        QFETCH(QString, popup_name);
        QFETCH(Opener, open);
        nlohmann::ordered_json alice = {
            {"name", "alice@example.com"}, {"secret", "JBSWY3DPEHPK3PXP"}, {"issuer", "Example"}};
        QVERIFY(start_app_on(nlohmann::ordered_json::array({alice})));
        window()->resize(window_size);
        QTRY_COMPARE(window()->contentItem()->size(), QSizeF(window_size));

        open(m_app.get());
        QObject *popup = nullptr;
        QTRY_VERIFY((popup = open_popup(window(), popup_name)));
        window()->grabWindow(); // one full frame: the layouts inside the popup have placed their items

        const QRectF frame = drawn_rect(popup);
        const QRectF content_area(QPointF(0, 0), QSizeF(window_size));
        QVERIFY2(!frame.isEmpty(), "the popup has a frame");
        QVERIFY2(content_area.contains(frame), qPrintable(QStringLiteral("popup at (%1, %2) %3 x %4")
                                                              .arg(frame.x())
                                                              .arg(frame.y())
                                                              .arg(frame.width())
                                                              .arg(frame.height())));
        const QStringList outside = texts_outside(popup->property("contentItem").value<QQuickItem *>(), frame);
        QVERIFY2(outside.isEmpty(),
                 qPrintable(QStringLiteral("texts outside: ") + outside.join(QStringLiteral(" | "))));
    }

    // The top bar's title and its controls never overlap: in a window too narrow for both the title gives way.
    void top_bar_title_keeps_clear_of_its_controls_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("title_shown");
        QTest::newRow("300 px: the logo alone") << 300 << false;
        QTest::newRow("400 px") << 400 << true;
        QTest::newRow("500 px") << 500 << true;
    }
    void top_bar_title_keeps_clear_of_its_controls()
    {
        QFETCH(int, width);
        QFETCH(bool, title_shown);
        QVERIFY(start_app_on(nlohmann::ordered_json::array()));
        window()->resize(width, 600);
        QTRY_COMPARE(int(window()->contentItem()->width()), width);
        QQuickItem *title = ui_test::find_item(window(), QStringLiteral("app_title"));
        QQuickItem *add = ui_test::find_item(window(), QStringLiteral("add_button"));
        QVERIFY(title && add);
        QTRY_COMPARE(title->isVisible(), title_shown);
        if (title->isVisible()) {
            const qreal title_right = title->mapToScene(QPointF(title->implicitWidth(), 0)).x();
            QVERIFY2(title_right < add->mapToScene(QPointF(0, 0)).x(), qPrintable(QString::number(title_right)));
        }
    }
};

QTEST_MAIN(tst_PopupFit)
#include "tst_popup_fit.moc"
