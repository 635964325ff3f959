#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QDeadlineTimer;
class QLocalSocket;

// One Velmar window per user. The first process listens on a local socket that only its user may open; a
// later one hands it its argument there and ends. Whatever arrives is untrusted text: at most
// MAX_MESSAGE_BYTES of UTF-8, and a sender that does not finish in time is cut off.
//
// The exchange: the sender writes its text and one NUL byte (argv strings hold none); the window answers
// with one NUL byte once it has taken the text. Empty text asks only for the window to come forward.
//
// The window holds a lock file for as long as it runs. A later start that cannot reach the socket but finds
// the lock held knows a window runs and waits for it; only the holder of the lock listens or removes a socket
// file, so a running window is never displaced. (Where no lock file can be made at all, the socket alone
// tells whether a window runs.)
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MAX_MESSAGE_BYTES = 16 * 1024;
    // Connections the window holds at once; it closes later ones on arrival, so that idle senders cannot use
    // up its file descriptors. A later start whose connection is closed tries again.
    static constexpr int MAX_CONNECTIONS = 32;
    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{1000};
    // How long a later start waits for a running window to take its text: a window that was just started
    // answers once its layout is loaded, one that stopped listening listens again within this time.
    static constexpr std::chrono::milliseconds ANSWER_TIMEOUT{10000};
    // A later start sends its text at once; a sender that has not finished after this is dropped.
    static constexpr std::chrono::milliseconds DEFAULT_READ_TIMEOUT{2000};
    // A later start's pause before it tries again to reach a running window.
    static constexpr std::chrono::milliseconds RETRY_INTERVAL{100};
    // The window's pause before it listens again after the socket stopped, and between failed attempts.
    static constexpr std::chrono::milliseconds LISTEN_RETRY_INTERVAL{250};

    enum class Role
    {
        Primary,    // this process listens now: it shows the window
        HandedOver, // a running window took the text: this process is done
        Unanswered, // a window runs but did not take the text in time
        TooLong,    // the text is longer than a running window takes
        Alone,      // no place to listen (no runtime folder, or listening failed): a window of its own
    };

    // Where the window listens. server_name: a socket path on Unix, a pipe name on Windows; lock_path: the
    // file the window holds while it runs. Empty names: nowhere.
    struct Place
    {
        QString server_name;
        QString lock_path;
    };
    // The place of the user's window on the accounts in data_dir: two starts that would keep accounts in
    // different files are different apps. On Unix a socket and its lock file named velmar-{uid}-{data_dir
    // hash} in the runtime folder ($XDG_RUNTIME_DIR on Linux); on Windows a pipe named after the user, the lock
    // in the temporary folder. Empty names when there is no runtime folder.
    static Place place_for_current_user(const QString &data_dir);

    // Whether a window runs on place, found without handing it anything: its lock is held, or, where no lock
    // can be made, its socket takes connections. Where none runs and lock (on place.lock_path) is given, it is
    // taken and kept, so that no window starts while the caller holds it: a start waits as for a window that is
    // starting. For the commands that must not change the store under an open window.
    static bool window_runs(const Place &place, QLockFile *lock = nullptr);

    explicit SingleInstance(Place place, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands text to a running window, or listens when none runs. Blocks for up to the answer timeout while a
    // window runs but cannot take the text yet (it is starting, at its limit of connections, or listening
    // again); a socket left by a crashed process is removed, a running window's never.
    Role claim(const QString &text);
    // How long a sender may take to deliver its text, and a later start waits for a running window; tests
    // shorten them.
    void set_read_timeout(std::chrono::milliseconds timeout) { m_read_timeout = timeout; }
    void set_answer_timeout(std::chrono::milliseconds timeout) { m_answer_timeout = timeout; }

    QString server_name() const { return m_place.server_name; }
    // The reason the last claim ended Alone.
    QString error() const { return m_error; }

Q_SIGNALS:
    // A later process's text, already answered; empty when it gave none.
    void message_received(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Sent
    {
        Answered,
        Unanswered, // connected, but no answer in time
        Closed,     // connected, closed without an answer: the window is at its limit of connections
        TooLong,
        NoServer,
        Refused, // a socket is there but nothing accepts: left by a crashed process, or not listening yet
    };
    Sent send(const QByteArray &message, const QDeadlineTimer &deadline) const;
    Role listen_first(bool remove_socket);
    void take_connection(QLocalSocket *socket);
    void refuse_connection(QLocalSocket *socket);
    void connection_ended();
    void listen_again();

    Place m_place;
    QLockFile m_lock;
    QLocalServer m_server;
    QTimer m_listen_again;
    std::chrono::milliseconds m_read_timeout = DEFAULT_READ_TIMEOUT;
    std::chrono::milliseconds m_answer_timeout = ANSWER_TIMEOUT;
    QString m_error;
    bool m_listening = false; // this window has listened: it listens again when the socket stops
    int m_failed_listens = 0; // attempts to listen again that failed since the socket stopped
    int m_connections = 0;    // taken connections that are not yet closed
    int m_refused = 0;        // connections closed on arrival since the limit was reached
};
