/*
 * Draws the demo's procedural textures into square RGBA pictures. Each public texture function
 * hands `Draw` a lambda that `Draw` calls once per pixel with that pixel's centre as u, v in 0..1.
 * Each lambda mixes hashed random values, tiling value noise (`Noise`, `Fbm`) and cell distances
 * (`Worley`) into a colour, and `Put` stores it as four bytes. Seeds are fixed constants, so every
 * call with the same size gives the same pixels. `SkyCubeFaces` instead turns each pixel of six
 * cube faces into a view direction and colours that direction.
 */
#include "textures.h"

#include <algorithm>
#include <cmath>

namespace demogen {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb a, double s) { return {a.r * s, a.g * s, a.b * s}; }
double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Smoothstep: 0 below e0, 1 above e1, and the cubic 3t² − 2t³ in between. For example,
// Smooth(0.012, 0.024, 0.018) has t = 0.5 and returns 0.5.
double Smooth(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Uses floor, not truncation, so Fract(-0.25) is 0.75.
double Fract(double v) { return v - std::floor(v); }

// Each channel is clamped to 0..1 and rounded to 0..255. Alpha defaults to opaque, and colour is
// stored as given, so callers that want premultiplied alpha scale the colour themselves.
void Put(Picture& p, std::uint32_t x, std::uint32_t y, Rgb c, double alpha = 1.0) {
    std::uint8_t* px = p.At(x, y);
    px[0] = std::uint8_t(std::lround(Clamp01(c.r) * 255));
    px[1] = std::uint8_t(std::lround(Clamp01(c.g) * 255));
    px[2] = std::uint8_t(std::lround(Clamp01(c.b) * 255));
    px[3] = std::uint8_t(std::lround(Clamp01(alpha) * 255));
}

// A pure integer mix of seed and cell, so the same cell and seed always give the same value. The
// coordinates are truncated to 32 bits first.
std::uint32_t Hash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
    std::uint32_t h = seed * 0x9E3779B1u ^ std::uint32_t(x) * 0x85EBCA77u ^ std::uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}
// The top 24 bits of the hash divided by 2^24 give a value in [0, 1) that never reaches 1.
double Rand(std::int64_t x, std::int64_t y, std::uint32_t seed) { return (Hash(x, y, seed) >> 8) / 16777216.0; }

// C++ % keeps the sign of the dividend, so adding the period once more makes the result
// non-negative: Wrap(-1, 6) = ((-1 % 6) + 6) % 6 = 5.
std::int64_t Wrap(std::int64_t v, std::int64_t period) { return ((v % period) + period) % period; }

// Value noise on a lattice that repeats every `period` cells, so a texture
// built from it tiles without seams.
double Noise(double x, double y, int period, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const double tx = x - fx, ty = y - fy;
    // The corners are wrapped, so the cell past the last one reads the first cell's values. With
    // period 4 and x = 3.5, x0 = 3 and x1 = Wrap(4, 4) = 0.
    const std::int64_t x0 = Wrap(std::int64_t(fx), period), y0 = Wrap(std::int64_t(fy), period);
    const std::int64_t x1 = Wrap(x0 + 1, period), y1 = Wrap(y0 + 1, period);
    // Smoothstep weights keep the slope continuous across cell borders, which plain bilinear
    // weights would not.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double a = Rand(x0, y0, seed), b = Rand(x1, y0, seed), c = Rand(x0, y1, seed), d = Rand(x1, y1, seed);
    // Blends the lower pair and the upper pair of corners along x, then blends the two results
    // along y. The result stays in [0, 1).
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Octaves of noise over u, v in 0..1, the first with `period` cells across.
double Fbm(double u, double v, int period, int octaves, std::uint32_t seed) {
    // Each octave doubles the cell count (period << o) and halves its weight. Dividing by the sum
    // of weights brings the result back into 0..1: with two octaves the weights are 0.5 and 0.25,
    // and the sum is divided by 0.75. Because u·p spans exactly p cells, every octave tiles too.
    // Each octave gets its own seed, so the layers differ.
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        const int p = period << o;
        sum += amplitude * Noise(u * p, v * p, p, seed + std::uint32_t(o) * 101u);
        total += amplitude;
        amplitude *= 0.5;
    }
    return sum / total;
}

// Distances to the nearest and second nearest of jittered points, one per
// cell of an n x n grid wrapped around the texture, and the nearest cell's id.
struct Cells {
    double f1, f2;
    std::uint32_t id;
};
Cells Worley(double u, double v, int n, std::uint32_t seed) {
    // Both distances start huge so the first point tested becomes the nearest.
    Cells out{1e9, 1e9, 0};
    const int cx = int(std::floor(u * n)), cy = int(std::floor(v * n));
    // A 5 × 5 block of cells around the pixel's cell is searched. Points sit between 0.15 and 0.85
    // of their cell, so the two nearest lie within this block.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const int gx = cx + dx, gy = cy + dy;
            const std::int64_t wx = Wrap(gx, n), wy = Wrap(gy, n);
            // The random offset comes from the wrapped cell, but the position uses the unwrapped
            // gx. A cell across the texture's edge therefore appears just beyond it, and the
            // pattern tiles.
            const double px = (gx + 0.15 + 0.7 * Rand(wx, wy, seed)) / n;
            const double py = (gy + 0.15 + 0.7 * Rand(wx, wy, seed + 7)) / n;
            const double d = std::hypot(px - u, py - v);
            // A new nearest point pushes the old nearest down to second place.
            if (d < out.f1) {
                out.f2 = out.f1;
                out.f1 = d;
                // The id comes from the wrapped cell, so a stone cut by the edge gets the same id,
                // and the same colour, on both sides.
                out.id = std::uint32_t(wy * n + wx);
            } else if (d < out.f2) {
                out.f2 = d;
            }
        }
    return out;
}

// Pixels are sampled at their centres: with size 4, x = 0 gives u = 0.125 and x = 3 gives u =
// 0.875.
template <class Shade>
Picture Draw(std::uint32_t size, Shade shade) {
    Picture p(size, size);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) shade(p, x, y, (x + 0.5) / size, (y + 0.5) / size);
    return p;
}

}  // namespace

Picture StonesTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        const Cells c = Worley(u, v, 6, 11);
        // f2 − f1 is 0 on the line halfway between two points and grows toward a stone's middle.
        // Below 0.012 the pixel is pure mortar, above 0.024 pure stone.
        const double edge = c.f2 - c.f1;
        const double grain = Fbm(u, v, 16, 4, 12);
        // Tone and warmth are hashed from the cell id, so each stone has a single colour
        // throughout.
        const double tone = 0.42 + 0.26 * Rand(c.id, 0, 13);
        const double warm = 0.06 * (Rand(c.id, 1, 13) - 0.5);
        Rgb stone = {tone * 1.06 + warm, tone, tone * 0.86 - warm};
        // Rounded tops: lighter in the middle of a stone, darker at its rim.
        stone = Scale(stone, (0.72 + 0.28 * Smooth(0.0, 0.07, edge)) * (0.8 + 0.4 * grain));
        const Rgb mortar = Scale({0.24, 0.22, 0.19}, 0.8 + 0.4 * Fbm(u, v, 32, 2, 14));
        Put(p, x, y, Mix(mortar, stone, Smooth(0.012, 0.024, edge)));
    });
}

Picture BricksTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        constexpr int kRows = 8, kPerRow = 4;
        const int row = int(v * kRows);
        // Odd rows shift by half a brick. Then % kPerRow turns the split brick at u ≈ 1 (floor =
        // 4) into brick 0, the same brick as the half at u ≈ 0, so the two halves share a colour
        // across the seam.
        const double shifted = u * kPerRow + (row % 2) * 0.5;
        const int brick = int(std::floor(shifted)) % kPerRow;
        const double bu = Fract(shifted), bv = Fract(v * kRows);
        // Mortar joints as a fraction of a brick's width and height.
        const double joint = std::min(std::min(bu, 1 - bu) * 2.0, std::min(bv, 1 - bv));
        const double grain = Fbm(u, v, 32, 3, 21);
        const double r = Rand(brick, row, 22);
        Rgb clay = Mix({0.56, 0.24, 0.16}, {0.70, 0.36, 0.24}, r);
        clay = Scale(clay, 0.75 + 0.45 * grain);
        const Rgb mortar = Scale({0.70, 0.67, 0.60}, 0.85 + 0.25 * Fbm(u, v, 64, 2, 23));
        Put(p, x, y, Mix(mortar, clay, Smooth(0.04, 0.07, joint)));
    });
}

Picture CheckerTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        const int cx = int(u * 8), cy = int(v * 8);
        // (cx + cy) % 2 alternates across an 8 × 8 board.
        const bool light = (cx + cy) % 2 == 0;
        const double wear = Fbm(u, v, 16, 4, 31);
        Rgb c = light ? Rgb{0.86, 0.82, 0.70} : Rgb{0.18, 0.30, 0.36};
        c = Scale(c, 0.85 + 0.3 * wear);
        // A thin bevel between squares.
        const double eu = std::min(Fract(u * 8), 1 - Fract(u * 8)), ev = std::min(Fract(v * 8), 1 - Fract(v * 8));
        // Darkens a square within 0.05 of its own width from any side.
        c = Scale(c, 0.7 + 0.3 * Smooth(0.0, 0.05, std::min(eu, ev)));
        Put(p, x, y, c);
    });
}

Picture WoodTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        constexpr int kPlanks = 4;
        const int plank = int(u * kPlanks);
        const double pu = Fract(u * kPlanks);
        // Grain runs along the plank (v); rings bend with low-frequency noise.
        const double bend = Fbm(u, v, 4, 4, 41 + std::uint32_t(plank));
        // The per-plank random phase, scaled by 10, stops neighbouring planks from showing
        // matching rings.
        const double rings = Fract(pu * 3.0 + bend * 4.0 + Rand(plank, 0, 42) * 10);
        const double fibre = Fbm(u * 0.25, v, 64, 3, 43);
        const Rgb light = {0.74, 0.53, 0.31}, dark = {0.44, 0.27, 0.14};
        // Raising rings to the power 2.5 keeps the dark part of each ring narrow.
        Rgb c = Mix(light, dark, std::pow(rings, 2.5) * 0.8 + 0.2 * fibre);
        c = Scale(c, 0.9 + 0.2 * Rand(plank, 1, 44));
        // Dark gaps between planks and one butt joint per plank.
        const double pixels = p.width;
        // Distance to the plank's side, in pixels. With size 256 a plank is 64 px wide, so pu =
        // 0.01 gives 0.64 px.
        const double gap = std::min(pu, 1 - pu) * pixels / kPlanks;
        // Each plank gets one joint where v + offset ≡ 0.5, measured in pixels using the width,
        // since `Draw` makes square pictures.
        const double joint = std::fabs(Fract(v + Rand(plank, 2, 45)) - 0.5) * pixels;
        // Within about 0.5 to 2 px of a gap or joint, the colour falls toward 0.35 of its
        // brightness.
        c = Scale(c, 0.35 + 0.65 * Smooth(0.5, 2.0, std::min(gap, joint)));
        Put(p, x, y, c);
    });
}

Picture MarbleTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        const double turbulence = Fbm(u, v, 2, 5, 51);
        // |sin(πt)| repeats every unit of t, and the coefficients of u and v are integers, so the
        // veins meet themselves across the edges. The veins are narrow lines where t is near an
        // integer, sharpened by the powers 10 and 16.
        const double t = u * 2 + v * 1 + turbulence * 2.0;
        const double fine = u * 3 - v * 2 + Fbm(u, v, 4, 4, 53) * 2.5;
        const double vein = std::pow(1.0 - std::fabs(std::sin(kPi * t)), 10.0) +
                            0.4 * std::pow(1.0 - std::fabs(std::sin(kPi * fine)), 16.0);
        const double cloud = Fbm(u, v, 8, 4, 52);
        Rgb c = Mix({0.93, 0.92, 0.89}, {0.80, 0.82, 0.80}, cloud);
        c = Mix(c, {0.30, 0.36, 0.34}, Clamp01(vein) * 0.8);
        Put(p, x, y, c);
    });
}

Picture GroundTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        const double patches = Fbm(u, v, 4, 6, 61);
        const double blades = Fbm(u, v, 128, 2, 62);
        const Rgb grass = Mix({0.24, 0.38, 0.13}, {0.36, 0.48, 0.18}, Fbm(u, v, 16, 3, 63));
        const Rgb dirt = Mix({0.42, 0.34, 0.23}, {0.52, 0.44, 0.31}, Fbm(u, v, 32, 3, 64));
        // Patch noise below 0.50 is grass and above 0.62 is dirt, with a blend between.
        Rgb c = Mix(grass, dirt, Smooth(0.50, 0.62, patches));
        c = Scale(c, 0.8 + 0.4 * blades);
        Put(p, x, y, c);
    });
}

Picture TilesTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        const int tx = int(u * 4), ty = int(v * 4);
        const double fu = Fract(u * 4), fv = Fract(v * 4);
        const double edge = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
        Rgb c = Mix({0.62, 0.32, 0.20}, {0.74, 0.44, 0.28}, Rand(tx, ty, 71));
        c = Scale(c, 0.85 + 0.3 * Fbm(u, v, 16, 4, 72));
        // Glazed tiles catch light near their bevelled edge.
        c = Scale(c, 0.8 + 0.35 * Smooth(0.02, 0.06, edge) - 0.15 * Smooth(0.06, 0.5, edge));
        const Rgb grout = Scale({0.55, 0.53, 0.48}, 0.9 + 0.2 * Fbm(u, v, 64, 2, 73));
        // Within 0.012 of a tile's side the pixel is pure grout.
        Put(p, x, y, Mix(grout, c, Smooth(0.012, 0.025, edge)));
    });
}

Picture PlasterTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        const double stains = Fbm(u, v, 4, 5, 101);
        const double grain = Fbm(u, v, 64, 2, 102);
        Rgb c = Mix({0.90, 0.86, 0.78}, {0.80, 0.74, 0.64}, Smooth(0.35, 0.75, stains));
        c = Scale(c, 0.94 + 0.1 * grain);
        Put(p, x, y, c);
    });
}

Picture GlassTexture(std::uint32_t size) {
    return Draw(size, [size](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        // Dividing by size keeps the frame at 14 pixels and each half-bar at 6 pixels whatever the
        // picture size.
        const double border = 14.0 / size, bar = 6.0 / size;
        const bool frame = u < border || u > 1 - border || v < border || v > 1 - border ||
                           std::fabs(u - 0.5) < bar || std::fabs(v - 0.5) < bar;
        if (frame) {
            const Rgb metal = Scale({0.25, 0.27, 0.30}, 0.85 + 0.3 * Fbm(u, v, 32, 3, 81));
            Put(p, x, y, metal, 1.0);
            return;
        }
        // Panes: alpha-premultiplied blue-green tint with a soft diagonal sheen.
        const double sheen = std::exp(-std::pow((u + v - 0.8) * 9.0, 2)) + 0.5 * std::exp(-std::pow((u + v - 1.1) * 16.0, 2));
        // The sheen peaks along u + v = 0.8 and, more narrowly, along u + v = 1.1.
        const double alpha = 0.28 + 0.35 * sheen;
        const Rgb tint = Mix({0.55, 0.78, 0.86}, {1.0, 1.0, 1.0}, Clamp01(sheen));
        // The tint is multiplied by the same alpha it is stored with.
        Put(p, x, y, Scale(tint, alpha), alpha);
    });
}

Picture BlankTexture(std::uint32_t size) {
    return Draw(size, [](Picture& p, std::uint32_t x, std::uint32_t y, double u, double v) {
        // An 8 × 8 board of alternating squares.
        const bool odd = (int(u * 8) + int(v * 8)) % 2 != 0;
        Put(p, x, y, odd ? Rgb{0.85, 0.20, 0.75} : Rgb{0.35, 0.35, 0.35});
    });
}

std::vector<Picture> SkyCubeFaces(std::uint32_t size) {
    // Normalising makes the dot product below the cosine of the angle to the sun.
    const double sunLength = std::sqrt(0.5 * 0.5 + 0.45 * 0.45 + 0.75 * 0.75);
    const double sun[3] = {0.5 / sunLength, 0.45 / sunLength, 0.75 / sunLength};
    auto colour = [&](double dx, double dy, double dz) {
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        dx /= length;
        dy /= length;
        dz /= length;
        // Maps atan2's −π..π to 0..1 so the hill noise, whose period is 6 cells across 0..1, joins
        // itself all the way round.
        const double azimuth = std::atan2(dz, dx) / (2 * kPi) + 0.5;  // 0..1 around
        const Rgb horizon = {0.80, 0.86, 0.92};
        // Hills along the horizon, hazy blue.
        const double hills = 0.03 + 0.10 * Fbm(azimuth, 0.5, 6, 4, 91);
        Rgb c;
        if (dy < 0) {
            const double depth = std::sqrt(-dy);
            c = Mix({0.40, 0.38, 0.33}, {0.20, 0.19, 0.17}, depth);
            // Haze fades out below the horizon as exp(−14·depth).
            c = Mix(c, horizon, std::exp(-(-dy) * 14.0) * 0.7);
        } else if (dy < hills) {
            c = Mix({0.42, 0.48, 0.52}, {0.30, 0.36, 0.36}, Fbm(azimuth, dy * 4, 24, 3, 92));
            c = Mix(c, horizon, 0.35 * (1 - dy / hills));
        } else {
            c = Mix(horizon, {0.20, 0.40, 0.76}, std::pow(dy, 0.55));
            // Clouds projected on a flat layer above the viewer.
            const double cu = dx / (dy + 0.15) * 0.15 + 0.5, cv = dz / (dy + 0.15) * 0.15 + 0.5;
            // The second factor fades clouds to nothing at the horizon.
            const double cloud = Smooth(0.52, 0.75, Fbm(cu, cv, 8, 5, 93)) * Smooth(0.0, 0.25, dy);
            c = Mix(c, {0.97, 0.97, 0.98}, cloud * 0.85);
        }
        const double s = std::max(0.0, dx * sun[0] + dy * sun[1] + dz * sun[2]);
        // The power 600 gives a small, bright sun disc and the power 16 a wide halo. Values above
        // 1 are later clamped by `Put`.
        const double glow = std::pow(s, 600.0) * 2.0 + std::pow(s, 16.0) * 0.3;
        c = {c.r + glow, c.g + glow * 0.92, c.b + glow * 0.75};
        return c;
    };
    std::vector<Picture> faces;
    for (int face = 0; face < 6; ++face) {
        Picture p(size, size);
        for (std::uint32_t y = 0; y < size; ++y)
            for (std::uint32_t x = 0; x < size; ++x) {
                // s and t from -1 to 1; t grows downwards, as a face's rows do.
                const double s = 2 * (x + 0.5) / size - 1, t = 2 * (y + 0.5) / size - 1;
                double d[3];
                switch (face) {
                    // The centre of each face (s = t = 0) looks along that face's axis. For
                    // example, the top-left corner of +X looks toward (1, 1, 1).
                    case 0: d[0] = 1; d[1] = -t; d[2] = -s; break;   // +X
                    case 1: d[0] = -1; d[1] = -t; d[2] = s; break;   // -X
                    case 2: d[0] = s; d[1] = 1; d[2] = t; break;     // +Y
                    case 3: d[0] = s; d[1] = -1; d[2] = -t; break;   // -Y
                    case 4: d[0] = s; d[1] = -t; d[2] = 1; break;    // +Z
                    default: d[0] = -s; d[1] = -t; d[2] = -1; break; // -Z
                }
                Put(p, x, y, colour(d[0], d[1], d[2]));
            }
        faces.push_back(std::move(p));
    }
    return faces;
}

}  // namespace demogen
