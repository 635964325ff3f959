#include "screens/qr_reading.h"

#include <QMutexLocker>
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

QStringList read_luminance(const QImage &luminance)
{
    const ZXing::ImageView view(luminance.constBits(), luminance.width(), luminance.height(), ZXing::ImageFormat::Lum,
                                int(luminance.bytesPerLine()));
    // The reader also looks at smaller copies of a picture past 500 pixels (tryDownscale, on by default), so a
    // large photo with a code of thick modules needs no scaling here.
    const ZXing::DecodeHints hints = ZXing::DecodeHints()
                                         .setFormats(ZXing::BarcodeFormat::QRCode)
                                         .setTryHarder(true)
                                         .setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) {
            texts.append(QString::fromStdString(result.text()));
        }
    }
    return texts;
}

bool starts_with(const QString &text, QLatin1String prefix)
{
    return text.trimmed().startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

QStringList read_qr_texts(const QImage &picture)
{
    if (picture.isNull()) {
        return {};
    }
    // Transparent pixels count as light: a code drawn on a transparent background reads as on paper.
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    return read_luminance(opaque.convertToFormat(QImage::Format_Grayscale8));
}

Choice choose_account_link(const QStringList &texts)
{
    // The same rule as AddAccountScreen::is_account_link.
    QStringList links;
    for (const QString &text : texts) {
        if (starts_with(text, QLatin1String("otpauth:"))) {
            links.append(text);
        }
    }
    if (!links.isEmpty()) {
        // Several account links: the first TOTP one is taken for now; letting the user pick among them comes later.
        const auto totp = std::find_if(links.cbegin(), links.cend(), [](const QString &link) {
            return starts_with(link, QLatin1String("otpauth://totp"));
        });
        return {totp != links.cend() ? *totp : links.first(), QString(), int(links.size()) - 1};
    }
    const bool migration = std::any_of(texts.cbegin(), texts.cend(), [](const QString &text) {
        return starts_with(text, QLatin1String("otpauth-migration:"));
    });
    if (migration) {
        return {std::nullopt, MIGRATION_TEXT, 0};
    }
    return {std::nullopt, texts.isEmpty() ? NO_CODE_TEXT : NOT_A_LINK_TEXT, 0};
}

} // namespace qr_reading

QrReader::QrReader(QObject *parent)
    : QObject(parent)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->reader = this;
}

QrReader::~QrReader()
{
    // A pool thread holding the lock may still be posting to this object; once it is released none will.
    QMutexLocker lock(&m_mailbox->mutex);
    m_mailbox->reader = nullptr;
}

void QrReader::read(Work work, Done done)
{
    const quint64 serial = ++m_serial;
    m_busy = true;
    QThreadPool::globalInstance()->start([mailbox = m_mailbox, serial, work, done] {
        const qr_reading::Choice choice = work();
        QMutexLocker lock(&mailbox->mutex);
        QrReader *reader = mailbox->reader;
        if (!reader) {
            return;
        }
        // A call queued on a reader that is then deleted is dropped with it.
        QMetaObject::invokeMethod(
            reader,
            [reader, serial, choice, done] {
                if (serial != reader->m_serial) {
                    return;
                }
                reader->m_busy = false;
                done(choice);
            },
            Qt::QueuedConnection);
    });
}

void QrReader::drop_pending()
{
    ++m_serial;
    m_busy = false;
}
