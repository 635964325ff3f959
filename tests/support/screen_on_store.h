#pragma once

// A main screen on the store in a folder, with the services it uses and no window: what a test of the screen's own
// logic builds, and builds again to see what a later start reads.
#include "platform/android_bridge.h"
#include "screens/account_list_model.h"
#include "screens/account_operations.h"
#include "screens/clipboard.h"
#include "screens/export_screen.h"
#include "screens/gate.h"
#include "screens/main_screen.h"
#include "screens/notices.h"
#include "shell/screen_manager.h"
#include "translations/translations.h"

#include <QDir>

namespace ui_test {

// The services, made before the screen that uses them.
struct ScreenServices
{
    ScreenServices(const QString &folder, const QString &platform_id, AndroidBridge *android)
        : m_store_path(QDir(folder).filePath(QStringLiteral("accounts.json")))
        , m_operations(&m_accounts, m_store_path, &m_notices)
        , m_export_screen(&m_accounts, &m_notices, {platform_id, folder, android ? android : &m_no_android})
        , m_android_bridge(android ? android : &m_no_android)
    {
    }

    MainScreen::Services services()
    {
        return {&m_accounts,
                &m_operations,
                &m_export_screen,
                &m_sm,
                &m_clipboard,
                &m_notices,
                &m_texts,
                m_android_bridge,
                [path = m_store_path](QString *error) { return JsonStore::open(path, error); }};
    }

    QString m_store_path;
    translations::Table m_texts{QString()};
    Gate m_gate;
    Notices m_notices{m_texts, &m_gate};
    Clipboard m_clipboard;
    ScreenManager m_sm;
    AccountListModel m_accounts;
    NoAndroidBridge m_no_android;
    AccountOperations m_operations;
    ExportScreen m_export_screen;
    AndroidBridge *m_android_bridge;
};

class ScreenOnStore : public ScreenServices, public MainScreen
{
public:
    enum class Load
    {
        Now,
        Later // the test calls load_accounts() itself, after it has set up what watches the load
    };

    explicit ScreenOnStore(const QString &folder, Load load = Load::Now,
                           const QString &platform_id = QStringLiteral("linux"), AndroidBridge *android = nullptr)
        : ScreenServices(folder, platform_id, android)
        , MainScreen(services())
    {
        if (load == Load::Now) {
            load_accounts();
        }
    }

    Notices *notices() { return &m_notices; }
    const QString &store_path() const { return m_store_path; }
    Clipboard *clipboard() { return &m_clipboard; }
};

} // namespace ui_test
