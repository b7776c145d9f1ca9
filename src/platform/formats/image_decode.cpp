#include "platform/formats/image_decode.h"

#include <stb_image.h>

#include <climits>
#include <cstring>

namespace image {

Kind Sniff(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return Kind::Dds;
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return Kind::Png;
    if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return Kind::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return Kind::Bmp;
    return Kind::Other;
}

bool DecodeImage(const std::uint8_t* data, std::size_t size, Bitmap& bitmap, std::string& error,
                 std::string& warning) {
    bitmap = Bitmap();
    warning.clear();
    if (size == 0) {
        error = "empty file";
        return false;
    }
    const Kind kind = Sniff(data, size);
    if (kind == Kind::Jpeg) return DecodeJpeg(data, size, bitmap, error, warning);
    if (kind == Kind::Dds) {
        error = "DDS file given to the image decoder";
        return false;
    }
    if (size > std::size_t(INT_MAX)) {
        error = "file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
        const char* why = stbi_failure_reason();
        error = std::string("not a readable image (") + (why ? why : "unknown format") + ")";
        return false;
    }
    if (width <= 0 || height <= 0) {
        error = "zero-size image";
        return false;
    }
    if (std::uint32_t(width) > kMaxSide || std::uint32_t(height) > kMaxSide ||
        std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) {
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &channels, 4);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        error = std::string("cannot decode image (") + (why ? why : "unknown reason") + ")";
        return false;
    }
    bitmap.width = std::uint32_t(width);
    bitmap.height = std::uint32_t(height);
    bitmap.hasAlpha = channels == 2 || channels == 4;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    bitmap.bgra.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc* s = pixels + i * 4;
        std::uint8_t* d = &bitmap.bgra[i * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
    }
    stbi_image_free(pixels);
    return true;
}

}  // namespace image
