#include "store/store_move.h"

#include "store/account_sync.h"
#include "store/store_saver.h"
#include "translations/tr_key.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace store_move {

namespace {

std::optional<QByteArray> read_bytes(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

// The list a store holds with its ids and stamps; changes made without them are dated by the file.
std::optional<account_sync::SyncedList> synced_list_in(JsonStore &store)
{
    const StoredAccounts stored = take_accounts(store);
    if (stored.state == StoredAccounts::State::Malformed) {
        return std::nullopt;
    }
    return account_sync::read_synced(stored.accounts, store.get("sync"), {store.stamp().modified_ns / 1'000'000, {}});
}

} // namespace

Outcome move(const QString &store_path, const QString &folder, const JsonStore::Key &key, qint64 now_ms,
             const Steps &steps)
{
    Outcome outcome;
    const auto refuse = [&outcome](const QString &error) {
        outcome.error = error;
        return outcome;
    };
    const QFileInfo store_info(store_path);
    const bool store_exists = store_info.exists();
    const QString target_dir = QDir::cleanPath(QDir(folder).absolutePath());
    if (target_dir == QDir::cleanPath(store_info.absolutePath())) {
        return refuse(TR_KEY("The accounts are kept in that folder already."));
    }
    const QFileInfo dir_info(target_dir);
    if (dir_info.exists() && !dir_info.isDir()) {
        return refuse(TR_KEY("%1 is a file, not a folder, so the accounts stay where they are.")
                          .arg(QDir::toNativeSeparators(target_dir)));
    }
    if (!QDir().mkpath(target_dir)) {
        return refuse(TR_KEY("The folder %1 could not be made, so the accounts stay where they are.")
                          .arg(QDir::toNativeSeparators(target_dir)));
    }

    const QString target = QDir(target_dir).filePath(store_info.fileName());
    const QFileInfo target_info(target);
    const bool had_copy = target_info.exists() || target_info.isSymLink();
    QString reason;
    QByteArray their_bytes; // the copy as it was, put back when a later step fails
    if (had_copy) {
        // Another device's copy: both lists are kept, merged account by account, under this store's key.
        bool needs_key = false;
        std::optional<JsonStore> theirs = JsonStore::open(target, &reason, key, &needs_key);
        if (!theirs && needs_key) {
            return refuse(TR_KEY("The accounts.json in that folder is sealed under a password, and these accounts "
                                 "have none, so nothing was moved."));
        }
        if (!theirs) {
            return refuse(TR_KEY("The accounts.json in that folder could not be opened, so nothing was moved: %1")
                              .arg(reason));
        }
        const std::optional<QByteArray> bytes = read_bytes(target, &reason);
        const std::optional<account_sync::SyncedList> their_list = synced_list_in(*theirs);
        if (!bytes || !their_list) {
            return refuse(TR_KEY("The accounts.json in that folder holds no account list, so nothing was moved."));
        }
        their_bytes = *bytes;
        std::optional<JsonStore> ours = JsonStore::open(store_path, &reason, key);
        const std::optional<account_sync::SyncedList> our_list =
            ours ? synced_list_in(*ours) : std::optional<account_sync::SyncedList>();
        if (!our_list) {
            return refuse(TR_KEY("The accounts could not be read, so nothing was moved: %1")
                              .arg(ours ? TR_KEY("it holds no account list") : reason));
        }
        const account_sync::SyncedList merged = account_sync::merge(*our_list, *their_list);
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Account &account : merged.records()) {
            list.push_back(account.json());
        }
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["list"] = std::move(list);
        JsonStore::Records records;
        records.emplace_back("accounts", std::move(record));
        records.emplace_back("sync", account_sync::sync_json(merged));
        theirs->set_key(key);
        const file_writing::Replacement written = theirs->put_if_unchanged(std::move(records), &reason);
        if (written != file_writing::Replacement::Done) {
            return refuse(TR_KEY("The accounts could not be written into that folder, so nothing was moved: %1")
                              .arg(written == file_writing::Replacement::Changed
                                       ? TR_KEY("another program changed the file meanwhile")
                                       : reason));
        }
        std::optional<JsonStore> read_back = JsonStore::open(target, &reason, key);
        const StoredAccounts back = read_back ? take_accounts(*read_back) : StoredAccounts{};
        if (back.state != StoredAccounts::State::Read || back.accounts != merged.records()) {
            file_writing::write_atomically(target, their_bytes);
            return refuse(TR_KEY("The accounts written into that folder did not read back the same, so nothing was "
                                 "moved."));
        }
        outcome.merged = true;
    } else if (store_exists) {
        // The file as it is, sealed or plain, its "sync" record with it.
        const std::optional<QByteArray> bytes = read_bytes(store_path, &reason);
        if (!bytes) {
            return refuse(TR_KEY("The accounts could not be read, so nothing was moved: %1").arg(reason));
        }
        if (!file_writing::write_atomically(target, *bytes, &reason)) {
            return refuse(TR_KEY("The accounts could not be written into that folder, so nothing was moved: %1")
                              .arg(reason));
        }
        const std::optional<QByteArray> back = read_bytes(target, &reason);
        if (!back || *back != *bytes) {
            QFile::remove(target);
            return refuse(TR_KEY("The accounts written into that folder did not read back the same, so nothing was "
                                 "moved."));
        }
    }

    const auto undo_write = [&] {
        if (had_copy) {
            file_writing::write_atomically(target, their_bytes);
        } else {
            QFile::remove(target);
        }
    };
    if (steps.keep_folder && !steps.keep_folder()) {
        undo_write();
        return refuse(TR_KEY("The settings file could not keep the new folder, so nothing was moved."));
    }
    const auto restore_folder = [&steps] {
        if (steps.restore_folder) {
            steps.restore_folder();
        }
    };
    QString set_aside;
    if (store_exists) {
        set_aside = store_path + MOVED_SUFFIX +
                    QDateTime::fromMSecsSinceEpoch(now_ms).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(store_path, set_aside)) {
            restore_folder();
            undo_write();
            return refuse(TR_KEY("The old accounts.json could not be set aside, so nothing was moved."));
        }
    }
    if (steps.restart && !steps.restart()) {
        if (store_exists) {
            QFile::rename(set_aside, store_path);
        }
        restore_folder();
        undo_write();
        return refuse(TR_KEY("Velmar could not start again on the new folder, so nothing was moved."));
    }
    outcome.moved = true;
    outcome.set_aside = set_aside;
    return outcome;
}

} // namespace store_move
