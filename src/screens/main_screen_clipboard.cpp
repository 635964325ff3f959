// The main screen's copy control.
#include "screens/main_screen.h"

#include "platform/android_bridge.h"
#include "screens/clipboard.h"
#include "totp_logic/totp.h"
#include "velmar_log.h"

void MainScreen::copy_token_to_clipboard()
{
    if (counter_based()) {
        // A HOTP code is made on request only, never copied again from the card.
        return advance_counter(true);
    }
    const std::optional<QString> code = current_code();
    if (!code) {
        // Nothing to copy: the code label already says why.
        return;
    }
    const int period = m_selected_account->code_parameters()->period;
    // The code is a secret while it is valid: marked for the clipboard managers, and gone from the clipboard
    // when its period ends.
    copy_code(*code, std::chrono::seconds(totp_logic::seconds_left_in_step(now(), period)));
}

void MainScreen::copy_code(const QString &code, std::chrono::seconds lifetime)
{
    QString error;
    if (m_services.clipboard->set_secret(code, lifetime, &error)) {
        show_copy_feedback(QStringLiteral("¡Copiado!"));
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error al copiar al portapapeles: %1").arg(error));
    QString android_error;
    if (_copy_for_android(code, &android_error)) {
        return;
    }
    velmar_log::print_diagnostic(QStringLiteral("Error alternativo al copiar: %1").arg(android_error));
    show_copy_feedback(QStringLiteral("Error al copiar"));
}

bool MainScreen::_copy_for_android(const QString &text, QString *error)
{
    return m_services.android_bridge->set_primary_clip(QStringLiteral("OTP Token"), text, error);
}

