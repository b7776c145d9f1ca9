// BMP, PNG, TGA and JPEG images decoded to 32-bit pixels in the byte order
// of D3DFMT_A8R8G8B8 (B, G, R, A in memory), rows from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;  // width * height * 4 bytes
    bool hasAlpha = false;           // the file carries an alpha channel
};

enum class Kind { Dds, Png, Jpeg, Bmp, Other };

// The kind of file by its first bytes; TGA has no signature and is Other.
Kind Sniff(const std::uint8_t* data, std::size_t size);

// Pictures beyond these are refused before their pixels are allocated: the
// device takes no texture wider than 16384 and a damaged header must not
// claim gigabytes.
constexpr std::uint32_t kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;

// Decodes a BMP, PNG, TGA or JPEG file held in memory. False with a reason in
// `error`. A JPEG that is damaged part way keeps the rows that decoded and
// says so in `warning` (empty when there is nothing to say).
bool DecodeImage(const std::uint8_t* data, std::size_t size, Bitmap& bitmap, std::string& error,
                 std::string& warning);

// PNG through libpng, as above.
bool DecodePng(const std::uint8_t* data, std::size_t size, Bitmap& bitmap, std::string& error);

// JPEG through libjpeg-turbo, as above.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Bitmap& bitmap, std::string& error,
                std::string& warning);

}  // namespace image
