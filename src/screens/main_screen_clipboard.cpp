// The main screen's clipboard controls (copy the code, paste a link or a picture), and its notices from before the
// layout existed.
#include "screens/main_screen.h"

#include "platform/android_bridge.h"
#include "screens/add_account_screen.h"
#include "screens/clipboard.h"
#include "screens/import_screen.h"
#include "screens/notices.h"
#include "screens/qr_scan_screen.h"
#include "shell/otp_app.h"
#include "totp_logic/totp.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <QTimer>

#include <utility>

void MainScreen::copy_token_to_clipboard()
{
    const std::optional<QString> code = current_code();
    if (!code) {
        // Nothing to copy: the code label already says why.
        return;
    }
    const int period = m_selected_account->code_parameters()->period;

    QString error;
    // The code is a secret while it is valid: marked for the clipboard managers, and gone from the clipboard
    // when its period ends.
    const int seconds_left = totp_logic::seconds_left_in_step(now(), period);
    if (m_app->clipboard()->set_secret(*code, std::chrono::seconds(seconds_left), &error)) {
        show_copy_feedback(QStringLiteral("¡Copiado!"));
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error al copiar al portapapeles: %1").arg(error));
    QString android_error;
    if (_copy_for_android(*code, &android_error)) {
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error alternativo al copiar: %1").arg(android_error));
    show_copy_feedback(QStringLiteral("Error al copiar"));
}

void MainScreen::paste_link_from_clipboard()
{
    // Ctrl+V has no other use here, so silence would look like a key that does not work; the notice never
    // shows what the clipboard holds, which may be a password.
    if (m_app->add_account_screen()->paste_link_from_clipboard()) {
        return;
    }
    // Another authenticator's export, copied as a migration link: its accounts go to the restore's preview.
    QString error;
    const std::optional<QString> text = m_app->clipboard()->text(&error);
    if (text && text->trimmed().startsWith(QLatin1String("otpauth-migration:"), Qt::CaseInsensitive)) {
        m_app->import_screen()->open_text(*text, TR_KEY("Restore from the clipboard"));
        return;
    }
    // A screenshot or a copied picture of a QR code: its account link opens like a copied one.
    const QImage picture = m_app->clipboard()->image();
    if (picture.isNull()) {
        show_copy_feedback(TR_KEY("No account link in the clipboard"));
        return;
    }
    m_app->qr_scan_screen()->scan_picture(picture, [this](const QString &message) { show_copy_feedback(message); });
}

bool MainScreen::_copy_for_android(const QString &text, QString *error)
{
    return m_app->android_bridge()->set_primary_clip(QStringLiteral("OTP Token"), text, error);
}

