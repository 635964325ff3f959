#include "store/store_commands.h"

#include "translations/tr_key.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace store_commands {

namespace {

using store_encryption::Refusal;

Outcome missing(const QString &path)
{
    return {Status::Missing, TR_KEY("There is no store: %1 does not exist.").arg(path)};
}

Outcome unreadable(const QString &path, const QString &reason)
{
    return {Status::Unreadable, JsonStore::unreadable_message(path, reason)};
}

} // namespace

Outcome look_at(const QString &path, std::optional<store_encryption::Envelope> *envelope)
{
    envelope->reset();
    QString reason;
    bool needs_key = false;
    const std::optional<JsonStore> plain = JsonStore::open(path, &reason, {}, &needs_key);
    if (plain) {
        return plain->file_exists() ? Outcome{} : missing(path);
    }
    if (!needs_key) {
        return unreadable(path, reason);
    }
    // Encrypted: its envelope is checked now, so a damaged file is told before a password is asked for.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return unreadable(path, TR_KEY("cannot read it: %1").arg(file.errorString()));
    }
    Refusal refusal = Refusal::None;
    *envelope = store_encryption::read_envelope(file.readAll(), &refusal);
    if (!*envelope) {
        return unreadable(path, store_encryption::refusal_message(refusal));
    }
    return {};
}

Outcome unlock(const store_encryption::Envelope &envelope, const store_encryption::SecureBytes &password,
               JsonStore::Key *key)
{
    Refusal refusal = Refusal::None;
    *key = store_encryption::StoreKey::unlock_with_password(envelope, password, &refusal);
    if (*key) {
        return {};
    }
    if (refusal == Refusal::WrongPassword) {
        return {Status::WrongPassword, TR_KEY("Wrong password; nothing was changed.")};
    }
    return {Status::Unreadable, store_encryption::refusal_message(refusal)};
}

Outcome rewrite(const QString &path, const JsonStore::Key &key, const JsonStore::Key &new_key)
{
    QString reason;
    bool needs_key = false;
    std::optional<JsonStore> store = JsonStore::open(path, &reason, key, &needs_key);
    if (!store) {
        if (needs_key) {
            return {Status::AlreadyEncrypted, TR_KEY("The store is encrypted already; nothing was changed.")};
        }
        return unreadable(path, reason);
    }
    if (!store->file_exists()) {
        return missing(path);
    }
    // The store's one record goes back in its place, so the file holds the same JSON under its new key; a store
    // without it gets the empty account list the window would write.
    nlohmann::ordered_json accounts = store->exists("accounts")
                                          ? store->take("accounts")
                                          : nlohmann::ordered_json{{"list", nlohmann::ordered_json::array()}};
    store->set_key(new_key);
    QString error;
    // Only over the version just read: another program's change in between is never overwritten.
    const file_writing::Replacement outcome = store->put_if_unchanged("accounts", std::move(accounts), &error);
    store->wipe();
    switch (outcome) {
    case file_writing::Replacement::Done:
        return {};
    case file_writing::Replacement::Changed:
        return {Status::NotWritten, TR_KEY("Another program changed the store meanwhile; nothing was written.")};
    case file_writing::Replacement::Failed:
        break;
    }
    return {Status::NotWritten, TR_KEY("The store could not be written and is kept as it was: %1").arg(error)};
}

} // namespace store_commands
