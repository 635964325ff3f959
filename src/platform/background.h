#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// Work off the window's thread, one way: run() starts it on a QThreadPool and gives its QFuture; when_done() hands
// the finished future to a function on a receiver's thread. Serial work runs on a pool of one thread, which takes
// its tasks in the order they were started.
namespace background {

template <typename Work>
using ResultOf = std::invoke_result_t<Work &>;

namespace detail {

template <typename Work>
class Task : public QRunnable
{
public:
    explicit Task(Work work)
        : m_work(std::move(work))
    {
        m_promise.start();
    }
    QFuture<ResultOf<Work>> future() { return m_promise.future(); }

    void run() override
    {
        // An exception leaves with the future, which throws it again where the result is taken.
        try {
            if constexpr (std::is_void_v<ResultOf<Work>>) {
                m_work();
            } else {
                m_promise.addResult(m_work());
            }
        } catch (...) {
            m_promise.setException(std::current_exception());
        }
        m_promise.finish();
    }

private:
    Work m_work;
    QPromise<ResultOf<Work>> m_promise;
};

// Keeps pool, never to be destroyed, where a leak checker still finds it.
inline void keep_to_the_end(QThreadPool *pool)
{
    static QMutex mutex;
    static QList<QThreadPool *> *const kept = new QList<QThreadPool *>;
    const QMutexLocker lock(&mutex);
    kept->append(pool);
}

} // namespace detail

// Starts work on a thread of pool (it waits in the pool's queue while every thread is busy); the future holds its
// result, or the exception it threw, once it is done. Work touches only what it holds.
template <typename Work>
QFuture<ResultOf<Work>> run(QThreadPool &pool, Work work)
{
    auto *task = new detail::Task<Work>(std::move(work)); // the pool deletes it once run
    QFuture<ResultOf<Work>> future = task->future();
    pool.start(task);
    return future;
}

// Calls done(future) on receiver's thread once future has finished; never once receiver is gone, whose child the
// watcher is.
template <typename T, typename Done>
void when_done(QObject *receiver, QFuture<T> future, Done done)
{
    auto *watcher = new QFutureWatcher<T>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->future());
    });
    watcher->setFuture(std::move(future));
}

// Work done ahead on a pool thread of its own, whose result is taken once. Asked for before that thread took it up
// (none could be started, or it has not come yet), the work is done in place by the one asking: a result asked for
// never waits on a thread that may never come.
template <typename Result>
class Ahead
{
public:
    template <typename Work>
    explicit Ahead(Work work)
        : m_shared(std::make_shared<Shared>())
        , m_pool(new QThreadPool)
    {
        m_shared->work = std::move(work);
        m_pool->setMaxThreadCount(1);
        m_future = run(*m_pool, [shared = m_shared]() -> std::optional<Result> {
            if (shared->taken.exchange(true)) {
                return std::nullopt;
            }
            return shared->work();
        });
    }
    Ahead(Ahead &&) = default;
    Ahead &operator=(Ahead &&) = delete;
    ~Ahead() { leave(); }

    // The work's result, from the pool thread or made here and now; taken once.
    Result take()
    {
        if (claim()) {
            Result result = m_shared->work();
            leave_pool(false);
            return result;
        }
        std::optional<Result> result = m_future.takeResult();
        leave_pool(true);
        return std::move(*result);
    }

private:
    struct Shared
    {
        std::atomic<bool> taken{false};
        std::function<Result()> work;
    };

    // True when the work is this object's to do: no pool thread took it up.
    bool claim() { return !m_shared->taken.exchange(true); }

    void leave()
    {
        if (m_pool) {
            leave_pool(!claim());
        }
    }

    void leave_pool(bool thread_came)
    {
        if (thread_came) {
            // A future whose result was taken is no longer valid, and has nothing to wait for.
            if (m_future.isValid()) {
                m_future.waitForFinished();
            }
            m_pool.reset();
            return;
        }
        // Qt 6.4 loses a task whose thread could not be started, and the pool's destructor would wait for that thread
        // forever: a pool whose thread did not take the work up is left to the process's end. A thread that only
        // came late finds the work taken and ends once idle.
        detail::keep_to_the_end(m_pool.release());
    }

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThreadPool> m_pool;
    QFuture<std::optional<Result>> m_future;
};

} // namespace background
