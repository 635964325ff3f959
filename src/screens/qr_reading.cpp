#include "screens/qr_reading.h"

#include "links/link_kind.h"
#include "platform/background.h"

#include <QPainter>
#include <QThreadPool>

// The reader's texts as UTF-8 std::string (ZXing 1.4 gives std::wstring otherwise).
#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace qr_reading {

namespace {

// How ZXing names the layout of picture's pixels, when it can read them as they are: none for a picture with
// alpha (its transparent pixels must read as light) or a layout ZXing does not know.
std::optional<ZXing::ImageFormat> readable_format(const QImage &picture)
{
    if (picture.hasAlphaChannel()) {
        return std::nullopt;
    }
    switch (picture.format()) {
    case QImage::Format_RGB32: // 0xffRRGGBB words in the machine's byte order
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        return ZXing::ImageFormat::BGRX;
#else
        return ZXing::ImageFormat::XRGB;
#endif
    case QImage::Format_RGBX8888: // the byte formats keep their order on every machine
        return ZXing::ImageFormat::RGBX;
    case QImage::Format_RGB888:
        return ZXing::ImageFormat::RGB;
    case QImage::Format_BGR888:
        return ZXing::ImageFormat::BGR;
    case QImage::Format_Grayscale8:
        return ZXing::ImageFormat::Lum;
    default:
        return std::nullopt;
    }
}

// The codes in picture's own pixels, which are laid out as format says.
QStringList read_pixels(const QImage &picture, ZXing::ImageFormat format)
{
    const ZXing::ImageView view(picture.constBits(), picture.width(), picture.height(), format,
                                int(picture.bytesPerLine()));
    // The reader also looks at smaller copies of a picture past 500 pixels (tryDownscale, on by default), so a
    // large photo with a code of thick modules needs no scaling here.
    const ZXing::DecodeHints hints =
        ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) {
            texts.append(QString::fromStdString(result.text()));
        }
    }
    return texts;
}

} // namespace

QStringList read_qr_texts(const QImage &picture)
{
    if (picture.isNull()) {
        return {};
    }
    // A screen capture (RGB32) and a decoded photo are read in place, without a copy.
    if (const std::optional<ZXing::ImageFormat> format = readable_format(picture)) {
        return read_pixels(picture, *format);
    }
    if (!picture.hasAlphaChannel()) {
        return read_pixels(picture.convertToFormat(QImage::Format_Grayscale8), ZXing::ImageFormat::Lum);
    }
    // Transparent pixels count as light: a code drawn on a transparent background reads as on paper.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    return read_pixels(opaque, *readable_format(opaque));
}

Choice choose_account_link(const QStringList &texts)
{
    QStringList account_links;
    QStringList migration_links;
    for (const QString &text : texts) {
        switch (links::kind_of(text)) {
        case links::LinkKind::Account:
            if (!account_links.contains(text)) {
                account_links.append(text);
            }
            break;
        case links::LinkKind::Migration:
            if (!migration_links.contains(text)) {
                migration_links.append(text);
            }
            break;
        case links::LinkKind::None:
            break;
        }
    }
    if (!account_links.isEmpty()) {
        return {account_links, QString()};
    }
    if (!migration_links.isEmpty()) {
        return {{}, MIGRATION_TEXT, migration_links};
    }
    return {{}, texts.isEmpty() ? NO_CODE_TEXT : NOT_A_LINK_TEXT};
}

} // namespace qr_reading

QrReader::QrReader(QObject *parent)
    : QObject(parent)
{
}

void QrReader::read(Work work, Done done)
{
    const quint64 serial = ++m_serial;
    m_busy = true;
    // The watcher that hands the choice over is this reader's child: once the reader is gone, nothing is handed.
    background::when_done(this, background::run(*QThreadPool::globalInstance(), std::move(work)),
                          [this, serial, done = std::move(done)](const QFuture<qr_reading::Choice> &reading) {
                              if (serial != m_serial) {
                                  return;
                              }
                              m_busy = false;
                              done(reading.result());
                          });
}

void QrReader::drop_pending()
{
    ++m_serial;
    m_busy = false;
}
