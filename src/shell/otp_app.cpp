#include "shell/otp_app.h"

#include "store/sync_device.h"

#include "export_utils/auto_backup.h"
#include "platform/android_bridge.h"
#include "platform/background.h"
#include "platform/keyring.h"
#include "platform/system_keyring.h"
#include "screens/account_list_model.h"
#include "screens/account_operations.h"
#include "screens/add_account_screen.h"
#include "screens/export_screen.h"
#include "screens/gate.h"
#include "screens/import_screen.h"
#include "screens/lock_screen.h"
#include "screens/main_screen.h"
#include "screens/notices.h"
#include "screens/qr_code_screen.h"
#include "screens/qr_scan_screen.h"
#include "screens/security_screen.h"
#include "screens/support_screen.h"
#include "shell/desktop_lock.h"
#include "shell/intake.h"
#include "shell/intent_bridge.h"
#include "shell/progress_accessibility.h"
#include "shell/resource_paths.h"
#include "shell/screen_manager.h"
#include "store/sync_device.h"
#include "velmar_log.h"
#include "translations/tr_key.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QProcess>
#include <QResource>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

// The store was moved into folder: this executable starts on it, detached, and this window ends the way closing it
// does. Each store folder has a window of its own, so the new one is the window for that folder at once.
bool restart_on(const QString &folder)
{
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--store"), folder})) {
        return false;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

struct FontFile
{
    const char *family;
    const char *file;
};

// The families the layout may name, each the regular face of its own family.
constexpr FontFile FONTS[] = {
    {"SourGummy", "images/SourGummy-Regular.ttf"},
    {"SourGummy-SemiBold", "images/SourGummy-SemiBold.ttf"},
    {"SourGummy-Bold", "images/SourGummy-Bold.ttf"},
    {"SourGummy-ExtraBold", "images/SourGummy-ExtraBold.ttf"},
    {"Roboto", "images/Roboto-Regular.ttf"},
    {"Roboto-Bold", "images/Roboto-Bold.ttf"},
    {"Icons", "images/materialdesignicons-webfont.ttf"},
};

constexpr int WINDOW_WIDTH = 500;
constexpr int WINDOW_HEIGHT = 700;
constexpr int WINDOW_MIN_WIDTH = 300;
constexpr int WINDOW_MIN_HEIGHT = 600;
constexpr int SCREEN_ORIENTATION_PORTRAIT = 1; // android.content.pm.ActivityInfo

} // namespace

OTPApp::OTPApp(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_translations(m_options.translations_dir)
{
    if (!m_options.android_bridge) {
#ifdef Q_OS_ANDROID
        m_options.android_bridge = jni_android_bridge();
#else
        static NoAndroidBridge no_android;
        m_options.android_bridge = &no_android;
#endif
    }
    // The services every screen shares, before any screen: loading the accounts may already show a notice. The
    // gate holds what comes in (a link macOS hands over at once, a notice about the store) until the layout is up.
    m_parts.gate = new Gate(this);
    m_parts.gate->hold();
    m_parts.clipboard = &m_clipboard;
    m_parts.notices = new Notices(m_translations, m_parts.gate, this);
    m_parts.qr_code_screen = new QrCodeScreen(m_translations, this);
    m_parts.support_screen = new SupportScreen(&m_clipboard, m_options.timings, m_translations, this);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, &OTPApp::on_application_state_changed);
        gui->installEventFilter(this);
    }
}

OTPApp::~OTPApp()
{
    // The layout binds to the screens: it goes first.
    m_engine.reset();
}

void OTPApp::make_screens()
{
    Parts &parts = m_parts;
    parts.sm = new ScreenManager(this);
    parts.accounts = new AccountListModel(this);
    parts.accounts->set_device([settings = settings_path()] { return sync_device::device_id(settings); });
    parts.operations = new AccountOperations(parts.accounts, accounts_file_path(), parts.notices, this);
    parts.export_screen = new ExportScreen(parts.accounts, parts.notices,
                                           {m_options.platform_id, m_options.user_data_dir, m_options.android_bridge},
                                           this);
    parts.main_screen = new MainScreen({parts.accounts, parts.operations, parts.export_screen, parts.sm,
                                        parts.clipboard, parts.notices, &m_translations, m_options.android_bridge,
                                        [this](QString *error) { return get_accounts_store(error); }},
                                       this);
    parts.add_account_screen = new AddAccountScreen(
        {parts.sm, parts.clipboard, parts.notices, &m_translations, m_options.android_bridge}, parts.accounts, this);
    parts.qr_scan_screen = new QrScanScreen([this] { return m_clipboard.image(); }, m_translations, this);
    parts.import_screen = new ImportScreen(
        parts.accounts, [main = parts.main_screen](const QList<Account> &added) { main->append_accounts(added); },
        parts.clipboard, parts.notices, m_translations, this);
    parts.lock_screen = new LockScreen(accounts_file_path(), m_translations, m_options.lock_timings, this);
    parts.lock_screen->set_keyring_source([this] { return keyring(); });
    parts.backup = new AutoBackup(this);
    parts.security_screen = new SecurityScreen(
        {parts.accounts, parts.lock_screen, parts.notices, &m_translations,
         settings_path(), [this] { return keyring(); }, parts.backup, accounts_file_path(), m_options.user_data_dir,
         m_options.restart ? m_options.restart : restart_on},
        this);
    parts.intake = new Intake({parts.add_account_screen, parts.qr_scan_screen, parts.import_screen, parts.clipboard,
                               parts.notices, parts.gate},
                              this);

    // The controllers that answer one another, each knowing only its own signals and slots.
    connect(parts.intake, &Intake::window_wanted, this, &OTPApp::raise_window);
    connect(parts.main_screen, &MainScreen::edit_requested, parts.add_account_screen, &AddAccountScreen::edit);
    connect(parts.main_screen, &MainScreen::qr_code_requested, parts.qr_code_screen, &QrCodeScreen::show_for);
    connect(parts.main_screen, &MainScreen::donations_requested, parts.support_screen, &SupportScreen::open_donations);
    connect(parts.add_account_screen, &AddAccountScreen::qr_code_requested, parts.qr_code_screen,
            &QrCodeScreen::show_for);
    connect(parts.add_account_screen, &AddAccountScreen::account_added, parts.main_screen,
            &MainScreen::add_account_callback);
    connect(parts.add_account_screen, &AddAccountScreen::account_edited, parts.main_screen,
            &MainScreen::edited_account_callback);
    connect(parts.security_screen, &SecurityScreen::aegis_vault_wanted, parts.export_screen,
            &ExportScreen::export_aegis_vault);
    connect(parts.lock_screen, &LockScreen::locking, this, &OTPApp::lock_down);
    connect(parts.lock_screen, &LockScreen::unlocked, this, &OTPApp::open_unlocked);
    const auto store_key = [lock = parts.lock_screen] { return lock->key(); };
    parts.export_screen->set_key_provider(store_key);
    parts.import_screen->set_key_provider(store_key);
    connect(parts.lock_screen, &LockScreen::encrypted_changed, this, [this] {
        const bool encrypted = m_parts.lock_screen->encrypted();
        m_parts.export_screen->set_encrypted(encrypted);
        // The desktop's lock is listened to only for a store there is something to lock in: a plain store's start
        // makes no D-Bus call.
        if (encrypted && !m_session_lock) {
            m_session_lock = make_desktop_session_lock();
            connect(m_session_lock.get(), &platform::SessionLock::locked, m_parts.lock_screen, &LockScreen::lock);
        }
    });
    parts.sm->set_hooks(ScreenManager::Screen::Main, {[main = parts.main_screen] { main->on_enter(); }, nullptr});
    parts.sm->set_hooks(ScreenManager::Screen::AddAccount,
                        {[editor = parts.add_account_screen] { editor->on_enter(); },
                         [editor = parts.add_account_screen] { editor->on_leave(); }});

    for (const QString &argument : std::exchange(m_early_arguments, {})) {
        parts.intake->open_argument(argument);
    }
}

bool OTPApp::build()
{
    const bool desktop = m_options.platform_id != QLatin1String("android");
    if (desktop) {
        qCInfo(lc_app).noquote() << "OTPApp: Hace resize a la ventana de la app porque corre plataforma="
                                 << m_options.platform_id;
    }

    // First of all: the layout's texts go through _() as it is built, and reading the locale calls setlocale,
    // which must not run while the store's writer thread may be formatting numbers.
    m_translations.load_system_language();
    // From here on nothing sets the locale, so the read-ahead may parse numbers meanwhile. A large store takes
    // as long to parse as the layout takes to load: side by side, the window shows the sooner.
    m_store_read.emplace([path = accounts_file_path()] {
        StoreRead read;
        read.store = JsonStore::open(path, &read.error, {}, &read.needs_key);
        return read;
    });

    make_screens();

    // The fonts go in before the layout, not in on_start: a text laid out before its font is registered is laid
    // out again once it is.
    register_fonts();
    const QUrl layout = shell::resource_url(shell::get_resource_path(QStringLiteral("otp_app.qml")));
    // Before the first item: a screen reader already listening asks for the items' accessible objects as they
    // are made.
    shell::install_progress_accessibility();
    m_engine = std::make_unique<QQmlApplicationEngine>();
    QVariantMap properties{
        {QStringLiteral("app"), QVariant::fromValue(this)},
        {QStringLiteral("gate"), QVariant::fromValue(m_parts.gate)},
        {QStringLiteral("notices"), QVariant::fromValue(m_parts.notices)},
        {QStringLiteral("intake"), QVariant::fromValue(m_parts.intake)},
        {QStringLiteral("sm"), QVariant::fromValue(m_parts.sm)},
        {QStringLiteral("main_screen"), QVariant::fromValue(m_parts.main_screen)},
        {QStringLiteral("add_account_screen"), QVariant::fromValue(m_parts.add_account_screen)},
        {QStringLiteral("qr_scan_screen"), QVariant::fromValue(m_parts.qr_scan_screen)},
        {QStringLiteral("import_screen"), QVariant::fromValue(m_parts.import_screen)},
        {QStringLiteral("support_screen"), QVariant::fromValue(m_parts.support_screen)},
        {QStringLiteral("qr_code_screen"), QVariant::fromValue(m_parts.qr_code_screen)},
        {QStringLiteral("lock_screen"), QVariant::fromValue(m_parts.lock_screen)},
        {QStringLiteral("security_screen"), QVariant::fromValue(m_parts.security_screen)},
    };
    if (desktop) {
        // The window is made at its size: a layout first built for a window of no width would be built again
        // at the real one.
        properties.insert(QStringLiteral("width"), WINDOW_WIDTH);
        properties.insert(QStringLiteral("height"), WINDOW_HEIGHT);
    }
    m_engine->setInitialProperties(properties);
    m_parts.qr_code_screen->attach_engine(m_engine.get());
    m_engine->load(layout);
    const QList<QObject *> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window) {
        std::fprintf(stderr, "velmar: the layout %s could not be loaded%s\n", qPrintable(layout.toString()),
                     roots.isEmpty() ? "" : " (its root is not a window)");
        return false;
    }

    if (desktop) {
        m_window->setMinimumSize(QSize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT));
    }
    // 64 px is what window managers draw a window's icon at; a larger one would stay in memory as a bitmap.
    m_window->setIcon(QIcon(shell::get_image_path(QStringLiteral("app_icon/velmar_64.png"))));
    m_first_read = std::exchange(m_store_read, std::nullopt)->take();
    if (m_first_read->needs_key) {
        // An encrypted store opens on the lock page; the gate stays held until it is unlocked.
        m_first_read.reset();
        m_parts.lock_screen->start_locked();
        // On a machine that keeps the store's keyring secret, the store opens without the password.
        m_parts.lock_screen->unlock_with_keyring();
    } else {
        // A notice about the store waits at the gate for the layout.
        m_parts.main_screen->load_accounts();
        // What waited at the gate (a notice about the store, a link macOS handed over) goes on once the window's
        // first events have run.
        QTimer::singleShot(0, m_parts.gate, &Gate::release);
    }
    m_saved_selected_account.reset();
    m_saved_pause_timestamp.reset();

    QString error;
    if (IntentBridge *bridge = lookup_intent_bridge(&error)) {
        bridge->set_app_instance(this);
        qCInfo(lc_intents) << "Intent manager configurado exitosamente";
    } else {
        qCWarning(lc_intents).noquote() << "No se pudo configurar intent manager:" << error;
    }
    return true;
}

void OTPApp::on_start()
{
    qCInfo(lc_app).noquote() << "Velmar version:" << VERSION;

    const QString font_path = shell::get_image_path(QStringLiteral("Roboto-Regular.ttf"));
    const QString layout_path = shell::get_resource_path(QStringLiteral("otp_app.qml"));
    const QString icon_path = shell::get_image_path(QStringLiteral("logoVELMARr.png"));
    qCInfo(lc_app).noquote() << "Fuente:" << font_path << "existe:" << QFileInfo::exists(font_path);
    qCInfo(lc_app).noquote() << "Layout:" << layout_path << "existe:" << QFileInfo::exists(layout_path);
    qCInfo(lc_app).noquote() << "Icono:" << icon_path;

    qCInfo(lc_app).noquote() << "Directorio de datos:" << m_options.user_data_dir;
    initialize_app_features();

    QString error;
    if (m_options.platform_id == QLatin1String("android")) {
        if (IntentBridge *bridge = lookup_intent_bridge(&error)) {
            bridge->check_intent_on_start();
            qCInfo(lc_intents) << "Verificación de intents al iniciar completada";
        } else {
            qCWarning(lc_intents).noquote() << "Error verificando intents:" << error;
        }
    }
    if (lookup_intent_bridge(&error)) {
        QTimer::singleShot(m_options.timings.app_ready_ms, this, &OTPApp::_mark_app_ready);
    } else {
        qCWarning(lc_intents).noquote() << "Error setting app ready:" << error;
    }
}

void OTPApp::initialize_app_features()
{
    // Portrait on Android; a refusal leaves the device's choice, which is nothing worth a log entry.
    if (m_options.platform_id == QLatin1String("android")) {
        QString ignored;
        m_options.android_bridge->set_requested_orientation(SCREEN_ORIENTATION_PORTRAIT, &ignored);
    }
}

void OTPApp::_mark_app_ready()
{
    QString error;
    if (IntentBridge *bridge = lookup_intent_bridge(&error)) {
        bridge->set_app_ready(true);
        qCInfo(lc_intents) << "INTENTS: App marked as ready for intents";
    } else {
        qCWarning(lc_intents).noquote() << "Error marking app ready:" << error;
    }
}

bool OTPApp::start()
{
    if (!build()) {
        return false;
    }
    on_start();
    connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this] {
            qCInfo(lc_app) << "OTPApp: Primer frame mostrado";
            // The backups' settings wait for the window: nothing of theirs is on the way to its first frame.
            QTimer::singleShot(0, m_parts.security_screen, &SecurityScreen::load_backup_settings);
        },
        Qt::SingleShotConnection);
    m_window->show();
    return true;
}

void OTPApp::open_argument(const QString &argument)
{
    if (m_parts.intake) {
        m_parts.intake->open_argument(argument);
    } else {
        m_early_arguments.append(argument);
    }
}

void OTPApp::raise_window()
{
    if (!m_window) {
        return;
    }
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    // A window manager may refuse the keyboard to a window that did not ask through a click; it then marks it.
    m_window->requestActivate();
}

bool OTPApp::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application, which sees every object's events first; only the application's own
    // are looked at. Those of others may come from inside a delivery that is tearing its receiver down (the
    // single instance's socket notifier, deleted by a failed accept).
    if (watched == QCoreApplication::instance() && event->type() == QEvent::FileOpen) {
        const auto *open = static_cast<QFileOpenEvent *>(event);
        const QUrl url = open->url();
        open_argument(url.isLocalFile() || url.scheme().isEmpty() ? open->file() : url.toString(QUrl::FullyEncoded));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool OTPApp::on_pause()
{
    m_saved_selected_account = m_parts.main_screen->selected_account();
    if (m_saved_selected_account) {
        m_saved_pause_timestamp = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    }
    m_parts.main_screen->stop_timer();

    QString error;
    if (IntentBridge *bridge = lookup_intent_bridge(&error)) {
        bridge->set_app_ready(false);
        qCInfo(lc_intents) << "INTENTS: App paused, marked as not ready";
    } else {
        qCWarning(lc_intents).noquote() << "Error marking app not ready on pause:" << error;
    }
    qCInfo(lc_intents) << "INTENTS: App paused. State saved.";
    return true;
}

void OTPApp::on_resume()
{
    initialize_app_features();
    if (m_saved_selected_account) {
        const std::optional<Account> &current = m_parts.main_screen->selected_account();
        if (!current || !(*current == *m_saved_selected_account)) {
            m_parts.main_screen->restore_selected_account(*m_saved_selected_account);
        }
        if (m_saved_pause_timestamp) {
            const double elapsed = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - *m_saved_pause_timestamp;
            std::printf("App resumed. Elapsed time: %.2f seconds\n", elapsed);
            std::fflush(stdout);
        }
        m_parts.main_screen->start_timer();
    }

    QString error;
    if (IntentBridge *bridge = lookup_intent_bridge(&error)) {
        bridge->set_app_ready(true);
        qCInfo(lc_intents) << "INTENTS: App resumed, marked as ready";
    } else {
        qCWarning(lc_intents).noquote() << "Error marking app ready on resume:" << error;
    }
    qCInfo(lc_intents) << "INTENTS: App resumed. State restored.";
    m_parts.main_screen->update_otp_display();
}

void OTPApp::on_application_state_changed(Qt::ApplicationState state)
{
    // Desktop windows only move between active and inactive; mobile apps are suspended in the background.
    if (state == Qt::ApplicationSuspended && m_parts.lock_screen) {
        // A phone app in the background keeps nothing open.
        m_parts.lock_screen->lock();
    }
    if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden) {
        if (!m_paused && m_parts.main_screen) {
            m_paused = on_pause();
        }
    } else if (state == Qt::ApplicationActive && m_paused) {
        m_paused = false;
        on_resume();
    }
}

void OTPApp::lock_down()
{
    Parts &parts = m_parts;
    // From now on nothing from outside goes on, and no popup or notice shows, until the store is unlocked.
    parts.gate->hold();
    parts.clipboard->forget_secret();
    parts.qr_code_screen->close();
    parts.import_screen->close();
    parts.export_screen->cancel();
    parts.qr_scan_screen->cancel_pick();
    parts.add_account_screen->drop_form();
    parts.main_screen->clear_selection();
    parts.main_screen->stop_timer();
    parts.operations->forget_all();
    m_saved_selected_account.reset();
    // Last: the list's records are then held by it alone, and wiped as it lets them go.
    parts.accounts->forget();
}

void OTPApp::open_unlocked()
{
    m_parts.main_screen->load_accounts();
    m_parts.main_screen->on_enter();
    m_parts.gate->release();
}

Keyring *OTPApp::keyring()
{
    if (m_options.keyring) {
        return m_options.keyring;
    }
    if (!std::exchange(m_system_keyring_made, true)) {
        m_system_keyring = make_system_keyring(this);
    }
    return m_system_keyring.get();
}

std::optional<JsonStore> OTPApp::get_accounts_store(QString *error) const
{
    if (m_first_read) {
        StoreRead read = std::move(*std::exchange(m_first_read, std::nullopt));
        if (error) {
            *error = read.error;
        }
        return std::move(read.store);
    }
    return JsonStore::open(accounts_file_path(), error, m_parts.lock_screen ? m_parts.lock_screen->key() : nullptr);
}

QString OTPApp::settings_path() const
{
    return m_options.settings_path.isEmpty() ? QDir(m_options.user_data_dir).filePath(QStringLiteral("settings.ini"))
                                             : m_options.settings_path;
}

QString OTPApp::accounts_file_path() const
{
    return QDir(m_options.store_dir.isEmpty() ? m_options.user_data_dir : m_options.store_dir)
        .filePath(QStringLiteral("accounts.json"));
}

QUrl OTPApp::get_image_path(const QString &image_name) const
{
    return shell::resource_url(shell::get_image_path(image_name));
}

IntentBridge *OTPApp::lookup_intent_bridge(QString *error) const
{
    if (!m_options.intent_bridge && error) {
        *error = QStringLiteral("the account-link bridge totp_android_intents is not available on %1")
                     .arg(m_options.platform_id);
    }
    return m_options.intent_bridge;
}

void OTPApp::register_fonts()
{
    for (const FontFile &font : FONTS) {
        const QString path = shell::get_resource_path(QString::fromLatin1(font.file));
        // A font stored uncompressed in the executable is handed over where it lies: registered from its path,
        // it would be read into memory twice, once to register it and once more to draw with it.
        const QResource resource(path);
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())))
                           : QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lc_app).noquote() << "No se pudo registrar la fuente" << path;
            continue;
        }
        // The file's own family name ("Sour Gummy") answers to the name the layout uses too.
        const QString alias = QString::fromLatin1(font.family);
        if (!families.contains(alias)) {
            QFont::insertSubstitution(alias, families.first());
        }
    }
}
