#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One Velmar window per user. The first process listens on a local socket that only its user may open; a
// later one hands it its argument there and ends. Whatever arrives is untrusted text: at most
// MAX_MESSAGE_BYTES of UTF-8, and a sender that does not finish in time is cut off.
//
// The exchange: the sender writes its text and one NUL byte (argv strings hold none); the window answers
// with one NUL byte once it has taken the text. Empty text asks only for the window to come forward.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MAX_MESSAGE_BYTES = 16 * 1024;
    static constexpr int CONNECT_TIMEOUT_MS = 1000;
    // A window that was just started answers once its layout is loaded.
    static constexpr int ANSWER_TIMEOUT_MS = 10000;
    static constexpr int LOCK_TIMEOUT_MS = 10000;
    static constexpr int DEFAULT_READ_TIMEOUT_MS = 5000;

    enum class Role
    {
        Primary,    // this process listens now: it shows the window
        HandedOver, // a running window took the text: this process is done
        Unanswered, // a running window took the connection but never answered
        TooLong,    // the text is longer than a running window takes
        Alone,      // no place to listen (no runtime folder, or listening failed): a window of its own
    };

    // Where the window listens. server_name: a socket path on Unix, a pipe name on Windows; lock_path: a file
    // that puts two processes starting at the same moment one after the other. Empty names: nowhere.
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

    explicit SingleInstance(Place place, QObject *parent = nullptr);

    // Hands text to a running window, or listens when none answers. A socket left by a crashed process (it
    // refuses connections) is removed first; a live one is never taken over.
    Role claim(const QString &text);
    // How long a sender may take to deliver its text, and a later start waits for the answer; tests shorten them.
    void set_read_timeout(int milliseconds) { m_read_timeout_ms = milliseconds; }
    void set_answer_timeout(int milliseconds) { m_answer_timeout_ms = milliseconds; }

    QString server_name() const { return m_place.server_name; }
    // The reason the last claim ended Alone.
    QString error() const { return m_error; }

Q_SIGNALS:
    // A later process's text, already answered; empty when it gave none.
    void message_received(const QString &text);

private:
    enum class Sent
    {
        Answered,
        Unanswered,
        TooLong,
        NoServer,
        Refused, // a socket is there but nothing accepts: left by a crashed process
    };
    Sent send(const QByteArray &message) const;
    void take_connection(QLocalSocket *socket);

    Place m_place;
    QLocalServer m_server;
    int m_read_timeout_ms = DEFAULT_READ_TIMEOUT_MS;
    int m_answer_timeout_ms = ANSWER_TIMEOUT_MS;
    QString m_error;
};
