// Pictures for render tests: RGBA rows from the top, PNG files, comparison
// with a reference within a per-channel tolerance.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render_test {

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, row 0 at the top

    Rgba At(int x, int y) const;
};

bool WritePng(const std::string& path, const Picture& picture);
bool ReadPng(const std::string& path, Picture* picture);

struct Comparison {
    bool sameSize = false;
    int worstChannelDifference = 0;
    long pixelsOverTolerance = 0;
    Picture diff;  // black where equal, bright where they differ
};

Comparison Compare(const Picture& actual, const Picture& reference, int tolerance);

// The result of checking a picture against references/<name>.png.
// With VIEWER_ACCEPT_REFERENCES=1 in the environment the picture becomes the
// new reference (look at it first!). On a mismatch or a missing reference,
// <build>/render_output/<name>.actual.png (and .diff.png) are written.
struct ReferenceCheck {
    bool ok;
    std::string message;
};

ReferenceCheck CheckAgainstReference(const Picture& actual, const std::string& name, int tolerance,
                                     long allowedBadPixels = 0);

}  // namespace render_test
