#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// `velmar encrypt`, `velmar decrypt` and `velmar change-password`: the store sealed under a password, written
// back in the clear, or given a new password, from the command line and without a window. The password comes
// from the terminal, typed without echo, or with --password-stdin from standard input (one line; for
// change-password the current password, then the new one). Nothing is written on any refusal.
namespace store_command_line {

inline const QStringList COMMANDS = {QStringLiteral("encrypt"), QStringLiteral("decrypt"),
                                     QStringLiteral("change-password")};
inline const QString PASSWORD_STDIN = QStringLiteral("--password-stdin");
// --store FOLDER (or --store=FOLDER): the store in that folder, as the window's option of that name.
inline const QString STORE = QStringLiteral("--store");

// Whether the arguments (the program first) run one of the commands: its name is the first argument (a file
// of that name is opened as ./encrypt).
bool is_command(const QStringList &arguments);

// The folder of the store the command works on: the one --store names, made absolute against working_dir, or
// default_dir without one.
QString store_dir(const QStringList &arguments, const QString &working_dir, const QString &default_dir);

// The commands and their exit statuses, as velmar --help lists them.
QString help_text();

struct Context
{
    QString store_path;       // accounts.json in the store's folder (store_dir)
    QString translations_dir; // where the messages' translations are (beside the executable)
    // Whether a Velmar window is open on the store, found without handing it anything.
    std::function<bool()> window_open;
    // The same, and where none is, none can start until the command ends: asked just before the write.
    std::function<bool()> keep_windows_out;
    // Takes the store's secret out of the system keyring after decrypt (the entry its keyring slot named); false
    // when the keyring kept it. Unset: there is no keyring to ask.
    std::function<bool(const QString &entry)> remove_keyring_entry;
};

// Runs the command the arguments name (the program first, then the command and its option); returns its exit
// status (store_commands::Status). Messages go to standard error, in the user's language; the only output is
// the recovery key of encrypt --password-stdin.
int run(const QStringList &arguments, const Context &context);

} // namespace store_command_line
