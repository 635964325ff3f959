#pragma once

#include "screens/qr_reading.h"
#include "translations/tr_key.h"
#include "translations/translations.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class AddAccountScreen;
class ScreenCapture;

// Account links out of QR codes: the editor's "Scan QR code" sources (the screen, an image file, the
// clipboard's picture), a picture given on the command line or dropped on the window, and Ctrl+V on the main
// screen. Every picture is read off the window's thread; the one link found opens the editor filled, several
// are offered to pick from, and none gives the reason. Nothing is saved by itself.
class QrScanScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OTPApp")
    Q_PROPERTY(bool busy READ busy NOTIFY busy_changed FINAL)
    Q_PROPERTY(bool picking READ picking NOTIFY pick_changed FINAL)
    Q_PROPERTY(QStringList pick_labels READ pick_labels NOTIFY pick_changed FINAL)

public:
    static inline const QString NO_PICTURE_TEXT = TR_KEY("No picture in the clipboard");
    static inline const QString PICK_TITLE = QStringLiteral("Several accounts in the picture: pick one");

    // Where the reason goes when a picture holds no link: the editor by default.
    using Failure = std::function<void(const QString &message)>;
    // The clipboard's picture; a null image when it holds none.
    using ClipboardImage = std::function<QImage()>;

    // The refusals go out in English (the editor and the notices show them in the interface language); the
    // pick list is labelled in the language of texts.
    QrScanScreen(AddAccountScreen *editor, ClipboardImage clipboard_image, const translations::Table &texts,
                 QObject *parent = nullptr);
    ~QrScanScreen() override;

    // Every screen as it shows now (through the desktop's portal on Wayland).
    Q_INVOKABLE void scan_screen();
    // An image file; a local file URL, as a file dialog gives it. A name is a file system path, made absolute
    // against the working folder; a file that is no picture, or no regular file, gets its reason.
    Q_INVOKABLE void scan_file_url(const QUrl &url);
    void scan_file(const QString &path);
    // A file handed in from outside (a start's argument, a later start, a drop, macOS's open event), told apart
    // by its content on the reader's thread: a picture is read for its code; anything else, and a file that cannot
    // be read, goes to the other file opener, or gets its reason without one.
    void open_file(const QString &path);
    // The clipboard's picture.
    Q_INVOKABLE void scan_clipboard();
    // A picture already in memory (the main screen's Ctrl+V), with where the reason goes without a link.
    void scan_picture(const QImage &picture, Failure failure);

    // Whether a drag carrying these formats can be dropped: files, pictures or text.
    Q_INVOKABLE static bool accepts_drop(const QStringList &formats);
    // A drop on the window: the first local file is read as a picture, else the picture's bytes, else a text
    // that is an account link opens as one.
    Q_INVOKABLE void open_drop(const QList<QUrl> &urls, const QByteArray &image_bytes, const QString &text);

    // The links of the picture being picked from, by position in pick_labels.
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void cancel_pick();

    // Where open_file sends a file that is no picture, as an absolute path: the app offers it to the restore.
    void set_other_file_opener(std::function<void(const QString &path)> opener)
    {
        m_open_other_file = std::move(opener);
    }
    // Where the migration links of a QR code go (a restore reads them); without it their message shows.
    void set_migration_opener(std::function<void(const QStringList &links)> opener)
    {
        m_open_migration = std::move(opener);
    }
    // How the screen is captured; tests hand in their own.
    void set_screen_capture(std::unique_ptr<ScreenCapture> capture);
    // Reads the pictures; tests wait until it is not busy.
    QrReader *reader() { return &m_reader; }
    bool busy() const { return m_reader.busy() || m_capturing; }
    bool picking() const { return !m_pick_links.isEmpty(); }
    QStringList pick_labels() const;

    // What a row of the pick list says for a link: issuer and name, never the secret. Only the label's own
    // words are in the language of texts: a name or an issuer is shown as the link writes it.
    static QString label_for(const QString &link, const translations::Table &texts);
    // The English label.
    static QString label_for(const QString &link);

Q_SIGNALS:
    void busy_changed();
    void pick_changed();

private:
    // other runs instead of failure when the choice holds no picture.
    void read(QrReader::Work work, Failure failure, std::function<void()> other = nullptr);
    void deliver(const qr_reading::Choice &choice, const Failure &failure, const std::function<void()> &other);
    void refuse_in_editor(const QString &message);
    void set_pick(QStringList links);

    AddAccountScreen *m_editor;
    ClipboardImage m_clipboard_image;
    const translations::Table &m_texts;
    std::function<void(const QString &path)> m_open_other_file;
    std::function<void(const QStringList &links)> m_open_migration;
    std::unique_ptr<ScreenCapture> m_capture;
    bool m_capturing = false;
    quint64 m_capture_serial = 0;
    QStringList m_pick_links;
    // Last: it goes first, so no result arrives while the rest is taken down.
    QrReader m_reader{this};
};
