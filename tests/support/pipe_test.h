#pragma once

// The files that are no regular files, for the tests of code that must refuse them without ever waiting on one:
// a real FIFO, a real socket, and a releaser that lets go a reader left waiting on a FIFO, so a fault fails its
// test instead of hanging it. POSIX only.
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pipe_test {

inline bool make_fifo(const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }

// A socket file bound at path; it stays when the socket is closed, as a crashed server leaves it.
inline bool make_socket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    std::copy(name.begin(), name.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

// From `after` on, opens each FIFO in paths for writing (a regular file there is left alone) and closes it again, over and over until it goes: a reader
// waiting in open() is let go and then reads the end of the file. Opening without waiting succeeds only while a
// reader holds the FIFO open, so released() tells that something still held it after `after`.
class Releaser
{
public:
    Releaser(QStringList paths, std::chrono::milliseconds after)
        : m_thread([this, paths = std::move(paths), after] { run(paths, after); })
    {
    }
    ~Releaser()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        m_thread.join();
    }
    Releaser(const Releaser &) = delete;
    Releaser &operator=(const Releaser &) = delete;

    bool released() const { return m_released; }

private:
    void run(const QStringList &paths, std::chrono::milliseconds after)
    {
        std::unique_lock lock(m_mutex);
        if (m_stopped.wait_for(lock, after, [this] { return m_stop; })) {
            return;
        }
        while (!m_stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; })) {
            for (const QString &path : paths) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                struct stat status = {};
                if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
                    m_released = true;
                }
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<bool> m_released = false;
    std::thread m_thread; // last: it starts once the rest is made
};

} // namespace pipe_test
