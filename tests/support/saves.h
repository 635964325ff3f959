#pragma once

// Waiting for the store's writes as the window does: on the outcomes the saver reports, not by blocking on its
// writer. A test takes the number of the newest change it made and runs the event loop until an outcome covers it.
#include "store/store_saver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <source_location>
#include <utility>

namespace saves {

// Far longer than a write takes on a loaded machine; only a broken saver runs into it.
constexpr std::chrono::milliseconds TIMEOUT{30000};

// Runs the event loop until list (an AccountListModel, or a screen that shows one as accounts_list_box) has
// handled the outcome of every change handed to its saver so far, written or failed. When that does not come in
// time, the test fails at the caller's line and this gives false.
template <typename List>
bool wait_for_saves(List &list, std::chrono::milliseconds timeout = TIMEOUT,
                    std::source_location where = std::source_location::current())
{
    if constexpr (requires { list.accounts_list_box(); }) {
        return wait_for_saves(*list.accounts_list_box(), timeout, where);
    } else {
        const quint64 wanted = list.last_change();
        QSignalSpy reported(&list, &List::save_reported);
        const QDeadlineTimer deadline(timeout);
        while (list.reported_change() < wanted) {
            if (deadline.hasExpired() || !reported.wait(int(deadline.remainingTime()))) {
                QTest::qFail("the saver did not report on every change in time", where.file_name(), int(where.line()));
                return false;
            }
        }
        return true;
    }
}

// The outcomes a StoreSaver reports, received on the test's thread as the window receives them.
class SaverReports : public QObject
{
public:
    explicit SaverReports(StoreSaver &saver)
    {
        connect(
            &saver, &StoreSaver::reported, this,
            [this](const StoreSaver::Result &result) { m_received.append(result); }, Qt::QueuedConnection);
    }

    // Runs the event loop until an outcome covers change (the number StoreSaver::save returned), then takes the
    // outcomes received since the last take, oldest first. Empty when none covered it in time.
    QList<StoreSaver::Result> wait_for(quint64 change, std::chrono::milliseconds timeout = TIMEOUT)
    {
        const bool covered = QTest::qWaitFor(
            [&] {
                return std::any_of(m_received.cbegin(), m_received.cend(),
                                   [change](const StoreSaver::Result &result) { return result.last_change >= change; });
            },
            int(timeout.count()));
        return covered ? std::exchange(m_received, {}) : QList<StoreSaver::Result>();
    }
    // Runs the event loop until count outcomes have come since the last take (a look at the file covers no
    // change), then takes them all. Empty when they did not come in time.
    QList<StoreSaver::Result> wait_for_count(int count, std::chrono::milliseconds timeout = TIMEOUT)
    {
        const bool came = QTest::qWaitFor([&] { return m_received.size() >= count; }, int(timeout.count()));
        return came ? std::exchange(m_received, {}) : QList<StoreSaver::Result>();
    }
    // The outcomes reported so far, without waiting: after StoreSaver::wait_until_idle, every one of what was asked.
    QList<StoreSaver::Result> take()
    {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        return std::exchange(m_received, {});
    }

private:
    QList<StoreSaver::Result> m_received;
};

} // namespace saves
