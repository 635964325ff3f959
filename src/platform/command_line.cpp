#include "platform/command_line.h"

#include "platform/local_file.h"
#include "platform/store_command_line.h"
#include "store/store_move.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace command_line {

void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Time-based one-time codes for your accounts.\n"
                                                    "A running Velmar window takes the link of a later start.\n\n") +
                                     store_command_line::help_text());
    parser.addHelpOption();
    parser.addVersionOption();
#ifdef Q_OS_WIN
    parser.addOption(QCommandLineOption(REGISTER_URL_HANDLER,
                                        QStringLiteral("Open otpauth:// links with this program, for the current "
                                                       "user, then exit.")));
#endif
    parser.addOption(QCommandLineOption(STORE,
                                        QStringLiteral("Keep the accounts in FOLDER/accounts.json for this run (made "
                                                       "there when there is none): a folder that a file-sync engine "
                                                       "shares with your other devices, say. Each folder has a "
                                                       "window of its own."),
                                        QStringLiteral("FOLDER")));
    parser.addPositionalArgument(QStringLiteral("link"),
                                 QStringLiteral("An otpauth:// account link, or a picture of its QR code, to show "
                                                "in the account editor; a migration link, or a backup or export "
                                                "file (TXT, HTML, JSON), to restore from."),
                                 QStringLiteral("[link|picture|file]"));
}

bool answers_without_window(const QStringList &arguments)
{
    QStringList words = {QStringLiteral("-h"),         QStringLiteral("-?"), QStringLiteral("--help"),
                         QStringLiteral("--help-all"), QStringLiteral("-v"), QStringLiteral("--version")};
#ifdef Q_OS_WIN
    words << QStringLiteral("--") + REGISTER_URL_HANDLER;
#endif
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--")) {
            return false;
        }
        if (words.contains(arguments.at(i))) {
            return true;
        }
    }
    return false;
}

Target classify(const QString &argument, const QString &working_dir)
{
    const QString trimmed = argument.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // RFC 3986 3.1: a scheme is a letter, then letters, digits, "+", "-" or ".".
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const QRegularExpressionMatch match = scheme.match(trimmed);
    if (match.hasMatch() && match.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
        return {Target::Link, trimmed};
    }
    const QString path = match.hasMatch() ? QUrl(trimmed).toLocalFile() : trimmed;
    return {Target::File, local_file::absolute_path(path, working_dir)};
}

QString store_dir(const QCommandLineParser &parser, const QString &working_dir, const QString &default_dir)
{
    if (!parser.isSet(STORE) || parser.value(STORE).trimmed().isEmpty()) {
        return default_dir;
    }
    return QDir::cleanPath(QDir(working_dir).absoluteFilePath(parser.value(STORE)));
}

QString kept_store_dir(const QString &settings_path, const QString &standard_dir)
{
    const QString kept = QSettings(settings_path, QSettings::IniFormat).value(store_move::SETTINGS_KEY).toString();
    return kept.trimmed().isEmpty() ? standard_dir : QDir::cleanPath(QDir(standard_dir).absoluteFilePath(kept));
}

} // namespace command_line
