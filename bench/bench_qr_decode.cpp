// Reading the QR code of an account link out of a screen capture: qr_reading::read_qr_texts beside ZXing's own
// decode of the same pixels with the same hints, alternating in one run, and what a copy, painting onto white and
// our former conversion (that, then Grayscale8) of the capture cost alone.
#include "export_utils/qr_code.h"
#include "screens/qr_code_screen.h"
#include "screens/qr_reading.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

// The reader's texts as UTF-8 std::string (ZXing 1.4 gives std::wstring otherwise).
#ifndef ZX_USE_UTF8
#define ZX_USE_UTF8
#endif
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

const QString LINK = QStringLiteral("otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP"
                                    "&issuer=Example&algorithm=SHA1&digits=6&period=30");

// Rows of word-sized bars, as lines of text read from afar.
void draw_text_marks(QPainter &painter, QRandomGenerator &random, const QRect &area, int factor, const QColor &ink)
{
    const int line_height = 18 * factor;
    for (int y = area.top(); y + line_height <= area.bottom(); y += line_height) {
        const int line_end = area.right() - int(random.bounded(area.width() / 3 + 1));
        for (int x = area.left(); x < line_end;) {
            const int word = (10 + int(random.bounded(60))) * factor;
            painter.fillRect(x, y, std::min(word, line_end - x), 9 * factor, ink);
            x += word + 6 * factor;
        }
    }
}

// A desktop as QScreen::grabWindow gives it, 1920x1080 scaled by factor: a noisy gradient wallpaper, icons, a
// task bar, a dark window of text and a light one holding the link's code (228 pixels a side at factor 1).
QImage screen_capture(int factor)
{
    const int width = 1920 * factor, height = 1080 * factor;
    QRandomGenerator random(7);
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const int shade = 40 + 80 * y / height;
        for (int x = 0; x < width; ++x) {
            const int grain = int(random.bounded(25)) - 12;
            line[x] = qRgb(std::clamp(shade / 2 + grain, 0, 255), std::clamp(shade + grain, 0, 255),
                           std::clamp(shade + 90 + grain, 0, 255));
        }
    }
    // Shapes are placed in 1920x1080 coordinates.
    const auto at = [factor](int x, int y, int w, int h) {
        return QRect(x * factor, y * factor, w * factor, h * factor);
    };
    QPainter painter(&picture);
    for (int i = 0; i < 8; ++i) {
        const QColor colour(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)));
        painter.fillRect(at(24, 24 + i * 96, 56, 56), colour);
        painter.fillRect(at(20, 86 + i * 96, 64, 8), QColor(235, 235, 235));
    }
    painter.fillRect(at(0, 1040, 1920, 40), QColor(32, 32, 36));
    for (int i = 0; i < 12; ++i) {
        painter.fillRect(at(12 + i * 48, 1046, 28, 28), QColor(90 + 12 * i, 120, 200 - 10 * i));
    }
    painter.fillRect(at(140, 90, 760, 620), QColor(30, 30, 30));
    painter.fillRect(at(140, 90, 760, 30), QColor(55, 55, 60));
    draw_text_marks(painter, random, at(160, 140, 720, 550), factor, QColor(170, 200, 160));
    painter.fillRect(at(826, 266, 960, 640), QColor(0, 0, 0, 90)); // the light window's shadow
    painter.fillRect(at(820, 260, 960, 640), QColor(246, 246, 246));
    painter.fillRect(at(820, 260, 960, 34), QColor(222, 222, 226));
    draw_text_marks(painter, random, at(850, 320, 520, 540), factor, QColor(60, 60, 60));
    const std::optional<export_utils::QrModules> modules = export_utils::encode_qr(LINK);
    if (!modules) {
        return {};
    }
    const QImage code = render_qr_image(*modules, qr_scale_for(modules->size, 260) * factor);
    painter.drawImage(1420 * factor, 420 * factor, code);
    return picture;
}

// ZXing's decode of the picture's own 32-bit pixels, with the hints read_qr_texts gives.
QStringList zxing_texts(const QImage &picture)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const ZXing::ImageFormat format = ZXing::ImageFormat::BGRX;
#else
    const ZXing::ImageFormat format = ZXing::ImageFormat::XRGB;
#endif
    const ZXing::ImageView view(picture.constBits(), picture.width(), picture.height(), format,
                                int(picture.bytesPerLine()));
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

// The picture over white, as read_qr_texts reads one with alpha; it once did this to every picture and then made
// one grey byte a pixel of it (Grayscale8).
QImage painted_white(const QImage &picture)
{
    QImage opaque(picture.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
    }
    return opaque;
}

double elapsed_ms(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

const char *format_name(QImage::Format format)
{
    return format == QImage::Format_RGB32 ? "RGB32" : "ARGB32_Premultiplied";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::printf("reading a QR code out of a screen capture, median milliseconds of %d alternating rounds\n"
                "%-31s %9s %9s %11s %9s %9s %11s\n",
                rounds, "picture", "ours", "zxing", "ours/zxing", "copy", "paint", "paint+grey");
    std::size_t checksum = 0;
    for (const int factor : {1, 2}) {
        const QImage capture = screen_capture(factor);
        if (capture.isNull()) {
            std::fputs("the link did not fit a QR code\n", stderr);
            return 1;
        }
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            const QImage picture = capture.convertToFormat(format);
            bool ours_found = true, zxing_found = true;
            const auto ours = [&] { ours_found &= qr_reading::read_qr_texts(picture) == QStringList{LINK}; };
            const auto zxing = [&] { zxing_found &= zxing_texts(picture) == QStringList{LINK}; };
            const auto copy = [&] { checksum += picture.copy().constBits()[0]; };
            const auto paint = [&] { checksum += painted_white(picture).constBits()[0]; };
            const auto grey = [&] {
                checksum += painted_white(picture).convertToFormat(QImage::Format_Grayscale8).constBits()[0];
            };
            // One unmeasured run each warms the caches and the reader's tables.
            ours();
            zxing();
            std::vector<double> ours_ms, zxing_ms, copy_ms, paint_ms, grey_ms;
            for (int i = 0; i < rounds; ++i) {
                // Turn about who goes first, so a slow spell of the shared machine falls on both.
                if (i % 2 == 0) {
                    ours_ms.push_back(elapsed_ms(ours));
                    zxing_ms.push_back(elapsed_ms(zxing));
                } else {
                    zxing_ms.push_back(elapsed_ms(zxing));
                    ours_ms.push_back(elapsed_ms(ours));
                }
                copy_ms.push_back(elapsed_ms(copy));
                paint_ms.push_back(elapsed_ms(paint));
                grey_ms.push_back(elapsed_ms(grey));
            }
            if (!ours_found || !zxing_found) {
                std::fprintf(stderr, "%dx%d %s: the code was not read by %s\n", picture.width(), picture.height(),
                             format_name(format), !ours_found ? "read_qr_texts" : "ZXing");
                return 1;
            }
            const double o = median(ours_ms), z = median(zxing_ms);
            std::printf("%4dx%-4d %-21s %9.2f %9.2f %10.2fx %9.2f %9.2f %11.2f\n", picture.width(), picture.height(),
                        format_name(format), o, z, o / z, median(copy_ms), median(paint_ms), median(grey_ms));
        }
    }
    std::printf("ours: qr_reading::read_qr_texts; zxing: ZXing::ReadBarcodes over the picture's bits as %s with the "
                "same hints; copy: QImage::copy; paint: painting onto white RGB32 (what pictures with alpha get); "
                "paint+grey: that, then Grayscale8 (what every picture once got) (checksum %zu)\n",
                Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "BGRX" : "XRGB", checksum);
    return 0;
}
