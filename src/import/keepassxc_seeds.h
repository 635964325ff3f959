#pragma once

#include "import/account_fields.h"

#include <QString>

// The seeds a KeePassXC entry may hold in place of an otpauth:// link, each read into the editor's fields and held
// to its rules (account_from_fields). name and issuer are the account's as the entry gives them (its username and
// title); a refused seed keeps them, and no reason quotes the seed.
namespace account_import {

// Whether text is the legacy seed form, "key=SECRET&step=PERIOD&size=DIGITS": "&"-separated pairs, one of them
// named key (names in any ASCII case).
bool is_legacy_seed(const QString &text);

// The legacy seed: key the Base32 secret, step the period and size the digits, 30 and 6 where left out; values
// percent-decoded. Refused: no key, a pair without "=", a name given twice, a name other than these three (a
// setting the seed may mean and Velmar would not apply), a bad percent escape; then the editor's own reasons.
AccountResult legacy_seed_account(const QString &name, const QString &issuer, const QString &seed);

// The "TOTP Seed" and "TOTP Settings" pair: the seed a Base32 secret (blanks and case do not matter), the settings
// "PERIOD;DIGITS", or "PERIOD;S" for a Steam account; empty settings mean "30;6". Refused: settings of any other
// form; then the editor's own reasons.
AccountResult seed_settings_account(const QString &name, const QString &issuer, const QString &seed,
                                    const QString &settings);

} // namespace account_import
