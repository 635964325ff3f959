#pragma once

#include "store/json_store.h"
#include "store/store_encryption.h"

#include <QString>

#include <optional>

// The store sealed under a password, written back in the clear, and given a new password, as `velmar encrypt`,
// `velmar decrypt` and `velmar change-password` do it. Each writes the file in one atomic replacement (a
// JsonStore put), so a kill at any moment leaves either the old file or the new one.
namespace store_commands {

// The exit status of each outcome; `velmar --help` and the README list them.
enum class Status
{
    Done = 0,
    Usage = 1,            // a mistake on the command line
    WindowOpen = 3,       // a Velmar window is open on the store
    Missing = 4,          // there is no store
    Unreadable = 5,       // the store cannot be read: damaged, no JSON, a folder, a newer format
    AlreadyEncrypted = 6, // encrypt: it is encrypted already
    NotEncrypted = 7,     // decrypt, change-password: it is plain JSON
    WrongPassword = 8,
    NoPassword = 9,  // no password was given: none, empty, the two differ, the recovery key typed back differs
    NotWritten = 10, // the new file could not be written; the old one is kept
};

// What a step came to: Done, or the status and the message the user is told (texts of the translation table,
// never quoting the file or a secret).
struct Outcome
{
    Status status = Status::Done;
    QString message;
    bool done() const { return status == Status::Done; }
};

// The store at path, looked at before any password is asked for: a plain store that opens, or an encrypted one
// whose envelope holds (then in *envelope). Missing or Unreadable otherwise. Removes the temporaries that
// interrupted writes left, as every open of the store does.
Outcome look_at(const QString &path, std::optional<store_encryption::Envelope> *envelope);

// The key of an encrypted store from its password (Argon2id: slow). WrongPassword, or Unreadable for a store
// without a password slot, when it does not open.
Outcome unlock(const store_encryption::Envelope &envelope, const store_encryption::SecureBytes &password,
               JsonStore::Key *key);

// Reads the store at path under key (none: plain) and writes it under new_key (none: plain) in one atomic
// replacement. Nothing is written, with the status that says why, when the store is missing, unreadable, not
// under key, or changed by another program in between (NotWritten), or when the write fails (NotWritten: the
// old file is intact).
Outcome rewrite(const QString &path, const JsonStore::Key &key, const JsonStore::Key &new_key);

} // namespace store_commands
