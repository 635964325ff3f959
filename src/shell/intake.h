#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class AddAccountScreen;
class Clipboard;
class Gate;
class ImportScreen;
class Notices;
class QrScanScreen;

// The one way in. Whatever reaches the app from outside the page in front - a start's argument, a later start's
// message, macOS's open event, a file or text dropped on the window, Ctrl+V, the links read from a QR code - comes
// here, is told apart once (links::kind_of for texts, the picture reader for files) and goes on to the editor,
// the picture reader or the restore. Everything passes the gate, so while it is held (the layout not up, the app
// locked) nothing opens; it waits and goes on, in order, on release. Nothing is saved by itself.
class Intake : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by OTPApp")

public:
    // Where things go; none is owned.
    struct Destinations
    {
        AddAccountScreen *editor = nullptr;
        QrScanScreen *scanner = nullptr;
        ImportScreen *restore = nullptr;
        Clipboard *clipboard = nullptr;
        Notices *notices = nullptr;
        Gate *gate = nullptr;
    };

    explicit Intake(Destinations destinations, QObject *parent = nullptr);

    // What a start was given, on its command line or handed over by a later one (or by macOS): the window comes
    // forward, a link opens the editor filled from it (or with the reason it is refused), a migration link the
    // restore's preview, a file is read by open_file. Blank: the window only.
    void open_argument(const QString &argument);
    // A file given to the app: a picture is read for its QR code, anything else is offered to "Restore /
    // import". Told apart by content, not name, off the window's thread; a relative name (":x" too) is a file of
    // the working folder.
    void open_file(const QString &path);
    // An account link from anywhere: the editor opens on it, over readings still under way (the latest wins).
    void open_link(const QString &link);

    // Whether a drag carrying these formats can be dropped: files, pictures or text.
    Q_INVOKABLE static bool accepts_drop(const QStringList &formats);
    // A drop on the window: the first local file is read by open_file, else the picture's bytes, else a text
    // that is a link opens as one.
    Q_INVOKABLE void open_drop(const QList<QUrl> &urls, const QByteArray &image_bytes, const QString &text);
    // Ctrl+V on the main screen: an account link on the clipboard opens in the editor, a migration link in the
    // restore's preview; without either, a picture on the clipboard is read for the account link in its QR code.
    // Otherwise a short notice says why. The notice never shows what the clipboard holds, which may be a password.
    Q_INVOKABLE void paste();
    // Ctrl+V in the editor: an account link on the clipboard is opened (true); any other text, or none, is left
    // to the field that has the keys (false).
    Q_INVOKABLE bool paste_link();
    // Ctrl+V in a text field of the main screen (the search): a link, or a picture without text, goes in as by
    // paste() (true), so a secret never lands in the field; plain text is left to the field (false).
    Q_INVOKABLE bool paste_into_field();

Q_SIGNALS:
    // The window is to come forward, as the user asked for it from outside.
    void window_wanted();

private:
    // Where a text or file came from: a person's act in the window (a paste, a drop, a scan) replaces the form
    // at once; what another program hands in asks first when the form was changed.
    enum class From
    {
        Window,
        Outside
    };
    void open_text(const QString &text, const QString &restore_title, From from);
    void open_link_from(const QString &link, From from);
    // A pasted account or migration link goes on (true); any other text, or none, does not.
    bool open_pasted_link(const std::optional<QString> &text);
    // A pasted picture goes to the picture reader (true); a null one does not.
    bool scan_pasted_picture(const QImage &picture);
    void pass(std::function<void()> work);

    Destinations m_to;
    // The picture reader's next link comes from a file handed in from outside.
    bool m_reading_from_outside = false;
};
