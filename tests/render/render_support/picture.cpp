/*
 * Keeps pictures as tightly packed RGBA bytes, moves them to and from PNG files with stb_image,
 * and compares two of them pixel by pixel. CheckAgainstReference ties these together. It either
 * stores the picture as the new reference, or reads the reference, compares within a tolerance and
 * writes the actual and diff PNGs under the build folder when the check fails.
 * VIEWER_REFERENCE_DIR and VIEWER_BINARY_DIR must be defined by the build.
 */
#include "picture.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace render_test {

Rgba Picture::At(int x, int y) const {
    // Nothing is bounds-checked: x must lie in [0, width), y in [0, height), and rgba must be
    // filled. For width 4, the pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
    const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool WritePng(const std::string& path, const Picture& picture) {
    // Makes the parent folders first, so render_output/ need not exist yet; the stride is width *
    // 4 because rows are packed.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return stbi_write_png(path.c_str(), picture.width, picture.height, 4, picture.rgba.data(), picture.width * 4) != 0;
}

bool ReadPng(const std::string& path, Picture* picture) {
    int w = 0, h = 0, channels = 0;
    // Asking for 4 channels makes stb convert grey or RGB files to RGBA, so comparisons always see
    // 4 bytes per pixel.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data) return false;
    picture->width = w;
    picture->height = h;
    // stb owns the loaded buffer, so the bytes are copied before it is freed.
    picture->rgba.assign(data, data + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(data);
    return true;
}

Comparison Compare(const Picture& actual, const Picture& reference, int tolerance) {
    Comparison c;
    c.sameSize = actual.width == reference.width && actual.height == reference.height;
    // With different sizes the result has zero counts and an empty diff.
    if (!c.sameSize) return c;
    // The copy only gives diff the right size; every byte is overwritten below.
    c.diff = actual;
    for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
        int worst = 0;
        // The pixel's difference is the largest of its four channel differences, alpha included.
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(actual.rgba[i + k]) - int(reference.rgba[i + k])));
        c.worstChannelDifference = std::max(c.worstChannelDifference, worst);
        if (worst > tolerance) ++c.pixelsOverTolerance;
        // With tolerance 4, a worst difference of 3 gives grey 24, 40 would give white (capped at
        // 255), and 5 gives pure red (255, 0, 0).
        std::uint8_t shade = worst > tolerance ? 255 : std::uint8_t(std::min(255, worst * 8));
        c.diff.rgba[i] = shade;
        c.diff.rgba[i + 1] = worst > tolerance ? 0 : shade;
        c.diff.rgba[i + 2] = worst > tolerance ? 0 : shade;
        c.diff.rgba[i + 3] = 255;
    }
    return c;
}

ReferenceCheck CheckAgainstReference(const Picture& actual, const std::string& name, int tolerance,
                                     long allowedBadPixels) {
    const std::string referencePath = std::string(VIEWER_REFERENCE_DIR) + "/" + name + ".png";
    const std::string outputBase = std::string(VIEWER_BINARY_DIR) + "/render_output/" + name;
    const char* accept = std::getenv("VIEWER_ACCEPT_REFERENCES");
    // Only the exact value "1" accepts; any other value compares as usual. Accepting passes
    // without any comparison.
    if (accept && std::string(accept) == "1") {
        if (!WritePng(referencePath, actual)) return {false, "cannot write " + referencePath};
        return {true, "accepted as the new reference: " + referencePath};
    }
    Picture reference;
    if (!ReadPng(referencePath, &reference)) {
        // The write result is ignored: the check fails either way, and the message names the file.
        WritePng(outputBase + ".actual.png", actual);
        return {false, "no reference " + referencePath + "; the picture is in " + outputBase +
                           ".actual.png (look at it, then rerun with VIEWER_ACCEPT_REFERENCES=1)"};
    }
    Comparison c = Compare(actual, reference, tolerance);
    if (!c.sameSize) {
        WritePng(outputBase + ".actual.png", actual);
        return {false, "size differs from " + referencePath};
    }
    // With allowedBadPixels 0, a single pixel over the tolerance fails the check.
    if (c.pixelsOverTolerance > allowedBadPixels) {
        WritePng(outputBase + ".actual.png", actual);
        WritePng(outputBase + ".diff.png", c.diff);
        std::ostringstream m;
        m << c.pixelsOverTolerance << " pixels differ by more than " << tolerance << " (worst "
          << c.worstChannelDifference << ") from " << referencePath << "; see " << outputBase
          << ".actual.png and .diff.png";
        return {false, m.str()};
    }
    return {true, ""};
}

}  // namespace render_test
