#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The command line `velmar [LINK]`: its options, and what the one argument it takes stands for.
namespace command_line {

// The option that writes the otpauth link handler into the Windows registry; no such option elsewhere.
inline const QString REGISTER_URL_HANDLER = QStringLiteral("register-url-handler");

// The option that names the folder holding the store, for one run.
inline const QString STORE = QStringLiteral("store");

// velmar's options (help, version, the store's folder, and on Windows the link handler registration) and its one
// argument.
void describe(QCommandLineParser &parser);

// Whether the arguments (the program first) ask for help, the version or the link handler registration,
// which are answered without a display. Qt's own options (-platform, -reverse) are still among them here and
// would read as clusters of one-letter options, so only whole words count, up to a "--".
bool answers_without_window(const QStringList &arguments);

// What an argument handed to velmar stands for.
struct Target
{
    enum Kind
    {
        None, // blank: only the window is wanted
        Link, // a URL; the key URI parser decides whether it is an account link
        File, // a file: a picture that may hold an account link's QR code
    };
    Kind kind = None;
    // A link as given, a file as an absolute file system path (":x" names a file too, not a resource).
    QString text;
};

// A URL is a scheme of two characters or more, then ":" ("C:\qr.png" is a Windows path); file: URLs and
// everything else are files, made absolute against working_dir. Blanks around the argument are ignored.
Target classify(const QString &argument, const QString &working_dir);

// The folder holding the store: the --store folder made absolute against working_dir, or default_dir without one.
QString store_dir(const QCommandLineParser &parser, const QString &working_dir, const QString &default_dir);

// The folder the store was moved to in the window (store_move::SETTINGS_KEY in the settings file at
// settings_path), or standard_dir when it was not moved or the file cannot be read. A folder that is gone since is
// still the one: the store is made there at its first write.
QString kept_store_dir(const QString &settings_path, const QString &standard_dir);

} // namespace command_line
