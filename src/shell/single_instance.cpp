#include "shell/single_instance.h"

#include "velmar_log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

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

SingleInstance::SingleInstance(Place place, QObject *parent)
    : QObject(parent)
    , m_place(std::move(place))
{
    // Owner only: Qt binds the socket in a private folder, sets its mode to 0700 and then moves it in place
    // (on Windows: a pipe whose access list names the user alone).
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            take_connection(socket);
        }
    });
}

SingleInstance::Role SingleInstance::claim(const QString &text)
{
    if (m_place.server_name.isEmpty()) {
        m_error = QStringLiteral("there is no runtime folder to listen in");
        return Role::Alone;
    }
    // Two starts at the same moment: the second waits until the first listens, then hands over to it. A lock
    // that cannot be had (its folder is not writable) only loses that ordering.
    QLockFile lock(m_place.lock_path);
    if (!lock.tryLock(LOCK_TIMEOUT_MS)) {
        qCWarning(lc_app) << "SingleInstance: no start-up lock:" << lock.error();
    }
    switch (send(text.toUtf8())) {
    case Sent::Answered:
        return Role::HandedOver;
    case Sent::Unanswered:
        return Role::Unanswered;
    case Sent::TooLong:
        return Role::TooLong;
    case Sent::Refused:
        // Nothing accepts on the socket: its process has ended without removing it.
        qCInfo(lc_app) << "SingleInstance: removing a socket left behind";
        QLocalServer::removeServer(m_place.server_name);
        break;
    case Sent::NoServer:
        break;
    }
    if (!m_server.listen(m_place.server_name)) {
        m_error = m_server.errorString();
        return Role::Alone;
    }
    qCInfo(lc_app) << "SingleInstance: listening";
    return Role::Primary;
}

SingleInstance::Sent SingleInstance::send(const QByteArray &message) const
{
    QLocalSocket socket;
    socket.connectToServer(m_place.server_name);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
        return socket.error() == QLocalSocket::ConnectionRefusedError ? Sent::Refused : Sent::NoServer;
    }
    if (message.size() > MAX_MESSAGE_BYTES) {
        return Sent::TooLong;
    }
    socket.write(message + MESSAGE_END);
    socket.flush();
    const QDeadlineTimer deadline(m_answer_timeout_ms);
    while (!socket.peek(1).contains(MESSAGE_END)) {
        // Also false once the window has closed the connection without answering.
        if (!socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return Sent::Unanswered;
        }
    }
    return Sent::Answered;
}

void SingleInstance::take_connection(QLocalSocket *socket)
{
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
    deadline->start(m_read_timeout_ms);
    read();
}
