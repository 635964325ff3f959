#include "platform/quit_signals.h"

#include "velmar_log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(Q_OS_UNIX)

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGHUP};

// The handler may only do what is safe inside a signal: the number goes down a pipe that the event loop reads.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(SIGNALS)];
bool g_replaced[std::size(SIGNALS)] = {};

void on_signal(int number)
{
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved_errno;
}

bool open_pipe()
{
    if (::pipe(g_pipe) != 0) {
        return false;
    }
    for (const int end : g_pipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC); // not handed to the programs the app starts
        ::fcntl(end, F_SETFL, O_NONBLOCK); // a signal storm never blocks the handler
    }
    return true;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(g_pipe[0] < 0); // one at a time
    if (!open_pipe()) {
        qCWarning(lc_app) << "The end signals stay unhandled: no pipe," << std::strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignals::quit_on_signal);
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND: the default comes back at the first one, so a second one ends an app stuck on its way out.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        if (::sigaction(SIGNALS[i], nullptr, &g_previous[i]) != 0 || g_previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        g_replaced[i] = ::sigaction(SIGNALS[i], &action, nullptr) == 0;
    }
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_notifier) {
        return;
    }
    for (std::size_t i = 0; i < std::size(SIGNALS); ++i) {
        if (std::exchange(g_replaced[i], false)) {
            ::sigaction(SIGNALS[i], &g_previous[i], nullptr);
        }
    }
    delete m_notifier;
    for (int &end : g_pipe) {
        ::close(std::exchange(end, -1));
    }
}

void QuitOnSignals::quit_on_signal()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        qCInfo(lc_app) << "Quitting on signal" << int(byte);
    }
    QCoreApplication::quit();
}

#else

QuitOnSignals::QuitOnSignals(QObject *parent)
    : QObject(parent)
{
}

QuitOnSignals::~QuitOnSignals() = default;

void QuitOnSignals::quit_on_signal() {}

#endif

} // namespace platform
