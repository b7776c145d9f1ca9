// DDS files: block-compressed 2D textures and cube maps with full mip chains.
#pragma once

#include "images.h"

#include <array>
#include <cstdint>
#include <vector>

namespace demogen {

enum class DdsFormat { Dxt1, Dxt5, X8R8G8B8 };

// One 4 x 4 block of RGBA pixels (row by row) as the 8 bytes of a DXT1 colour
// block, and as the 16 bytes of a DXT5 block (alpha block first).
std::array<std::uint8_t, 8> EncodeDxt1Block(const std::uint8_t rgba[64]);
std::array<std::uint8_t, 16> EncodeDxt5Block(const std::uint8_t rgba[64]);

// A 2D texture with every mip level down to 1 x 1 (sides a power of two).
std::vector<std::uint8_t> WriteDds2D(const Picture& top, DdsFormat format);
// A cube map from its six faces in Direct3D's order (+X, -X, +Y, -Y, +Z, -Z).
std::vector<std::uint8_t> WriteDdsCube(const std::vector<Picture>& faces, DdsFormat format);

}  // namespace demogen
