#include "export_utils/qr_code.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <stdexcept>

namespace export_utils {

namespace {
// The writer's 0-8 scale: 3 and 4 mean level M (15 % of the code words can be restored).
constexpr int ECC_LEVEL_M = 4;
} // namespace

std::optional<QrModules> encode_qr(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    ZXing::BitMatrix matrix;
    try {
        // Width and height 0: the smallest size, one pixel per module, with the margin on every side.
        matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                     .setEccLevel(ECC_LEVEL_M)
                     .setMargin(QR_QUIET_ZONE)
                     .encode(text.toStdWString(), 0, 0);
    } catch (const std::exception &) {
        // The writer throws when the text does not fit; the text holds a secret, so it is not logged.
        return std::nullopt;
    }
    if (matrix.width() <= 0 || matrix.width() != matrix.height()) {
        return std::nullopt;
    }
    QrModules modules;
    modules.size = matrix.width();
    modules.dark.resize(std::size_t(modules.size) * std::size_t(modules.size));
    for (int y = 0; y < modules.size; ++y) {
        for (int x = 0; x < modules.size; ++x) {
            modules.dark[std::size_t(y) * std::size_t(modules.size) + std::size_t(x)] = matrix.get(x, y);
        }
    }
    return modules;
}

} // namespace export_utils
