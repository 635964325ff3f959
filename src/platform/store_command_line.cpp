#include "platform/store_command_line.h"

#include <QDir>

#include "platform/password_input.h"
#include "store/store_commands.h"
#include "translations/tr_key.h"
#include "translations/translations.h"

#include <sodium.h>

#include <cstdio>
#include <optional>

using password_input::Failure;
using store_commands::Outcome;
using store_commands::Status;
using store_encryption::SecureBytes;

namespace store_command_line {

namespace {

// One command's run: where its secrets come from, and the language it speaks in.
class Session
{
public:
    Session(const Context &context, bool from_standard_input)
        : m_context(context)
        , m_from_standard_input(from_standard_input)
        , m_translations(context.translations_dir)
    {
        m_translations.load_system_language();
    }

    Outcome encrypt();
    Outcome decrypt();
    Outcome change_password();

    // A message on standard error, each line after "velmar: ", in the user's language.
    void tell(const QString &message) const
    {
        QString text;
        for (const QString &line : m_translations.translate(message).split(u'\n')) {
            text += QStringLiteral("velmar: ") + line + u'\n';
        }
        std::fputs(text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }

private:
    // A store of the kind the command works on, with its envelope when it is encrypted.
    Outcome look(bool want_encrypted, std::optional<store_encryption::Envelope> *envelope) const;
    // One secret: the next line of standard input, or typed on the terminal after prompt.
    std::optional<SecureBytes> ask(const QString &prompt, Outcome *outcome);
    // A new password: one line of standard input, or typed twice on the terminal, the same both times.
    std::optional<SecureBytes> ask_new_password(Outcome *outcome);
    // On the terminal: the recovery key shown, then typed back; false when it differs.
    bool confirm_recovery_key(const SecureBytes &recovery_key, Outcome *outcome);
    Outcome write(const JsonStore::Key &key, const JsonStore::Key &new_key) const;

    password_input::Terminal &terminal()
    {
        if (!m_terminal) {
            m_terminal.emplace();
        }
        return *m_terminal;
    }

    const Context &m_context;
    bool m_from_standard_input = false;
    translations::Table m_translations;
    std::optional<password_input::Terminal> m_terminal;
};

Outcome nothing_typed(Failure failure)
{
    switch (failure) {
    case Failure::NoTerminal:
        return {Status::NoPassword, TR_KEY("There is no terminal to type the password on; use --password-stdin.")};
    case Failure::TooLong:
        return {
            Status::NoPassword,
            TR_KEY("The password is longer than %1 bytes; nothing was changed.").arg(password_input::MAX_LINE_BYTES)};
    case Failure::Ended:
    case Failure::None:
        break;
    }
    return {Status::NoPassword, TR_KEY("The input ended before the password; nothing was changed.")};
}

Outcome Session::look(bool want_encrypted, std::optional<store_encryption::Envelope> *envelope) const
{
    if (m_context.window_open && m_context.window_open()) {
        return {Status::WindowOpen, TR_KEY("A Velmar window is open on this store: close the Velmar window first.")};
    }
    Outcome outcome = store_commands::look_at(m_context.store_path, envelope);
    if (!outcome.done()) {
        return outcome;
    }
    if (want_encrypted && !*envelope) {
        return {Status::NotEncrypted, TR_KEY("The store is not encrypted; nothing was changed.")};
    }
    if (!want_encrypted && *envelope) {
        return {Status::AlreadyEncrypted, TR_KEY("The store is encrypted already; nothing was changed.")};
    }
    return {};
}

std::optional<SecureBytes> Session::ask(const QString &prompt, Outcome *outcome)
{
    Failure failure = Failure::None;
    std::optional<SecureBytes> secret = m_from_standard_input
                                            ? password_input::read_standard_input_line(&failure)
                                            : terminal().read_hidden(m_translations.translate(prompt), &failure);
    if (!secret) {
        *outcome = nothing_typed(failure);
    }
    return secret;
}

std::optional<SecureBytes> Session::ask_new_password(Outcome *outcome)
{
    std::optional<SecureBytes> password = ask(TR_KEY("New password:"), outcome);
    if (!password) {
        return std::nullopt;
    }
    if (password->empty()) {
        *outcome = {Status::NoPassword, TR_KEY("The password is empty; nothing was changed.")};
        return std::nullopt;
    }
    if (m_from_standard_input) {
        return password;
    }
    const std::optional<SecureBytes> again = ask(TR_KEY("Repeat the new password:"), outcome);
    if (!again) {
        return std::nullopt;
    }
    if (again->size() != password->size() || sodium_memcmp(again->data(), password->data(), password->size()) != 0) {
        *outcome = {Status::NoPassword, TR_KEY("The two passwords differ; nothing was changed.")};
        return std::nullopt;
    }
    return password;
}

bool Session::confirm_recovery_key(const SecureBytes &recovery_key, Outcome *outcome)
{
    password_input::Terminal &shown = terminal();
    const QString shown_why = TR_KEY("Write the recovery key down and keep it apart from this computer:");
    shown.write(
        m_translations.translate(TR_KEY("The recovery key opens the store when the password is lost.")).toUtf8() +
        '\n' + m_translations.translate(shown_why).toUtf8() + "\n\n    ");
    shown.write(recovery_key);
    shown.write(QByteArray("\n\n"));
    const std::optional<SecureBytes> typed = ask(TR_KEY("Type the recovery key again:"), outcome);
    if (!typed) {
        return false;
    }
    const std::optional<SecureBytes> key = store_encryption::parse_recovery_key(recovery_key);
    const std::optional<SecureBytes> typed_key = store_encryption::parse_recovery_key(*typed);
    if (!key || !typed_key || sodium_memcmp(key->data(), typed_key->data(), key->size()) != 0) {
        *outcome = {Status::NoPassword, TR_KEY("The recovery key typed differs; nothing was written.")};
        return false;
    }
    return true;
}

Outcome Session::write(const JsonStore::Key &key, const JsonStore::Key &new_key) const
{
    if (m_context.keep_windows_out && !m_context.keep_windows_out()) {
        return {Status::WindowOpen, TR_KEY("A Velmar window is open on this store: close the Velmar window first.")};
    }
    return store_commands::rewrite(m_context.store_path, key, new_key);
}

Outcome Session::encrypt()
{
    std::optional<store_encryption::Envelope> envelope;
    Outcome outcome = look(false, &envelope);
    if (!outcome.done()) {
        return outcome;
    }
    const std::optional<SecureBytes> password = ask_new_password(&outcome);
    if (!password) {
        return outcome;
    }
    SecureBytes recovery_key;
    const JsonStore::Key key =
        store_encryption::StoreKey::create(*password, store_encryption::cost_for_this_machine(), &recovery_key);
    if (m_from_standard_input) {
        // Before the write: a kill in between leaves a key for a store still plain, never the reverse.
        password_input::write_standard_output_line(recovery_key);
    } else if (!confirm_recovery_key(recovery_key, &outcome)) {
        return outcome;
    }
    outcome = write({}, key);
    if (outcome.done()) {
        outcome.message = TR_KEY("The store is encrypted; the password or the recovery key opens it.");
    }
    return outcome;
}

Outcome Session::decrypt()
{
    std::optional<store_encryption::Envelope> envelope;
    Outcome outcome = look(true, &envelope);
    if (!outcome.done()) {
        return outcome;
    }
    const std::optional<SecureBytes> password = ask(TR_KEY("Password:"), &outcome);
    if (!password) {
        return outcome;
    }
    JsonStore::Key key;
    outcome = store_commands::unlock(*envelope, *password, &key);
    if (!outcome.done()) {
        return outcome;
    }
    outcome = write(key, {});
    if (!outcome.done()) {
        return outcome;
    }
    outcome.message = TR_KEY("The store is decrypted: %1 holds every secret in the clear.").arg(m_context.store_path);
    // The keyring's secret opens nothing now: it goes too, as the window's turning the password off does.
    const store_encryption::Slot *slot = envelope->slot(store_encryption::Slot::Kind::Keyring);
    if (slot && m_context.remove_keyring_entry && !m_context.remove_keyring_entry(slot->keyring_entry)) {
        outcome.message += u'\n' + TR_KEY("The system keyring still holds the secret that opened the store; it opens "
                                          "nothing now.");
    }
    return outcome;
}

Outcome Session::change_password()
{
    std::optional<store_encryption::Envelope> envelope;
    Outcome outcome = look(true, &envelope);
    if (!outcome.done()) {
        return outcome;
    }
    JsonStore::Key key;
    {
        const std::optional<SecureBytes> current = ask(TR_KEY("Current password:"), &outcome);
        if (!current) {
            return outcome;
        }
        // Checked before the new one is asked for, so a mistyped one is told at once.
        outcome = store_commands::unlock(*envelope, *current, &key);
        if (!outcome.done()) {
            return outcome;
        }
    }
    const std::optional<SecureBytes> password = ask_new_password(&outcome);
    if (!password) {
        return outcome;
    }
    outcome = write(key, key->with_password(*password, store_encryption::cost_for_this_machine()));
    if (outcome.done()) {
        outcome.message = TR_KEY("The password is changed; the recovery key still opens the store.");
    }
    return outcome;
}

} // namespace

bool is_command(const QStringList &arguments) { return arguments.size() > 1 && COMMANDS.contains(arguments.at(1)); }

namespace {

// The value of --store at arguments[i] ("--store=FOLDER", or "--store" then FOLDER), and how many arguments it
// takes; 0 for anything else.
qsizetype store_option_at(const QStringList &arguments, qsizetype i, QString *folder)
{
    const QString &argument = arguments.at(i);
    if (argument.startsWith(STORE + u'=')) {
        *folder = argument.sliced(STORE.size() + 1);
        return 1;
    }
    if (argument == STORE && i + 1 < arguments.size()) {
        *folder = arguments.at(i + 1);
        return 2;
    }
    return 0;
}

} // namespace

QString store_dir(const QStringList &arguments, const QString &working_dir, const QString &default_dir)
{
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        QString folder;
        if (store_option_at(arguments, i, &folder) > 0 && !folder.trimmed().isEmpty()) {
            return QDir::cleanPath(QDir(working_dir).absoluteFilePath(folder));
        }
    }
    return default_dir;
}

QString help_text()
{
    return QStringLiteral(
        "Commands on the accounts file, with no window (close the Velmar window first):\n"
        "  velmar encrypt [--password-stdin]          Seal the accounts under a new password, and show the\n"
        "                                             recovery key, which opens them when the password is lost.\n"
        "  velmar decrypt [--password-stdin]          Write the accounts back as plain JSON.\n"
        "  velmar change-password [--password-stdin]  A new password; the recovery key stays valid.\n"
        "Each takes --store FOLDER too, for the accounts file in that folder.\n"
        "The password is typed without echo, or read from standard input with --password-stdin: one line, and\n"
        "for change-password the current password on one line and the new one on the next; encrypt then prints\n"
        "the recovery key alone on standard output.\n"
        "Exit statuses: 0 done, 1 a mistake on the command line, 3 a Velmar window is open on the accounts,\n"
        "4 no accounts file, 5 the file cannot be read, 6 it is encrypted already, 7 it is not encrypted,\n"
        "8 wrong password, 9 no password given (empty, the two typed differ, the recovery key typed back\n"
        "differs, no terminal), 10 the new file could not be written (the old one is kept).");
}

int run(const QStringList &arguments, const Context &context)
{
    const QString command = arguments.value(1);
    bool from_standard_input = false;
    bool store_given = false;
    bool mistaken = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        QString folder;
        const qsizetype taken = store_given ? 0 : store_option_at(arguments, i, &folder);
        if (arguments.at(i) == PASSWORD_STDIN && !from_standard_input) {
            from_standard_input = true;
        } else if (taken > 0 && !folder.trimmed().isEmpty()) {
            store_given = true;
            i += taken - 1;
        } else {
            mistaken = true;
        }
    }
    Session session(context, from_standard_input);
    if (mistaken) {
        // What else was given is never quoted: it may be the password.
        session.tell(TR_KEY("%1 takes no argument but --password-stdin and --store FOLDER (see velmar --help)").arg(command));
        return int(Status::Usage);
    }
    Outcome outcome;
    if (command == QLatin1String("encrypt")) {
        outcome = session.encrypt();
    } else if (command == QLatin1String("decrypt")) {
        outcome = session.decrypt();
    } else {
        outcome = session.change_password();
    }
    session.tell(outcome.message);
    return int(outcome.status);
}

} // namespace store_command_line
