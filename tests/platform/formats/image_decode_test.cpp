#include "platform/formats/file_bytes.h"
#include "platform/formats/image_decode.h"
#include "platform/formats/mip_chain.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> TestFile(const std::string& name) {
    return testing_support::TestDataBytes(name);
}

// B, G, R, A of pixel (x, y) counted from the top left.
std::vector<int> Pixel(const image::Bitmap& b, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &b.bgra[(std::size_t(y) * b.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void ExpectNear(const std::vector<int>& actual, const std::vector<int>& expected, int tolerance) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

TEST(ImageRealFiles, SizesAndPixelsAgreeWithImageMagick) {
    // Expected pixels are ImageMagick's reading of the same files (B, G, R, A).
    struct Case {
        const char* path;
        image::Kind kind;
        std::uint32_t width, height;
        std::uint32_t x, y;
        std::vector<int> bgra;
        int tolerance;  // JPEG decoders may round differently
    };
    const Case cases[] = {
        {"sdk/tiger.bmp", image::Kind::Bmp, 256, 256, 10, 20, {132, 173, 222, 255}, 0},
        {"sdk/tiger.bmp", image::Kind::Bmp, 256, 256, 200, 150, {74, 74, 132, 255}, 0},
        {"sdk/spotlight.bmp", image::Kind::Bmp, 256, 214, 200, 150, {67, 139, 209, 255}, 0},
        {"sdk/misc/env2.bmp", image::Kind::Bmp, 256, 256, 10, 20, {64, 70, 100, 255}, 0},
        {"sdk/misc/seafloor.bmp", image::Kind::Bmp, 256, 256, 200, 150, {173, 206, 222, 255}, 0},
        {"sdk/cellwall.jpg", image::Kind::Jpeg, 256, 256, 200, 150, {160, 158, 158, 255}, 2},
        {"sdk/rock01.jpg", image::Kind::Jpeg, 512, 491, 10, 20, {117, 142, 162, 255}, 2},
        {"x/test.png", image::Kind::Png, 512, 512, 200, 150, {49, 252, 125, 255}, 0},
        {"x/updown.tga", image::Kind::Other, 256, 256, 128, 128, {0, 0, 0, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto bytes = TestFile(c.path);
        EXPECT_EQ(image::Sniff(bytes.data(), bytes.size()), c.kind);
        image::Bitmap bitmap;
        std::string error, warning;
        ASSERT_TRUE(image::DecodeImage(bytes.data(), bytes.size(), bitmap, error, warning)) << error;
        EXPECT_TRUE(warning.empty()) << warning;
        EXPECT_EQ(bitmap.width, c.width);
        EXPECT_EQ(bitmap.height, c.height);
        ASSERT_EQ(bitmap.bgra.size(), std::size_t(c.width) * c.height * 4);
        ExpectNear(Pixel(bitmap, c.x, c.y), c.bgra, c.tolerance);
    }
}

// A 24-bit BMP of 2 x 2 pixels, stored bottom row first, rows padded to 4 bytes.
std::vector<std::uint8_t> SmallBmp(std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> f(54 + 16, 0);
    f[0] = 'B';
    f[1] = 'M';
    const std::uint32_t fileSize = std::uint32_t(f.size()), offset = 54, infoSize = 40;
    std::memcpy(&f[2], &fileSize, 4);
    std::memcpy(&f[10], &offset, 4);
    std::memcpy(&f[14], &infoSize, 4);
    std::memcpy(&f[18], &width, 4);
    std::memcpy(&f[22], &height, 4);
    f[26] = 1;
    f[28] = 24;
    // Bottom row: blue, green. Top row: red, white. Each pixel B, G, R.
    const std::uint8_t rows[16] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
    std::memcpy(&f[54], rows, 16);
    return f;
}

std::vector<std::uint8_t> PngOf(int w, int h, int comp, const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::uint8_t*>(data);
            static_cast<std::vector<std::uint8_t>*>(context)->insert(
                static_cast<std::vector<std::uint8_t>*>(context)->end(), bytes, bytes + size);
        },
        &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

TEST(ImageWrittenFiles, RowsFromTheTopInBgraOrder) {
    image::Bitmap bitmap;
    std::string error, warning;
    const auto bmp = SmallBmp(2, 2);
    ASSERT_TRUE(image::DecodeImage(bmp.data(), bmp.size(), bitmap, error, warning)) << error;
    EXPECT_FALSE(bitmap.hasAlpha);
    ExpectNear(Pixel(bitmap, 0, 0), {0, 0, 255, 255}, 0);      // red, top left
    ExpectNear(Pixel(bitmap, 1, 0), {255, 255, 255, 255}, 0);  // white
    ExpectNear(Pixel(bitmap, 0, 1), {255, 0, 0, 255}, 0);      // blue, bottom left
    ExpectNear(Pixel(bitmap, 1, 1), {0, 255, 0, 255}, 0);      // green

    // RGBA PNG: alpha kept, channels swapped into B, G, R, A.
    const auto png = PngOf(2, 1, 4, {10, 20, 30, 40, 50, 60, 70, 80});
    ASSERT_TRUE(image::DecodeImage(png.data(), png.size(), bitmap, error, warning)) << error;
    EXPECT_TRUE(bitmap.hasAlpha);
    ExpectNear(Pixel(bitmap, 0, 0), {30, 20, 10, 40}, 0);
    ExpectNear(Pixel(bitmap, 1, 0), {70, 60, 50, 80}, 0);

    // Grey PNG: one channel spread over three, opaque.
    const auto grey = PngOf(1, 1, 1, {99});
    ASSERT_TRUE(image::DecodeImage(grey.data(), grey.size(), bitmap, error, warning)) << error;
    EXPECT_FALSE(bitmap.hasAlpha);
    ExpectNear(Pixel(bitmap, 0, 0), {99, 99, 99, 255}, 0);

    // 32-bit TGA with alpha, bottom-up by default.
    std::vector<std::uint8_t> tga(18, 0);
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 8;  // 8 alpha bits, origin bottom left
    const std::uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // bottom row, then top row (B, G, R, A)
    tga.insert(tga.end(), px, px + 8);
    ASSERT_TRUE(image::DecodeImage(tga.data(), tga.size(), bitmap, error, warning)) << error;
    ASSERT_EQ(bitmap.height, 2u);
    ExpectNear(Pixel(bitmap, 0, 0), {5, 6, 7, 8}, 0);
    ExpectNear(Pixel(bitmap, 0, 1), {1, 2, 3, 4}, 0);
}

TEST(ImageErrors, UnreadableImagesFailWithAReason) {
    const auto png = TestFile("x/test.png");
    const auto bmp = SmallBmp(2, 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty file", {}, "empty"},
        {"garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "not a readable image"},
        {"zero-width BMP", SmallBmp(0, 2), ""},
        {"zero-height BMP", SmallBmp(2, 0), ""},
        {"BMP claiming 100000 x 100000", SmallBmp(100000, 100000), ""},
        {"PNG cut in half", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2), "cannot decode"},
        {"PNG header only", std::vector<std::uint8_t>(png.begin(), png.begin() + 30), ""},
        {"JPEG signature only", {0xff, 0xd8, 0xff, 0xe0, 0, 0x10}, "JPEG"},
        {"DDS to the image decoder", {'D', 'D', 'S', ' ', 0, 0, 0, 0}, "DDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image::Bitmap bitmap;
        std::string error, warning;
        EXPECT_FALSE(image::DecodeImage(c.file.data(), c.file.size(), bitmap, error, warning));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(bitmap.bgra.empty());
    }
}

TEST(ImageErrors, DamagedJpegKeepsWhatDecodesAndWarns) {
    const auto whole = TestFile("sdk/cellwall.jpg");
    image::Bitmap full, cut;
    std::string error, warning;
    ASSERT_TRUE(image::DecodeImage(whole.data(), whole.size(), full, error, warning)) << error;
    const std::vector<std::uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
    ASSERT_TRUE(image::DecodeImage(half.data(), half.size(), cut, error, warning)) << error;
    EXPECT_NE(warning.find("damaged JPEG"), std::string::npos) << warning;
    ASSERT_EQ(cut.width, full.width);
    ASSERT_EQ(cut.height, full.height);
    // The top rows decoded before the cut are the same as in the whole file.
    EXPECT_EQ(std::memcmp(cut.bgra.data(), full.bgra.data(), std::size_t(full.width) * 4 * 16), 0);
    // Corrupt bytes in the middle of the entropy data: still a picture, with a warning.
    auto corrupt = whole;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = 0xff;
    ASSERT_TRUE(image::DecodeImage(corrupt.data(), corrupt.size(), cut, error, warning)) << error;
    EXPECT_FALSE(warning.empty());
}

TEST(MipChain, LengthsDownToOnePixel) {
    struct Case {
        std::uint32_t w, h, levels;
    };
    const Case cases[] = {{1, 1, 1}, {2, 1, 2}, {256, 256, 9}, {128, 1, 8}, {512, 491, 10}, {3, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(image::FullChainLength(c.w, c.h), c.levels);
    }
}

TEST(MipChain, HalvingAveragesTwoByTwoBlocks) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::vector<std::uint8_t> source;  // one channel value per pixel, copied to all four
        std::uint32_t outW, outH;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"2x2", 2, 2, {0, 100, 200, 100}, 1, 1, {100}},
        {"odd width drops the last column", 3, 2, {10, 20, 250, 30, 40, 250}, 1, 2 / 2, {25}},
        {"a row stays a row", 4, 1, {0, 10, 20, 31}, 2, 1, {5, 26}},
        {"a column stays a column", 1, 4, {0, 10, 20, 31}, 1, 2, {5, 26}},
        {"rounds to nearest", 2, 2, {0, 0, 0, 2}, 1, 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> source;
        for (std::uint8_t v : c.source) source.insert(source.end(), 4, v);
        std::vector<std::uint8_t> out;
        std::uint32_t w = 0, h = 0;
        image::HalveBgra(source.data(), c.w, c.h, out, w, h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        ASSERT_EQ(out.size(), c.expected.size() * 4);
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(out[i * 4 + ch], c.expected[i]) << "pixel " << i;
    }
}

}  // namespace
