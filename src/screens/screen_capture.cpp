#include "screens/screen_capture.h"

#include "velmar_log.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#if VELMAR_HAS_DBUS
#include "screens/portal_screen_capture.h"
#endif

#include <utility>

using namespace screen_capture;

ScreenCapture::ScreenCapture(QObject *parent)
    : QObject(parent)
{
}

void ScreenCapture::answer_later(Done done, CaptureResult result)
{
    // Queued on this object: the call is dropped with it, and done may delete it.
    QMetaObject::invokeMethod(
        this, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

void QScreenCapture::capture(Done done)
{
    CaptureResult result;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        // Window 0 is the whole screen.
        const QPixmap pixmap = screen->grabWindow(0);
        if (!pixmap.isNull()) {
            result.pictures.append(pixmap.toImage());
        }
    }
    if (result.pictures.isEmpty()) {
        qCWarning(lc_screens) << "no screen gave a picture, of" << screens.size();
        result.error = NO_SCREEN_TEXT;
    }
    answer_later(std::move(done), std::move(result));
}

std::unique_ptr<ScreenCapture> make_screen_capture()
{
#if VELMAR_HAS_DBUS
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return std::make_unique<PortalScreenCapture>(QDBusConnection::sessionBus());
    }
#endif
    return std::make_unique<QScreenCapture>();
}
