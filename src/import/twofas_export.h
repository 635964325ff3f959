#pragma once

#include "import/backup_reader.h"

#include <nlohmann/json.hpp>

// 2FAS's backup file (".2fas", JSON): {"services": [...], "groups", "schemaVersion", ...}, each service with its
// "name", "secret" and an "otp" object of its code settings ("account", "issuer", "digits", "period", "algorithm",
// "counter", "tokenType"). A password-protected one leaves "services" empty and holds them sealed in
// "servicesEncrypted". 2FAS publishes no description of that sealed layout, so Velmar does not open it: such a
// backup is refused whole, with the advice to export it again without a password.
namespace account_import::twofas_export {

// Whether value has the backup's shape: an object with a "services" list or a "servicesEncrypted" text, and
// neither a "secret" (an account record of ours) nor "accounts" (our store).
bool is_export(const nlohmann::ordered_json &value);

// The backup's services, each through the editor's rules, numbered from 1 in file order: "TOTP", "HOTP" (with its
// counter) and "STEAM" with the account as the name (the service's name where there is none), the issuer (the
// service's name where there is none), secret, digits, period and algorithm; a kind Velmar has not, or one that
// breaks a rule, is refused with its reason. Refused whole: a password-protected backup (a "servicesEncrypted" text
// and no service in "services"), "services" that are no list, and a backup without a service.
BackupReading read_export(const nlohmann::ordered_json &backup);

} // namespace account_import::twofas_export
