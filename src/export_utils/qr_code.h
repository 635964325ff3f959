#pragma once

#include <QString>

#include <optional>
#include <vector>

// An account's key URI as a QR code, as a grid of modules: the drawing belongs to the layer that shows it.
namespace export_utils {

// ISO/IEC 18004 asks for a light margin of 4 modules around the symbol.
inline constexpr int QR_QUIET_ZONE = 4;

// A square QR code, the quiet zone included.
struct QrModules
{
    int size = 0;           // modules per side
    std::vector<bool> dark; // row by row, size * size entries; true is a dark module

    bool is_dark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
};

// text as a QR code with error correction level M and the quiet zone. No value when text is empty or does not
// fit the largest symbol (version 40).
std::optional<QrModules> encode_qr(const QString &text);

} // namespace export_utils
