// Mip chains for images that come without one, as D3DX builds them for a
// texture created from a picture file.
#pragma once

#include <cstdint>
#include <vector>

namespace image {

// Levels of a full chain down to 1 x 1.
std::uint32_t FullChainLength(std::uint32_t width, std::uint32_t height);

// The next smaller level of a B, G, R, A image: each pixel the average of the
// 2 x 2 block above it (a side of 1 stays 1; an odd side drops its last row or column).
void HalveBgra(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& out, std::uint32_t& outWidth, std::uint32_t& outHeight);

// The same in the image's own memory: `pixels`, `width` and `height` become
// the next level's, and no second buffer is made (a 4,096 x 4,096 picture
// would need another 16 MB beside its 64).
void HalveBgraInPlace(std::vector<std::uint8_t>& pixels, std::uint32_t& width, std::uint32_t& height);

}  // namespace image
