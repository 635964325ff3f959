#pragma once

// The running app of the tests that drive the real layout: its data folder, the application object and the
// shortcuts to its screens and items. A test class derives from QObject and from this.
#include "screens/add_account_screen.h"
#include "screens/main_screen.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/ui_test.h"

#include <QTemporaryDir>

#include <memory>

namespace ui_test {

class AppFixture
{
protected:
    QTemporaryDir m_dir;
    std::unique_ptr<OTPApp> m_app;

    AddAccountScreen *editor() const { return m_app->add_account_screen(); }
    MainScreen *main_screen() const { return m_app->main_screen(); }
    ScreenManager *sm() const { return m_app->sm(); }
    QQuickWindow *window() const { return m_app->window(); }
    QString accounts_path() const { return m_dir.filePath(QStringLiteral("accounts.json")); }
    QQuickItem *item(const QString &name) const { return find_item(window(), name); }
    QQuickItem *item(const char *name) const { return item(QString::fromLatin1(name)); }
};

} // namespace ui_test
