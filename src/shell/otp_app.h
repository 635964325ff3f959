#pragma once

#include "platform/background.h"
#include "platform/session_lock.h"
#include "screens/lock_screen.h"
#include "screens/clipboard.h"
#include "shell/timings.h"
#include "store/account.h"
#include "store/json_store.h"
#include "translations/translations.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AccountListModel;
class AccountOperations;
class AutoBackup;
class Keyring;
class AddAccountScreen;
class AndroidBridge;
class ExportScreen;
class Gate;
class ImportScreen;
class LockScreen;
class SecurityScreen;
class Intake;
class IntentBridge;
class MainScreen;
class Notices;
class QQmlApplicationEngine;
class QrCodeScreen;
class QrScanScreen;
class ScreenManager;
class SupportScreen;

// The application object: it makes the services and the screens' controllers, hands each what it uses, connects
// those that answer one another, and loads the window. Nothing else includes it but the start.
class OTPApp : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created at process start")
    Q_PROPERTY(QString version READ version CONSTANT FINAL)
    Q_PROPERTY(QString platform_id READ platform_id CONSTANT FINAL)
    Q_PROPERTY(int slide_ms READ slide_ms CONSTANT FINAL)
    Q_PROPERTY(int copy_notice_ms READ copy_notice_ms CONSTANT FINAL)
    Q_PROPERTY(int export_notice_ms READ export_notice_ms CONSTANT FINAL)
    Q_PROPERTY(int undo_notice_ms READ undo_notice_ms CONSTANT FINAL)

public:
    static inline const QString VERSION = QStringLiteral("v4.4.30-WIN");

    struct Options
    {
        QString platform_id;
        QString user_data_dir;
        // The Android account-link bridge; null where it does not exist.
        IntentBridge *intent_bridge = nullptr;
        // The Android platform calls; null stands for a platform without them.
        AndroidBridge *android_bridge = nullptr;
        // Where "{language}.txt" translation files are looked for.
        QString translations_dir{};
        Timings timings{};
        LockScreen::Timings lock_timings{};
        // The settings file; by default settings.ini in the user data folder.
        QString settings_path{};
        // The keyring the store's keyring slot uses in place of the system's (tests); not owned.
        Keyring *keyring = nullptr;
        // The folder holding accounts.json; by default the user data folder.
        QString store_dir{};
        // Starts Velmar again on the store in folder and quits this one (the store was moved there); by default
        // this executable, detached, with --store folder. False when it could not start.
        std::function<bool(const QString &folder)> restart{};
    };

    explicit OTPApp(Options options, QObject *parent = nullptr);
    ~OTPApp() override;

    // Sizes the window, creates the screens and loads the layout. False, with a message on stderr, when the
    // layout could not be loaded.
    bool build();
    void on_start();
    void initialize_app_features();
    void _mark_app_ready();
    // build(), on_start(), then shows the window.
    bool start();

    // What the app is made of: main() and the tests reach the controllers here. Whatever comes in from outside
    // goes through the intake.
    struct Parts
    {
        Gate *gate = nullptr;
        ScreenManager *sm = nullptr;
        Clipboard *clipboard = nullptr;
        Notices *notices = nullptr;
        Intake *intake = nullptr;
        AccountListModel *accounts = nullptr;
        AccountOperations *operations = nullptr;
        MainScreen *main_screen = nullptr;
        ExportScreen *export_screen = nullptr;
        AddAccountScreen *add_account_screen = nullptr;
        QrScanScreen *qr_scan_screen = nullptr;
        ImportScreen *import_screen = nullptr;
        SupportScreen *support_screen = nullptr;
        QrCodeScreen *qr_code_screen = nullptr;
        LockScreen *lock_screen = nullptr;
        SecurityScreen *security_screen = nullptr;
        AutoBackup *backup = nullptr;
    };
    const Parts &parts() const { return m_parts; }
    ScreenManager *sm() const { return m_parts.sm; }
    // What a start was given, on its command line or handed over by a later one: see Intake::open_argument.
    void open_argument(const QString &argument);
    // Shows the window, restored from minimized, on top and with the keyboard where the platform allows it.
    void raise_window();

    // The app goes to the background: the countdown stops and the selection is remembered. Returns true.
    bool on_pause();
    // Back from the background: the selection is restored and the countdown restarted.
    void on_resume();
    const std::optional<Account> &saved_selected_account() const { return m_saved_selected_account; }

    // A store on accounts.json in the user data directory, opened afresh on every call but the first one after
    // build(), which takes the store as read while the layout loaded.
    std::optional<JsonStore> get_accounts_store(QString *error = nullptr) const;
    QString accounts_file_path() const;
    // The settings file (INI): the one given, or settings.ini in the data folder.
    QString settings_path() const;

    Q_INVOKABLE QUrl get_image_path(const QString &image_name) const;
    // The interface text for key, or key itself.
    Q_INVOKABLE QString _(const QString &key) const { return m_translations.lookup(key); }
    const translations::Table &translations() const { return m_translations; }

    QString version() const { return VERSION; }
    QString platform_id() const { return m_options.platform_id; }
    QString user_data_dir() const { return m_options.user_data_dir; }
    int slide_ms() const { return m_options.timings.slide_ms; }
    int copy_notice_ms() const { return m_options.timings.copy_notice_ms; }
    int export_notice_ms() const { return m_options.timings.export_notice_ms; }
    int undo_notice_ms() const { return m_options.timings.undo_notice_ms; }
    QQuickWindow *window() const { return m_window; }
    QQmlApplicationEngine *engine() const { return m_engine.get(); }

protected:
    // macOS hands links and files opened with the app to the application object as QEvent::FileOpen.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The controllers, each given what it uses, and the connections between them.
    void make_screens();
    IntentBridge *lookup_intent_bridge(QString *error) const;
    void register_fonts();
    void on_application_state_changed(Qt::ApplicationState state);
    // Locking: everything that holds or shows an account lets go of it, before the key goes.
    void lock_down();
    // The store's accounts are loaded (with the key once unlocked) and what waited at the gate goes on.
    void open_unlocked();
    // The system keyring (or the options' one), made when first asked for; null where the build has none.
    Keyring *keyring();

    Options m_options;
    Parts m_parts;
    Clipboard m_clipboard;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // The store, read and parsed on a thread of its own while the layout loads (in place when no thread could be
    // had); taken once.
    struct StoreRead
    {
        std::optional<JsonStore> store;
        QString error;
        bool needs_key = false;
    };
    std::optional<background::Ahead<StoreRead>> m_store_read;
    mutable std::optional<StoreRead> m_first_read; // as read ahead, until the load at start takes it
    QPointer<QQuickWindow> m_window;
    translations::Table m_translations;
    std::optional<Account> m_saved_selected_account;
    std::optional<double> m_saved_pause_timestamp; // wall-clock seconds
    bool m_paused = false;
    // The desktop's screen lock, listened to once the store is encrypted.
    std::unique_ptr<platform::SessionLock> m_session_lock;
    std::unique_ptr<Keyring> m_system_keyring;
    bool m_system_keyring_made = false;
    // What macOS handed over before the screens were made.
    QStringList m_early_arguments;
};
