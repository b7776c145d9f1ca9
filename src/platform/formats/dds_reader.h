// DirectDraw Surface files: textures as Direct3D 9 holds them, with their mip
// chains, cube faces and volume slices. Compressed blocks stay compressed; uncompressed
// formats the device cannot take directly are widened to one it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dds {

// Values are the D3DFORMAT numbers, so the loader passes them straight on.
enum class Format : std::uint32_t {
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    A8B8G8R8 = 32,
    L8 = 50,
    A8L8 = 51,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    DXT1 = 0x31545844,  // "DXT1"
    DXT3 = 0x33545844,
    DXT5 = 0x35545844,
};

bool IsCompressed(Format format);
// Bytes per pixel, or per 4x4 block for the compressed formats.
std::uint32_t BytesPerUnit(Format format);
// Bytes of one row of pixels (or of 4x4 blocks) and of one whole level.
std::uint64_t RowBytes(Format format, std::uint32_t width);
std::uint64_t LevelBytes(Format format, std::uint32_t width, std::uint32_t height);

struct Level {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;  // slices of a volume level, 1 otherwise
    std::uint32_t pitch = 0;  // bytes per row of pixels, or per row of 4x4 blocks
    // The slices one after another, each LevelBytes(format, width, height) long.
    std::vector<std::uint8_t> bytes;
};

// Widest and tallest texture accepted, as on Direct3D 9 hardware.
constexpr std::uint32_t kMaxSide = 16384;
// Largest side of a volume texture, as on Direct3D 9 hardware.
constexpr std::uint32_t kMaxVolumeSide = 2048;

constexpr int kCubeFaces = 6;  // +X, -X, +Y, -Y, +Z, -Z as Direct3D numbers them

struct Image {
    Format format = Format::A8R8G8B8;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;  // slices of level 0 of a volume, 1 otherwise
    std::uint32_t levelCount = 0;
    bool cube = false;
    bool volume = false;  // faces[0] holds the levels, each `depth` slices deep
    // 2D textures use faces[0]. A cube map has six entries; a face the file
    // leaves out has no levels (faceMask bit clear).
    std::uint32_t faceMask = 0;
    std::vector<std::vector<Level>> faces;
};

// Reads a whole .dds file held in memory. False with a reason in `error`
// ("truncated mip 3", "unsupported pixel format ...") when it cannot be used.
bool ReadDds(const std::uint8_t* data, std::size_t size, Image& image, std::string& error);

}  // namespace dds
