#include "shell/single_instance.h"

#include "velmar_log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

constexpr char MESSAGE_END = '\0';

// Cuts a sender off; what it sent is never logged, as it may hold a secret.
void drop(QLocalSocket *socket, const char *reason)
{
    qCWarning(lc_app) << "SingleInstance: a message was dropped:" << reason;
    socket->abort();
    socket->deleteLater();
}

// The time left before deadline, at most limit.
int milliseconds_left(const QDeadlineTimer &deadline, std::chrono::milliseconds limit)
{
    return int(std::min<qint64>(deadline.remainingTime(), limit.count()));
}

} // namespace

SingleInstance::Place SingleInstance::place_for_current_user(const QString &data_dir)
{
    const QString data_hash = QString::fromLatin1(
        QCryptographicHash::hash(QDir::cleanPath(data_dir).toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
#ifdef Q_OS_WIN
    // Pipe names are one namespace for the whole machine: the user's name keeps two users apart.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    const QString base = QStringLiteral("velmar-%1-%2")
                             .arg(qEnvironmentVariable("USERNAME").replace(unsafe, QStringLiteral("_")), data_hash);
    return {base, QDir(QDir::tempPath()).filePath(base + QStringLiteral(".lock"))};
#else
    // The runtime folder belongs to the user alone (mode 0700), so no other user can plant a socket there.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        return {};
    }
    const QString base = QDir(runtime).filePath(QStringLiteral("velmar-%1-%2").arg(::getuid()).arg(data_hash));
    return {base + QStringLiteral(".socket"), base + QStringLiteral(".lock")};
#endif
}

bool SingleInstance::window_runs(const Place &place, QLockFile *lock)
{
    if (place.server_name.isEmpty()) {
        return false; // no runtime folder: a window there could not be found by a later start either
    }
    QLockFile own(place.lock_path);
    QLockFile &held = lock ? *lock : own;
    if (held.isLocked() || held.tryLock(0)) {
        return false;
    }
    if (held.error() == QLockFile::LockFailedError) {
        return true;
    }
    // No lock can be had at all: only the socket tells, and a connection closed unsent hands the window nothing.
    QLocalSocket socket;
    socket.connectToServer(place.server_name);
    return socket.waitForConnected(int(CONNECT_TIMEOUT.count()));
}

SingleInstance::SingleInstance(Place place, QObject *parent)
    : QObject(parent)
    , m_place(std::move(place))
    , m_lock(m_place.lock_path)
{
    // Owner only: Qt binds the socket in a private folder, sets its mode to 0700 and then moves it in place
    // (on Windows: a pipe whose access list names the user alone).
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            if (m_connections < MAX_CONNECTIONS) {
                take_connection(socket);
            } else {
                refuse_connection(socket);
            }
        }
    });
    m_server.installEventFilter(this);
    m_listen_again.setSingleShot(true);
    m_listen_again.setInterval(LISTEN_RETRY_INTERVAL);
    connect(&m_listen_again, &QTimer::timeout, this, &SingleInstance::listen_again);
}

SingleInstance::~SingleInstance()
{
    // The connections' ends are counted here: they close while this object is still whole.
    m_server.removeEventFilter(this);
    qDeleteAll(m_server.findChildren<QLocalSocket *>(Qt::FindDirectChildrenOnly));
}

SingleInstance::Role SingleInstance::claim(const QString &text)
{
    if (m_place.server_name.isEmpty()) {
        m_error = QStringLiteral("there is no runtime folder to listen in");
        return Role::Alone;
    }
    const QByteArray message = text.toUtf8();
    const QDeadlineTimer deadline(m_answer_timeout);
    bool waiting = false;
    for (;;) {
        const Sent sent = send(message, deadline);
        switch (sent) {
        case Sent::Answered:
            return Role::HandedOver;
        case Sent::Unanswered:
            return Role::Unanswered;
        case Sent::TooLong:
            return Role::TooLong;
        case Sent::Closed:
            break;
        case Sent::NoServer:
        case Sent::Refused:
            if (m_lock.tryLock(0)) {
                // No window runs (the lock would be held): a socket file here is one a crashed process left.
                return listen_first(sent == Sent::Refused);
            }
            if (m_lock.error() != QLockFile::LockFailedError) {
                // No lock can be had at all (its folder is not writable): no window can hold it either, so
                // only the socket tells whether one runs.
                qCWarning(lc_app) << "SingleInstance: no lock:" << m_lock.error();
                return listen_first(sent == Sent::Refused);
            }
            break;
        }
        // A window runs but cannot take the text yet: it is starting, at its limit of connections, or
        // listening again. It is never taken over; the text waits for it.
        if (deadline.hasExpired()) {
            return Role::Unanswered;
        }
        if (!waiting) {
            qCInfo(lc_app) << "SingleInstance: the running window cannot take the text yet; waiting for it";
            waiting = true;
        }
        QThread::msleep(ulong(milliseconds_left(deadline, RETRY_INTERVAL)));
    }
}

SingleInstance::Role SingleInstance::listen_first(bool remove_socket)
{
    if (remove_socket) {
        qCInfo(lc_app) << "SingleInstance: removing a socket left behind";
        QLocalServer::removeServer(m_place.server_name);
    }
    if (!m_server.listen(m_place.server_name)) {
        m_error = m_server.errorString();
        return Role::Alone;
    }
    m_listening = true;
    qCInfo(lc_app) << "SingleInstance: listening";
    return Role::Primary;
}

SingleInstance::Sent SingleInstance::send(const QByteArray &message, const QDeadlineTimer &deadline) const
{
    QLocalSocket socket;
    socket.connectToServer(m_place.server_name);
    if (!socket.waitForConnected(milliseconds_left(deadline, CONNECT_TIMEOUT))) {
        return socket.error() == QLocalSocket::ConnectionRefusedError ? Sent::Refused : Sent::NoServer;
    }
    if (message.size() > MAX_MESSAGE_BYTES) {
        return Sent::TooLong;
    }
    socket.write(message + MESSAGE_END);
    socket.flush();
    for (;;) {
        if (socket.peek(1).contains(MESSAGE_END)) {
            return Sent::Answered;
        }
        if (socket.state() != QLocalSocket::ConnectedState) {
            return Sent::Closed;
        }
        if (deadline.hasExpired()) {
            return Sent::Unanswered;
        }
        socket.waitForReadyRead(int(deadline.remainingTime()));
    }
}

bool SingleInstance::eventFilter(QObject *watched, QEvent *event)
{
    // QLocalServer tells nobody when it stops: when an accept fails (no file descriptor is free, for one) it
    // closes its socket, removes the socket file and deletes its socket notifier, a child of the server. That
    // removal is the sign to listen again.
    if (watched == &m_server && event->type() == QEvent::ChildRemoved && m_listening &&
        m_server.socketDescriptor() == -1 && !m_listen_again.isActive()) {
        qCWarning(lc_app).noquote() << "SingleInstance: the socket stopped listening:" << m_server.errorString();
        m_failed_listens = 0;
        m_listen_again.start();
    }
    return QObject::eventFilter(watched, event);
}

void SingleInstance::listen_again()
{
    m_server.close();
    if (m_server.listen(m_place.server_name)) {
        qCInfo(lc_app) << "SingleInstance: listening again";
        return;
    }
    // Most likely still no free descriptor: an idle sender's time runs out, or another part lets one go.
    if (m_failed_listens++ == 0) {
        qCWarning(lc_app).noquote() << "SingleInstance: cannot listen again yet:" << m_server.errorString();
    }
    m_listen_again.start();
}

void SingleInstance::refuse_connection(QLocalSocket *socket)
{
    if (m_refused++ == 0) {
        qCWarning(lc_app) << "SingleInstance:" << m_connections << "connections are open; closing new ones";
    }
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::connection_ended()
{
    --m_connections;
    if (m_refused > 0 && m_connections < MAX_CONNECTIONS) {
        qCInfo(lc_app) << "SingleInstance: closed" << m_refused << "connections on arrival";
        m_refused = 0;
    }
}

void SingleInstance::take_connection(QLocalSocket *socket)
{
    ++m_connections;
    connect(socket, &QObject::destroyed, this, &SingleInstance::connection_ended);
    // Never more than one message and its end mark waits in memory.
    socket->setReadBufferSize(MAX_MESSAGE_BYTES + 1);
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { drop(socket, "the sender did not finish in time"); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);

    auto received = std::make_shared<QByteArray>();
    const auto read = [this, socket, deadline, received] {
        if (!deadline->isActive()) {
            return; // answered or dropped already
        }
        *received += socket->read(MAX_MESSAGE_BYTES + 1 - received->size());
        const qsizetype end = received->indexOf(MESSAGE_END);
        if (end < 0) {
            if (received->size() > MAX_MESSAGE_BYTES) {
                deadline->stop();
                drop(socket, "the message is too long");
            }
            return;
        }
        deadline->stop();
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(received->first(end));
        if (utf8.hasError()) {
            drop(socket, "the message is not UTF-8 text");
            return;
        }
        socket->write(QByteArray(1, MESSAGE_END));
        socket->disconnectFromServer(); // after the answer is written
        qCInfo(lc_app) << "SingleInstance: a later start handed over" << end << "bytes";
        Q_EMIT message_received(text);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    deadline->start(m_read_timeout);
    read();
}
