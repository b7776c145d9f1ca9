/*
 * Turns a Picture into BMP, TGA or JPEG bytes and halves pictures for mip chains. Each writer
 * reads pixels through At. The BMP and TGA writers reorder them to B, G, R and emit rows from the
 * bottom up. The JPEG writer streams RGB rows top-down into libjpeg, which writes into a memory
 * buffer that is copied into the result.
 */
#include "images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>

namespace demogen {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

}  // namespace

std::vector<std::uint8_t> WriteBmp(const Picture& p) {
    // Rows round up to a multiple of four bytes: a width of 5 needs 15 bytes and is stored in 16.
    const std::uint32_t rowBytes = (p.width * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * p.height;
    std::vector<std::uint8_t> out = {'B', 'M'};
    // 14 bytes of file header plus 40 of info header make the 54 before the pixels.
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, p.width);
    Put32(out, p.height);  // positive: bottom-up
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, pixelBytes);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    // Counts down from height - 1 to 0 without unsigned wrap-around; a height of 0 writes no rows.
    for (std::uint32_t row = p.height; row-- > 0;) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.At(x, row);
            out.insert(out.end(), {c[2], c[1], c[0]});
        }
        out.resize(out.size() + (rowBytes - p.width * 3), 0);
    }
    return out;
}

std::vector<std::uint8_t> WriteTga(const Picture& p, bool withAlpha) {
    // Twelve bytes: no id field, no colour map, image type 2, and zero origin fields; width and
    // height follow.
    std::vector<std::uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // no id, no palette, true colour
    Put16(out, p.width);
    Put16(out, p.height);
    out.push_back(withAlpha ? 32 : 24);
    out.push_back(withAlpha ? 8 : 0);  // alpha bits; origin bottom-left
    for (std::uint32_t row = p.height; row-- > 0;)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.At(x, row);
            out.insert(out.end(), {c[2], c[1], c[0]});
            if (withAlpha) out.push_back(c[3]);
        }
    // TGA 2.0 footer, so readers need not guess the version.
    for (int i = 0; i < 8; ++i) out.push_back(0);
    const char signature[] = "TRUEVISION-XFILE.";
    // sizeof includes the terminating NUL, so the signature adds 18 bytes after the 8 zero bytes
    // of the extension and developer offsets.
    out.insert(out.end(), signature, signature + sizeof signature);
    return out;
}

std::vector<std::uint8_t> WriteJpeg(const Picture& p, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // The default handler exits the process; a failure here is a bug in the
    // generator, and the exit says so loudly enough.
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and sets size as it writes; the bytes are copied out below before
    // the buffer is freed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = p.width;
    info.image_height = p.height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;  // the exact integer transform, same bytes on every machine
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    // Only R, G and B are copied into the row, so alpha is dropped.
    std::vector<std::uint8_t> row(std::size_t(p.width) * 3);
    while (info.next_scanline < info.image_height) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.At(x, info.next_scanline);
            row[x * 3] = c[0];
            row[x * 3 + 1] = c[1];
            row[x * 3 + 2] = c[2];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// Each output pixel averages source pixels 2x..2x+1 and 2y..2y+1, clamped to the last row and
// column. A side of 1 averages the same pixel twice, and an odd side's last pixel is left out.
// (sum + 2) / 4 rounds to nearest: 1+2+2+2 gives 9/4 = 2.
Picture HalfSize(const Picture& p) {
    const std::uint32_t w = p.width > 1 ? p.width / 2 : 1, h = p.height > 1 ? p.height / 2 : 1;
    Picture half(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t x0 = std::min(2 * x, p.width - 1), x1 = std::min(2 * x + 1, p.width - 1);
            const std::uint32_t y0 = std::min(2 * y, p.height - 1), y1 = std::min(2 * y + 1, p.height - 1);
            for (int c = 0; c < 4; ++c) {
                const unsigned sum = p.At(x0, y0)[c] + p.At(x1, y0)[c] + p.At(x0, y1)[c] + p.At(x1, y1)[c];
                half.At(x, y)[c] = std::uint8_t((sum + 2) / 4);
            }
        }
    return half;
}

}  // namespace demogen
