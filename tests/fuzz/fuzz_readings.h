#pragma once

// What every reading of the restore must be, whatever the bytes: refused whole (a reason, no entries), or asking
// for a password with neither, or entries each an account the editor's rules accept or a reason, never both.

#include "fuzz_support.h"

#include "import/account_fields.h"
#include "import/backup_reader.h"

#include <QStringList>

namespace fuzz {

// How a format numbers its entries: by their place (1, 2, 3 … in file order), or by line (never going back; a
// migration link's accounts share its line).
enum class Numbering
{
    Place,
    Line,
};

// The invariants of any reading, its entries numbered as numbering says when the reading is of format; no reason
// quotes one of secrets.
inline void check_reading(const account_import::BackupReading &reading, account_import::BackupFormat format,
                          Numbering numbering, const QStringList &secrets = {})
{
    FUZZ_CHECK(!reading.needs_password() || (reading.entries.isEmpty() && reading.error.isEmpty()));
    if (!reading.error.isEmpty()) {
        FUZZ_CHECK(reading.entries.isEmpty() && reading.format == account_import::BackupFormat::None);
        return;
    }
    FUZZ_CHECK(reading.needs_password() || !reading.entries.isEmpty());
    int last = 0;
    for (const account_import::BackupEntry &entry : reading.entries) {
        // Another format found in mutated bytes numbers its own.
        if (reading.format == format) {
            FUZZ_CHECK(numbering == Numbering::Place ? entry.number == last + 1 : entry.number >= last);
        }
        last = entry.number;
        FUZZ_CHECK(entry.account.has_value() == entry.reason.isEmpty());
        if (entry.account) {
            FUZZ_CHECK(account_import::accept_record(*entry.account).account.has_value());
        }
        for (const QString &secret : secrets) {
            FUZZ_CHECK(!entry.reason.contains(secret));
        }
    }
}

} // namespace fuzz
