#include "store/store_saver.h"

#include "platform/background.h"
#include "store/json_store.h"
#include "velmar_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

qint64 modified_ms(const file_writing::FileStamp &stamp) { return stamp.modified_ns / 1'000'000; }

// The list a store file holds, its ids and stamps where it has them, its changes without them dated by the file.
account_sync::SyncedList synced_list_of(const QList<Account> &accounts, const JsonStore &store)
{
    return account_sync::read_synced(accounts, store.get("sync"), {modified_ms(store.stamp()), {}});
}

void wipe_synced(account_sync::SyncedList &list)
{
    for (account_sync::SyncedAccount &account : list.accounts) {
        account.record.wipe_if_last();
        for (account_sync::Version &version : account.history) {
            version.record.wipe_if_last();
        }
    }
    list = {};
}

} // namespace

StoredAccounts take_accounts(JsonStore &store)
{
    StoredAccounts stored;
    if (!store.exists("accounts")) {
        return stored;
    }
    nlohmann::ordered_json record = store.take("accounts");
    const auto list = record.is_object() ? record.find("list") : record.end();
    if (!record.is_object() || list == record.end() || !list->is_array()) {
        stored.state = StoredAccounts::State::Malformed;
        return stored;
    }
    stored.state = StoredAccounts::State::Read;
    stored.accounts.reserve(qsizetype(list->size()));
    for (auto &element : *list) {
        stored.accounts.append(Account(std::move(element)));
    }
    return stored;
}

StoreSaver::StoreSaver(QObject *parent)
    : QObject(parent)
{
    m_writer.setObjectName(QStringLiteral("velmar-store"));
    m_writer.setMaxThreadCount(1);
    // The thread stays between writes, as a burst of saves comes in quick succession.
    m_writer.setExpiryTimeout(-1);
}

StoreSaver::~StoreSaver() { wait_until_idle(); }

void StoreSaver::adopt(JsonStore store, QList<Account> accounts)
{
    QMutexLocker lock(&m_mutex);
    m_adopted = Adopted{std::move(store), std::move(accounts)};
    schedule(); // to tell the earlier versions the store keeps
}

quint64 StoreSaver::save(const QString &path, const AccountChange &change)
{
    QMutexLocker lock(&m_mutex);
    m_path = path;
    m_pending.append({++m_last_number, change, std::nullopt});
    schedule();
    return m_last_number;
}

quint64 StoreSaver::save_under(const QString &path, JsonStore::Key key)
{
    QMutexLocker lock(&m_mutex);
    m_path = path;
    m_pending.append({++m_last_number, AccountChange::append({}), std::move(key)});
    schedule();
    return m_last_number;
}

void StoreSaver::forget()
{
    wait_until_idle();
    // The writer is idle: what it owns may be touched here.
    QMutexLocker lock(&m_mutex);
    if (m_adopted) {
        m_adopted->store.wipe();
        wipe_accounts(m_adopted->accounts);
        m_adopted.reset();
    }
    if (m_store) {
        m_store->wipe();
        m_store.reset();
    }
    wipe_accounts(m_accounts);
    wipe_synced(m_synced);
    m_merge_unwritten = false;
    m_merged_copies.clear();
    m_refused_copies.clear();
    m_unwritten.clear();
    m_unreadable.reset();
    m_file_key.reset();
}

void StoreSaver::check(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_path = path;
    m_check = true;
    schedule();
}

void StoreSaver::schedule()
{
    // Changes asked for while a write is under way are picked up by the running write_pending, together.
    if (!m_busy) {
        m_busy = true;
        background::run(m_writer, [this] { write_pending(); });
    }
}

void StoreSaver::wait_until_idle() { m_writer.waitForDone(); }

void StoreSaver::set_before_write(std::function<void()> hook)
{
    QMutexLocker lock(&m_mutex);
    m_before_write = std::move(hook);
}

void StoreSaver::set_device(std::function<QString()> device)
{
    QMutexLocker lock(&m_mutex);
    m_device_source = std::move(device);
}

const QString &StoreSaver::device()
{
    if (!m_device) {
        m_device = m_device_source ? m_device_source() : QString();
    }
    return *m_device;
}

void StoreSaver::set_clock(std::function<qint64()> clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(clock);
}

qint64 StoreSaver::now() const { return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch(); }

void StoreSaver::write_pending()
{
    for (;;) {
        QString path;
        QList<Change> changes;
        std::function<void()> before_write;
        bool check = false;
        bool adopted = false;
        {
            QMutexLocker lock(&m_mutex);
            if (m_pending.isEmpty() && !m_check && !m_adopted) {
                m_busy = false;
                return;
            }
            path = m_path;
            changes = std::exchange(m_pending, {});
            check = std::exchange(m_check, false);
            if (m_adopted) {
                adopted = true;
                m_store = std::move(m_adopted->store);
                m_file_key = m_store->key();
                m_accounts = std::move(m_adopted->accounts);
                m_synced = synced_list_of(m_accounts, *m_store);
                m_adopted.reset();
                m_unreadable.reset();
            }
            before_write = m_before_write;
        }

        if (adopted) {
            // The window shows the list it read, but not the earlier versions its accounts keep: told here, where
            // the file's "sync" record is read anyway.
            Result told;
            tell_history(told);
            if (!told.history->versions.isEmpty()) {
                Q_EMIT reported(told);
            }
        }
        if (changes.isEmpty() && !check) {
            continue;
        }
        const bool writes = !changes.isEmpty() || !m_unwritten.isEmpty();
        if (writes && before_write) {
            before_write();
        }
        if (const std::optional<Result> result = write(path, m_unwritten + changes, writes)) {
            Q_EMIT reported(*result);
        }
    }
}

bool StoreSaver::refresh(const QString &path, QString *error, bool *reported_before)
{
    if (m_store && m_store->path() == path && !m_store->changed_on_disk()) {
        return true;
    }
    // A file that could not be read is never replaced; while it stays as it was, it is not read again. A link that
    // points nowhere has no stamp to tell it from no file at all (removed since), so it is looked at anew.
    const file_writing::FileStamp stamp = file_writing::stamp_of(path);
    if (m_unreadable && stamp.exists && m_unreadable->stamp == stamp) {
        *error = m_unreadable->reason;
        *reported_before = true;
        return false;
    }
    QString reason;
    std::optional<JsonStore> store = JsonStore::open(path, &reason, m_file_key);
    if (!store) {
        m_store.reset();
        m_unreadable = Unreadable{stamp, JsonStore::unreadable_message(path, reason)};
        *error = m_unreadable->reason;
        *reported_before = false;
        return false;
    }
    m_unreadable.reset();
    const bool had_store = m_store.has_value();
    m_store = std::move(store);
    if (!m_store->file_exists()) {
        // Removed by someone, or not made yet: the list the window shows is what the next write puts in a new file;
        // a store never read here has none.
        if (!had_store) {
            m_accounts.clear();
            m_synced = {};
        }
        return true;
    }
    const QList<Account> accounts = take_accounts(*m_store).accounts;
    const nlohmann::ordered_json &sync = m_store->get("sync");
    // What changed without ids changed after everything this saver knows of: it was made on what it wrote.
    const account_sync::Stamp unstamped = account_sync::next_stamp(m_synced, modified_ms(m_store->stamp()), {});
    if (!had_store) {
        m_synced = account_sync::read_synced(accounts, sync, unstamped);
    } else if (sync.is_null()) {
        // A file without ids (written by hand, or the first time by a build without them): a later version of the
        // list known here.
        m_synced = account_sync::reconcile(m_synced, accounts, unstamped);
    } else {
        // Another device's copy, or this one's changed by a program that kept the ids: merged with the list known
        // here, and written back where the merge added to it.
        const account_sync::SyncedList theirs = account_sync::read_synced(accounts, sync, unstamped);
        m_synced = account_sync::merge(m_synced, theirs);
        m_merge_unwritten = m_merge_unwritten || !(m_synced == theirs);
    }
    m_accounts = m_synced.records();
    m_read_since_report = true;
    return true;
}

void StoreSaver::merge_conflict_copies(const QString &path)
{
    const QFileInfo store(path);
    const QDir folder = store.absoluteDir();
    const QString store_name = store.fileName();
    const QString filter = store.completeBaseName() + u'*' + (store.suffix().isEmpty() ? QString() : u'.' + store.suffix());
    for (const QString &name : folder.entryList({filter}, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString copy_path = folder.filePath(name);
        if (!account_sync::is_conflict_copy(name, store_name) || m_merged_copies.contains(copy_path)) {
            continue;
        }
        const file_writing::FileStamp stamp = file_writing::stamp_of(copy_path);
        if (m_refused_copies.contains(stamp)) {
            continue;
        }
        QString reason;
        std::optional<JsonStore> copy = JsonStore::open(copy_path, &reason, m_file_key);
        const StoredAccounts stored = copy ? take_accounts(*copy) : StoredAccounts{};
        if (stored.state != StoredAccounts::State::Read) {
            // Sealed under another key, damaged, or no store at all: left as it is, for the user.
            qCWarning(lc_store).noquote() << "A conflict copy beside the store was left as it is:"
                                          << (copy ? QStringLiteral("it holds no account list") : reason);
            m_refused_copies.append(stamp);
            continue;
        }
        const account_sync::SyncedList theirs = synced_list_of(stored.accounts, *copy);
        m_synced = account_sync::merge(m_synced, theirs);
        m_accounts = m_synced.records();
        m_merged_copies.append(copy_path);
        m_merge_unwritten = true;
        m_read_since_report = true;
    }
}

std::optional<StoreSaver::Result> StoreSaver::write(const QString &path, const QList<Change> &changes, bool writes)
{
    Result result;
    result.last_change = changes.isEmpty() ? 0 : changes.last().number;
    const auto read_failed = [&](const QString &error, bool reported_before) -> std::optional<Result> {
        m_unwritten = changes;
        result.error = error;
        // A look that finds the same unreadable file again has nothing new to tell.
        if (!writes && reported_before) {
            return std::nullopt;
        }
        return result;
    };

    JsonStore::Key key = m_file_key;
    for (const Change &change : changes) {
        if (change.key) {
            key = *change.key;
        }
    }

    // Another program may replace the file between the look and the write, so this repeats until a write lands
    // on the version it was made from; a file that changes faster than it can be written is left to that program.
    for (int round = 0; round < JsonStore::WRITE_ROUNDS; ++round) {
        QString error;
        bool reported_before = false;
        if (!refresh(path, &error, &reported_before)) {
            return read_failed(error, reported_before);
        }
        merge_conflict_copies(path);
        m_store->set_key(key);
        QList<Account> list = m_accounts;
        for (const Change &change : changes) {
            apply_change(list, change.change);
        }
        result.count = int(list.size());
        if (!writes && !m_merge_unwritten) {
            break;
        }

        account_sync::SyncedList synced =
            changes.isEmpty() ? m_synced
                              : account_sync::reconcile(m_synced, list,
                                                        account_sync::next_stamp(m_synced, now(), device()));
        nlohmann::ordered_json accounts = nlohmann::ordered_json::array();
        for (const Account &account : std::as_const(list)) {
            accounts.push_back(account.json());
        }
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["list"] = std::move(accounts);
        JsonStore::Records records;
        records.emplace_back("accounts", std::move(record));
        records.emplace_back("sync", account_sync::sync_json(synced));
        const file_writing::Replacement outcome = m_store->put_if_unchanged(std::move(records), &error);
        if (outcome == file_writing::Replacement::Done) {
            m_file_key = key;
            m_accounts = std::move(list);
            m_synced = std::move(synced);
            m_merge_unwritten = false;
            for (const QString &copy : std::exchange(m_merged_copies, {})) {
                QFile::remove(copy);
            }
            result.saved = true;
            break;
        }
        if (outcome == file_writing::Replacement::Failed) {
            result.error = error;
            break;
        }
    }
    if ((writes || m_merge_unwritten) && !result.saved && result.error.isEmpty()) {
        result.error = JsonStore::keeps_changing_message(path);
    }
    m_unwritten = result.saved ? QList<Change>() : changes;
    if (m_read_since_report) {
        // Written or not, the window is to show what the file holds.
        m_read_since_report = false;
        result.read_from_file = m_accounts;
    } else if (!writes) {
        return std::nullopt;
    }
    if (result.saved || result.read_from_file) {
        tell_history(result);
    }
    return result;
}

void StoreSaver::tell_history(Result &result)
{
    Result::History told;
    // m_synced is m_accounts with their ids; a list without any history costs nothing more to tell.
    if (m_synced.accounts.size() == m_accounts.size()) {
        for (qsizetype row = 0; row < m_synced.accounts.size(); ++row) {
            const QList<account_sync::Version> &versions = m_synced.accounts.at(row).history;
            if (!versions.isEmpty()) {
                if (told.versions.isEmpty()) {
                    told.versions.resize(m_synced.accounts.size());
                }
                told.versions[row] = versions;
            }
        }
    }
    if (!told.versions.isEmpty()) {
        told.accounts = m_accounts;
        told.device = device();
    }
    result.history = std::move(told);
}
