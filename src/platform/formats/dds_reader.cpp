/*
 * Turns a DDS file held in memory into an Image of stored levels. ReadDds checks the signature and
 * the 124-byte header. It then takes a pixel layout from the DX10 extension (Dx10Layout) or from
 * the header's pixel-format block (Layout), and settles the cube and volume flags and the level
 * count. Finally it walks every present face and its levels, checking each level's file bytes
 * against what remains before copying them through CopyLevel, which widens the formats Direct3D 9
 * cannot take as stored. RowBytes and LevelBytes size the stored data, while a layout's
 * fileBytesPerPixel sizes what the file holds, and the two differ only for 24-bit RGB.
 */
#include "platform/formats/dds_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dds {
namespace {

constexpr std::size_t kHeaderBytes = 128;  // "DDS " + the 124-byte header
// Header flag bits: the mip count field counts only when kFlagMipCount is set, and kFlagDepth with
// a depth above 1 marks a volume even without the volume caps bit.
constexpr std::uint32_t kFlagMipCount = 0x20000;
constexpr std::uint32_t kFlagDepth = 0x800000;
// Pixel-format flag bits, read by Layout from the block at header offset 72.
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfAlpha = 0x2;
constexpr std::uint32_t kPfFourCC = 0x4;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfLuminance = 0x20000;
// Bits of the header's caps2 word: cube map, the six face bits (10 to 15, which ReadDds shifts
// down into a 6-bit face mask), and volume.
constexpr std::uint32_t kCaps2Cube = 0x200;
constexpr std::uint32_t kCaps2CubeFaces = 0xFC00;
constexpr std::uint32_t kCaps2Volume = 0x200000;
// The DX10 extension that follows the header: format, dimension, flags, array size, flags.
constexpr std::size_t kDx10Bytes = 20;
// Values in the DX10 extension: a resource dimension of 4 marks a volume, and misc-flag bit 0x4
// marks a cube.
constexpr std::uint32_t kDx10Texture3D = 4;
constexpr std::uint32_t kDx10MiscCube = 0x4;

// Packs four characters little-endian, so the result equals Dword read over those same four bytes
// in the file.
constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | (std::uint32_t(std::uint8_t(b)) << 8) |
           (std::uint32_t(std::uint8_t(c)) << 16) | (std::uint32_t(std::uint8_t(d)) << 24);
}

// Little-endian read that works whatever the host byte order or alignment; the caller must make
// sure four bytes are readable.
std::uint32_t Dword(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// How the file's pixels become the stored format.
enum class Convert { None, Rgb24ToX8, SetAlpha16_1, SetAlpha16_4, SetAlpha32 };

// The format the level is stored in, plus the conversion that produces it. For each layout in this
// file with Convert::None, fileBytesPerPixel equals BytesPerUnit of the format, or is 0 for block
// formats, so the file and stored sizes agree.
struct PixelLayout {
    Format format;
    Convert convert;
    std::uint32_t fileBytesPerPixel;  // 0 for the compressed formats
};

// A table row matches only when all five numbers equal the file's exactly.
struct MaskRow {
    std::uint32_t bits, r, g, b, a;
    PixelLayout layout;
};

// Uncompressed layouts by bit count and channel masks.
constexpr MaskRow kMaskTable[] = {
    {32, 0xff0000, 0xff00, 0xff, 0xff000000, {Format::A8R8G8B8, Convert::None, 4}},
    {32, 0xff0000, 0xff00, 0xff, 0, {Format::X8R8G8B8, Convert::None, 4}},
    {32, 0xff, 0xff00, 0xff0000, 0xff000000, {Format::A8B8G8R8, Convert::None, 4}},
    {32, 0xff, 0xff00, 0xff0000, 0, {Format::A8B8G8R8, Convert::SetAlpha32, 4}},
    {24, 0xff0000, 0xff00, 0xff, 0, {Format::X8R8G8B8, Convert::Rgb24ToX8, 3}},
    {16, 0xf800, 0x7e0, 0x1f, 0, {Format::R5G6B5, Convert::None, 2}},
    {16, 0x7c00, 0x3e0, 0x1f, 0x8000, {Format::A1R5G5B5, Convert::None, 2}},
    {16, 0x7c00, 0x3e0, 0x1f, 0, {Format::A1R5G5B5, Convert::SetAlpha16_1, 2}},
    {16, 0xf00, 0xf0, 0xf, 0xf000, {Format::A4R4G4B4, Convert::None, 2}},
    {16, 0xf00, 0xf0, 0xf, 0, {Format::A4R4G4B4, Convert::SetAlpha16_4, 2}},
};

// pf points at the 32-byte pixel-format block. The FourCC flag takes precedence, then luminance,
// alpha-only, and finally the RGB mask table. An alpha mask counts only with kPfAlphaPixels: a
// 16-bit file with masks 7c00/3e0/1f and that flag clear matches with alpha 0, giving A1R5G5B5
// through SetAlpha16_1.
bool Layout(const std::uint8_t* pf, PixelLayout& layout, std::string& error) {
    const std::uint32_t flags = Dword(pf + 4), fourCC = Dword(pf + 8), bits = Dword(pf + 12);
    const std::uint32_t r = Dword(pf + 16), g = Dword(pf + 20), b = Dword(pf + 24), a = Dword(pf + 28);
    char why[160];
    if (flags & kPfFourCC) {
        switch (fourCC) {
            case FourCC('D', 'X', 'T', '1'): layout = {Format::DXT1, Convert::None, 0}; return true;
            // The premultiplied variants use the same blocks; Direct3D 9 draws them alike.
            case FourCC('D', 'X', 'T', '2'):
            case FourCC('D', 'X', 'T', '3'): layout = {Format::DXT3, Convert::None, 0}; return true;
            case FourCC('D', 'X', 'T', '4'):
            case FourCC('D', 'X', 'T', '5'): layout = {Format::DXT5, Convert::None, 0}; return true;
            // Floating-point formats carry their D3DFORMAT number in the FourCC field.
            case 111: layout = {Format::R16F, Convert::None, 2}; return true;
            case 112: layout = {Format::G16R16F, Convert::None, 4}; return true;
            case 113: layout = {Format::A16B16G16R16F, Convert::None, 8}; return true;
            case 114: layout = {Format::R32F, Convert::None, 4}; return true;
            case 115: layout = {Format::G32R32F, Convert::None, 8}; return true;
            case 116: layout = {Format::A32B32G32R32F, Convert::None, 16}; return true;
            default:
                std::snprintf(why, sizeof why, "unsupported compressed format 0x%08x", fourCC);
                error = why;
                return false;
        }
    }
    if ((flags & kPfLuminance) && bits == 8 && r == 0xff) {
        layout = {Format::L8, Convert::None, 1};
        return true;
    }
    if ((flags & kPfLuminance) && bits == 16 && r == 0xff && a == 0xff00) {
        layout = {Format::A8L8, Convert::None, 2};
        return true;
    }
    if ((flags & kPfAlpha) && !(flags & kPfRgb) && bits == 8 && a == 0xff) {
        layout = {Format::A8, Convert::None, 1};
        return true;
    }
    if (flags & kPfRgb) {
        const std::uint32_t alpha = (flags & kPfAlphaPixels) ? a : 0;
        for (const MaskRow& row : kMaskTable)
            if (row.bits == bits && row.r == r && row.g == g && row.b == b && row.a == alpha) {
                layout = row.layout;
                return true;
            }
    }
    std::snprintf(why, sizeof why,
                  "unsupported pixel format (flags 0x%x, %u bits, masks %08x %08x %08x %08x)", flags,
                  bits, r, g, b, a);
    error = why;
    return false;
}

// DXGI formats of the DX10 header that have a Direct3D 9 twin; others are refused.
bool Dx10Layout(std::uint32_t dxgi, PixelLayout& layout, std::string& error) {
    switch (dxgi) {
        case 2: layout = {Format::A32B32G32R32F, Convert::None, 16}; return true;
        case 10: layout = {Format::A16B16G16R16F, Convert::None, 8}; return true;
        case 16: layout = {Format::G32R32F, Convert::None, 8}; return true;
        case 28: layout = {Format::A8B8G8R8, Convert::None, 4}; return true;
        case 34: layout = {Format::G16R16F, Convert::None, 4}; return true;
        case 41: layout = {Format::R32F, Convert::None, 4}; return true;
        case 54: layout = {Format::R16F, Convert::None, 2}; return true;
        case 65: layout = {Format::A8, Convert::None, 1}; return true;
        case 71: layout = {Format::DXT1, Convert::None, 0}; return true;
        case 74: layout = {Format::DXT3, Convert::None, 0}; return true;
        case 77: layout = {Format::DXT5, Convert::None, 0}; return true;
        case 85: layout = {Format::R5G6B5, Convert::None, 2}; return true;
        case 86: layout = {Format::A1R5G5B5, Convert::None, 2}; return true;
        case 87: layout = {Format::A8R8G8B8, Convert::None, 4}; return true;
        case 88: layout = {Format::X8R8G8B8, Convert::None, 4}; return true;
        default:
            error = "unsupported DX10 format " + std::to_string(dxgi);
            return false;
    }
}

// level.bytes must already be sized to the stored level, and src must hold fileBytes of data.
// pixels covers every slice, because the slices lie one after another.
void CopyLevel(const std::uint8_t* src, const PixelLayout& layout, Level& level) {
    const std::uint64_t pixels = std::uint64_t(level.width) * level.height * level.depth;
    switch (layout.convert) {
        case Convert::None:
            std::memcpy(level.bytes.data(), src, level.bytes.size());
            break;
        case Convert::Rgb24ToX8:
            // The file's 24-bit pixels (blue in the low byte) keep their byte order, and the
            // fourth byte is set opaque, which gives X8R8G8B8 in memory.
            for (std::uint64_t i = 0; i < pixels; ++i) {
                std::uint8_t* d = &level.bytes[i * 4];
                d[0] = src[i * 3];
                d[1] = src[i * 3 + 1];
                d[2] = src[i * 3 + 2];
                d[3] = 0xff;
            }
            break;
        case Convert::SetAlpha16_1:
        case Convert::SetAlpha16_4: {
            // The high byte of a little-endian 16-bit pixel sits at the odd offset. 0x80 sets the
            // 1-bit alpha and 0xf0 fills the 4-bit alpha nibble.
            const std::uint8_t high = layout.convert == Convert::SetAlpha16_1 ? 0x80 : 0xf0;
            std::memcpy(level.bytes.data(), src, level.bytes.size());
            for (std::uint64_t i = 0; i < pixels; ++i) level.bytes[i * 2 + 1] |= high;
            break;
        }
        case Convert::SetAlpha32:
            std::memcpy(level.bytes.data(), src, level.bytes.size());
            // Byte 3 of each 32-bit pixel is the top byte, which holds alpha here.
            for (std::uint64_t i = 0; i < pixels; ++i) level.bytes[i * 4 + 3] = 0xff;
            break;
    }
}

}  // namespace

bool IsCompressed(Format format) {
    return format == Format::DXT1 || format == Format::DXT3 || format == Format::DXT5;
}

// The default of 4 covers A8R8G8B8, X8R8G8B8, A8B8G8R8, G16R16F and R32F.
std::uint32_t BytesPerUnit(Format format) {
    switch (format) {
        case Format::DXT1: return 8;
        case Format::DXT3:
        case Format::DXT5: return 16;
        case Format::A8:
        case Format::L8: return 1;
        case Format::R5G6B5:
        case Format::A1R5G5B5:
        case Format::A4R4G4B4:
        case Format::A8L8: return 2;
        case Format::R16F: return 2;
        case Format::A16B16G16R16F:
        case Format::G32R32F: return 8;
        case Format::A32B32G32R32F: return 16;
        default: return 4;
    }
}

std::uint64_t RowBytes(Format format, std::uint32_t width) {
    // Block formats round the width up to whole 4-pixel blocks: a DXT1 row 5 pixels wide takes
    // (5+3)/4 = 2 blocks, 16 bytes.
    if (IsCompressed(format)) return std::uint64_t((std::uint64_t(width) + 3) / 4) * BytesPerUnit(format);
    return std::uint64_t(width) * BytesPerUnit(format);
}

std::uint64_t LevelBytes(Format format, std::uint32_t width, std::uint32_t height) {
    // Rows are rounded up the same way: a 5x5 DXT5 level is 2 block rows of 32 bytes, 64 bytes.
    const std::uint64_t rows = IsCompressed(format) ? (std::uint64_t(height) + 3) / 4 : height;
    return RowBytes(format, width) * rows;
}

bool ReadDds(const std::uint8_t* data, std::size_t size, Image& image, std::string& error) {
    image = Image();
    if (size < 4 || std::memcmp(data, "DDS ", 4) != 0) {
        error = "not a DDS file (no \"DDS \" signature)";
        return false;
    }
    if (size < kHeaderBytes) {
        error = "truncated header";
        return false;
    }
    // Offsets from h: 0 header size, 4 flags, 8 height, 12 width, 20 depth, 24 mip count, 72
    // pixel-format block (its own size at 72), 76 its flags, 80 its FourCC, 108 caps2.
    const std::uint8_t* h = data + 4;
    const std::uint32_t flags = Dword(h + 4), height = Dword(h + 8), width = Dword(h + 12);
    const std::uint32_t mipCount = Dword(h + 24);
    const std::uint32_t caps2 = Dword(h + 108);
    if (Dword(h) != 124 || Dword(h + 72) != 32) {
        error = "corrupt header (wrong header sizes)";
        return false;
    }
    if (width == 0 || height == 0) {
        error = "zero-size image";
        return false;
    }
    // Beyond this no Direct3D 9 device holds the texture, and the size
    // arithmetic of larger claims (4G x 4G blocks) would wrap around.
    if (width > kMaxSide || height > kMaxSide) {
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    PixelLayout layout{};
    std::size_t pos = kHeaderBytes;
    bool cube = (caps2 & kCaps2Cube) != 0;
    bool volume = (caps2 & kCaps2Volume) || ((flags & kFlagDepth) && Dword(h + 20) > 1);
    if ((Dword(h + 76) & kPfFourCC) && Dword(h + 80) == FourCC('D', 'X', '1', '0')) {
        // size is at least kHeaderBytes here, so the subtraction cannot wrap.
        if (size - kHeaderBytes < kDx10Bytes) {
            error = "truncated DX10 header";
            return false;
        }
        const std::uint8_t* x = data + kHeaderBytes;
        if (!Dx10Layout(Dword(x), layout, error)) return false;
        // The extension's dimension and flag replace whatever caps2 claimed.
        volume = Dword(x + 4) == kDx10Texture3D;
        cube = (Dword(x + 8) & kDx10MiscCube) != 0;
        // Direct3D 9 has no texture arrays; a count of 0 is taken as 1.
        if (Dword(x + 12) > 1) {
            error = "texture arrays are not supported";
            return false;
        }
        // Level data then starts after the extension. pos above kHeaderBytes is how the face-mask
        // step below recognises a DX10 file.
        pos += kDx10Bytes;
    } else if (!Layout(h + 72, layout, error)) {
        return false;
    }
    // A volume's depth is read even without kFlagDepth, and a depth of 0 counts as 1.
    const std::uint32_t depth = volume ? std::max<std::uint32_t>(Dword(h + 20), 1) : 1;
    if (volume && cube) {
        error = "volume and cube map at once";
        return false;
    }
    if (volume && (width > kMaxVolumeSide || height > kMaxVolumeSide || depth > kMaxVolumeSide)) {
        error = "volume too large (" + std::to_string(width) + " x " + std::to_string(height) + " x " +
                std::to_string(depth) + ")";
        return false;
    }

    // A chain stops at 1 x 1 (x 1); a larger count in the header is taken as the full chain.
    std::uint32_t fullChain = 1;
    // The longest side is halved down to 1: for 256x64 that gives 256, 128, 64, 32, 16, 8, 4, 2
    // and 1, so fullChain is 9.
    for (std::uint32_t side = std::max({width, height, depth}); side > 1; side /= 2) ++fullChain;
    // A set flag with a count of 0 still yields one level.
    std::uint32_t levels = (flags & kFlagMipCount) && mipCount > 0 ? mipCount : 1;
    if (levels > fullChain) levels = fullChain;

    image.format = layout.format;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.levelCount = levels;
    image.cube = cube;
    image.volume = volume;
    if (image.cube) {
        if (width != height) {
            error = "cube map with faces that are not square";
            // Fields were already filled in, so the image is reset to keep failures empty.
            image = Image();
            return false;
        }
        // Without face bits every face is taken to be present (always so with a DX10 header).
        const std::uint32_t bits = caps2 & kCaps2CubeFaces;
        // Bit n of faceMask gates faces[n]. Face bits of 0xC00 shift to 0x3, which keeps only the
        // first two faces.
        image.faceMask = bits && pos == kHeaderBytes ? bits >> 10 : 0x3f;
        image.faces.resize(kCubeFaces);
    } else {
        image.faceMask = 1;
        image.faces.resize(1);
    }

    // Sizes are checked against what the file holds before anything is allocated.
    for (std::size_t face = 0; face < image.faces.size(); ++face) {
        // Faces left out take no bytes from the file, so pos stays put and the next present face's
        // data follows straight on.
        if (!(image.faceMask & (1u << face))) continue;
        std::uint32_t w = width, hh = height, d = depth;
        for (std::uint32_t level = 0; level < levels; ++level) {
            // The size in the file, per slice times depth. For a 4x4 level of 24-bit RGB that is
            // 48 bytes, although 64 bytes are stored.
            const std::uint64_t fileBytes =
                d * (layout.fileBytesPerPixel ? std::uint64_t(w) * hh * layout.fileBytesPerPixel
                                              : LevelBytes(layout.format, w, hh));
            // pos never exceeds size, because each advance is checked here first, so size - pos
            // cannot wrap.
            if (fileBytes > size - pos) {
                char why[96];
                if (image.cube)
                    std::snprintf(why, sizeof why, "truncated mip %u of cube face %zu", level, face);
                else
                    std::snprintf(why, sizeof why, "truncated mip %u", level);
                error = why;
                image = Image();
                return false;
            }
            Level out;
            out.width = w;
            out.height = hh;
            out.depth = d;
            // At most 16384 pixels times 16 bytes, so the pitch fits in 32 bits.
            out.pitch = std::uint32_t(RowBytes(layout.format, w));
            out.bytes.resize(std::size_t(LevelBytes(layout.format, w, hh) * d));
            CopyLevel(data + pos, layout, out);
            image.faces[face].push_back(std::move(out));
            // pos advances by the file's bytes, not the stored bytes, which are larger for widened
            // formats.
            pos += std::size_t(fileBytes);
            // Each side halves with a floor of 1, so a side of 5 goes 5, 2, 1.
            w = w > 1 ? w / 2 : 1;
            hh = hh > 1 ? hh / 2 : 1;
            d = d > 1 ? d / 2 : 1;
        }
    }
    // Every face whose mask bit is set now holds levelCount levels, and the other faces hold none.
    return true;
}

}  // namespace dds
