#include "platform/formats/file_bytes.h"
#include "platform/formats/image_decode.h"
#include "platform/formats/mip_chain.h"
#include "support/test_data.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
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

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The 54-byte header of an uncompressed BMP, with no pixels after it.
std::vector<std::uint8_t> SmallBmpHeader(std::int32_t width, std::int32_t height, std::uint16_t bits) {
    auto f = SmallBmp(width, height);
    f.resize(54);
    std::memcpy(&f[28], &bits, 2);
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

// A PNG written a row at a time through zlib, so that a picture of hundreds
// of megabytes is made from a few kilobytes without holding it. `row(y, out)`
// fills one row's bytes (filter byte excluded).
std::vector<std::uint8_t> StreamedPng(std::uint32_t w, std::uint32_t h, int colourType, int bitDepth, int channels,
                                      const std::function<void(std::uint32_t, std::uint8_t*)>& row) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(body.size() >> s));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), body.begin(), body.end());
        const uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
        for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(crc >> s));
    };
    std::vector<std::uint8_t> header;
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) header.push_back(std::uint8_t(v >> s));
    header.insert(header.end(), {std::uint8_t(bitDepth), std::uint8_t(colourType), 0, 0, 0});
    chunk("IHDR", header);
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<std::uint8_t> line(1 + std::size_t(w) * channels * bitDepth / 8), packed;
    std::uint8_t buffer[65536];
    for (std::uint32_t y = 0; y <= h; ++y) {
        if (y < h) {
            line[0] = 0;
            row(y, line.data() + 1);
            z.next_in = line.data();
            z.avail_in = uInt(line.size());
        }
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            packed.insert(packed.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

[[maybe_unused]] long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// How far decoding `file` raises the peak memory of a fresh process (the
// peak only ever grows, so each measurement gets a child of its own), or -1
// when it does not decode or its centre pixel is not `centre`.
[[maybe_unused]] long PeakGrowthOfDecoding(const std::vector<std::uint8_t>& file, const std::vector<int>& centre) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long before = PeakKilobytes();
        image::Bitmap bitmap;
        std::string error, warning;
        long growth = -1;
        if (image::DecodeImage(file.data(), file.size(), bitmap, error, warning) &&
            Pixel(bitmap, bitmap.width / 2, bitmap.height / 2) == centre)
            growth = PeakKilobytes() - before;
        const ssize_t written = write(fds[1], &growth, sizeof growth);
        _exit(written == sizeof growth ? 0 : 1);
    }
    long growth = -1;
    if (child > 0 && read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    close(fds[1]);
    if (child > 0) waitpid(child, nullptr, 0);
    return growth;
}

// 16-bit channels keep their high byte; grey, palette and transparency
// become B, G, R, A as with 8-bit files.
TEST(ImageWrittenFiles, SixteenBitAndGreyPngAsEightBitBgra) {
    const auto rgba16 = StreamedPng(2, 1, 6, 16, 4, [](std::uint32_t, std::uint8_t* out) {
        const std::uint8_t px[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xff, 0xff, 0, 1, 0x80, 0, 0xff, 0xff, 0x40, 0};
        std::memcpy(out, px, 16);
    });
    image::Bitmap bitmap;
    std::string error, warning;
    ASSERT_TRUE(image::DecodeImage(rgba16.data(), rgba16.size(), bitmap, error, warning)) << error;
    EXPECT_TRUE(bitmap.hasAlpha);
    ExpectNear(Pixel(bitmap, 0, 0), {0x9a, 0x56, 0x12, 0xff}, 0);
    ExpectNear(Pixel(bitmap, 1, 0), {0xff, 0x80, 0x00, 0x40}, 0);
    // A wrong checksum does not stop the picture, as it never did.
    auto badCrc = rgba16;
    badCrc[8 + 8 + 13] ^= 0xff;  // the IHDR chunk's CRC
    ASSERT_TRUE(image::DecodeImage(badCrc.data(), badCrc.size(), bitmap, error, warning)) << error;
    ExpectNear(Pixel(bitmap, 0, 0), {0x9a, 0x56, 0x12, 0xff}, 0);
    const auto grey16 = StreamedPng(1, 2, 0, 16, 1, [](std::uint32_t y, std::uint8_t* out) { out[0] = y ? 0xee : 0x11, out[1] = 0x99; });
    ASSERT_TRUE(image::DecodeImage(grey16.data(), grey16.size(), bitmap, error, warning)) << error;
    EXPECT_FALSE(bitmap.hasAlpha);
    ExpectNear(Pixel(bitmap, 0, 0), {0x11, 0x11, 0x11, 0xff}, 0);
    ExpectNear(Pixel(bitmap, 0, 1), {0xee, 0xee, 0xee, 0xff}, 0);
}

// A 64 KB PNG may be a picture of 8192 x 8192 (256 MB as BGRA). Decoding it
// once took twice that for grey and four times for 16-bit RGBA (the whole
// unpacked file, then a 16-bit copy, then the 8-bit one); now it takes little
// more than the picture.
TEST(ImageWrittenFiles, LargePngsDecodeInLittleMoreThanTheirPicture) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own bookkeeping makes peak memory meaningless";
#else
    constexpr std::uint32_t kSide = 8192;
    const long picture = long(kSide) * kSide * 4 / 1024;
    struct Case {
        const char* name;
        int colourType, bitDepth, channels;
        std::vector<int> centre;  // B, G, R, A
    };
    const Case cases[] = {
        {"8-bit grey", 0, 8, 1, {0x80, 0x80, 0x80, 0xff}},
        {"16-bit RGBA", 6, 16, 4, {0x80, 0x80, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto png = StreamedPng(kSide, kSide, c.colourType, c.bitDepth, c.channels,
                                     [&](std::uint32_t, std::uint8_t* out) {
                                         std::memset(out, 0x80, std::size_t(kSide) * c.channels * c.bitDepth / 8);
                                     });
        EXPECT_LT(png.size(), 1u << 20);
        const long growth = PeakGrowthOfDecoding(png, c.centre);
        ASSERT_GE(growth, 0) << "not decoded, or wrong pixels";
        EXPECT_LT(growth, picture + picture / 4) << "peak grew by more than the picture and a quarter";
    }
#endif
}

// The other formats stb still decodes here: binary PPM and Radiance HDR.
TEST(ImageWrittenFiles, PpmAndHdrStillDecode) {
    std::vector<std::uint8_t> ppm = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 255, 0, 0, 0, 0, 255};
    image::Bitmap bitmap;
    std::string error, warning;
    ASSERT_TRUE(image::DecodeImage(ppm.data(), ppm.size(), bitmap, error, warning)) << error;
    ExpectNear(Pixel(bitmap, 0, 0), {0, 0, 255, 255}, 0);
    ExpectNear(Pixel(bitmap, 1, 0), {255, 0, 0, 255}, 0);
    // 16 bits a channel (a maximum above 255) ran past stb's buffer, and
    // Debian's stb swaps their bytes: such a file is refused with a reason.
    std::vector<std::uint8_t> ppm16 = {'P', '6', '\n', '1', ' ', '1', '\n', '#', ' ', 'x', '\n', '6', '5', '5', '3', '5', '\n',
                                       0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00};
    EXPECT_FALSE(image::DecodeImage(ppm16.data(), ppm16.size(), bitmap, error, warning));
    EXPECT_EQ(error, "16-bit PNM images are not supported");
    // A header number too long for stb's int (found by fuzzing).
    const std::string longWidth = "P5 66666666666645\n1\n255\n";
    EXPECT_FALSE(image::DecodeImage(reinterpret_cast<const std::uint8_t*>(longWidth.data()), longWidth.size(),
                                    bitmap, error, warning));
    EXPECT_EQ(error, "damaged PNM header");
    // A comment ends at a carriage return too, as stb reads it: the long
    // number after one is checked as well (found by fuzzing).
    const std::string crComment = "P6\n#1\r66666666666645\n1 1\n255\n";
    EXPECT_FALSE(image::DecodeImage(reinterpret_cast<const std::uint8_t*>(crComment.data()), crComment.size(),
                                    bitmap, error, warning));
    EXPECT_EQ(error, "damaged PNM header");
    // Grey PGM: one channel spread over three.
    std::vector<std::uint8_t> pgm = {'P', '5', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 77};
    ASSERT_TRUE(image::DecodeImage(pgm.data(), pgm.size(), bitmap, error, warning)) << error;
    EXPECT_FALSE(bitmap.hasAlpha);
    ExpectNear(Pixel(bitmap, 0, 0), {77, 77, 77, 255}, 0);
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 1\n";
    std::vector<std::uint8_t> hdr(header.begin(), header.end());
    hdr.insert(hdr.end(), {128, 128, 128, 128});  // 0.5 in every channel
    ASSERT_TRUE(image::DecodeImage(hdr.data(), hdr.size(), bitmap, error, warning)) << error;
    ASSERT_EQ(bitmap.width, 1u);
    EXPECT_GT(Pixel(bitmap, 0, 0)[0], 100);  // 0.5 through stb's display gamma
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

    // A negative height stores the rows top-down: the same bytes, the first
    // row stored (blue, green) now on top.
    const auto topDown = SmallBmp(2, -2);
    ASSERT_TRUE(image::DecodeImage(topDown.data(), topDown.size(), bitmap, error, warning)) << error;
    ASSERT_EQ(bitmap.width, 2u);
    ASSERT_EQ(bitmap.height, 2u);
    ExpectNear(Pixel(bitmap, 0, 0), {255, 0, 0, 255}, 0);      // blue, top left
    ExpectNear(Pixel(bitmap, 1, 0), {0, 255, 0, 255}, 0);      // green
    ExpectNear(Pixel(bitmap, 0, 1), {0, 0, 255, 255}, 0);      // red, bottom left
    ExpectNear(Pixel(bitmap, 1, 1), {255, 255, 255, 255}, 0);  // white

    // The same picture with the old 12-byte header, whose bit count sits
    // elsewhere: the size check before decoding must find it.
    std::vector<std::uint8_t> core = {'B', 'M', 42, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0,
                                      12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 24, 0};
    core.insert(core.end(), bmp.begin() + 54, bmp.end());
    ASSERT_TRUE(image::DecodeImage(core.data(), core.size(), bitmap, error, warning)) << error;
    ExpectNear(Pixel(bitmap, 0, 0), {0, 0, 255, 255}, 0);
    ExpectNear(Pixel(bitmap, 1, 1), {0, 255, 0, 255}, 0);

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

    // Run-length TGA: 200 x 1 from two packets, well under a byte a pixel,
    // which the size check before decoding must still let through.
    std::vector<std::uint8_t> rle(18, 0);
    rle[2] = 10;
    rle[12] = 200;
    rle[14] = 1;
    rle[16] = 24;
    rle.insert(rle.end(), {0xFF, 10, 20, 30, 0xC7, 40, 50, 60});  // 128 then 72 of one colour
    ASSERT_TRUE(image::DecodeImage(rle.data(), rle.size(), bitmap, error, warning)) << error;
    ASSERT_EQ(bitmap.width, 200u);
    ExpectNear(Pixel(bitmap, 127, 0), {10, 20, 30, 255}, 0);
    ExpectNear(Pixel(bitmap, 199, 0), {40, 50, 60, 255}, 0);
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
        // Fill bytes before the JPEG marker: not sniffed as JPEG, and no other
        // decoder may take it for one (stb's JPEG decoder skipped the fill
        // bytes and is unsafe on hostile data).
        {"JPEG behind fill bytes", [] { auto j = TestFile("sdk/cellwall.jpg"); j.insert(j.begin(), {0xff, 0xff}); return j; }(),
         "not a readable image"},
        {"GIF (no decoder of ours)", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b},
         "not a readable image"},
        // 54 bytes claiming 8192 x 8192 x 32 bits: refused before 256 MB is allocated.
        {"BMP header without its pixels", SmallBmpHeader(8192, 8192, 32), "more pixels than the file holds"},
        {"top-down BMP header without its pixels", SmallBmpHeader(8192, -8192, 32), "more pixels than the file holds"},
        {"BMP of the least int height", SmallBmp(2, INT32_MIN), ""},
        {"TGA header without its pixels", [] { std::vector<std::uint8_t> t(18, 0); t[2] = 2; t[12] = 0; t[13] = 0x20; t[14] = 0; t[15] = 0x20; t[16] = 32; return t; }(),
         "more pixels than the file holds"},
        // Short files whose headers claim big pictures: stb would allocate
        // the picture and fill it from zeros, slowly (found by fuzzing).
        {"run-length TGA claiming 4096 x 4096 in 100 bytes", [] { std::vector<std::uint8_t> t(100, 0); t[2] = 10; t[13] = 0x10; t[15] = 0x10; t[16] = 24; return t; }(),
         "more pixels than the file holds"},
        {"TGA header cut short, claiming 15776 x 4157", {0x60, 0, 2, 0x9d, 0x31, 0xff, 0, 2, 4, 0x10, 0x60, 2, 0xa0, 0x3d, 0x3d, 0x10, 0x10},
         "more pixels than the file holds"},
        {"PPM claiming 8000 x 8000 in 30 bytes", Bytes("P6 8000 8000 255\n0123456789abc"), "more pixels than the file holds"},
        {"Radiance claiming 1000 x 1000 in 60 bytes", Bytes("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1000 +X 1000\n0123456789"),
         "more pixels than the file holds"},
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

// A whole chain made in the picture's own memory is the chain made level by
// level into fresh buffers, for every shape of side (odd, 1, long and thin).
TEST(MipChain, HalvingInPlaceMakesTheSameChain) {
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {2, 2}, {7, 3}, {3, 7}, {1, 9}, {9, 1}, {64, 37}, {5, 128}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        std::vector<std::uint8_t> pixels(std::size_t(size.first) * size.second * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t((i * 37 + i / 5) & 0xFF);
        std::vector<std::uint8_t> expected = pixels;
        std::uint32_t w = size.first, h = size.second, ew = w, eh = h;
        for (std::uint32_t level = 1; level < image::FullChainLength(size.first, size.second); ++level) {
            std::vector<std::uint8_t> next;
            std::uint32_t nw = 0, nh = 0;
            image::HalveBgra(expected.data(), ew, eh, next, nw, nh);
            expected.swap(next);
            ew = nw;
            eh = nh;
            image::HalveBgraInPlace(pixels, w, h);
            ASSERT_EQ(w, ew);
            ASSERT_EQ(h, eh);
            ASSERT_EQ(pixels, expected) << "level " << level;
        }
    }
}

}  // namespace

namespace {

// A progressive grey JPEG of `width` x `height` whose `scans` scans each
// start the DC values over and hold no data: libjpeg walks the whole
// picture for each and fills it with zeros (mid grey), with warnings.
std::vector<std::uint8_t> EmptyScansJpeg(std::uint16_t width, std::uint16_t height, int scans) {
    std::vector<std::uint8_t> j = {0xFF, 0xD8};
    auto segment = [&](std::uint8_t marker, const std::vector<std::uint8_t>& body) {
        j.insert(j.end(), {0xFF, marker, std::uint8_t((body.size() + 2) >> 8), std::uint8_t(body.size() + 2)});
        j.insert(j.end(), body.begin(), body.end());
    };
    std::vector<std::uint8_t> quant(65, 1);
    quant[0] = 0;
    segment(0xDB, quant);
    segment(0xC2, {8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8), std::uint8_t(width), 1, 1,
                   0x11, 0});
    std::vector<std::uint8_t> huffman = {0x00, 1};  // DC table 0: one code, of one bit, for category 0
    huffman.resize(17, 0);
    huffman.push_back(0);
    segment(0xC4, huffman);
    for (int s = 0; s < scans; ++s) {
        segment(0xDA, {1, 1, 0x00, 0, 0, 0});
        j.push_back(0);
    }
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

}  // namespace

// Every scan of a progressive JPEG walks the whole picture, even an empty
// one: a small file of thousands of them took minutes. A file may have up
// to 1000 scans, and no more than walk 2^32 pixels in all.
TEST(ImageCosts, ProgressiveJpegScansAreBounded) {
    struct Case {
        std::uint16_t side;
        int scans;
        bool decodes;
    };
    const Case cases[] = {
        {16, 1000, true}, {16, 1001, false}, {16, 7000, false},          // the count of scans
        {4096, 256, true}, {4096, 257, false},                           // scans of 16 million pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " pixels square, " + std::to_string(c.scans) + " scans");
        const auto file = EmptyScansJpeg(c.side, c.side, c.scans);
        EXPECT_LT(file.size(), 100000u);
        image::Bitmap bitmap;
        std::string error, warning;
        ASSERT_EQ(image::DecodeImage(file.data(), file.size(), bitmap, error, warning), c.decodes) << error;
        if (c.decodes) {
            ASSERT_EQ(bitmap.width, c.side);
            ExpectNear(Pixel(bitmap, c.side / 2, c.side / 2), {128, 128, 128, 255}, 1);
        } else {
            EXPECT_NE(error.find("scans"), std::string::npos) << error;
        }
    }
}

// Text chunks are passed over: a PNG of a hundred compressed text chunks,
// each unpacking to 7 MB, decodes at once and in little memory (libpng kept
// them all: 700 KB of file held close to a gigabyte).
TEST(ImageCosts, PngTextChunksAreNotKept) {
    const auto plain = PngOf(1, 1, 3, {10, 20, 30});
    const std::size_t afterHeader = 8 + 25;  // signature, IHDR
    std::vector<std::uint8_t> packed(compressBound(7 << 20));
    {
        const std::vector<std::uint8_t> zeros(7 << 20, 0);
        uLongf size = uLongf(packed.size());
        ASSERT_EQ(compress2(packed.data(), &size, zeros.data(), uLong(zeros.size()), 9), Z_OK);
        packed.resize(size);
    }
    auto withChunks = [&](const char* type, int count) {
        std::vector<std::uint8_t> png(plain.begin(), plain.begin() + afterHeader);
        for (int i = 0; i < count; ++i) {
            std::vector<std::uint8_t> body = {'k', std::uint8_t('0' + i % 10), 0, 0};
            if (std::strcmp(type, "iTXt") == 0) body.insert(body.end(), {0, 0, 0});  // flag, language, keyword
            body[2] = 0;
            if (std::strcmp(type, "iTXt") == 0) body[3] = 1;  // compressed
            body.insert(body.end(), packed.begin(), packed.end());
            for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(body.size() >> s));
            const std::size_t start = png.size();
            png.insert(png.end(), type, type + 4);
            png.insert(png.end(), body.begin(), body.end());
            const uLong crc = crc32(0, png.data() + start, uInt(png.size() - start));
            for (int s = 24; s >= 0; s -= 8) png.push_back(std::uint8_t(crc >> s));
        }
        png.insert(png.end(), plain.begin() + afterHeader, plain.end());
        return png;
    };
    struct Case {
        const char* type;
        int count;
    };
    for (const Case& c : {Case{"zTXt", 1}, Case{"zTXt", 100}, Case{"iTXt", 100}}) {
        SCOPED_TRACE(std::string(c.type) + " x" + std::to_string(c.count));
        const auto png = withChunks(c.type, c.count);
        EXPECT_LT(png.size(), 1u << 20);
        image::Bitmap bitmap;
        std::string error, warning;
        ASSERT_TRUE(image::DecodeImage(png.data(), png.size(), bitmap, error, warning)) << error;
        ExpectNear(Pixel(bitmap, 0, 0), {30, 20, 10, 255}, 0);
#if !defined(__SANITIZE_ADDRESS__)
        const long growth = PeakGrowthOfDecoding(png, {30, 20, 10, 255});
        ASSERT_GE(growth, 0);
        EXPECT_LT(growth, 4 * 1024) << "kilobytes (libpng once held each text chunk it unpacked)";
#endif
    }
}
