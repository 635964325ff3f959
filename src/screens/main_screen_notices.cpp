// The main screen's clipboard, notices, layout fit and support popup.
#include "screens/main_screen.h"

#include "export_utils/export_flow.h"
#include "export_utils/single_file_save.h"
#include "screens/add_account_screen.h"
#include "screens/import_screen.h"
#include "screens/qr_scan_screen.h"
#include "shell/android_bridge.h"
#include "shell/otp_app.h"
#include "totp_logic/totp.h"
#include "velmar_config.h"
#include "velmar_log.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

// Sets the four hooks through which copy, paste and the support link reach the clipboard and the
// browser. It has to run before any of those controls, because they call the hooks without
// checking that one is set.
void MainScreen::install_default_clipboard_and_browser()
{
    // Writes its reason through error unchecked, so the caller must pass a real string. A false
    // result sends copy_token_to_clipboard on to the Android route.
    m_set_clipboard = [](const QString &text, QString *error) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            *error = QStringLiteral("no clipboard");
            return false;
        }
        clipboard->setText(text);
        // The platform drops a text it cannot take without saying so; reading it back tells.
        if (clipboard->text() != text) {
            *error = QStringLiteral("the clipboard did not take the text");
            return false;
        }
        return true;
    };
    m_get_clipboard = [](QString *error) -> std::optional<QString> {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            *error = QStringLiteral("no clipboard");
            return std::nullopt;
        }
        // An empty clipboard gives an empty string here; nullopt is kept for the case where there
        // is no clipboard object.
        return clipboard->text();
    };
    m_get_clipboard_image = [] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        // A null image stands both for no clipboard and for no picture on it, and
        // paste_link_from_clipboard treats the two alike.
        return clipboard ? clipboard->image() : QImage();
    };
    m_open_url = [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

// Generates the code anew from the selected account and the clock instead of reading the label,
// whose text may be the placeholder.
void MainScreen::copy_token_to_clipboard()
{
    if (!m_selected_account) {
        return;
    }
    const Account &account = *m_selected_account;
    const std::optional<QString> secret = account.secret();
    const std::optional<int> digits = account.digits();
    const std::optional<int> period = account.period();
    // The optionals are dereferenced only when all three hold a value. A missing field and a
    // generator that returns nothing both end as nullopt, so one check below covers them.
    const std::optional<QString> code = secret && digits && period
                                            ? totp_logic::generate_totp_at(now(), *secret, *digits, *period)
                                            : std::nullopt;
    if (!code) {
        // Nothing to copy: the code label already says why.
        return;
    }

    QString error;
    if (m_set_clipboard(*code, &error)) {
        show_copy_feedback(QStringLiteral("¡Copiado!"));
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error al copiar al portapapeles: %1").arg(error));
    QString android_error;
    // The second route gets the same bare code and an error string of its own, so each failure is
    // logged with its own reason. When it succeeds, this method shows no notice.
    if (_copy_for_android(*code, &android_error)) {
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error alternativo al copiar: %1").arg(android_error));
    show_copy_feedback(QStringLiteral("Error al copiar"));
}

// Tries three readers in a fixed order and stops at the first that applies: the editor, then the
// restore for a migration link, then the QR scanner for a picture.
void MainScreen::paste_link_from_clipboard()
{
    // Ctrl+V has no other use here, so silence would look like a key that does not work; the notice never
    // shows what the clipboard holds, which may be a password.
    if (m_app->add_account_screen()->paste_link_from_clipboard()) {
        return;
    }
    // Another authenticator's export, copied as a migration link: its accounts go to the restore's preview.
    QString error;
    // The hook needs somewhere to put its error, but the text is not used here: a failed read
    // falls through to the picture.
    const std::optional<QString> text = m_get_clipboard(&error);
    // Blanks around the link and its letter case are ignored for this test only; open_text
    // receives the clipboard text as it was.
    if (text && text->trimmed().startsWith(QLatin1String("otpauth-migration:"), Qt::CaseInsensitive)) {
        m_app->import_screen()->open_text(*text, QStringLiteral("Restore from the clipboard"));
        return;
    }
    // A screenshot or a copied picture of a QR code: its account link opens like a copied one.
    const QImage picture = m_get_clipboard_image();
    if (picture.isNull()) {
        show_copy_feedback(QStringLiteral("No account link in the clipboard"));
        return;
    }
    m_app->qr_scan_screen()->scan_picture(picture, [this](const QString &message) { show_copy_feedback(message); });
}

bool MainScreen::_copy_for_android(const QString &text, QString *error)
{
    return m_app->android_bridge()->set_primary_clip(QStringLiteral("OTP Token"), text, error);
}

void MainScreen::export_accounts()
{
    qCInfo(lc_export) << "Iniciando exportación de cuentas OK";
    // A copy, so the bridge set on the next line lasts for this export and m_export_env keeps its
    // own value.
    export_utils::ExportEnvironment env = m_export_env;
    env.android = m_app->android_bridge();
    try {
        // A false result is only logged below, so a notice about it has to come through this
        // callback. An exception gets its notice from the catch block.
        const bool exported = export_utils::export_accounts_to_files(
            accounts(), [this](const QString &message) { show_export_feedback(message); }, m_app->platform_id(),
            m_app->user_data_dir(), env);
        if (exported) {
            qCInfo(lc_export) << "Exportación completada (éxito o fallback manejado por export_utils).";
        } else {
            qCWarning(lc_export) << "La exportación no se completó exitosamente según export_utils.";
        }
    } catch (const std::exception &error) {
        qCCritical(lc_export) << "Error al llamar a export_utils.export_accounts_to_files:" << error.what();
        qCCritical(lc_export) << "Traceback:" << "MainScreen::export_accounts" << error.what();
        show_export_feedback(QStringLiteral("Error starting export"));
    }
}

void MainScreen::_save_file_to_downloads(const QString &filename, const QString &content)
{
    // The bridge is dereferenced here, so it must exist on every platform that reaches this call;
    // export_accounts passes it on as a pointer.
    export_utils::save_file_to_downloads(
        filename, content, m_app->platform_id(), m_app->user_data_dir(), *m_app->android_bridge(),
        [this](const QString &message) { show_export_feedback(message); }, m_export_env);
}

void MainScreen::_on_permissions_GRANTED(const QStringList &, const QList<bool> &grants, const QString &filename,
                                         const QString &content)
{
    // One refusal stops the save: {true, false} ends in the notice. An empty list goes on to the
    // save, since std::all_of holds when there are no elements.
    if (std::all_of(grants.begin(), grants.end(), [](bool granted) { return granted; })) {
        qCInfo(lc_export) << "Permisos concedidos, procediendo a guardar archivo";
        _save_file_to_downloads(filename, content);
        return;
    }
    qCCritical(lc_export) << "Permisos denegados, no se puede guardar en Downloads";
    show_export_feedback(QStringLiteral("Permissions denied to save to Downloads"));
}

void MainScreen::show_copy_feedback(const QString &message)
{
    Q_EMIT copy_feedback_requested(message);
}

void MainScreen::show_export_feedback(const QString &message)
{
    // A notice from before the layout exists (a failed first save) is shown again once it does.
    if (!m_page) {
        // Queued in addition to the signal below, not instead of it; attach_layout empties the
        // queue.
        m_early_notices.append(message);
    }
    Q_EMIT export_feedback_requested(message);
}

void MainScreen::attach_layout(QQuickItem *page)
{
    // A null page is stored too, and from then on show_export_feedback queues its notices again.
    m_page = page;
    if (page) {
        connect(page, &QQuickItem::widthChanged, this, &MainScreen::on_size);
        connect(page, &QQuickItem::heightChanged, this, &MainScreen::on_size);
        // The exchange empties the queue before the loop, so attaching again does not replay old
        // notices. Each one is emitted from the event loop, after the caller has returned, and is
        // dropped if this screen is destroyed first.
        for (const QString &message : std::exchange(m_early_notices, {})) {
            QTimer::singleShot(0, this, [this, message] { Q_EMIT export_feedback_requested(message); });
        }
    }
}

void MainScreen::on_size()
{
    // Starting a running timer begins its 50 ms again, so a burst of size changes leads to one
    // timeout: changes at 0, 20 and 40 ms give one at about 90 ms.
    m_fit_timer.start(50);
}

void MainScreen::_adjust_layout_positions()
{
    // m_page is a QPointer, so this also catches a page destroyed since attach_layout.
    if (!m_page) {
        return;
    }
    // findChild matches the objectName, not the QML id. If either item loses its name, the method
    // returns without moving anything.
    auto *top_bar = m_page->findChild<QQuickItem *>(QStringLiteral("top_bar"));
    auto *main_scroll = m_page->findChild<QQuickItem *>(QStringLiteral("main_scroll"));
    if (!top_bar || !main_scroll || m_page->height() <= 0) {
        return; // nothing to fit yet: the window has no size
    }
    // The scroll area fills the screen below the top bar, down to its bottom edge.
    main_scroll->setPosition(QPointF(0, top_bar->height()));
    // A page 640 high with a bar of 56 leaves 584; a bar taller than the page gives 0 instead of a
    // negative height.
    main_scroll->setHeight(std::max(0.0, m_page->height() - top_bar->height()));
}

QString MainScreen::support_url() const
{
    return QStringLiteral(VELMAR_SUPPORT_URL);
}

void MainScreen::open_donations()
{
    qCInfo(lc_screens) << "Abriendo popup de invitar a donaciones";
    // copy_and_close leaves its own label on the button, so each opening sets the first one again.
    m_donations_button_text = QStringLiteral("Copy URL to Clipboard");
    m_donations_open = true;
    Q_EMIT donations_changed();
}

void MainScreen::copy_and_close()
{
    qCInfo(lc_screens) << "Copiando URL al Clipboard";
    const QString url = support_url();
    QString error;
    if (!m_set_clipboard(url, &error)) {
        qCWarning(lc_screens).noquote() << "Error al copiar la URL:" << error;
    }
    m_donations_button_text = QStringLiteral("URL Copied to Clipboard!");
    Q_EMIT donations_changed();
    // The delay leaves the new label visible for a moment before the popup closes. The browser
    // follows 300 ms after that, and its lambda holds the URL by value because the local is gone
    // by then.
    QTimer::singleShot(200, this, &MainScreen::donations_closed);
    qCInfo(lc_screens) << "Intentando abrir la URL en backgroud, no funciona bien en todas las plataformas";
    QTimer::singleShot(500, this, [this, url] { m_open_url(QUrl(url)); });
}

void MainScreen::donations_closed()
{
    // Pressing the copy button twice starts two of these timers; the guard lets only the first one
    // to fire emit the change.
    if (m_donations_open) {
        m_donations_open = false;
        Q_EMIT donations_changed();
    }
}
