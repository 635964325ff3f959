#pragma once

// Another program that changes the store as carefully as the app: it reads the file, changes it and replaces
// only the version it read (by a rename), reading again when the file changed meanwhile.
#include "store/account.h"
#include "store/json_store.h"

#include <QString>

namespace careful_writer {

// Appends account to the store's list; false when the file could not be read or written.
inline bool append(const QString &path, const Account &account, int *attempts = nullptr)
{
    for (;;) {
        if (attempts) {
            ++*attempts;
        }
        std::optional<JsonStore> store = JsonStore::open(path);
        if (!store) {
            return false;
        }
        nlohmann::ordered_json record = store->get("accounts");
        record["list"].push_back(account.json());
        switch (store->put_if_unchanged("accounts", record)) {
        case file_writing::Replacement::Done:
            return true;
        case file_writing::Replacement::Failed:
            return false;
        case file_writing::Replacement::Changed:
            break;
        }
    }
}

} // namespace careful_writer
