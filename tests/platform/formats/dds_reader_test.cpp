/*
 * Tests the DDS reader against files built in memory, against damaged inputs and against sample
 * files on disk. Each test builds bytes with the dds_file helpers, passes them to dds::ReadDds and
 * checks the image that comes back: its format after conversion for the device, its level count,
 * cube and volume flags, face mask, and the bytes of each level, indexed as faces[face][level].
 * Payloads come from Pattern, so the first byte of a level shows where in the file it was read
 * from. The damage cases also check that the error names a reason and that no faces are left in
 * the image.
 */
#include "platform/formats/dds_reader.h"
#include "platform/formats/file_bytes.h"
#include "support/test_data.h"
#include "support/dds_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace dds_file;

// Builds a flat texture by passing a depth of 0 to dds_file::Make, which the other tests call
// directly when they need a depth or a DX10 extension.
std::vector<std::uint8_t> MakeDds(std::uint32_t width, std::uint32_t height, std::uint32_t mips,
                                  const PixelFormat& pf, std::uint32_t caps2,
                                  const std::vector<std::uint8_t>& payload) {
    return dds_file::Make(width, height, 0, mips, pf, caps2, payload);
}

// Fills n bytes with start, start + 1 and so on, wrapping past 255 to 0 through the cast; for
// example, Pattern(300) ends with byte 43.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t start = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(start + i);
    return v;
}

// Turns a string of hex digit pairs into bytes two digits at a time; a trailing odd digit is
// dropped because the loop needs both characters of a pair.
std::vector<std::uint8_t> FromHex(const char* hex) {
    std::vector<std::uint8_t> out;
    for (const char* p = hex; p[0] && p[1]; p += 2) out.push_back(std::uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

// The input libFuzzer found: sides 0xFFFFFFFF, DXT4, whose level size wrapped
// to zero and led to a copy from a null buffer.
const char* kWrappedDxt4 =
    "444453207c00000007100200ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffff00000000000000000000000000090000000000000000002000000004000000445854340000000000000000"
    "0000000000000000000000ffff8000000080000000000000000000000008000000000000000000000008000000000000"
    "00000000000000000000000000000000000000000000000000000000000005ce00000000002000000041000000000000"
    "00200000000000";

// Runs the reader on the whole buffer; the reader fills in image and error.
bool Read(const std::vector<std::uint8_t>& file, dds::Image& image, std::string& error) {
    return dds::ReadDds(file.data(), file.size(), image, error);
}

TEST(DdsFormats, EachFormatKeptOrWidenedForTheDevice) {
    struct Case {
        const char* name;
        PixelFormat pf;
        std::uint32_t fileBytes;  // of a 4 x 4 image
        dds::Format format;
        std::vector<std::uint8_t> firstPixel;  // bytes of the stored format
    };
    // File sizes follow 4 x 4 pixels: one 8-byte block for DXT1, one 16-byte block for DXT2 to
    // DXT5, and 16 pixels times the bytes per pixel otherwise, so 64 for 32-bit formats and 48 for
    // R8G8B8. Formats without alpha gain it: X8B8G8R8 expects 0xff in its fourth byte, X1R5G5B5
    // turns its second byte 0x01 into 0x81 by setting the top bit, and X4R4G4B4 turns it into 0xf1
    // by filling the top nibble.
    const Case cases[] = {
        {"DXT1", {kFourCC, FourCC("DXT1"), 0, 0, 0, 0, 0}, 8, dds::Format::DXT1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"DXT2 as DXT3", {kFourCC, FourCC("DXT2"), 0, 0, 0, 0, 0}, 16, dds::Format::DXT3, {0, 1, 2, 3}},
        {"DXT3", {kFourCC, FourCC("DXT3"), 0, 0, 0, 0, 0}, 16, dds::Format::DXT3, {0, 1, 2, 3}},
        {"DXT5", {kFourCC, FourCC("DXT5"), 0, 0, 0, 0, 0}, 16, dds::Format::DXT5, {0, 1, 2, 3}},
        {"A8R8G8B8", {kRgb | kAlphaPixels, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000}, 64, dds::Format::A8R8G8B8, {0, 1, 2, 3}},
        {"X8R8G8B8", {kRgb, 0, 32, 0xff0000, 0xff00, 0xff, 0}, 64, dds::Format::X8R8G8B8, {0, 1, 2, 3}},
        {"A8B8G8R8", {kRgb | kAlphaPixels, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000}, 64, dds::Format::A8B8G8R8, {0, 1, 2, 3}},
        {"X8B8G8R8 gets opaque alpha", {kRgb, 0, 32, 0xff, 0xff00, 0xff0000, 0}, 64, dds::Format::A8B8G8R8, {0, 1, 2, 0xff}},
        {"R8G8B8 widened", {kRgb, 0, 24, 0xff0000, 0xff00, 0xff, 0}, 48, dds::Format::X8R8G8B8, {0, 1, 2, 0xff, 3, 4, 5, 0xff}},
        {"R5G6B5", {kRgb, 0, 16, 0xf800, 0x7e0, 0x1f, 0}, 32, dds::Format::R5G6B5, {0, 1}},
        {"A1R5G5B5", {kRgb | kAlphaPixels, 0, 16, 0x7c00, 0x3e0, 0x1f, 0x8000}, 32, dds::Format::A1R5G5B5, {0, 1}},
        {"X1R5G5B5 gets its alpha bit", {kRgb, 0, 16, 0x7c00, 0x3e0, 0x1f, 0}, 32, dds::Format::A1R5G5B5, {0, 0x81}},
        {"A4R4G4B4", {kRgb | kAlphaPixels, 0, 16, 0xf00, 0xf0, 0xf, 0xf000}, 32, dds::Format::A4R4G4B4, {0, 1}},
        {"X4R4G4B4 gets opaque alpha", {kRgb, 0, 16, 0xf00, 0xf0, 0xf, 0}, 32, dds::Format::A4R4G4B4, {0, 0xf1}},
        {"L8", {kLuminance, 0, 8, 0xff, 0, 0, 0}, 16, dds::Format::L8, {0, 1}},
        {"A8L8", {kLuminance | kAlphaPixels, 0, 16, 0xff, 0, 0, 0xff00}, 32, dds::Format::A8L8, {0, 1}},
        {"A8", {kAlpha, 0, 8, 0, 0, 0, 0xff}, 16, dds::Format::A8, {0, 1}},
        {"R16F", ByNumber(111), 32, dds::Format::R16F, {0, 1, 2, 3}},
        {"G16R16F", ByNumber(112), 64, dds::Format::G16R16F, {0, 1, 2, 3}},
        {"A16B16G16R16F", ByNumber(113), 128, dds::Format::A16B16G16R16F, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"R32F", ByNumber(114), 64, dds::Format::R32F, {0, 1, 2, 3}},
        {"G32R32F", ByNumber(115), 128, dds::Format::G32R32F, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"A32B32G32R32F", ByNumber(116), 256, dds::Format::A32B32G32R32F, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dds::Image image;
        std::string error;
        // A mip count of 0 in the header stands for one level, as DdsMips also checks.
        ASSERT_TRUE(Read(MakeDds(4, 4, 0, c.pf, 0, Pattern(c.fileBytes)), image, error)) << error;
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.levelCount, 1u);
        EXPECT_FALSE(image.cube);
        ASSERT_EQ(image.faces.size(), 1u);
        ASSERT_EQ(image.faces[0].size(), 1u);
        const dds::Level& level = image.faces[0][0];
        // Sizes are checked against the format read, not the one stored: R8G8B8 arrives as 48
        // bytes, but its level holds 64 because each pixel gains 0xff as a fourth byte.
        EXPECT_EQ(level.bytes.size(), dds::LevelBytes(c.format, 4, 4));
        EXPECT_EQ(level.pitch, dds::RowBytes(c.format, 4));
        EXPECT_EQ(std::vector<std::uint8_t>(level.bytes.begin(), level.bytes.begin() + c.firstPixel.size()), c.firstPixel);
    }
}

TEST(DdsFormats, UnsupportedLayoutsFailByName) {
    struct Case {
        const char* name;
        PixelFormat pf;
        const char* reason;
    };
    const Case cases[] = {
        {"L16", {kLuminance, 0, 16, 0xffff, 0, 0, 0}, "unsupported pixel format"},
        {"A2R10G10B10", {kRgb | kAlphaPixels, 0, 32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000}, "unsupported pixel format"},
        {"ATI2", {kFourCC, FourCC("ATI2"), 0, 0, 0, 0, 0}, "unsupported compressed format"},
        {"A16B16G16R16 (integer, not float)", ByNumber(36), "unsupported compressed format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dds::Image image;
        std::string error;
        // The 512-byte payload is larger than any 4 x 4 level of these layouts, so only the format
        // itself can cause the failure.
        EXPECT_FALSE(Read(MakeDds(4, 4, 0, c.pf, 0, Pattern(512)), image, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// DX10 extension for a plain 2D R16G16B16A16_FLOAT texture: format 10, dimension 3, no misc flags
// and an array size of one.
const Dx10 kDx10Rgba16F = {10, 3, 0, 1};

TEST(DdsFormats, Dx10HeaderNamesTheFormatAndTheDataFollowsIt) {
    struct Case {
        const char* name;
        std::uint32_t dxgi;
        std::uint32_t fileBytes;  // of a 4 x 4 image
        dds::Format format;
    };
    const Case cases[] = {
        {"R32G32B32A32_FLOAT", 2, 256, dds::Format::A32B32G32R32F},
        {"R16G16B16A16_FLOAT", 10, 128, dds::Format::A16B16G16R16F},
        {"R32G32_FLOAT", 16, 128, dds::Format::G32R32F},
        {"R8G8B8A8_UNORM", 28, 64, dds::Format::A8B8G8R8},
        {"R16G16_FLOAT", 34, 64, dds::Format::G16R16F},
        {"R32_FLOAT", 41, 64, dds::Format::R32F},
        {"R16_FLOAT", 54, 32, dds::Format::R16F},
        {"BC1", 71, 8, dds::Format::DXT1},
        {"BC3", 77, 16, dds::Format::DXT5},
        {"B8G8R8A8_UNORM", 87, 64, dds::Format::A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the DXGI number changes between cases; the legacy pixel format beside it is ARGB
        // for all of them, so the extension alone decides the result.
        const Dx10 x = {c.dxgi, 3, 0, 1};
        dds::Image image;
        std::string error;
        // The file holds exactly the level: one byte less is a truncated level.
        auto file = Make(4, 4, 0, 0, kArgb, 0, Pattern(c.fileBytes, 7), &x);
        ASSERT_TRUE(Read(file, image, error)) << error;
        EXPECT_EQ(image.format, c.format);
        ASSERT_EQ(image.faces.size(), 1u);
        EXPECT_EQ(image.faces[0][0].bytes, Pattern(c.fileBytes, 7));
        file.pop_back();
        EXPECT_FALSE(Read(file, image, error));
    }
}

TEST(DdsFormats, HalfFloatCubeMapIsACubeMap) {
    // Once refused as an "unsupported compressed format".
    for (const bool dx10 : {false, true}) {
        SCOPED_TRACE(dx10 ? "DX10 header" : "FourCC 113");
        // Misc flag 0x4 marks the DX10 texture as a cube; without the extension, the caps2 bits
        // say the same.
        const Dx10 x = {10, 3, 0x4, 1};
        std::vector<std::uint8_t> payload;
        // Six faces of 2 x 2 half-float RGBA at 8 bytes a pixel, 32 bytes each, filled with the
        // face number.
        for (int face = 0; face < 6; ++face) payload.insert(payload.end(), 8 * 2 * 2, std::uint8_t(face));
        dds::Image image;
        std::string error;
        ASSERT_TRUE(Read(Make(2, 2, 0, 0, ByNumber(113), kCube | kAllFaces, payload, dx10 ? &x : nullptr), image, error)) << error;
        EXPECT_EQ(image.format, dds::Format::A16B16G16R16F);
        EXPECT_TRUE(image.cube);
        EXPECT_EQ(image.faceMask, 0x3fu);
        for (int face = 0; face < 6; ++face) EXPECT_EQ(image.faces[face][0].bytes, std::vector<std::uint8_t>(32, std::uint8_t(face)));
    }
}

TEST(DdsVolume, LevelsHalveEverySideAndHoldTheirSlices) {
    struct Case {
        const char* name;
        std::uint32_t width, height, depth, mipsInHeader;
        PixelFormat pf;
        const Dx10* dx10;
        std::vector<std::uint32_t> sizes;  // width, height, depth, bytes per level
    };
    // Dimension 4 makes this DX10 texture a volume, which is why the DX10 case passes no kVolume
    // bit in caps2.
    const Dx10 volume16F = {10, 4, 0, 1};
    // Each level halves width, height and depth down to 1: 4x4x2 ARGB is 4*4*4*2 = 128 bytes, then
    // 2x2x1 = 16, then 1x1x1 = 4. A header count of 0xff is cut to the chain, whose length follows
    // the largest side, here a depth of 8 giving 8, 4, 2 and 1 slices. DXT1 8x8x2 is two slices of
    // four 8-byte blocks, 64 bytes.
    const Case cases[] = {
        {"4x4x2 ARGB, 3 levels", 4, 4, 2, 3, kArgb, nullptr, {4, 4, 2, 128, 2, 2, 1, 16, 1, 1, 1, 4}},
        {"deeper than wide: the chain follows the depth", 2, 2, 8, 0xff, kArgb, nullptr,
         {2, 2, 8, 128, 1, 1, 4, 16, 1, 1, 2, 8, 1, 1, 1, 4}},
        {"R32F, one level", 2, 2, 3, 0, ByNumber(114), nullptr, {2, 2, 3, 48}},
        {"DXT1 slices of whole blocks", 8, 8, 2, 2, kDxt1, nullptr, {8, 8, 2, 64, 4, 4, 1, 8}},
        {"DX10 3D half floats", 2, 2, 2, 2, kArgb, &volume16F, {2, 2, 2, 64, 1, 1, 1, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t total = 0;
        // Sums every fourth value from index 3, the byte column, so the payload is exactly as long
        // as the levels.
        for (std::size_t i = 3; i < c.sizes.size(); i += 4) total += c.sizes[i];
        dds::Image image;
        std::string error;
        ASSERT_TRUE(Read(Make(c.width, c.height, c.depth, c.mipsInHeader, c.pf, c.dx10 ? 0 : kVolume, Pattern(total), c.dx10),
                         image, error)) << error;
        EXPECT_TRUE(image.volume);
        EXPECT_FALSE(image.cube);
        EXPECT_EQ(image.depth, c.depth);
        ASSERT_EQ(image.levelCount, c.sizes.size() / 4);
        ASSERT_EQ(image.faces.size(), 1u);
        std::size_t offset = 0;
        for (std::uint32_t l = 0; l < image.levelCount; ++l) {
            SCOPED_TRACE("level " + std::to_string(l));
            const dds::Level& level = image.faces[0][l];
            EXPECT_EQ(level.width, c.sizes[l * 4]);
            EXPECT_EQ(level.height, c.sizes[l * 4 + 1]);
            EXPECT_EQ(level.depth, c.sizes[l * 4 + 2]);
            ASSERT_EQ(level.bytes.size(), c.sizes[l * 4 + 3]);
            // A level is its 2D size times its depth.
            EXPECT_EQ(level.bytes.size(), dds::LevelBytes(image.format, level.width, level.height) * level.depth);
            // Pattern starts at 0, so the first byte of each level equals its offset in the
            // payload modulo 256, which shows the levels are read one after another.
            EXPECT_EQ(level.bytes[0], std::uint8_t(offset));
            offset += level.bytes.size();
        }
    }
    // A depth of 1 without the volume bit is a flat texture.
    dds::Image flat;
    std::string error;
    ASSERT_TRUE(Read(Make(4, 4, 1, 0, kArgb, 0, Pattern(64)), flat, error)) << error;
    EXPECT_FALSE(flat.volume);
}

TEST(DdsMips, ChainSizesAndTheirBytes) {
    struct Case {
        const char* name;
        std::uint32_t width, height, mipsInHeader;
        PixelFormat pf;
        std::vector<std::uint32_t> sizes;  // width, height, bytes per level
    };
    // 8x4 ARGB halves to 4x2, 2x1 and 1x1, giving 128, 32, 8 and 4 bytes, so a count of 12 is cut
    // to those 4 levels. DXT1 levels below 4 x 4 still take one 8-byte block. The 128 x 1 strip
    // keeps height 1 while the width halves.
    const Case cases[] = {
        {"8x4 ARGB", 8, 4, 4, kArgb, {8, 4, 128, 4, 2, 32, 2, 1, 8, 1, 1, 4}},
        {"count beyond the chain is cut to it", 8, 4, 12, kArgb, {8, 4, 128, 4, 2, 32, 2, 1, 8, 1, 1, 4}},
        {"no count means one level", 8, 4, 0, kArgb, {8, 4, 128}},
        {"DXT1 keeps whole blocks below 4x4", 8, 8, 4, kDxt1, {8, 8, 32, 4, 4, 8, 2, 2, 8, 1, 1, 8}},
        {"128x1 strip", 128, 1, 3, kArgb, {128, 1, 512, 64, 1, 256, 32, 1, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t total = 0;
        // Every third value from index 2 is a level's byte count.
        for (std::size_t i = 2; i < c.sizes.size(); i += 3) total += c.sizes[i];
        dds::Image image;
        std::string error;
        ASSERT_TRUE(Read(MakeDds(c.width, c.height, c.mipsInHeader, c.pf, 0, Pattern(total)), image, error)) << error;
        ASSERT_EQ(image.levelCount, c.sizes.size() / 3);
        ASSERT_EQ(image.faces[0].size(), image.levelCount);
        std::size_t offset = 0;
        for (std::uint32_t l = 0; l < image.levelCount; ++l) {
            SCOPED_TRACE("level " + std::to_string(l));
            const dds::Level& level = image.faces[0][l];
            EXPECT_EQ(level.width, c.sizes[l * 3]);
            EXPECT_EQ(level.height, c.sizes[l * 3 + 1]);
            ASSERT_EQ(level.bytes.size(), c.sizes[l * 3 + 2]);
            EXPECT_EQ(level.bytes[0], std::uint8_t(offset));  // each level starts where the last ended
            offset += level.bytes.size();
        }
    }
}

TEST(DdsCube, AllSixFacesInOrder) {
    // 4x4 ARGB, 3 levels (64 + 16 + 4 bytes... 4x4x4 = 64, 2x2x4 = 16, 1x1x4 = 4) per face.
    std::vector<std::uint8_t> payload;
    // Each level is filled with face * 10 + n % 7, and 64 % 7 = 1, 16 % 7 = 2, 4 % 7 = 4, so face
    // 3's first level reads 31 and its last reads 34, telling faces and levels apart.
    for (int face = 0; face < 6; ++face)
        for (std::size_t n : {64, 16, 4}) payload.insert(payload.end(), n, std::uint8_t(face * 10 + n % 7));
    dds::Image image;
    std::string error;
    // Faces follow each other whole, each with its own three levels, 84 bytes a face.
    ASSERT_TRUE(Read(MakeDds(4, 4, 3, kArgb, kCube | kAllFaces, payload), image, error)) << error;
    EXPECT_TRUE(image.cube);
    EXPECT_EQ(image.faceMask, 0x3fu);
    ASSERT_EQ(image.faces.size(), 6u);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE("face " + std::to_string(face));
        ASSERT_EQ(image.faces[face].size(), 3u);
        EXPECT_EQ(image.faces[face][0].bytes[0], face * 10 + 64 % 7);
        EXPECT_EQ(image.faces[face][2].bytes[0], face * 10 + 4 % 7);
    }
}

TEST(DdsCube, PartialCubeKeepsItsFacesInPlace) {
    // +X and -Z only: the second block in the file is face 5.
    std::vector<std::uint8_t> payload(64, 1);
    payload.insert(payload.end(), 64, 2);
    dds::Image image;
    std::string error;
    // 0x400 and 0x8000 are the caps2 bits of +X and -Z; the face mask uses bit 0 for +X and bit 5
    // for -Z, giving 0x21.
    ASSERT_TRUE(Read(MakeDds(4, 4, 0, kArgb, kCube | 0x400 | 0x8000, payload), image, error)) << error;
    EXPECT_EQ(image.faceMask, 0x21u);
    ASSERT_EQ(image.faces.size(), 6u);
    // Missing faces stay as empty level lists, so faces keeps six slots and each index keeps its
    // meaning.
    for (int face = 1; face < 5; ++face) EXPECT_TRUE(image.faces[face].empty());
    ASSERT_EQ(image.faces[5].size(), 1u);
    EXPECT_EQ(image.faces[0][0].bytes[0], 1);
    EXPECT_EQ(image.faces[5][0].bytes[0], 2);
}

TEST(DdsErrors, DamagedFilesFailWithAReason) {
    // 8x4 ARGB with four levels: 128 + 32 + 8 + 4 = 172 bytes after the 128-byte header, 300 in
    // all. Cutting the file at 200 leaves 72 of the 128 bytes that mip 0 needs, and dropping the
    // last byte leaves mip 3 one byte short.
    const auto good = MakeDds(8, 4, 4, kArgb, 0, Pattern(172));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    };
    // Byte 4 starts the header's own size field, 124 in a valid file, so writing 100 there gives
    // the corrupt header. The DX10 extension adds 20 bytes after the first 128, so resizing to 140
    // stops inside it. The cube-face cut leaves 10 of the 64 bytes of face 5.
    const Case cases[] = {
        {"empty", {}, "not a DDS"},
        {"other signature", {'P', 'N', 'G', ' ', 0, 0}, "not a DDS"},
        {"header cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 60), "truncated header"},
        {"last mip cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "truncated mip 3"},
        {"first mip cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 200), "truncated mip 0"},
        {"zero width", MakeDds(0, 4, 0, kArgb, 0, Pattern(64)), "zero-size"},
        {"zero height", MakeDds(4, 0, 0, kArgb, 0, Pattern(64)), "zero-size"},
        // Claims 1 GiB: refused from the sizes alone, before anything is allocated.
        {"largest image, tiny file", MakeDds(16384, 16384, 15, kArgb, kCube | kAllFaces, Pattern(64)), "truncated mip 0"},
        {"huge DXT cube, tiny file", MakeDds(0xFFFFFFFF, 0xFFFFFFFF, 32, kDxt1, kCube | kAllFaces, Pattern(64)), "too large"},
        {"cube face cut", MakeDds(4, 4, 0, kArgb, kCube | kAllFaces, Pattern(64 * 5 + 10)), "cube face 5"},
        {"cube not square", MakeDds(8, 4, 0, kArgb, kCube | kAllFaces, Pattern(6 * 128)), "not square"},
        // 2048 x 2048 x 2048 floats claimed by 64 bytes: refused from the sizes alone.
        {"largest volume, tiny file", Make(2048, 2048, 2048, 12, ByNumber(116), kVolume, Pattern(64)), "truncated mip 0"},
        {"volume slice cut", Make(4, 4, 3, 0, kArgb, kVolume, Pattern(64 * 3 - 1)), "truncated mip 0"},
        {"volume too deep", Make(4, 4, 2049, 0, kArgb, kVolume, Pattern(64)), "volume too large"},
        {"volume side too large", Make(4096, 4, 2, 0, kArgb, kVolume, Pattern(64)), "volume too large"},
        {"volume and cube", Make(4, 4, 2, 0, kArgb, kVolume | kCube | kAllFaces, Pattern(6 * 128)), "volume and cube"},
        {"DX10 extension cut", [] { auto f = Make(4, 4, 0, 0, kArgb, 0, {}, &kDx10Rgba16F); f.resize(140); return f; }(), "truncated DX10"},
        {"DX10 texture array", [] { Dx10 x = kDx10Rgba16F; x.arraySize = 2; return Make(4, 4, 0, 0, kArgb, 0, Pattern(256), &x); }(), "texture arrays"},
        {"DX10 format without a Direct3D 9 twin", [] { Dx10 x = kDx10Rgba16F; x.dxgiFormat = 98; return Make(4, 4, 0, 0, kArgb, 0, Pattern(256), &x); }(), "unsupported DX10 format 98"},
        // 4G x 4G DXT5: its level size wraps to 0 in 64 bits, so it must be refused by its sides.
        {"sides whose size wraps", MakeDds(0xFFFFFFFF, 0xFFFFFFFF, 9, {kFourCC, FourCC("DXT5"), 0, 0, 0, 0, 0}, 0, Pattern(64)), "too large"},
        {"one side too large", MakeDds(16385, 4, 0, kArgb, 0, Pattern(64)), "too large"},
        {"fuzzer find: wrapped DXT4 size", FromHex(kWrappedDxt4), "too large"},
        {"wrong header size", [&] { auto f = good; f[4] = 100; return f; }(), "corrupt header"},
    };
    // The size limits shown here: 16384 x 16384 x 4 bytes = 1 GiB passes the limit but cannot fit
    // in 64 bytes, while a side of 16385 is too large. For volumes, 2048 on every side passes, and
    // a side of 4096 or a depth of 2049 does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dds::Image image;
        std::string error;
        EXPECT_FALSE(Read(c.file, image, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The image must have no faces after a failure, even when the failure comes after some
        // levels were read, as in the cube-face cut.
        EXPECT_TRUE(image.faces.empty());
    }
}

TEST(DdsRealFiles, HeadersLevelsAndFaces) {
    struct Case {
        const char* path;
        std::uint32_t width, height, levels;
        dds::Format format;
        bool cube;
    };
    // Sample files with known headers; the cube files carry all six faces.
    const Case cases[] = {
        {"sdk/dds/LobbyCube.dds", 256, 256, 1, dds::Format::DXT1, true},
        {"sdk/dds/cellwall.dds", 256, 256, 9, dds::Format::DXT1, false},
        {"sdk/dds/seafloor.dds", 256, 256, 9, dds::Format::DXT1, false},
        {"sdk/dds/Ramp.dds", 64, 64, 7, dds::Format::A8R8G8B8, false},
        {"sdk/dds/Noise2D.dds", 64, 64, 7, dds::Format::A8R8G8B8, false},
        {"sdk/dds/linear.dds", 16, 16, 5, dds::Format::A8R8G8B8, false},
        {"sdk/dds/rainbow.dds", 128, 1, 1, dds::Format::X8R8G8B8, false},
        {"sdk/ripples.dds", 128, 128, 8, dds::Format::A8R8G8B8, false},
        {"sdk/skybox02.dds", 256, 256, 1, dds::Format::X8R8G8B8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::uint8_t> bytes = testing_support::TestDataBytes(c.path);
        std::string error;
        dds::Image image;
        ASSERT_TRUE(dds::ReadDds(bytes.data(), bytes.size(), image, error)) << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.levelCount, c.levels);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.cube, c.cube);
        EXPECT_EQ(image.faceMask, c.cube ? 0x3fu : 1u);
        for (const auto& face : image.faces) EXPECT_EQ(face.size(), c.levels);
        // The file holds exactly the header and the levels read.
        std::size_t total = 128;
        for (const auto& face : image.faces)
            for (const auto& level : face) total += level.bytes.size();
        // The sums match only when every level read is as long as it is in the file, with no DX10
        // extension and no widened format, so nothing was skipped or left over.
        EXPECT_EQ(total, bytes.size());
    }
}

TEST(DdsRealFiles, RainbowStartsRed) {
    // rainbow.dds is a 128 x 1 strip running from red: B, G, R, X in memory.
    const std::vector<std::uint8_t> bytes = testing_support::TestDataBytes("sdk/dds/rainbow.dds");
    std::string error;
    dds::Image image;
    ASSERT_TRUE(dds::ReadDds(bytes.data(), bytes.size(), image, error)) << error;
    // The strip is X8R8G8B8, so the first four bytes are its first pixel, and index 2 holds red.
    const auto& px = image.faces[0][0].bytes;
    EXPECT_GT(px[2], 200);
    EXPECT_LT(px[1], 60);
    EXPECT_LT(px[0], 60);
}

}  // namespace
