#pragma once

#include "platform/keyring.h"
#include "store/store_encryption.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The store's keyring slot, for the lock screen and the settings: a random secret kept in the system keyring that
// opens the store on this machine without the password. Each operation answers once, later, through done, unless
// context is gone by then; none shows anything or writes the store: the caller saves the store under the key it
// is given (AccountListModel::save_under).
namespace keyring_slot {

using StoreKeyPtr = std::shared_ptr<const store_encryption::StoreKey>;

// The name of a new keyring entry: "store-" and 32 hex digits of a random id, so no two stores share an entry.
QString new_entry_name();

struct Change
{
    StoreKeyPtr key; // the key to save the store under; null when turning on failed (keep the key there is)
    QString reason;  // why the keyring failed (for the log): empty when it did all that was asked
};

// A new secret kept in keyring under a new entry, then key with a keyring slot for it (in place of an earlier
// slot, whose entry is removed afterwards). When the keyring does not keep the secret: a null key, key stays as it
// was and the reason says why.
void turn_on(Keyring &keyring, StoreKeyPtr key, QObject *context, std::function<void(Change)> done);
// key without its keyring slot, always; the entry is removed from the keyring, and the reason says why when it
// could not be (it then unlocks nothing that is saved from now on). A key without the slot comes back as it is.
void turn_off(Keyring &keyring, StoreKeyPtr key, QObject *context, std::function<void(Change)> done);

struct Unlocked
{
    StoreKeyPtr key;     // null: not available this way (no slot, no entry, a keyring that refuses, a stale secret)
    QString reason;      // why not, for the log; never a failure of the store to show
    bool absent = false; // no slot, or no entry in this keyring: another machine's store, nothing gone wrong
};
// The key of envelope through its keyring slot: the secret read from the keyring opens the slot.
void unlock(Keyring &keyring, const store_encryption::Envelope &envelope, QObject *context,
            std::function<void(Unlocked)> done);

} // namespace keyring_slot
