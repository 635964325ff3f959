#pragma once

#include <QStringView>

// What a text handed to the app is meant as, decided by its scheme alone: the one rule every way in (the command
// line, a later start, a drop, the clipboard, a QR code, a line of a link list) applies before a link is read.
namespace links {

enum class LinkKind
{
    None,
    // "otpauth:", any type: the key URI parser then takes it or says why not.
    Account,
    // "otpauth-migration:", several accounts at once: the restore reads it.
    Migration,
};

// The kind of text after blanks, the scheme in any ASCII case.
LinkKind kind_of(QStringView text);

inline bool is_account_link(QStringView text) { return kind_of(text) == LinkKind::Account; }
inline bool is_migration_link(QStringView text) { return kind_of(text) == LinkKind::Migration; }

} // namespace links
