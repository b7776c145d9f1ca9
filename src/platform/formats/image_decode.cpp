// BMP, TGA, HDR and PNM through stb_image, compiled here with those formats
// only: JPEG goes to libjpeg-turbo and PNG to libpng, and no other decoder of
// stb's (its JPEG decoder among them, which writes out of bounds on hostile
// input) can be reached, whatever the first bytes of a file claim.
#include "platform/formats/image_decode.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_PNM
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cctype>
#include <climits>
#include <cstring>
#include <new>

namespace image {
namespace {

std::uint32_t Dword(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// A binary PNM ("P5"/"P6"): its header checked here, since stb reads the
// header's numbers into an int without bound.
enum class Pnm { No, Usable, Refused };

Pnm CheckPnm(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6')) return Pnm::No;
    std::size_t at = 2;
    std::uint64_t fields[3] = {0, 0, 0};  // width, height, largest value
    for (std::uint64_t& field : fields) {
        while (at < size && (std::isspace(data[at]) || data[at] == '#')) {
            if (data[at] == '#')
                while (at < size && data[at] != '\n' && data[at] != '\r') ++at;  // as stb ends a comment
            else
                ++at;
        }
        int digits = 0;
        for (; at < size && std::isdigit(data[at]); ++at, ++digits)
            if (digits < 10) field = field * 10 + (data[at] - '0');
        if (digits == 0 || digits >= 10) {
            error = "damaged PNM header";
            return Pnm::Refused;
        }
    }
    // Debian's stb reads 16-bit values in the wrong byte order.
    if (fields[2] > 255) {
        error = "16-bit PNM images are not supported";
        return Pnm::Refused;
    }
    return Pnm::Usable;
}

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The fewest bytes a file of this kind can hold for a picture of this size.
// stb allocates the whole picture first and reads a short file's missing
// bytes as zeros, so without this a 54-byte BMP or a 100-byte run-length TGA
// made a picture of hundreds of megabytes, slowly.
std::uint64_t LeastFileSize(const std::uint8_t* data, std::size_t size, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (size < 30) return 54;  // not even its header
        const std::uint32_t infoSize = Dword(data + 14);
        // The old 12-byte header keeps its bit count at 24, the newer ones at 28.
        const std::uint8_t* bitsAt = data + (infoSize >= 40 ? 28 : 24);
        const std::uint32_t bits = std::uint32_t(bitsAt[0]) | (std::uint32_t(bitsAt[1]) << 8);
        if (infoSize >= 40) {
            if (size < 34) return 54;
            const std::uint32_t compression = Dword(data + 30);
            if (compression == 1 || compression == 2) return 0;  // run-length: stb refuses it anyway
        }
        const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
        return std::uint64_t(Dword(data + 10)) + rowBytes * height;
    }
    if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
        return pixels * (data[1] == '6' ? 3 : 1);
    if (size >= 2 && std::memcmp(data, "#?", 2) == 0) {
        // Radiance: a scanline is flat (4 bytes a pixel) or run-length coded
        // per channel, at best 2 bytes for 127 pixels after a 4-byte header.
        const std::uint64_t flat = 4 * width;
        const std::uint64_t coded = width < 8 || width >= 32768 ? flat : 4 + 4 * 2 * CeilDiv(width, 127);
        return height * (coded < flat ? coded : flat);
    }
    // TGA, the one format left: stb reads a header cut short as zeros.
    if (size < 18) return 18;
    const std::uint8_t type = data[2];
    const std::uint64_t colourMap = data[1] ? std::uint64_t(data[5] | (data[6] << 8)) * ((data[7] + 7) / 8) : 0;
    const std::uint64_t header = 18 + std::uint64_t(data[0]) + colourMap;
    const std::uint64_t pixelBytes = (data[16] + 7) / 8;
    if (type == 1 || type == 2 || type == 3) return header + pixels * pixelBytes;
    // Run-length: a packet covers at most 128 pixels and takes a count byte
    // and at least one pixel.
    if (type == 9 || type == 10 || type == 11) return header + CeilDiv(pixels, 128) * (1 + pixelBytes);
    return header;
}

}  // namespace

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
    if (kind == Kind::Png) return DecodePng(data, size, bitmap, error);
    if (kind == Kind::Dds) {
        error = "DDS file given to the image decoder";
        return false;
    }
    if (size > std::size_t(INT_MAX)) {
        error = "file too large";
        return false;
    }
    if (CheckPnm(data, size, error) == Pnm::Refused) return false;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
        const char* why = stbi_failure_reason();
        error = std::string("not a readable image (") + (why ? why : "unknown format") + ")";
        return false;
    }
    // A BMP with a negative height stores its rows top-down (look-up tables
    // are often written so); stb reports the height as written and turns the
    // rows the right way up when it decodes.
    if (kind == Kind::Bmp && height < 0 && height != INT_MIN) height = -height;
    if (width <= 0 || height <= 0) {
        error = "zero-size image";
        return false;
    }
    if (std::uint32_t(width) > kMaxSide || std::uint32_t(height) > kMaxSide ||
        std::uint64_t(width) * std::uint64_t(height) > kMaxPixels) {
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (LeastFileSize(data, size, std::uint64_t(width), std::uint64_t(height)) > size) {
        error = "image claims more pixels than the file holds (" + std::to_string(width) + " x " +
                std::to_string(height) + ")";
        return false;
    }
    // Pixels come in the file's own channel count and are spread to four
    // here: stb's own conversion to four channels reads a 16-bit PNM as if it
    // were 8-bit and runs past its buffer.
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &width, &height, &channels, 0);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        error = std::string("cannot decode image (") + (why ? why : "unknown reason") + ")";
        return false;
    }
    if (channels < 1 || channels > 4) {
        stbi_image_free(pixels);
        error = "cannot decode image (" + std::to_string(channels) + " channels)";
        return false;
    }
    bitmap.width = std::uint32_t(width);
    bitmap.height = std::uint32_t(height);
    bitmap.hasAlpha = channels == 2 || channels == 4;
    const std::size_t count = std::size_t(width) * std::size_t(height);
    try {
        bitmap.bgra.resize(count * 4);
    } catch (const std::bad_alloc&) {
        stbi_image_free(pixels);
        bitmap = Bitmap();
        error = "out of memory for the picture";
        return false;
    }
    const std::size_t step = std::size_t(channels);
    for (std::size_t i = 0; i < count; ++i) {
        const stbi_uc* s = pixels + i * step;
        std::uint8_t* d = &bitmap.bgra[i * 4];
        if (channels <= 2) {  // grey, with or without alpha
            d[0] = d[1] = d[2] = s[0];
            d[3] = channels == 2 ? s[1] : 0xFF;
        } else {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = channels == 4 ? s[3] : 0xFF;
        }
    }
    stbi_image_free(pixels);
    return true;
}

}  // namespace image
