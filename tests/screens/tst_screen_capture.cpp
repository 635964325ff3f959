// Capturing the screen: the portal client against a fake screenshot portal on a bus of the test's own, and
// QScreen under the offscreen platform.
#include "screens/portal_screen_capture.h"
#include "screens/screen_capture.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Runs the portal client against a scripted D-Bus service and checks what reaches the callback. A
// private bus is started once, with one connection for the fake and one for the client, so
// messages really cross the bus although both ends share one process and one event loop. A portal
// test puts a fake on the first connection, hands the second to the client and spins the event
// loop until the outcome arrives, then compares it with what the fake recorded. Without a
// dbus-daemon the portal tests skip themselves, while the QScreen tests still run.
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString PORTAL_CONNECTION = QStringLiteral("velmar_test_portal");
const QString CLIENT_CONNECTION = QStringLiteral("velmar_test_client");

// What the fake portal does with a Screenshot call; Absent and NoBus leave it off the bus.
enum class Answer
{
    Picture,
    Cancelled,
    Failure,
    NotAPicture,
    RemoteUri,
    Silent,
    Absent,
    NoBus,
};

// Distinct pixels everywhere, so a picture that is cut, scaled or shifted compares unequal.
QImage pattern()
{
    QImage picture(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Worked example: pixel (300, 100) gets red 300 % 256 = 44, green 100 and blue (2100 +
            // 1300) % 256 = 72.
            picture.setPixel(x, y, qRgb(x % 256, y, (x * 7 + y * 13) % 256));
        }
    }
    return picture;
}

// Waits until the bus has handled everything the connection sent before: a signal subscription made on it
// then counts for every message sent from now on, from any connection.
bool round_trip(const QDBusConnection &bus)
{
    // The call blocks until the daemon answers. The daemon handles one connection's messages in
    // order, so this answer proves that the earlier ones are done. GetId is used because it
    // changes nothing, and its result is dropped.
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

// Lets the enum travel through the QTest data table. The macro specialises a global template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

// A Request object of the fake portal; notes the Close calls it gets.
class FakeRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    // The list is borrowed from the portal, which is also the parent, so the request must not
    // outlive it.
    FakeRequest(QStringList *closed, const QString &path, QObject *parent)
        : QObject(parent)
        , m_closed(closed)
        , m_path(path)
    {
    }

public Q_SLOTS:
    // The slot's name is the method name on the bus, hence the capital letter. Noting the path
    // lets a test compare closed with handles directly.
    void Close() { m_closed->append(m_path); }

private:
    QStringList *m_closed;
    QString m_path;
};

// org.freedesktop.portal.Screenshot as xdg-desktop-portal serves it: the reply names the Request, whose
// Response signal then carries the outcome; a picture is a PNG file in folder.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    FakePortal(QDBusConnection bus, const QString &folder, Answer answer, bool own_handle)
        : m_bus(std::move(bus))
        , m_folder(folder)
        , m_answer(answer)
        , m_own_handle(own_handle)
    {
    }
    // The connection is shared by the tests and outlives this object, so the name has to be given
    // back here. Otherwise the row with Answer::Absent would still find an owner for it.
    ~FakePortal() override
    {
        m_bus.unregisterService(PORTAL_SERVICE);
        m_bus.unregisterObject(PORTAL_PATH);
        for (const QString &path : std::as_const(handles)) {
            m_bus.unregisterObject(path);
        }
    }
    bool serve()
    {
        // The object goes up before the name, so whoever sees the name can already call it. Only
        // slots are exported: Screenshot is reachable from the bus, respond() is not.
        return m_bus.registerObject(PORTAL_PATH, this, QDBusConnection::ExportAllSlots) &&
               m_bus.registerService(PORTAL_SERVICE);
    }
    // Emits the Response of the latest request.
    void respond()
    {
        // The signal carries an unsigned code and a string-to-variant map. A plain int here would
        // change the signature of the message.
        uint code = 0;
        QVariantMap results;
        switch (m_answer) {
        case Answer::Picture:
            written = pattern();
            file = m_folder + QStringLiteral("/capture.png");
            // A failed QVERIFY records the failure but returns from this helper alone, so no
            // Response is sent and the test that waits for it has to time out.
            QVERIFY(written.save(file));
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
            break;
        case Answer::NotAPicture: {
            file = m_folder + QStringLiteral("/capture.png");
            // The braces end the life of this file object before the signal is sent, which flushes
            // the text to disk before the client can read it.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write("this is no picture") > 0);
            results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
            break;
        }
        case Answer::RemoteUri:
            results.insert(QStringLiteral("uri"), QStringLiteral("https://example.com/capture.png"));
            break;
        case Answer::Cancelled:
            code = 1;
            break;
        case Answer::Failure:
            code = 2;
            break;
        // Silent ends here: the Request stays registered and can still be closed, but it never
        // signals.
        default:
            return;
        }
        // The signal must come from the Request's own path, since that is where the client
        // listens. This needs at least one earlier Screenshot call, or handles would be empty.
        QDBusMessage response =
            QDBusMessage::createSignal(handles.last(), REQUEST_INTERFACE, QStringLiteral("Response"));
        response << code << results;
        QVERIFY(m_bus.send(response));
    }

    // What the calls brought, and what the fake made of them.
    QStringList parent_windows;
    // Grows in step with parent_windows and handles, one entry per call, so the same index
    // describes the same call in all three.
    QList<QVariantMap> options;
    QStringList handles;
    QStringList closed;
    // Set by respond() for Answer::Picture, as the reference for the pixel comparison. A later
    // picture replaces both it and the file at the same path.
    QImage written;
    QString file;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString &parent_window, const QVariantMap &call_options,
                               const QDBusMessage &message)
    {
        parent_windows.append(parent_window);
        options.append(call_options);
        // The path xdg-desktop-portal 0.9 and later gives; older ones chose their own.
        const QString sender = message.service().mid(1).replace(u'.', u'_');
        // For sender ":1.5" and token "abc" the usual path ends in /request/1_5/abc. With
        // m_own_handle the first call gets /request/old_style/1, which the client cannot predict
        // and must take from the reply.
        const QString handle = m_own_handle
                                   ? PORTAL_PATH + QStringLiteral("/request/old_style/%1").arg(handles.size() + 1)
                                   : PORTAL_PATH + QStringLiteral("/request/") + sender + u'/' +
                                         call_options.value(QStringLiteral("handle_token")).toString();
        handles.append(handle);
        // Registered before the reply leaves, so a Close sent on receipt of the path finds its
        // object. The portal owns the request.
        m_bus.registerObject(handle, new FakeRequest(&closed, handle, this), QDBusConnection::ExportAllSlots);
        // The reply goes out before the Response, as the real portal's does.
        message.setDelayedReply(true);
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
        // With a path of its own the fake holds the Response back, and the test calls respond()
        // once the client is ready.
        if (!m_own_handle) {
            respond();
        }
        // Ignored, because the delayed reply has already been sent by hand.
        return {};
    }

private:
    QDBusConnection m_bus;
    QString m_folder;
    Answer m_answer;
    bool m_own_handle;
};

class tst_ScreenCapture : public QObject
{
    Q_OBJECT

private:
    PrivateBus m_bus;  // first: its connections go before it
    QString m_missing; // why there is no bus of our own
    // Both connections start out unconnected and are replaced in start_bus(). Two are needed so
    // that fake and client are separate peers with different unique names.
    QDBusConnection m_portal_bus{QString()};
    QDBusConnection m_client_bus{QString()};
    QTemporaryDir m_dir;

    // A bus that activates no services, so no real portal answers in the fake's place.
    bool start_bus()
    {
        m_missing = PrivateBus::missing();
        if (!m_missing.isEmpty()) {
            return true;
        }
        if (!m_bus.start()) {
            return false;
        }
        m_portal_bus = m_bus.connect(PORTAL_CONNECTION);
        m_client_bus = m_bus.connect(CLIENT_CONNECTION);
        return m_portal_bus.isConnected() && m_client_bus.isConnected();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(start_bus(), "the test's own dbus-daemon should start and take connections");
    }

    void portal_capture_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("own_handle"); // the portal picks its own Request path, as before 0.9
        QTest::addColumn<QString>("error");   // empty: the fake's picture
        using namespace screen_capture;

        QTest::newRow("a picture") << Answer::Picture << false << "";
        QTest::newRow("a picture, on a Request path the portal chose") << Answer::Picture << true << "";
        QTest::newRow("cancelled by the user") << Answer::Cancelled << false << CANCELLED_TEXT;
        QTest::newRow("cancelled, on a Request path the portal chose") << Answer::Cancelled << true << CANCELLED_TEXT;
        QTest::newRow("another failure") << Answer::Failure << false << PORTAL_FAILED_TEXT;
        QTest::newRow("a file that is no picture") << Answer::NotAPicture << false << UNREADABLE_TEXT;
        QTest::newRow("a uri of no local file") << Answer::RemoteUri << false << UNREADABLE_TEXT;
        // This row and the next two expect the same text for three different causes: a request
        // that is never answered, a service name without an owner, and a connection that does not
        // exist.
        QTest::newRow("no Response within the timeout") << Answer::Silent << false << NO_PORTAL_TEXT;
        QTest::newRow("no portal on the bus") << Answer::Absent << false << NO_PORTAL_TEXT;
        QTest::newRow("no bus") << Answer::NoBus << false << NO_PORTAL_TEXT;
    }
    void portal_capture()
    {
        QFETCH(Answer, answer);
        QFETCH(bool, own_handle);
        QFETCH(QString, error);
        if (!m_missing.isEmpty()) {
            QSKIP(qPrintable(m_missing));
        }
        // A fresh folder for each row, so the checks on whether the file exists cannot be misled
        // by one left over from another row.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Declared before the capture, so it is destroyed after it and the client never outlives
        // its portal.
        FakePortal portal(m_portal_bus, folder.path(), answer, own_handle);
        if (answer != Answer::Absent && answer != Answer::NoBus) {
            QVERIFY(portal.serve());
        }
        // A connection name that was never opened yields a QDBusConnection that is not connected.
        PortalScreenCapture capture(answer == Answer::NoBus ? QDBusConnection(QStringLiteral("velmar_test_no_bus"))
                                                            : m_client_bus);
        // Only the silent row is meant to run into the timeout, so it gets a short one. The 30
        // seconds waited below exceed the 10 given here, so a client that gives up reports its own
        // error before the test does.
        capture.set_timeout(answer == Answer::Silent ? 300ms : 10s);
        std::optional<CaptureResult> got;
        int calls = 0;
        capture.capture([&](const CaptureResult &result) {
            got = result;
            ++calls;
        });
        QVERIFY2(!got.has_value(), "done runs later, not inside the call");

        if (own_handle) {
            // Only once the client listens there: an old portal's Response sent earlier was never heard.
            QTRY_VERIFY(!portal.handles.isEmpty() && capture.request_path() == portal.handles.last());
            // An equal request_path() shows only what the client knows. The round trip on its
            // connection makes sure the daemon has handled the subscription too.
            QVERIFY(round_trip(m_client_bus));
            portal.respond();
        }
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 30000);
        QCOMPARE(got->error, error);
        if (error.isEmpty()) {
            QCOMPARE(got->pictures.size(), 1);
            // A PNG may load in another pixel format, and images of different formats compare
            // unequal, so the format is aligned with that of pattern() first.
            QCOMPARE(got->pictures.first().convertToFormat(QImage::Format_RGB32), portal.written);
            QVERIFY2(!QFile::exists(portal.file), "the capture may show a secret: it is removed once read");
        } else {
            QVERIFY(got->pictures.isEmpty());
        }
        if (answer == Answer::NotAPicture) {
            QVERIFY2(QFile::exists(portal.file), "a file that is no picture may be no capture either: it stays");
        }
        if (answer == Answer::Silent) {
            // Close arrives through the event loop, hence the retry. Two empty lists would also be
            // equal, which the size check on the next line rules out.
            QTRY_COMPARE(portal.closed, portal.handles);
            QCOMPARE(portal.handles.size(), 1);
        }
        QCOMPARE(capture.request_path(), QString());
        // A late reply or a second Response would arrive by now.
        QVERIFY(round_trip(m_portal_bus) && round_trip(m_client_bus));
        // The round trips bring any stray message as far as the client's connection; this delivers
        // it, so that a second call of the callback would be counted.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
    }

    // The call as the portal sees it; a capture started from done gets a token of its own and its own answer.
    void portal_capture_again_from_done()
    {
        if (!m_missing.isEmpty()) {
            QSKIP(qPrintable(m_missing));
        }
        FakePortal portal(m_portal_bus, m_dir.path(), Answer::Picture, false);
        QVERIFY(portal.serve());
        PortalScreenCapture capture(m_client_bus);
        QList<CaptureResult> got;
        capture.capture([&](const CaptureResult &first) {
            got.append(first);
            // Starting again inside the callback works only if the client has dropped its waiting
            // state before calling it; otherwise the second result would be the busy error.
            capture.capture([&](const CaptureResult &second) { got.append(second); });
        });
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), 2, 30000);
        for (const CaptureResult &result : std::as_const(got)) {
            QCOMPARE(result.error, QString());
            QCOMPARE(result.pictures.size(), 1);
        }
        QCOMPARE(portal.options.size(), 2);
        for (const QVariantMap &options : std::as_const(portal.options)) {
            QCOMPARE(options.value(QStringLiteral("interactive")), QVariant(false));
            QCOMPARE(options.value(QStringLiteral("modal")), QVariant(true));
        }
        const QString first_token = portal.options[0].value(QStringLiteral("handle_token")).toString();
        QVERIFY(!first_token.isEmpty());
        // The token is part of the Request path, so equal tokens would give both captures the same
        // path, and a Response could be taken for the wrong one.
        QVERIFY(first_token != portal.options[1].value(QStringLiteral("handle_token")).toString());
        QCOMPARE(portal.parent_windows, QStringList({QString(), QString()}));
    }

    void portal_capture_refuses_a_second_request_while_one_waits()
    {
        if (!m_missing.isEmpty()) {
            QSKIP(qPrintable(m_missing));
        }
        // A silent portal keeps the first request open for the whole test.
        FakePortal portal(m_portal_bus, m_dir.path(), Answer::Silent, false);
        QVERIFY(portal.serve());
        PortalScreenCapture capture(m_client_bus);
        std::optional<CaptureResult> first;
        std::optional<CaptureResult> second;
        capture.capture([&](const CaptureResult &result) { first = result; });
        capture.capture([&](const CaptureResult &result) { second = result; });
        QTRY_VERIFY(second.has_value());
        QCOMPARE(second->error, screen_capture::BUSY_TEXT);
        // One handle means the refused capture never reached the portal. The checks after it show
        // that the refusal neither ended the first request nor replaced its path.
        QTRY_COMPARE(portal.handles.size(), 1);
        QVERIFY(!first.has_value());
        QCOMPARE(capture.request_path(), portal.handles.first());
    }

    void portal_capture_deleted_while_waiting_closes_the_request()
    {
        if (!m_missing.isEmpty()) {
            QSKIP(qPrintable(m_missing));
        }
        FakePortal portal(m_portal_bus, m_dir.path(), Answer::Silent, false);
        QVERIFY(portal.serve());
        // Declared outside the block because the callback refers to it and must not be left with a
        // dangling reference.
        bool called = false;
        {
            PortalScreenCapture capture(m_client_bus);
            capture.capture([&](const CaptureResult &) { called = true; });
            // The portal must have the request before the block ends, or there would be nothing to
            // close when the capture is destroyed.
            QTRY_COMPARE(portal.handles.size(), 1);
        }
        QTRY_COMPARE(portal.closed, portal.handles);
        QVERIFY(round_trip(m_client_bus));
        QCoreApplication::processEvents();
        QVERIFY2(!called, "done is never called once the capture is gone");
    }

    // Under the offscreen platform a screen may give a picture or nothing; either way the answer must fit it.
    void qscreen_capture_gives_the_screens_or_says_why()
    {
        QScreenCapture capture;
        std::optional<CaptureResult> got;
        capture.capture([&](const CaptureResult &result) { got = result; });
        QVERIFY2(!got.has_value(), "done runs later, not inside the call");
        QTRY_VERIFY(got.has_value());
        if (!got->error.isEmpty()) {
            QCOMPARE(got->error, screen_capture::NO_SCREEN_TEXT);
            QVERIFY(got->pictures.isEmpty());
            return;
        }
        QList<QSize> sizes;
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (const QScreen *screen : screens) {
            // Geometry is in device-independent pixels, while a picture has real ones: an 800 x
            // 600 screen with ratio 2 must give 1600 x 1200.
            sizes.append(screen->geometry().size() * screen->devicePixelRatio());
        }
        // Fewer pictures than screens are accepted, since a screen may yield nothing, but an empty
        // list without an error is not.
        QVERIFY(!got->pictures.isEmpty() && got->pictures.size() <= screens.size());
        for (const QImage &picture : std::as_const(got->pictures)) {
            QVERIFY2(sizes.contains(picture.size()), "each picture is one whole screen");
        }
    }

    void make_screen_capture_takes_qscreen_off_wayland()
    {
        // States the precondition: the expected type below holds only off Wayland. The cast gives
        // null for any other implementation, which fails the test.
        QVERIFY(!QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
        QVERIFY(qobject_cast<QScreenCapture *>(make_screen_capture().get()));
    }
};

// Creates the application object that QScreen and the event loop depend on. The moc file is
// included after it because the Q_OBJECT classes are defined in this source and not in a header.
QTEST_MAIN(tst_ScreenCapture)
#include "tst_screen_capture.moc"
