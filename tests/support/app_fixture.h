#pragma once

// The running app of the tests that drive the real layout: its data folder, the application object and the
// shortcuts to its screens and items. A test class derives from QObject and from this.
#include "screens/add_account_screen.h"
#include "screens/import_screen.h"
#include "screens/main_screen.h"
#include "screens/notices.h"
#include "screens/qr_scan_screen.h"
#include "shell/intake.h"
#include "shell/otp_app.h"
#include "shell/screen_manager.h"
#include "support/app_options.h"
#include "support/file_test.h"
#include "support/ui_test.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace ui_test {

class AppFixture
{
protected:
    QTemporaryDir m_dir;
    std::unique_ptr<OTPApp> m_app;

    AddAccountScreen *editor() const { return m_app->parts().add_account_screen; }
    MainScreen *main_screen() const { return m_app->parts().main_screen; }
    ScreenManager *sm() const { return m_app->sm(); }
    QQuickWindow *window() const { return m_app->window(); }
    QString accounts_path() const { return m_dir.filePath(QStringLiteral("accounts.json")); }
    QQuickItem *item(const QString &name) const { return find_item(window(), name); }
    QQuickItem *item(const char *name) const { return item(QString::fromLatin1(name)); }

    // The editor's five fields, in the form's order.
    static inline const QStringList FORM_FIELD_IDS = {QStringLiteral("name_input"), QStringLiteral("issuer_input"),
                                                      QStringLiteral("secret_input"), QStringLiteral("digits_input"),
                                                      QStringLiteral("period_input")};

    // The options the tests start the app with (ui_test::app_options) on this fixture's data folder; a test
    // changes the ones it needs (timings it waits out, a translations folder) before starting.
    OTPApp::Options options(const QString &platform_id = QStringLiteral("linux")) const
    {
        return ui_test::app_options(platform_id, m_dir.path());
    }
    // A new app, built and started by the test itself. The one before ends first: two would share the store.
    OTPApp *make_app(const OTPApp::Options &app_options)
    {
        m_app.reset();
        m_app = std::make_unique<OTPApp>(app_options);
        return m_app.get();
    }
    // The store holding accounts (a JSON array), read by the next start or load.
    [[nodiscard]] bool write_store(const nlohmann::ordered_json &accounts) const
    {
        return file_test::write_accounts(accounts_path(), accounts);
    }
    // Starts the app on whatever the data folder holds and waits for its first full frame.
    [[nodiscard]] bool start_app(const OTPApp::Options &app_options)
    {
        return make_app(app_options)->start() && show_ready(window());
    }
    // Starts the app on a store holding accounts (a JSON array) and waits for its first full frame. An app
    // before ends first, so none of its writes lands on the new store.
    [[nodiscard]] bool start_app_on(const nlohmann::ordered_json &accounts)
    {
        return start_app_on(accounts, options());
    }
    [[nodiscard]] bool start_app_on(const nlohmann::ordered_json &accounts, const OTPApp::Options &app_options)
    {
        m_app.reset();
        return write_store(accounts) && start_app(app_options);
    }
    // What the editor's five fields show.
    QStringList shown_form() const
    {
        QStringList texts;
        for (const QString &id : FORM_FIELD_IDS) {
            texts.append(item(id)->property("text").toString());
        }
        return texts;
    }
};

} // namespace ui_test
