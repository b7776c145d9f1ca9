// Small DDS files written by tests: header, optional DX10 extension, payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace dds_file {

constexpr std::uint32_t kRgb = 0x40, kAlphaPixels = 0x1, kAlpha = 0x2, kFourCC = 0x4, kLuminance = 0x20000;
constexpr std::uint32_t kCube = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;

struct PixelFormat {
    std::uint32_t flags, fourCC, bits, r, g, b, a;
};

constexpr std::uint32_t FourCC(const char* s) {
    return std::uint32_t(std::uint8_t(s[0])) | (std::uint32_t(std::uint8_t(s[1])) << 8) |
           (std::uint32_t(std::uint8_t(s[2])) << 16) | (std::uint32_t(std::uint8_t(s[3])) << 24);
}

// A format named by its D3DFORMAT number in the FourCC field (the float formats).
constexpr PixelFormat ByNumber(std::uint32_t d3dFormat) { return {kFourCC, d3dFormat, 0, 0, 0, 0, 0}; }

constexpr PixelFormat kArgb = {kRgb | kAlphaPixels, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000};
constexpr PixelFormat kDxt1 = {kFourCC, FourCC("DXT1"), 0, 0, 0, 0, 0};

// The DX10 extension: DXGI format, resource dimension (3 = 2D, 4 = 3D), misc flags (4 = cube), array size.
struct Dx10 {
    std::uint32_t dxgiFormat, dimension, miscFlags, arraySize;
};

// Laid out as the common writers do: header, then per face (or for the volume) every level.
// depth > 0 writes the depth field and its flag; caps2 carries the cube and volume bits.
inline std::vector<std::uint8_t> Make(std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                                      std::uint32_t mips, const PixelFormat& pf, std::uint32_t caps2,
                                      const std::vector<std::uint8_t>& payload, const Dx10* dx10 = nullptr) {
    std::uint32_t h[31] = {};
    h[0] = 124;
    h[1] = 0x1007 | (mips ? 0x20000u : 0u) | (depth ? 0x800000u : 0u);
    h[2] = height;
    h[3] = width;
    h[5] = depth;
    h[6] = mips;
    h[18] = 32;
    h[19] = dx10 ? kFourCC : pf.flags;
    h[20] = dx10 ? FourCC("DX10") : pf.fourCC;
    h[21] = pf.bits;
    h[22] = pf.r;
    h[23] = pf.g;
    h[24] = pf.b;
    h[25] = pf.a;
    h[26] = 0x1000;
    h[27] = caps2;
    std::vector<std::uint8_t> file = {'D', 'D', 'S', ' '};
    file.resize(128);
    std::memcpy(file.data() + 4, h, sizeof h);
    if (dx10) {
        const std::uint32_t x[5] = {dx10->dxgiFormat, dx10->dimension, dx10->miscFlags, dx10->arraySize, 0};
        file.resize(148);
        std::memcpy(file.data() + 128, x, sizeof x);
    }
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// IEEE half of a float that a half holds exactly (normal numbers and zero; tests only).
inline std::uint16_t Half(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    if ((bits & 0x7fffffffu) == 0) return std::uint16_t(sign);
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ffu));
}

// Appends values as little-endian halves or floats.
inline void PutHalves(std::vector<std::uint8_t>& out, std::initializer_list<float> values) {
    for (float v : values) {
        const std::uint16_t h = Half(v);
        out.push_back(std::uint8_t(h));
        out.push_back(std::uint8_t(h >> 8));
    }
}

inline void PutFloats(std::vector<std::uint8_t>& out, std::initializer_list<float> values) {
    for (float v : values) {
        std::uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    }
}

}  // namespace dds_file
