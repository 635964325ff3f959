#include "platform/keyring_slot.h"

#include <QPointer>
#include <QTimer>

using store_encryption::SecureBytes;
using store_encryption::Slot;
using store_encryption::StoreKey;

namespace keyring_slot {

namespace {

constexpr std::size_t ENTRY_ID_BYTES = 16;

// Runs work after a turn of the event loop, so every answer comes later, as the keyring's own do.
void later(Keyring &keyring, QObject *context, std::function<void()> work)
{
    QTimer::singleShot(0, context ? context : &keyring, std::move(work));
}

// What turning the slot on needs once the keyring has answered; the secret is wiped when it goes.
struct TurningOn
{
    StoreKeyPtr key;
    QString entry;
    QString earlier_entry;
    SecureBytes secret;
    QPointer<QObject> context;
    bool guarded = false;
    std::function<void(Change)> done;
};

void secret_kept(Keyring &keyring, const TurningOn &turning, Keyring::Result result)
{
    if (turning.guarded && !turning.context) {
        if (result.outcome == Keyring::Outcome::Done) {
            keyring.remove(turning.entry, nullptr, [](Keyring::Result) {});
        }
        return;
    }
    if (result.outcome != Keyring::Outcome::Done) {
        turning.done({nullptr, result.reason});
        return;
    }
    StoreKeyPtr with_slot = turning.key->with_keyring_slot(turning.secret, turning.entry);
    // The earlier secret goes now, before the store is saved under the new slot: should that save fail, the file's
    // earlier slot finds no secret, and the password still opens it.
    if (!turning.earlier_entry.isEmpty()) {
        keyring.remove(turning.earlier_entry, nullptr, [](Keyring::Result) {});
    }
    turning.done({std::move(with_slot), {}});
}

} // namespace

QString new_entry_name()
{
    const SecureBytes id = SecureBytes::random(ENTRY_ID_BYTES);
    return QStringLiteral("store-") + QString::fromLatin1(id.view().toHex());
}

void turn_on(Keyring &keyring, StoreKeyPtr key, QObject *context, std::function<void(Change)> done)
{
    auto turning = std::make_shared<TurningOn>();
    turning->key = std::move(key);
    turning->entry = new_entry_name();
    turning->secret = SecureBytes::random(store_encryption::KEYRING_SECRET_BYTES);
    const Slot *earlier = turning->key->slot(Slot::Kind::Keyring);
    turning->earlier_entry = earlier ? earlier->keyring_entry : QString();
    turning->context = context;
    turning->guarded = context != nullptr;
    turning->done = std::move(done);
    // Not guarded by context: a secret kept for someone who is gone is taken out of the keyring again.
    keyring.store(turning->entry, turning->secret, nullptr,
                  [&keyring, turning](Keyring::Result result) { secret_kept(keyring, *turning, std::move(result)); });
}

void turn_off(Keyring &keyring, StoreKeyPtr key, QObject *context, std::function<void(Change)> done)
{
    const Slot *slot = key->slot(Slot::Kind::Keyring);
    if (!slot) {
        later(keyring, context, [key, done] { done({key, {}}); });
        return;
    }
    StoreKeyPtr without = key->without_keyring_slot();
    keyring.remove(slot->keyring_entry, context, [without, done](Keyring::Result result) {
        // An entry already gone is what was asked for.
        done({without, result.outcome == Keyring::Outcome::Failed ? result.reason : QString()});
    });
}

void unlock(Keyring &keyring, const store_encryption::Envelope &envelope, QObject *context,
            std::function<void(Unlocked)> done)
{
    const Slot *slot = envelope.slot(Slot::Kind::Keyring);
    if (!slot) {
        later(keyring, context, [done] { done({nullptr, QStringLiteral("the store has no keyring slot"), true}); });
        return;
    }
    keyring.read(slot->keyring_entry, context, [envelope, done](Keyring::Result result) {
        if (result.outcome == Keyring::Outcome::NotFound) {
            done({nullptr, QStringLiteral("the keyring has no such entry"), true});
            return;
        }
        if (result.outcome != Keyring::Outcome::Done) {
            done({nullptr, result.reason});
            return;
        }
        StoreKeyPtr key = StoreKey::unlock_with_keyring_secret(envelope, result.secret);
        if (!key) {
            done({nullptr, QStringLiteral("the keyring's secret does not open the store's keyring slot")});
            return;
        }
        done({std::move(key), {}});
    });
}

} // namespace keyring_slot
