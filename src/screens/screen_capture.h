#pragma once

#include "translations/tr_key.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Capturing every screen as pictures for the QR code reader ("Scan QR code" from the screen). A capture may
// show a secret QR code: the pictures are only handed on, never written or logged.
namespace screen_capture {

// The reasons are in English; the editor shows them in the interface language.
inline const QString NO_PORTAL_TEXT =
    TR_KEY("Capturing the screen needs the desktop's screenshot portal, which did not answer");
inline const QString CANCELLED_TEXT = TR_KEY("The screen capture was cancelled");
inline const QString PORTAL_FAILED_TEXT = TR_KEY("The desktop could not capture the screen");
inline const QString UNREADABLE_TEXT = TR_KEY("The screen capture the desktop made could not be read");
inline const QString NO_SCREEN_TEXT = TR_KEY("The screen could not be captured");
inline const QString BUSY_TEXT = TR_KEY("A screen capture is already under way");

} // namespace screen_capture

// Either pictures of the screens or, when there are none, the reason to show the user.
struct CaptureResult
{
    QList<QImage> pictures;
    QString error; // empty on success
};

class ScreenCapture : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const CaptureResult &)>;

    explicit ScreenCapture(QObject *parent = nullptr);

    // One request at a time. done runs once, later, on this object's thread, never inside this call; it may
    // delete the object. Once the object is gone done is never called.
    virtual void capture(Done done) = 0;

protected:
    // Hands result to done from the event loop, unless this object is deleted first.
    void answer_later(Done done, CaptureResult result);
};

// Every screen of QGuiApplication::screens() through QScreen::grabWindow(0), which works where the windowing
// system lets an application read the screen (X11, Windows, macOS). Screens that give nothing are left out;
// when none gives a picture the error is NO_SCREEN_TEXT.
class QScreenCapture : public ScreenCapture
{
    Q_OBJECT

public:
    using ScreenCapture::ScreenCapture;
    void capture(Done done) override;
};

// The desktop's portal under a Wayland session (a "wayland*" platform, where the build has D-Bus), else QScreen.
std::unique_ptr<ScreenCapture> make_screen_capture();
