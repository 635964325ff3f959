#pragma once

#include <QList>
#include <QString>

// Making velmar the program that opens otpauth:// links for the current Windows user (velmar
// --register-url-handler). Linux declares the scheme in velmar.desktop, macOS in the bundle's Info.plist.
namespace url_handler {

struct RegistryValue
{
    QString key;  // under HKEY_CURRENT_USER
    QString name; // empty: the key's default value
    QString value;
};

// The values that make Windows start program on an otpauth link: the class Software\Classes\otpauth marked as
// a URL protocol, its icon, and the open command "program" "%1" with native separators.
QList<RegistryValue> registry_values(const QString &program);

// Writes registry_values(program). False, with the key that failed and the system's reason in error, when a
// value could not be written; off Windows always false.
bool register_for_current_user(const QString &program, QString *error);

} // namespace url_handler
