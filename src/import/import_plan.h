#pragma once

#include "import/backup_reader.h"
#include "store/account.h"

#include <QList>
#include <QString>

#include <optional>

// What restoring or importing a file would do to the account list, entry by entry, before anything is changed:
// which accounts are new, which the list holds already and which were refused, and which the user keeps ticked.
namespace account_import {

enum class Fate
{
    New,
    AlreadyInList, // the same secret, name and issuer as an account in the list or earlier in the file
    Refused,
};

struct PlannedEntry
{
    int number = 0; // as BackupEntry::number
    Fate fate = Fate::Refused;
    std::optional<Account> account; // every fate but Refused
    QString reason;                 // Refused only
    bool ticked = false;
    QString name, issuer;           // Refused only: as read, where they could be
};

class ImportPlan
{
public:
    ImportPlan() = default;
    // New entries start ticked, the others not.
    ImportPlan(const QList<Account> &existing, const BackupReading &reading);

    BackupFormat format() const { return m_format; }
    const QList<PlannedEntry> &entries() const { return m_entries; }

    // Whether the entry is now as asked: a refused entry can never be ticked, and an index out of range is false.
    bool set_ticked(qsizetype index, bool ticked);

private:
    BackupFormat m_format = BackupFormat::None;
    QList<PlannedEntry> m_entries;
};

// Whether two accounts are the same one: secrets equal as Base32 (ASCII case, blanks and "=" padding ignored),
// names and issuers equal as text, an absent name or issuer counting as empty. A secret that is no text matches
// nothing.
bool same_account(const Account &a, const Account &b);

// The list after the import: existing unchanged, then the ticked entries in file order (with no existing list,
// the ticked entries alone).
QList<Account> apply(const QList<Account> &existing, const ImportPlan &plan);

// "N added, M already in the list, K refused": N the ticked entries, M those already in the list and not
// ticked, K the refused ones; ", L left out" follows when new entries were unticked.
QString report_text(const ImportPlan &plan);

} // namespace account_import
