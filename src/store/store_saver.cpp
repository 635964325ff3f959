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

void StoreSaver::save(const QString &path, const QList<Account> &accounts)
{
    QMutexLocker lock(&m_mutex);
    m_pending = Job{path, accounts}; // an older waiting list is replaced: this one is newer and whole
    if (!m_busy) {
        m_busy = true;
        QMetaObject::invokeMethod(&m_worker, [this] { write_pending(); }, Qt::QueuedConnection);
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

void StoreSaver::write_pending()
{
    for (;;) {
        std::optional<Job> job;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_pending) {
                m_busy = false;
                m_idle.wakeAll();
                return;
            }
            job = std::exchange(m_pending, std::nullopt);
        }

        Result result;
        result.count = int(job->accounts.size());
        // Opened afresh each time: a file that cannot be read is never replaced.
        std::optional<JsonStore> store = JsonStore::open(job->path, &result.error);
        if (store) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const Account &account : std::as_const(job->accounts)) {
                list.push_back(account.json());
            }
            nlohmann::ordered_json record = nlohmann::ordered_json::object();
            record["list"] = std::move(list);
            result.saved = store->put("accounts", std::move(record), &result.error);
        } else {
            result.error = QStringLiteral("accounts.json could not be read and is kept untouched (%1)").arg(result.error);
        }

        {
            QMutexLocker lock(&m_mutex);
            m_results.append(result);
        }
        Q_EMIT results_ready();
    }
}
