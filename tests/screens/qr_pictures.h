#pragma once

// Pictures holding QR codes, made with the app's own writer and drawing: the code alone at a scale, turned,
// on a transparent background, and placed on a noisy background inside a large picture.
#include "export_utils/qr_code.h"
#include "screens/qr_code_screen.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>
#include <QTransform>

#include <optional>

namespace qr_pictures {

// The code of text at scale pixels per module; a null image when the writer refuses the text.
inline QImage code(const QString &text, int scale)
{
    const std::optional<export_utils::QrModules> modules = export_utils::encode_qr(text);
    return modules ? render_qr_image(*modules, scale) : QImage();
}

// The picture turned by degrees about its centre, smoothly; the corners the turn opens are transparent.
inline QImage turned(const QImage &picture, qreal degrees)
{
    return picture.convertToFormat(QImage::Format_ARGB32)
        .transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
}

// The code's light modules transparent, as a code cut out of a web page or a drawing program.
inline QImage on_transparent(const QImage &code_picture)
{
    QImage picture = code_picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(line[x]) > 127) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    return picture;
}

// A width × height picture of grey noise with dark blocks here and there, the same for every seed.
inline QImage noise(int width, int height, quint32 seed = 1)
{
    QRandomGenerator random(seed);
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grey = 90 + int(random.bounded(140));
            line[x] = qRgb(grey, grey, grey);
        }
    }
    QPainter painter(&picture);
    for (int i = 0; i < 40; ++i) {
        const int w = 20 + int(random.bounded(120));
        const int h = 20 + int(random.bounded(120));
        painter.fillRect(int(random.bounded(width - w)), int(random.bounded(height - h)), w, h,
                         QColor(int(random.bounded(60)), int(random.bounded(60)), int(random.bounded(60))));
    }
    return picture;
}

// background with each piece drawn with its top left corner at its point.
inline QImage placed(QImage background, const QList<std::pair<QImage, QPoint>> &pieces)
{
    QPainter painter(&background);
    for (const auto &[piece, at] : pieces) {
        painter.drawImage(at, piece);
    }
    return background;
}

} // namespace qr_pictures
