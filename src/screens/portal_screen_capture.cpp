#include "screens/portal_screen_capture.h"

#include "platform/background.h"
#include "velmar_log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUrl>

#include <utility>

using namespace screen_capture;

namespace {

// xdg-desktop-portal's names (flatpak.github.io/xdg-desktop-portal: Screenshot, Request).
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SCREENSHOT_INTERFACE = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString RESPONSE_SIGNATURE = QStringLiteral("ua{sv}");
// The Response codes of org.freedesktop.portal.Request; any other code counts as a failure.
constexpr uint RESPONSE_SUCCESS = 0;
constexpr uint RESPONSE_CANCELLED = 1;

// Where a portal since 0.9 puts the Request: .../request/SENDER/TOKEN, SENDER being the caller's unique name
// without its ':' and with '_' for each '.'.
QString expected_request_path(QString sender, const QString &token)
{
    if (sender.startsWith(u':')) {
        sender.remove(0, 1);
    }
    sender.replace(u'.', u'_');
    return PORTAL_PATH + QStringLiteral("/request/") + sender + u'/' + token;
}

CaptureResult failure(const QString &error) { return {{}, error}; }

} // namespace

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus, QObject *parent)
    : ScreenCapture(parent)
    , m_bus(std::move(bus))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(DEFAULT_TIMEOUT);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qCWarning(lc_screens) << "the screenshot portal did not answer in time";
        close_request();
        finish(failure(NO_PORTAL_TEXT));
    });
    connect(&m_reading, &QFutureWatcherBase::finished, this, [this] { finish(m_reading.result()); });
}

PortalScreenCapture::~PortalScreenCapture()
{
    close_request();
    unwatch();
}

void PortalScreenCapture::set_timeout(std::chrono::milliseconds timeout) { m_timeout.setInterval(timeout); }

void PortalScreenCapture::capture(Done done)
{
    if (m_busy) {
        answer_later(std::move(done), failure(BUSY_TEXT));
        return;
    }
    if (!m_bus.isConnected()) {
        qCWarning(lc_screens) << "no session bus for the screenshot portal";
        answer_later(std::move(done), failure(NO_PORTAL_TEXT));
        return;
    }
    m_busy = true;
    m_done = std::move(done);
    const quint64 serial = ++m_serial;
    // Unique and not guessable, as the portal asks, with a prefix of our own against other libraries' tokens.
    const QString token = QStringLiteral("velmar_%1").arg(QRandomGenerator::system()->generate64());
    // Listening before the call: a portal may answer before its reply with the handle arrives.
    watch(expected_request_path(m_bus.baseService(), token));

    QDBusMessage call =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SCREENSHOT_INTERFACE, QStringLiteral("Screenshot"));
    // No parent window: Qt 6.4 gives no portal identifier for its windows, and "" is allowed.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), true}};
    call << QString() << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (serial != m_serial || m_request_path.isEmpty()) {
            return; // the Response came first, or the request timed out
        }
        if (reply.isError()) {
            qCWarning(lc_screens) << "the screenshot portal call failed:" << reply.error().name();
            finish(failure(NO_PORTAL_TEXT));
            return;
        }
        on_handle(reply.value().path());
    });
    m_timeout.start();
}

void PortalScreenCapture::on_handle(const QString &handle)
{
    // A portal before 0.9 picks its own path. Its Response may then have gone by unheard; the timeout covers that.
    if (handle != m_request_path) {
        unwatch();
        watch(handle);
    }
}

void PortalScreenCapture::on_response(uint response, const QVariantMap &results, const QDBusMessage &message)
{
    if (!m_busy || message.path() != m_request_path) {
        return;
    }
    m_timeout.stop();
    unwatch();
    if (response == RESPONSE_CANCELLED) {
        finish(failure(CANCELLED_TEXT));
        return;
    }
    if (response != RESPONSE_SUCCESS) {
        qCWarning(lc_screens) << "the screenshot portal answered" << response;
        finish(failure(PORTAL_FAILED_TEXT));
        return;
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        qCWarning(lc_screens) << "the screenshot portal named no local file";
        finish(failure(UNREADABLE_TEXT));
        return;
    }
    read_picture(uri.toLocalFile());
}

void PortalScreenCapture::read_picture(const QString &file)
{
    // Decoding a 4K PNG takes a while: a pool thread does it, and finishes even when this object is gone.
    m_reading.setFuture(background::run(*QThreadPool::globalInstance(), [file] {
        const QImage picture = QImageReader(file).read();
        if (picture.isNull()) {
            // Left alone: a file that is no picture may be no capture either.
            return failure(UNREADABLE_TEXT);
        }
        // The capture was made for this request alone and may show a secret QR code, so it goes once read.
        if (!QFile::remove(file)) {
            qCWarning(lc_screens) << "the screen capture file could not be removed";
        }
        return CaptureResult{{picture}, QString()};
    }));
}

void PortalScreenCapture::watch(const QString &request_path)
{
    m_request_path = request_path;
    // QtDBus connects bus signals to slots by their names only.
    if (!m_bus.connect(PORTAL_SERVICE, m_request_path, REQUEST_INTERFACE, QStringLiteral("Response"),
                       RESPONSE_SIGNATURE, this, SLOT(on_response(uint, QVariantMap, QDBusMessage)))) {
        qCWarning(lc_screens) << "cannot listen for the screenshot portal's answer";
    }
}

void PortalScreenCapture::unwatch()
{
    if (m_request_path.isEmpty()) {
        return;
    }
    m_bus.disconnect(PORTAL_SERVICE, m_request_path, REQUEST_INTERFACE, QStringLiteral("Response"), RESPONSE_SIGNATURE,
                     this, SLOT(on_response(uint, QVariantMap, QDBusMessage)));
    m_request_path.clear();
}

void PortalScreenCapture::close_request()
{
    if (m_request_path.isEmpty()) {
        return;
    }
    // Ends the portal's dialog; nothing waits for the reply.
    QDBusMessage close =
        QDBusMessage::createMethodCall(PORTAL_SERVICE, m_request_path, REQUEST_INTERFACE, QStringLiteral("Close"));
    close.setAutoStartService(false);
    m_bus.send(close);
}

void PortalScreenCapture::finish(CaptureResult result)
{
    m_timeout.stop();
    unwatch();
    m_busy = false;
    answer_later(std::exchange(m_done, {}), std::move(result));
}
