#pragma once

#include "platform/keyring.h"

#include <QObject>

#include <memory>

// The system's keyring through QtKeychain: the Secret Service on Linux (GNOME Keyring, KWallet), the Keychain on
// macOS, the Credential Manager on Windows. Null in a build without QtKeychain, where no keyring slot is offered.
// Nothing is ever kept in a plain file in the keyring's place.
std::unique_ptr<Keyring> make_system_keyring(QObject *parent = nullptr);
