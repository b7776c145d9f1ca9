// Pictures in memory and the file formats the viewer's texture loader reads.
#pragma once

#include <cstdint>
#include <vector>

namespace demogen {

// Rows from the top, four bytes per pixel: R, G, B, A.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    Picture(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t(w) * h * 4, 255) {}
    std::uint8_t* At(std::uint32_t x, std::uint32_t y) { return &rgba[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const {
        return &rgba[(std::size_t(y) * width + x) * 4];
    }
};

// 24-bit, bottom-up rows padded to four bytes: the form paint programs write.
std::vector<std::uint8_t> WriteBmp(const Picture& picture);
// Uncompressed true-colour; 32 bits with the alpha channel, else 24, rows bottom-up.
std::vector<std::uint8_t> WriteTga(const Picture& picture, bool withAlpha);
// Baseline JPEG through libjpeg, with settings fixed so the bytes never change.
std::vector<std::uint8_t> WriteJpeg(const Picture& picture, int quality);

// Half the size by averaging 2 x 2 pixels (a side of 1 stays 1).
Picture HalfSize(const Picture& picture);

}  // namespace demogen
