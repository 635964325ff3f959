#include "screens/add_account_screen.h"

#include "shell/otp_app.h"
#include "shell/screen_manager.h"

AddAccountScreen::AddAccountScreen(OTPApp *app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
}

void AddAccountScreen::on_cancel()
{
    m_app->sm()->set_current(QStringLiteral("main"));
    m_app->sm()->set_direction(QStringLiteral("right"));
}
