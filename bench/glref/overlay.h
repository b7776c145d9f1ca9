// The overlay's text, drawn as the viewer's font draws it.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glref {

struct TextVertex {
    float x, y, z, rhw;
    std::uint32_t colour;  // bytes R, G, B, A
    float u, v;
};

constexpr int kGlyphCell = 16, kAtlasSize = 256, kAdvance = 7, kGlyphHeight = 11;

// 256 glyph cells of a made-up face: a bitmap pattern per character code,
// coverage premultiplied (c, c, c, c) as the viewer's atlas keeps it.
std::vector<std::uint8_t> GlyphAtlas();

// The overlay's text: each text one draw of its glyph quads (spaces draw
// none) from a made-up font texture, streamed into one buffer.
struct Overlay {
    std::vector<TextVertex> vertices;  // reused: no allocation per frame
    GLuint buffer = 0, vao = 0;
    std::size_t capacity = 1 << 16, offset = 0;
    std::uint64_t draws = 0, triangles = 0;  // counted as the viewer's device counts them

    void Init();

    // One draw: the text's glyph quads streamed after the last ones, the
    // buffer orphaned when full.
    void Draw(const char* utf8, int x, int y, std::uint32_t colour);
};

// A number as the overlay prints it: significant digits, a point always.
void Number(double value, int digits, char* out, std::size_t size);

}  // namespace glref
