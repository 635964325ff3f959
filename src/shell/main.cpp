#include "export_utils/export_flow.h"
#include "shell/intent_bridge.h"
#include "shell/otp_app.h"
#include "shell/platform.h"
#include "shell/resource_paths.h"
#include "velmar_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngineExtensionPlugin>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(VelmarPlugin)

namespace {

// An interrupt from the terminal does not end the app.
void ignore_sigint(int) {}

// Qt aborts when it finds no display to connect to; say so plainly instead.
bool display_available()
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    if (!display_available()) {
        std::fputs("velmar: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                   "Start it inside a desktop session, or headless with QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 2;
    }

    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmar"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmar"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmar"));

    const QString translations_dir = QDir(QCoreApplication::applicationDirPath()).filePath("totp_translations");
    qCInfo(lc_lang).noquote() << "TRANSLATIONS_DIR:" << translations_dir;

    // The account-link bridge exists only in the Android build.
    constexpr bool ANDROID = false;
    IntentBridge *intent_bridge = nullptr;
    const auto intent_manager = std::make_unique<DummyIntentManager>();
    qCInfo(lc_intents) << "ANDROID:" << (ANDROID ? "True" : "False");
    qCInfo(lc_app).noquote() << (shell::resource_root().startsWith(u':')
                                     ? QStringLiteral("Resources bundled in %1").arg(shell::resource_root())
                                     : QStringLiteral("Not bundled"));

    // The backup export's own flag: the Android build reaches the media store through its bridge.
#if defined(Q_OS_ANDROID)
    export_utils::ANDROID = true;
    qCInfo(lc_export) << "export_utils: Android imports successful";
#else
    qCInfo(lc_export) << "export_utils: Android imports not available";
#endif

    std::signal(SIGINT, ignore_sigint);

    OTPApp::Options options;
    options.platform_id = shell::current_platform_id();
    options.user_data_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.intent_bridge = intent_bridge;
    options.translations_dir = translations_dir;
    OTPApp app(options);
    if (!app.start()) {
        return 1;
    }
    return application.exec();
}
