#include "platform/formats/mip_chain.h"

namespace image {

std::uint32_t FullChainLength(std::uint32_t width, std::uint32_t height) {
    std::uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

namespace {

// `dest` may be `source` itself: output pixel i is written after the source
// pixels it averages are read, and overwrites only source pixels whose
// output was made already (source pixel q belongs to output q / 2 or
// earlier), so the chain can be made in one buffer.
void Halve(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, std::uint8_t* dest,
           std::uint32_t outWidth, std::uint32_t outHeight) {
    const std::uint32_t dx = width > 1 ? 1 : 0, dy = height > 1 ? 1 : 0;
    for (std::uint32_t y = 0; y < outHeight; ++y) {
        const std::uint8_t* row0 = source + std::size_t(y * 2) * width * 4;
        const std::uint8_t* row1 = source + std::size_t(y * 2 + dy) * width * 4;
        std::uint8_t* d = dest + std::size_t(y) * outWidth * 4;
        for (std::uint32_t x = 0; x < outWidth; ++x) {
            const std::size_t a = std::size_t(x * 2) * 4, b = std::size_t(x * 2 + dx) * 4;
            for (int c = 0; c < 4; ++c)
                d[x * 4 + c] = std::uint8_t((row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
        }
    }
}

}  // namespace

void HalveBgra(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& out, std::uint32_t& outWidth, std::uint32_t& outHeight) {
    outWidth = width > 1 ? width / 2 : 1;
    outHeight = height > 1 ? height / 2 : 1;
    out.resize(std::size_t(outWidth) * outHeight * 4);
    Halve(source, width, height, out.data(), outWidth, outHeight);
}

void HalveBgraInPlace(std::vector<std::uint8_t>& pixels, std::uint32_t& width, std::uint32_t& height) {
    const std::uint32_t outWidth = width > 1 ? width / 2 : 1, outHeight = height > 1 ? height / 2 : 1;
    Halve(pixels.data(), width, height, pixels.data(), outWidth, outHeight);
    pixels.resize(std::size_t(outWidth) * outHeight * 4);  // keeps the memory: no copy
    width = outWidth;
    height = outHeight;
}

}  // namespace image
