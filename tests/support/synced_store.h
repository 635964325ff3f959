#pragma once

// A store file as devices sharing it leave it: one account, "job" at Example, that was first "work" with another
// secret on another device, then given this secret on this device, then renamed on the other device. Its history
// keeps both earlier versions, newest first.
#include "store/account_sync.h"
#include "store/json_store.h"
#include "store/store_saver.h"
#include "store/sync_device.h"
#include "support/file_test.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

namespace synced_store {

inline const QString OTHER_DEVICE = QStringLiteral("B0B0B0B0B0B0B0B0");
// Secrets of the first version and of the later ones: never shown in the list of versions.
inline const char *const FIRST_SECRET = "GEZDGNBVGY3TQOJQ";
inline const char *const SECRET = "JBSWY3DPEHPK3PXP";
// When each change was made: the first, the new secret, the new name.
inline constexpr qint64 FIRST_MS = 1'767'225'600'000; // 2026-01-01 00:00 UTC
inline constexpr qint64 SECRET_MS = FIRST_MS + 86'400'000;
inline constexpr qint64 RENAMED_MS = SECRET_MS + 86'400'000;

inline Account record(const char *name, const char *secret)
{
    return Account(nlohmann::ordered_json{{"name", name}, {"issuer", "Example"}, {"secret", secret}});
}

// Writes the store to path; this device is the one whose id the settings file at settings_path keeps.
[[nodiscard]] inline bool write(const QString &path, const QString &settings_path)
{
    using account_sync::reconcile;
    const QString here = sync_device::device_id(settings_path);
    const account_sync::SyncedList first = reconcile({}, {record("work", FIRST_SECRET)}, {FIRST_MS, OTHER_DEVICE});
    const account_sync::SyncedList rekeyed = reconcile(first, {record("work", SECRET)}, {SECRET_MS, here});
    const account_sync::SyncedList renamed = reconcile(rekeyed, {record("job", SECRET)}, {RENAMED_MS, OTHER_DEVICE});
    nlohmann::ordered_json contents = nlohmann::ordered_json::object();
    contents["accounts"]["list"] = nlohmann::ordered_json::array({record("job", SECRET).json()});
    contents["sync"] = account_sync::sync_json(renamed);
    return file_test::write_file(path, QByteArray::fromStdString(contents.dump()));
}

// The history the store at path keeps for its first account, as its names.
inline QStringList history_names(const QString &path)
{
    std::optional<JsonStore> store = JsonStore::open(path);
    if (!store) {
        return {QStringLiteral("(unreadable)")};
    }
    const QList<Account> records = take_accounts(*store).accounts;
    const account_sync::SyncedList list = account_sync::read_synced(records, store->get("sync"), {0, {}});
    QStringList names;
    for (const account_sync::Version &version : list.accounts.value(0).history) {
        names << version.record.name().value_or(QString()) + u' ' + version.record.secret().value_or(QString());
    }
    return names;
}

} // namespace synced_store
