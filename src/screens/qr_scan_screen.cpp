#include "screens/qr_scan_screen.h"

#include "links/key_uri_parser.h"
#include "platform/local_file.h"
#include "screens/screen_capture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lc_scan, "velmar.scan")

namespace {

QString picture_name(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString not_a_picture_text(const QString &path)
{
    return TR_KEY("%1 is not a picture Velmar can read").arg(picture_name(path));
}

// Whether a picture of this size and pixel format takes more memory than Qt lets a reader allocate
// (QImageReader::allocationLimit, which stays as Qt sets it).
bool beyond_allocation_limit(QSize size, QImage::Format format)
{
    const int limit_mb = QImageReader::allocationLimit();
    if (limit_mb <= 0 || !size.isValid()) {
        return false;
    }
    const int bits = format == QImage::Format_Invalid ? 32 : int(QImage::toPixelFormat(format).bitsPerPixel());
    // In double: width x height x bits passes the range of 64-bit integers for the largest sizes a header declares.
    return double(size.width()) * size.height() * bits / 8 > double(limit_mb) * 1024 * 1024;
}

// The picture a reader holds; a null image when it cannot be read, too_large when Qt would not hold it.
struct Picture
{
    QImage image;
    bool too_large = false;
    QSize size; // as the header declares it
};

Picture read_picture(QImageReader &reader)
{
    reader.setAutoTransform(true);
    // Taken from the header before the decoder starts: Qt refuses a picture beyond the limit without a reason
    // of its own ("Unable to read image data").
    Picture picture{{}, false, reader.size()};
    const QImage::Format format = reader.imageFormat();
    picture.image = reader.read();
    if (picture.image.isNull()) {
        qCInfo(lc_scan).noquote() << "QR: the picture cannot be read:" << reader.errorString();
        picture.too_large = beyond_allocation_limit(picture.size, format);
    }
    return picture;
}

QString size_text(QSize size) { return TR_KEY("%1 x %2 pixels").arg(size.width()).arg(size.height()); }

// The codes of the picture in the file at path, which reader reads, or why there are none.
qr_reading::Choice read_file_picture(QImageReader &reader, const QString &path)
{
    const Picture picture = read_picture(reader);
    if (picture.too_large) {
        return {{},
                TR_KEY("%1 is a picture too large for Velmar to read (%2)")
                    .arg(picture_name(path), size_text(picture.size))};
    }
    if (picture.image.isNull()) {
        return {{}, not_a_picture_text(path)};
    }
    return qr_reading::read_account_link(picture.image);
}

// Opens the file at path, on the reader's thread. No value once it is open; the reason, as a choice of no picture,
// when it is no regular file or cannot be opened.
std::optional<qr_reading::Choice> open_picture_file(QFile &file, const QString &path)
{
    QString error;
    if (!local_file::open_to_read(file, path, &error)) {
        qCInfo(lc_scan).noquote() << "QR: the file cannot be read:" << error;
        return qr_reading::Choice{{}, TR_KEY("Cannot read %1: %2").arg(picture_name(path), error), {}, true};
    }
    return std::nullopt;
}

} // namespace

QrScanScreen::QrScanScreen(ClipboardImage clipboard_image, const translations::Table &texts, QObject *parent)
    : QObject(parent)
    , m_clipboard_image(std::move(clipboard_image))
    , m_texts(texts)
{
}

QrScanScreen::~QrScanScreen() = default;

void QrScanScreen::set_screen_capture(std::unique_ptr<ScreenCapture> capture)
{
    m_capture = std::move(capture);
    ++m_capture_serial; // a capture still under way with the old one is forgotten
    if (std::exchange(m_capturing, false)) {
        Q_EMIT busy_changed();
    }
}

void QrScanScreen::scan_screen()
{
    if (!m_capture) {
        m_capture = make_screen_capture();
    }
    qCInfo(lc_scan) << "QR: capturing the screen";
    m_capturing = true;
    Q_EMIT busy_changed();
    const quint64 serial = ++m_capture_serial;
    m_capture->capture([this, serial](const CaptureResult &result) {
        if (serial != m_capture_serial) {
            return;
        }
        m_capturing = false;
        if (!result.error.isEmpty()) {
            Q_EMIT busy_changed();
            Q_EMIT refused(result.error);
            return;
        }
        const QList<QImage> pictures = result.pictures;
        read(
            [pictures] {
                // One screen after another: a code is found on whichever it shows.
                QStringList texts;
                for (const QImage &picture : pictures) {
                    texts += qr_reading::read_qr_texts(picture);
                }
                return qr_reading::choose_account_link(texts);
            },
            nullptr);
    });
}

QUrl QrScanScreen::start_folder() { return local_file::start_folder(QStandardPaths::PicturesLocation); }

void QrScanScreen::scan_file_url(const QUrl &url)
{
    if (url.isEmpty()) {
        return; // the dialog closed without a file
    }
    scan_file(local_file::absolute_path(url, QDir::currentPath()));
}

void QrScanScreen::scan_file(const QString &path)
{
    // Opening, loading and reading all run on the reader's thread: a large photo takes a good part of a second,
    // and a file that is swapped for a pipe would wait for a writer.
    read(
        [path = local_file::absolute_path(path, QDir::currentPath())] {
            QFile file;
            if (std::optional<qr_reading::Choice> refused = open_picture_file(file, path)) {
                return std::move(*refused);
            }
            // Whatever Qt's image plugins read, by content: PNG, JPEG, BMP, GIF, and WebP where its plugin is.
            QImageReader reader(&file);
            return read_file_picture(reader, path);
        },
        nullptr);
}

void QrScanScreen::open_file(const QString &path)
{
    const QString absolute = local_file::absolute_path(path, QDir::currentPath());
    read(
        [absolute] {
            QFile file;
            if (std::optional<qr_reading::Choice> refused = open_picture_file(file, absolute)) {
                return std::move(*refused);
            }
            // Only the first bytes are read to tell a picture.
            QImageReader reader(&file);
            if (!reader.canRead()) {
                return qr_reading::Choice{{}, not_a_picture_text(absolute), {}, true};
            }
            return read_file_picture(reader, absolute);
        },
        nullptr, [this, absolute] { Q_EMIT other_file(absolute); });
}

void QrScanScreen::scan_clipboard()
{
    const QImage picture = m_clipboard_image ? m_clipboard_image() : QImage();
    if (picture.isNull()) {
        Q_EMIT refused(NO_PICTURE_TEXT);
        return;
    }
    scan_picture(picture, nullptr);
}

void QrScanScreen::scan_picture(const QImage &picture, Failure failure)
{
    read([picture] { return qr_reading::read_account_link(picture); }, std::move(failure));
}

void QrScanScreen::scan_dropped_picture(const QByteArray &image_bytes)
{
    read(
        [image_bytes] {
            QBuffer buffer;
            buffer.setData(image_bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const Picture picture = read_picture(reader);
            if (picture.too_large) {
                return qr_reading::Choice{
                    {}, TR_KEY("The dropped picture is too large to read (%1)").arg(size_text(picture.size))};
            }
            if (picture.image.isNull()) {
                return qr_reading::Choice{{}, TR_KEY("The dropped picture cannot be read")};
            }
            return qr_reading::read_account_link(picture.image);
        },
        nullptr);
}

void QrScanScreen::read(QrReader::Work work, Failure failure, std::function<void()> other)
{
    cancel_pick();
    m_reader.read(std::move(work),
                  [this, failure = std::move(failure), other = std::move(other)](const qr_reading::Choice &choice) {
                      Q_EMIT busy_changed();
                      deliver(choice, failure, other);
                  });
    Q_EMIT busy_changed();
}

void QrScanScreen::deliver(const qr_reading::Choice &choice, const Failure &failure, const std::function<void()> &other)
{
    if (choice.no_picture && other) {
        other();
        return;
    }
    if (choice.links.isEmpty() && !choice.migration_links.isEmpty()) {
        Q_EMIT migration_links_read(choice.migration_links);
        return;
    }
    if (choice.links.isEmpty()) {
        if (failure) {
            failure(choice.message);
        } else {
            Q_EMIT refused(choice.message);
        }
        return;
    }
    if (choice.links.size() == 1) {
        Q_EMIT link_read(choice.links.first());
        return;
    }
    // Only the count reaches the log: the links hold secrets.
    qCInfo(lc_scan) << "QR: the picture holds" << choice.links.size() << "account links to pick from";
    set_pick(choice.links);
}

void QrScanScreen::pick(int index)
{
    if (index < 0 || index >= m_pick_links.size()) {
        return;
    }
    const QString link = m_pick_links.at(index);
    set_pick({});
    Q_EMIT link_read(link);
}

void QrScanScreen::cancel_pick()
{
    if (picking()) {
        set_pick({});
    }
}

void QrScanScreen::set_pick(QStringList links)
{
    m_pick_links = std::move(links);
    Q_EMIT pick_changed();
}

QStringList QrScanScreen::pick_labels() const
{
    QStringList labels;
    labels.reserve(m_pick_links.size());
    for (const QString &link : m_pick_links) {
        labels.append(label_for(link, m_texts));
    }
    return labels;
}

QString QrScanScreen::label_for(const QString &link)
{
    static const translations::Table english{QString()};
    return label_for(link, english);
}

QString QrScanScreen::label_for(const QString &link, const translations::Table &texts)
{
    const links::LinkResult result = links::parse_key_uri(link);
    if (!result.data) {
        return texts.lookup(TR_KEY("An account link Velmar cannot read (%1)")).arg(texts.translate(result.error));
    }
    const QString &name = result.data->name;
    const QString &issuer = result.data->issuer;
    QString label;
    if (issuer.isEmpty()) {
        label = name.isEmpty() ? texts.lookup(TR_KEY("An account without a name")) : name;
    } else {
        label = name.isEmpty() ? issuer : QStringLiteral("%1 (%2)").arg(name, issuer);
    }
    // A TOTP and a HOTP link of one account would read the same: the other kinds are named, as their makers do.
    switch (result.data->parameters.kind) {
    case totp_logic::CodeKind::Totp:
        return label;
    case totp_logic::CodeKind::Hotp:
        return label + QStringLiteral(" [HOTP]");
    case totp_logic::CodeKind::Steam:
        return label + QStringLiteral(" [Steam]");
    }
    return label;
}
