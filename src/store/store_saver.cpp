#include "store/store_saver.h"

#include "store/json_store.h"

#include <QMetaObject>
#include <QMutexLocker>

StoreSaver::StoreSaver(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("velmar-store"));
    m_worker.moveToThread(&m_thread);
    m_thread.start();
}

StoreSaver::~StoreSaver()
{
    wait_until_idle();
    m_thread.quit();
    m_thread.wait();
}

void StoreSaver::adopt(JsonStore store)
{
    QMutexLocker lock(&m_mutex);
    m_adopted = std::move(store);
}

void StoreSaver::save(const QString &path, const QList<Account> &accounts)
{
    QMutexLocker lock(&m_mutex);
    m_pending = Job{path, accounts}; // an older waiting list is replaced: this one is newer and whole
    if (!m_busy) {
        m_busy = true;
        QMetaObject::invokeMethod(
            &m_worker, [this] { write_pending(); }, Qt::QueuedConnection);
    }
}

void StoreSaver::wait_until_idle()
{
    QMutexLocker lock(&m_mutex);
    while (m_busy) {
        m_idle.wait(&m_mutex);
    }
}

QList<StoreSaver::Result> StoreSaver::take_results()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_results, {});
}

void StoreSaver::set_before_write(std::function<void()> hook)
{
    QMutexLocker lock(&m_mutex);
    m_before_write = std::move(hook);
}

void StoreSaver::write_pending()
{
    for (;;) {
        std::optional<Job> job;
        std::function<void()> before_write;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_pending) {
                m_busy = false;
                m_idle.wakeAll();
                return;
            }
            job = std::exchange(m_pending, std::nullopt);
            if (m_adopted) {
                m_store = std::exchange(m_adopted, std::nullopt);
                m_unreadable.reset();
            }
            before_write = m_before_write;
        }

        if (before_write) {
            before_write();
        }
        const Result result = write(job->path, job->accounts);
        {
            QMutexLocker lock(&m_mutex);
            m_results.append(result);
        }
        Q_EMIT results_ready();
    }
}

StoreSaver::Result StoreSaver::write(const QString &path, const QList<Account> &accounts)
{
    Result result;
    result.count = int(accounts.size());
    if (m_store && m_store->path() != path) {
        m_store.reset();
    }
    if (!m_store) {
        // A file that could not be read is never replaced; while it stays as it was, it is not read again. A link
        // that points nowhere has no stamp to tell it from no file at all (removed since), so it is looked at anew.
        const file_writing::FileStamp stamp = file_writing::stamp_of(path);
        if (m_unreadable && stamp.exists && m_unreadable->stamp == stamp) {
            result.error = m_unreadable->reason;
            return result;
        }
        QString reason;
        m_store = JsonStore::open(path, &reason);
        if (!m_store) {
            m_unreadable = Unreadable{stamp, JsonStore::unreadable_message(path, reason)};
            result.error = m_unreadable->reason;
            return result;
        }
        m_unreadable.reset();
    }

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account &account : accounts) {
        list.push_back(account.json());
    }
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["list"] = std::move(list);
    result.saved = m_store->put("accounts", std::move(record), &result.error);
    return result;
}
