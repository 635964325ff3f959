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

class ScreenCapture;

// Account links out of QR codes: the editor's "Scan QR code" sources (the screen, an image file, the
// clipboard's picture), and the pictures the intake hands over (given on the command line, dropped on the
// window, pasted on the main screen). Every picture is read off the window's thread; the one link found is
// told by link_read, several are offered to pick from, and none gives the reason. Nothing is saved by itself.
class QrScanScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by OTPApp")
    Q_PROPERTY(bool busy READ busy NOTIFY busy_changed FINAL)
    // Where the picture dialog opens: Pictures.
    Q_PROPERTY(QUrl start_folder READ start_folder CONSTANT FINAL)
    Q_PROPERTY(bool picking READ picking NOTIFY pick_changed FINAL)
    Q_PROPERTY(QStringList pick_labels READ pick_labels NOTIFY pick_changed FINAL)

public:
    static inline const QString NO_PICTURE_TEXT = TR_KEY("No picture in the clipboard");
    static inline const QString PICK_TITLE = QStringLiteral("Several accounts in the picture: pick one");

    // Where the reason goes when a picture holds no link: refused() by default.
    using Failure = std::function<void(const QString &message)>;
    // The clipboard's picture; a null image when it holds none.
    using ClipboardImage = std::function<QImage()>;

    // The refusals go out in English (the editor and the notices show them in the interface language); the
    // pick list is labelled in the language of texts.
    QrScanScreen(ClipboardImage clipboard_image, const translations::Table &texts, QObject *parent = nullptr);
    ~QrScanScreen() override;

    // Every screen as it shows now (through the desktop's portal on Wayland).
    Q_INVOKABLE void scan_screen();
    // An image file; a local file URL, as a file dialog gives it. A name is a file system path, made absolute
    // against the working folder; a file that is no picture, or no regular file, gets its reason.
    Q_INVOKABLE void scan_file_url(const QUrl &url);
    static QUrl start_folder();
    void scan_file(const QString &path);
    // A file handed in from outside (a start's argument, a later start, a drop, macOS's open event), told apart
    // by its content on the reader's thread: a picture is read for its code; anything else, and a file that cannot
    // be read, is told by other_file.
    void open_file(const QString &path);
    // The clipboard's picture.
    Q_INVOKABLE void scan_clipboard();
    // A picture already in memory (the main screen's Ctrl+V), with where the reason goes without a link.
    void scan_picture(const QImage &picture, Failure failure);

    // The encoded bytes of a picture dropped on the window.
    void scan_dropped_picture(const QByteArray &image_bytes);
    // Results of the readings under way are dropped: a link that came in since wins over them.
    void drop_pending() { m_reader.drop_pending(); }

    // The links of the picture being picked from, by position in pick_labels.
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void cancel_pick();

    // How the screen is captured; tests hand in their own.
    void set_screen_capture(std::unique_ptr<ScreenCapture> capture);
    // Reads the pictures; tests wait until it is not busy.
    QrReader *reader() { return &m_reader; }
    bool busy() const { return m_reader.busy() || m_capturing; }
    bool picking() const { return !m_pick_links.isEmpty(); }
    QStringList pick_labels() const;

    // What a row of the pick list says for a link: issuer and name, and "[HOTP]" or "[Steam]" after a link of those
    // kinds, never the secret. Only the label's own words are in the language of texts: a name or an issuer is
    // shown as the link writes it.
    static QString label_for(const QString &link, const translations::Table &texts);
    // The English label.
    static QString label_for(const QString &link);

Q_SIGNALS:
    void busy_changed();
    void pick_changed();
    // The one account link read, or the one picked from several.
    void link_read(const QString &link);
    // The codes held migration links and no account link: a restore reads them.
    void migration_links_read(const QStringList &links);
    // A file open_file was given is no picture, as an absolute path.
    void other_file(const QString &path);
    // No link, and why (in English): the editor shows it.
    void refused(const QString &message);

private:
    // other runs instead of failure when the choice holds no picture.
    void read(QrReader::Work work, Failure failure, std::function<void()> other = nullptr);
    void deliver(const qr_reading::Choice &choice, const Failure &failure, const std::function<void()> &other);
    void set_pick(QStringList links);

    ClipboardImage m_clipboard_image;
    const translations::Table &m_texts;
    std::unique_ptr<ScreenCapture> m_capture;
    bool m_capturing = false;
    quint64 m_capture_serial = 0;
    QStringList m_pick_links;
    // Last: it goes first, so no result arrives while the rest is taken down.
    QrReader m_reader{this};
};
