/*
 * Builds DDS files in memory: a header giving size, mip count and pixel format, then every mip
 * level from full size down to 1 x 1, either as raw four-byte pixels or as DXT1 or DXT5 blocks of
 * 4 x 4 pixels. WriteDds2D and WriteDdsCube write the header once and then call Chain, which
 * shrinks the picture with HalfSize and hands each level to Level. Level gathers 4 x 4 blocks and
 * passes them to the block encoders. A cube map's six full chains follow one another, and the
 * header's size and mip count come from the first face. EncodeDxt5Block reuses EncodeDxt1Block for
 * its colour half.
 */
#include "dds_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace demogen {
namespace {

// Each channel is clamped to 0..255, scaled to 5, 6 and 5 bits with rounding, and packed with red
// highest. For example {255, 128, 0} gives red 31, green lround(31.6) = 32 and blue 0, so the
// result is 0xF800 | 0x0400 = 0xFC00.
std::uint16_t To565(const double c[3]) {
    auto q = [](double v, int max) {
        const long r = std::lround(std::fmin(std::fmax(v, 0.0), 255.0) * max / 255.0);
        return std::uint16_t(r);
    };
    return std::uint16_t((q(c[0], 31) << 11) | (q(c[1], 63) << 5) | q(c[2], 31));
}

// Widens each field back to 8 bits by copying its high bits into the freed low bits, so 31 becomes
// 248 | 7 = 255 and 0 stays 0, the same full range a decoder uses.
void From565(std::uint16_t v, int out[3]) {
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

}  // namespace

// Endpoints are the extremes of the block along its main colour axis (found
// by a few power iterations on the covariance), pulled in slightly so the
// quantised ends waste less range; every pixel then takes the nearest of the
// four palette colours.
std::array<std::uint8_t, 8> EncodeDxt1Block(const std::uint8_t rgba[64]) {
    // Only R, G and B take part; alpha is read only by the DXT5 encoder.
    double mean[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) mean[c] += rgba[i * 4 + c] / 16.0;
    // Unnormalised covariance: its scale does not matter, because each power step divides the axis
    // by its length.
    double cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = rgba[i * 4 + c] - mean[c];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
    }
    // Starts on the grey diagonal (about 1/sqrt(3) per channel). If cov times the axis is near
    // zero, as in a flat block, the loop stops and keeps the current axis.
    double axis[3] = {0.577, 0.577, 0.577};
    for (int iter = 0; iter < 8; ++iter) {
        double next[3];
        for (int a = 0; a < 3; ++a) next[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
        const double len = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (len < 1e-9) break;
        for (int a = 0; a < 3; ++a) axis[a] = next[a] / len;
    }
    // Projects each pixel, relative to the mean, onto the axis; lo and hi are the extreme
    // projections.
    double lo = 1e30, hi = -1e30;
    for (int i = 0; i < 16; ++i) {
        double t = 0;
        for (int c = 0; c < 3; ++c) t += (rgba[i * 4 + c] - mean[c]) * axis[c];
        lo = std::fmin(lo, t);
        hi = std::fmax(hi, t);
    }
    // Each end moves in by 1/32 of the span. For lo = -64 and hi = 64 the inset is 4, so the
    // endpoints sit at -60 and +60 along the axis.
    const double inset = (hi - lo) / 32.0;
    double end0[3], end1[3];
    for (int c = 0; c < 3; ++c) {
        end0[c] = mean[c] + (hi - inset) * axis[c];
        end1[c] = mean[c] + (lo + inset) * axis[c];
    }
    std::uint16_t c0 = To565(end0), c1 = To565(end1);
    // When both ends round to the same 565 value, c0 equals c1 and the block returns just below
    // with all indices zero.
    if (c0 < c1) std::swap(c0, c1);  // c0 > c1 selects the four-colour mode
    std::array<std::uint8_t, 8> block = {std::uint8_t(c0), std::uint8_t(c0 >> 8), std::uint8_t(c1),
                                         std::uint8_t(c1 >> 8), 0, 0, 0, 0};
    if (c0 == c1) return block;  // one colour: every index 0
    // The palette is built from the decoded 565 endpoints, so the choice below matches what a
    // decoder shows. With p0 = 255 and p1 = 0 the two middle entries are 170 and 85 (integer
    // division rounds down).
    int p[4][3];
    From565(c0, p[0]);
    From565(c1, p[1]);
    for (int c = 0; c < 3; ++c) {
        p[2][c] = (2 * p[0][c] + p[1][c]) / 3;
        p[3][c] = (p[0][c] + 2 * p[1][c]) / 3;
    }
    std::uint32_t indices = 0;
    // Picks the entry with the least squared RGB distance; on a tie the lower index wins. Pixel
    // i's two bits sit at bit 2i, so pixel 0 lands in the low bits of byte 4.
    for (int i = 0; i < 16; ++i) {
        int best = 0, bestError = 1 << 30;
        for (int k = 0; k < 4; ++k) {
            int e = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = rgba[i * 4 + c] - p[k][c];
                e += d * d;
            }
            if (e < bestError) {
                bestError = e;
                best = k;
            }
        }
        indices |= std::uint32_t(best) << (2 * i);
    }
    // The 32 index bits are stored little-endian.
    for (int b = 0; b < 4; ++b) block[4 + b] = std::uint8_t(indices >> (8 * b));
    return block;
}

std::array<std::uint8_t, 16> EncodeDxt5Block(const std::uint8_t rgba[64]) {
    // a0 becomes the largest alpha in the block and a1 the smallest.
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, int(rgba[i * 4 + 3]));
        a1 = std::min(a1, int(rgba[i * 4 + 3]));
    }
    std::array<std::uint8_t, 16> block{};
    block[0] = std::uint8_t(a0);
    block[1] = std::uint8_t(a1);
    // When every alpha is equal, a0 equals a1, the index bytes stay zero and every pixel decodes
    // to a0. With a0 = 255 and a1 = 0, palette[2] = 6 * 255 / 7 = 218.
    if (a0 > a1) {  // eight-value mode: a0, a1 and six steps between
        int palette[8] = {a0, a1};
        for (int k = 1; k <= 6; ++k) palette[k + 1] = ((7 - k) * a0 + k * a1) / 7;
        std::uint64_t bits = 0;
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestError = 1 << 30;
            for (int k = 0; k < 8; ++k) {
                const int e = std::abs(int(rgba[i * 4 + 3]) - palette[k]);
                if (e < bestError) {
                    bestError = e;
                    best = k;
                }
            }
            // Three bits per pixel at bit 3i; the 48 bits fill bytes 2 to 7 little-endian.
            bits |= std::uint64_t(best) << (3 * i);
        }
        for (int b = 0; b < 6; ++b) block[2 + b] = std::uint8_t(bits >> (8 * b));
    }
    // The second eight bytes are the DXT1 encoding of the same pixels.
    const std::array<std::uint8_t, 8> colour = EncodeDxt1Block(rgba);
    for (int b = 0; b < 8; ++b) block[8 + b] = colour[b];
    return block;
}

namespace {

// Little-endian, as every DDS field is.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

// Counts levels by halving each side, with a floor of 1, until both are 1. 256 x 64 gives 256,
// 128, 64, 32, 16, 8, 4, 2, 1: nine levels.
std::uint32_t MipCount(std::uint32_t w, std::uint32_t h) {
    std::uint32_t n = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++n;
    }
    return n;
}

// Writes the four-byte magic and then the 124-byte header (28 bytes of sizes and flags, 44
// reserved, 32 of pixel format, 20 of caps), 128 bytes in all.
void Header(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t mips,
            DdsFormat format, bool cube) {
    const bool compressed = format != DdsFormat::X8R8G8B8;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    Put32(out, 124);
    // caps, height, width, pixel format, mip count, and pitch or linear size
    Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (compressed ? 0x80000 : 0x8));
    Put32(out, h);
    Put32(out, w);
    const std::uint32_t blockBytes = format == DdsFormat::Dxt1 ? 8 : 16;
    // Compressed formats store the top level's byte size: 256 x 256 DXT1 is 64 * 64 blocks * 8 =
    // 32768. Raw pixels store the row pitch, w * 4.
    Put32(out, compressed ? ((w + 3) / 4) * ((h + 3) / 4) * blockBytes : w * 4);
    Put32(out, 0);  // depth
    Put32(out, mips);
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, 32);  // pixel format size
    if (compressed) {
        Put32(out, 0x4);  // four-character code
        out.insert(out.end(), {'D', 'X', 'T', std::uint8_t(format == DdsFormat::Dxt1 ? '1' : '5')});
        for (int i = 0; i < 5; ++i) Put32(out, 0);
    } else {
        Put32(out, 0x40);  // RGB, no alpha
        Put32(out, 0);
        Put32(out, 32);
        Put32(out, 0x00ff0000);
        Put32(out, 0x0000ff00);
        Put32(out, 0x000000ff);
        Put32(out, 0);
    }
    Put32(out, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
    Put32(out, cube ? 0x200 | 0xFC00 : 0);                  // cube map with all six faces
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
}

// Raw output writes B, G, R and then 255, whatever the picture's alpha. Compressed output writes
// blocks left to right, top to bottom; a 2 x 2 level still makes one block.
void Level(std::vector<std::uint8_t>& out, const Picture& p, DdsFormat format) {
    if (format == DdsFormat::X8R8G8B8) {
        for (std::size_t i = 0; i < p.rgba.size(); i += 4)
            out.insert(out.end(), {p.rgba[i + 2], p.rgba[i + 1], p.rgba[i], 255});
        return;
    }
    for (std::uint32_t by = 0; by < (p.height + 3) / 4; ++by)
        for (std::uint32_t bx = 0; bx < (p.width + 3) / 4; ++bx) {
            std::uint8_t block[64];
            // Levels smaller than a block repeat their edge pixels.
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x) {
                    const std::uint8_t* c =
                        p.At(std::min(bx * 4 + x, p.width - 1), std::min(by * 4 + y, p.height - 1));
                    for (int k = 0; k < 4; ++k) block[(y * 4 + x) * 4 + k] = c[k];
                }
            if (format == DdsFormat::Dxt1) {
                const auto b = EncodeDxt1Block(block);
                out.insert(out.end(), b.begin(), b.end());
            } else {
                const auto b = EncodeDxt5Block(block);
                out.insert(out.end(), b.begin(), b.end());
            }
        }
}

// The mip count comes from this face's own size, and HalfSize is skipped after the last level.
void Chain(std::vector<std::uint8_t>& out, const Picture& top, DdsFormat format) {
    Picture level = top;
    const std::uint32_t mips = MipCount(top.width, top.height);
    for (std::uint32_t m = 0; m < mips; ++m) {
        Level(out, level, format);
        if (m + 1 < mips) level = HalfSize(level);
    }
}

}  // namespace

std::vector<std::uint8_t> WriteDds2D(const Picture& top, DdsFormat format) {
    std::vector<std::uint8_t> out;
    Header(out, top.width, top.height, MipCount(top.width, top.height), format, false);
    Chain(out, top, format);
    return out;
}

std::vector<std::uint8_t> WriteDdsCube(const std::vector<Picture>& faces, DdsFormat format) {
    // Any count other than six throws before anything is written.
    if (faces.size() != 6) throw std::runtime_error("a cube map needs six faces");
    std::vector<std::uint8_t> out;
    Header(out, faces[0].width, faces[0].height, MipCount(faces[0].width, faces[0].height), format, true);
    for (const Picture& face : faces) Chain(out, face, format);
    return out;
}

}  // namespace demogen
