/*
 * Builds a made-up glyph atlas and draws text as one batch of glyph quads per call. Each batch is
 * streamed into a shared vertex buffer that is orphaned when full. Init must run with a current
 * context before Draw. Draw expects the caller to have bound the overlay's vertex array and
 * buffer, the text program and the atlas. Number formats values for this text.
 */
#include "overlay.h"

#include <cstdio>
#include <cstring>

namespace glref {

std::vector<std::uint8_t> GlyphAtlas() {
    std::vector<std::uint8_t> rgba(std::size_t(kAtlasSize) * kAtlasSize * 4, 0);
    // Codes below 33, the space among them, keep blank cells. The cell of code c starts at ((c %
    // 16) * 16, (c / 16) * 16).
    for (int code = 33; code < 256; ++code) {
        const int cx = (code % 16) * kGlyphCell, cy = (code / 16) * kGlyphCell;
        std::uint32_t bits = std::uint32_t(code) * 2654435761u;
        // Only columns 1 to 5 and rows 1 to 9 of the 7 x 11 box are painted: column 1 and row 9
        // always, the others by two bits of a sequence seeded from the code, so each code's
        // pattern is fixed.
        for (int y = 1; y < kGlyphHeight - 1; ++y)
            for (int x = 1; x < kAdvance - 1; ++x) {
                bits = bits * 1103515245u + 12345u;
                const bool on = x == 1 || y == kGlyphHeight - 2 || ((bits >> 16) & 3) == 0;
                if (!on) continue;
                std::uint8_t* p = &rgba[(std::size_t(cy + y) * kAtlasSize + std::size_t(cx + x)) * 4];
                p[0] = p[1] = p[2] = p[3] = 255;
            }
    }
    return rgba;
}

void Overlay::Init() {
    vertices.reserve(4096);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
    const auto at = [](std::size_t o) { return reinterpret_cast<const void*>(o); };
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TextVertex), at(0));
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TextVertex), at(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex), at(20));
    for (GLuint i : {0u, 2u, 3u}) glEnableVertexAttribArray(i);
}

void Overlay::Draw(const char* utf8, int x, int y, std::uint32_t colour) {
    vertices.clear();
    const float scale = 1.0f / kAtlasSize;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        unsigned code = *p++;
        if (code >= 0xC0) {  // a Cyrillic letter: two bytes, one glyph
            // Trace: 'п' is D0 BF, which gives code point 0x43F; its low six bits, 0x3F, land it
            // on glyph 0xFF. A NUL right after a lead byte is not skipped, so the loop still ends.
            code = ((code & 0x1F) << 6) | (*p & 0x3F);
            if (*p) ++p;
            code = 0xC0 + (code & 0x3F);
        }
        if (code != ' ') {
            const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f, x1 = x0 + kAdvance, y1 = y0 + kGlyphHeight;
            const float u0 = float((code % 16) * kGlyphCell) * scale, v0 = float((code / 16) * kGlyphCell) * scale;
            const float u1 = u0 + kAdvance * scale, v1 = v0 + kGlyphHeight * scale;
            const TextVertex a{x0, y0, 0, 1, colour, u0, v0}, b{x1, y0, 0, 1, colour, u1, v0};
            const TextVertex c{x0, y1, 0, 1, colour, u0, v1}, d{x1, y1, 0, 1, colour, u1, v1};
            vertices.insert(vertices.end(), {a, b, c, c, b, d});
        }
        x += kAdvance;
    }
    if (vertices.empty()) return;
    const std::size_t bytes = vertices.size() * sizeof(TextVertex);
    // The batch starts on a whole vertex so glDrawArrays can address it by vertex index; with
    // 28-byte vertices, byte 56 is vertex 2.
    std::size_t at = (offset + sizeof(TextVertex) - 1) / sizeof(TextVertex) * sizeof(TextVertex);
    // Orphaning gives a fresh store, so batches still in flight are not overwritten.
    if (at + bytes > capacity) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(at), GLsizeiptr(bytes), vertices.data());
    offset = at + bytes;
    glDrawArrays(GL_TRIANGLES, GLint(at / sizeof(TextVertex)), GLsizei(vertices.size()));
    ++draws;
    triangles += vertices.size() / 3;
}

void Number(double value, int digits, char* out, std::size_t size) {
    std::snprintf(out, size, "%.*g", digits, value);
    // Appends a point when %g printed neither a point nor an exponent: 42 becomes "42.". If out
    // has no room, the point is left off.
    if (!std::strchr(out, '.') && !std::strchr(out, 'e')) {
        const std::size_t n = std::strlen(out);
        if (n + 1 < size) out[n] = '.', out[n + 1] = '\0';
    }
}

}  // namespace glref
