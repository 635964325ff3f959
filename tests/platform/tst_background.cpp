// The one way work runs off the window's thread: run() on a pool, its result handed over by when_done() or taken
// from the future, the serial pool of one thread, and Ahead, whose work is done in place when no thread took it up.
#include "platform/background.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <QFile>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The semaphores' timeouts only keep a broken helper from hanging the test.
constexpr int GIVE_UP_MS = 30000;

#ifdef Q_OS_UNIX
// While it lives, this process can map hardly any more memory, so no thread can be started: there is no room for
// its stack. Threads are refused for real, as the system refuses them when it runs out.
class NoRoomForThreads
{
public:
    NoRoomForThreads()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly) || ::getrlimit(RLIMIT_AS, &m_saved) != 0) {
            return;
        }
        const qulonglong pages = statm.readAll().split(' ').value(0).toULongLong();
        rlimit tight = m_saved;
        // Room for the small allocations a pool makes, not for a thread's stack of megabytes.
        tight.rlim_cur = rlim_t(pages * qulonglong(::sysconf(_SC_PAGESIZE)) + 512 * 1024);
        m_set = pages > 0 && ::setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~NoRoomForThreads()
    {
        if (m_set) {
            ::setrlimit(RLIMIT_AS, &m_saved);
        }
    }
    bool set() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};
#endif

} // namespace

class tst_Background : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: a thread that ended leaves its stack to the next one, which then needs no new memory.
    void ahead_done_in_place_without_thread();
    void ahead_taken_from_pool_thread();
    void run_on_pool_thread();
    void run_passes_exception();
    void serial_pool_keeps_order();
    void when_done_data();
    void when_done();
};

void tst_Background::ahead_done_in_place_without_thread()
{
#if !defined(Q_OS_UNIX)
    QSKIP("the address space limit needs POSIX");
#else
    std::optional<background::Ahead<Qt::HANDLE>> ahead;
    {
        NoRoomForThreads limit;
        if (!limit.set()) {
            QSKIP("the address space limit could not be set");
        }
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^QThread::start: Thread creation error")));
        ahead.emplace([] { return QThread::currentThreadId(); });
    }
    // The pool lost its work with the thread it could not start: the one asking does it, and does not wait.
    QCOMPARE(ahead->take(), QThread::currentThreadId());
#endif
}

void tst_Background::ahead_taken_from_pool_thread()
{
    QSemaphore done;
    background::Ahead<Qt::HANDLE> ahead([&done] {
        done.release();
        return QThread::currentThreadId();
    });
    QVERIFY(done.tryAcquire(1, GIVE_UP_MS));
    QVERIFY(ahead.take() != QThread::currentThreadId());
}

void tst_Background::run_on_pool_thread()
{
    QThreadPool pool;
    QFuture<Qt::HANDLE> future = background::run(pool, [] { return QThread::currentThreadId(); });
    QVERIFY(future.result() != QThread::currentThreadId());
}

void tst_Background::run_passes_exception()
{
    QThreadPool pool;
    QFuture<int> future = background::run(pool, []() -> int { throw std::runtime_error("no page"); });
    try {
        future.waitForFinished();
        QFAIL("the work's exception was lost");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QByteArray(error.what()), QByteArray("no page"));
    }
}

void tst_Background::serial_pool_keeps_order()
{
    // As the saver's writer: one thread, tasks in the order started, never two at once.
    constexpr int TASKS = 200;
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    QList<int> order;
    QList<QFuture<void>> futures;
    for (int i = 0; i < TASKS; ++i) {
        futures.append(background::run(pool, [&, i] {
            overlapped = overlapped || running.fetch_add(1) > 0;
            order.append(i);
            QThread::yieldCurrentThread();
            running.fetch_sub(1);
        }));
    }
    for (QFuture<void> &future : futures) {
        future.waitForFinished();
    }
    QVERIFY(!overlapped);
    QCOMPARE(order.size(), TASKS);
    for (int i = 0; i < TASKS; ++i) {
        QCOMPARE(order.at(i), i);
    }
}

void tst_Background::when_done_data()
{
    QTest::addColumn<bool>("receiver_kept");

    QTest::newRow("receiver there: done on its thread") << true;
    QTest::newRow("receiver gone before the work ended: nothing done") << false;
}

void tst_Background::when_done()
{
    QFETCH(bool, receiver_kept);

    QThreadPool pool;
    QSemaphore go;
    auto receiver = std::make_unique<QObject>();
    int calls = 0;
    Qt::HANDLE done_on = nullptr;
    QFuture<int> future = background::run(pool, [&go] {
        go.tryAcquire(1, GIVE_UP_MS);
        return 7;
    });
    background::when_done(receiver.get(), future, [&](const QFuture<int> &finished) {
        ++calls;
        done_on = QThread::currentThreadId();
        QCOMPARE(finished.result(), 7);
    });
    if (!receiver_kept) {
        receiver.reset();
    }
    go.release();
    future.waitForFinished();
    // The finished future's news is posted to the watcher by now; handing it over takes the event loop only.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    QCOMPARE(calls, receiver_kept ? 1 : 0);
    if (receiver_kept) {
        QCOMPARE(done_on, QThread::currentThreadId());
    }
}

QTEST_GUILESS_MAIN(tst_Background)
#include "tst_background.moc"
