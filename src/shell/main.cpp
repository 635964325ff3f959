#include "export_utils/export_flow.h"
#include "platform/command_line.h"
#include "platform/keyring.h"
#include "platform/platform_id.h"
#include "platform/quit_signals.h"
#include "platform/store_command_line.h"
#include "platform/system_keyring.h"
#include "platform/url_handler.h"
#include "shell/intent_bridge.h"
#include "shell/otp_app.h"
#include "shell/resource_paths.h"
#include "shell/single_instance.h"
#include "velmar_log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLockFile>
#include <QQmlEngineExtensionPlugin>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>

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

void name_the_application()
{
    QCoreApplication::setApplicationName(QStringLiteral("velmar"));
    QCoreApplication::setApplicationVersion(OTPApp::VERSION);
}

// Help, the version and the Windows link handler registration, with no window: QCommandLineParser prints
// them (a message box on Windows without a console) and exits; a mistake on the line exits 1.
int answer_without_window(int argc, char *argv[])
{
    QCoreApplication core(argc, argv);
    name_the_application();
    QCommandLineParser parser;
    command_line::describe(parser);
    parser.process(core);
#ifdef Q_OS_WIN
    if (parser.isSet(command_line::REGISTER_URL_HANDLER)) {
        QString error;
        if (!url_handler::register_for_current_user(QCoreApplication::applicationFilePath(), &error)) {
            std::fprintf(stderr, "velmar: the link handler could not be registered: %s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
#endif
    return 0;
}

// The interface texts, in the folder beside the executable.
QString translations_dir() { return QDir(QCoreApplication::applicationDirPath()).filePath("totp_translations"); }

QString user_data_dir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// The folder the window keeps the store in for good: settings.ini in the data folder names it when it was moved.
QString standard_store_dir(const QString &user_data_dir)
{
    return command_line::kept_store_dir(QDir(user_data_dir).filePath(QStringLiteral("settings.ini")), user_data_dir);
}

// encrypt, decrypt and change-password work on the store with no window, and never beside an open one.
int run_store_command(int argc, char *argv[], const QStringList &arguments)
{
    QCoreApplication core(argc, argv);
    name_the_application();
    const QString store_dir =
        store_command_line::store_dir(arguments, QDir::currentPath(), standard_store_dir(user_data_dir()));
    const SingleInstance::Place place = SingleInstance::place_for_current_user(store_dir);
    QLockFile lock(place.lock_path);
    store_command_line::Context context;
    context.store_path = QDir(store_dir).filePath(QStringLiteral("accounts.json"));
    context.translations_dir = translations_dir();
    context.window_open = [&place] { return SingleInstance::window_runs(place); };
    context.keep_windows_out = [&place, &lock] { return !SingleInstance::window_runs(place, &lock); };
    context.remove_keyring_entry = [](const QString &entry) {
        const std::unique_ptr<Keyring> keyring = make_system_keyring();
        if (!keyring) {
            return true; // a build without a keyring kept nothing there
        }
        QEventLoop loop;
        QObject waiting; // an answer after the wait is given up on goes nowhere
        bool removed = false;
        keyring->remove(entry, &waiting, [&](const Keyring::Result &result) {
            removed = result.outcome != Keyring::Outcome::Failed;
            loop.quit();
        });
        QTimer::singleShot(std::chrono::seconds(15), &loop, &QEventLoop::quit);
        loop.exec();
        return removed;
    };
    return store_command_line::run(arguments, context);
}

QStringList raw_arguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    velmar_log::switch_off_output();
    if (store_command_line::is_command(raw_arguments(argc, argv))) {
        return run_store_command(argc, argv, raw_arguments(argc, argv));
    }
    if (command_line::answers_without_window(raw_arguments(argc, argv))) {
        return answer_without_window(argc, argv);
    }
    if (!display_available()) {
        std::fputs("velmar: no display found (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                   "Start it inside a desktop session, or headless with QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 2;
    }

    QGuiApplication application(argc, argv);
    name_the_application();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmar"));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmar"));

    // Qt has taken its own options out of the arguments by now; an unknown option ends here with exit code 1.
    QCommandLineParser parser;
    command_line::describe(parser);
    parser.process(application);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "velmar: one link at most, %d given (see velmar --help)\n", int(positional.size()));
        return 1;
    }
    // A file is made absolute here, where its path was given.
    const QString argument = command_line::classify(positional.value(0), QDir::currentPath()).text;

    const QString user_data_dir = ::user_data_dir();
    // One window for each store: a later start for the same folder hands over to it, another folder has its own.
    // --store names the folder for this run only, over the one the window keeps.
    const QString store_dir = command_line::store_dir(parser, QDir::currentPath(), standard_store_dir(user_data_dir));
    SingleInstance single_instance(SingleInstance::place_for_current_user(store_dir));
    switch (single_instance.claim(argument)) {
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unanswered:
        std::fputs("velmar: the Velmar window that is open did not answer\n", stderr);
        return 1;
    case SingleInstance::Role::TooLong:
        std::fprintf(stderr, "velmar: the link is longer than %d bytes, more than the open window takes\n",
                     int(SingleInstance::MAX_MESSAGE_BYTES));
        return 1;
    case SingleInstance::Role::Alone:
        qCWarning(lc_app).noquote() << "A window of its own, later starts cannot reach it:" << single_instance.error();
        break;
    case SingleInstance::Role::Primary:
        break;
    }

    const QString translations_dir = ::translations_dir();
    qCInfo(lc_lang).noquote() << "TRANSLATIONS_DIR:" << translations_dir;

    // The account-link bridge exists only in the Android build.
    constexpr bool ANDROID = false;
    IntentBridge *intent_bridge = nullptr;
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
    // Asked to end by a signal, the app quits as when its window is closed: a copied code still on the clipboard
    // is cleared on the way out, before a clipboard manager could keep it.
    const platform::QuitOnSignals quit_on_signals;

    OTPApp::Options options;
    options.platform_id = platform::current_platform_id();
    options.user_data_dir = user_data_dir;
    options.store_dir = store_dir;
    options.intent_bridge = intent_bridge;
    options.translations_dir = translations_dir;
    OTPApp app(options);
    QObject::connect(&single_instance, &SingleInstance::message_received, &app, &OTPApp::open_argument);
    if (!app.start()) {
        return 1;
    }
    if (!argument.isEmpty()) {
        app.open_argument(argument);
    }
    return application.exec();
}
