#pragma once

// Another program that changes the store as carefully as the app: it reads the file, changes it and replaces
// only the version it read (by a rename), reading again when the file changed meanwhile, for as long as it takes.
#include "store/account.h"
#include "store/json_store.h"

#include <QString>

namespace careful_writer {

// Appends account to the store's list; false when the file could not be read or written. *attempts counts the
// versions the change was made on.
inline bool append(const QString &path, const Account &account, int *attempts = nullptr)
{
    const auto appended = [&](const nlohmann::ordered_json &current) {
        if (attempts) {
            ++*attempts;
        }
        nlohmann::ordered_json record = current;
        record["list"].push_back(account.json());
        return record;
    };
    for (;;) {
        std::optional<JsonStore> store = JsonStore::open(path);
        QString error;
        if (store && store->update("accounts", appended, &error)) {
            return true;
        }
        if (!store || error != JsonStore::keeps_changing_message(path)) {
            return false;
        }
    }
}

} // namespace careful_writer
