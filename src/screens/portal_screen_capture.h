#pragma once

#include "screens/screen_capture.h"

#include <QDBusConnection>
#include <QFutureWatcher>
#include <QTimer>
#include <QVariantMap>

#include <chrono>

class QDBusMessage;

// The desktop's screenshot portal (org.freedesktop.portal.Screenshot on the session bus), the way to read the
// screen under Wayland: the desktop takes the picture, perhaps after asking the user, and names a file. The
// file is read on a pool thread and then removed. Errors: NO_PORTAL_TEXT when there is no bus, the call fails
// or no answer comes within the timeout; CANCELLED_TEXT, PORTAL_FAILED_TEXT; UNREADABLE_TEXT when the answer
// names no local file or the file is no picture; BUSY_TEXT for a request while one is under way.
class PortalScreenCapture : public ScreenCapture
{
    Q_OBJECT

public:
    // Long enough for the user to answer the desktop's question whether Velmar may capture the screen.
    static constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{60000};

    explicit PortalScreenCapture(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    // A request still waiting for the portal is closed, so its dialog goes away.
    ~PortalScreenCapture() override;

    void capture(Done done) override;
    void set_timeout(std::chrono::milliseconds timeout);
    // The Request object whose answer is awaited; empty when no request waits for the portal.
    QString request_path() const { return m_request_path; }

private Q_SLOTS:
    // QDBusConnection::connect calls it by name.
    void on_response(uint response, const QVariantMap &results, const QDBusMessage &message);

private:
    void watch(const QString &request_path);
    void unwatch();
    void close_request();
    void on_handle(const QString &handle);
    void read_picture(const QString &file);
    void finish(CaptureResult result);

    QDBusConnection m_bus;
    QTimer m_timeout;
    QFutureWatcher<CaptureResult> m_reading;
    Done m_done;
    QString m_request_path;
    quint64 m_serial = 0; // tells a late reply to an earlier request from the current one
    bool m_busy = false;
};
