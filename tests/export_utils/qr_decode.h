#pragma once

// Reading a QR code back from a picture with ZXing's reader, as a camera app would.
#include <QImage>
#include <QString>

// The reader's texts as UTF-8 std::string (ZXing 1.4 gives std::wstring otherwise).
#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <optional>

namespace qr_decode {

struct Decoded
{
    QString text;
    QString ec_level; // "L", "M", "Q" or "H"
};

// No value when the picture holds no readable QR code.
inline std::optional<Decoded> read_qr(const QImage &picture)
{
    const QImage luminance = picture.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(luminance.constBits(), luminance.width(), luminance.height(), ZXing::ImageFormat::Lum,
                                int(luminance.bytesPerLine()));
    const ZXing::Result result =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true));
    if (!result.isValid()) {
        return std::nullopt;
    }
    return Decoded{QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel())};
}

} // namespace qr_decode
