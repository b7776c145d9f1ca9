// The typeface behind ID3DXFont: a GDI-style font request matched through
// fontconfig and opened with FreeType, with GDI's cell metrics and glyph
// coverage bitmaps. Knows nothing of the device.
#pragma once

#include "platform/win32/win32.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace d3dx9font {

// The arguments of D3DXCreateFontA that choose and size the typeface.
struct FontRequest {
    INT height = 0;     // < 0: character (em) height in pixels; > 0: cell height; 0: default
    UINT width = 0;     // average character width in pixels; 0 keeps the face's proportions
    UINT weight = 400;  // 100..900, 400 regular, 700 bold; 0 means regular
    bool italic = false;
    DWORD charSet = 1;  // DEFAULT_CHARSET
    DWORD quality = 0;
    std::string faceName;
};

struct ResolvedFont {
    std::string file;
    int index = 0;          // face index inside the file
    std::string family;     // what fontconfig chose, for diagnostics
    int fcWeight = 0;       // fontconfig weight of the chosen face
    bool embolden = false;  // fontconfig asks to synthesise bold
    bool oblique = false;   // fontconfig asks to synthesise italic
};

// Fontconfig's best match for the request. Like GDI, an unknown face name
// falls back to a similar installed face ("Arial" is matched to its metric
// twin, Liberation Sans). False only when fontconfig offers no font file.
bool ResolveFont(const FontRequest& request, ResolvedFont* out);

// One rasterised glyph. `pixels` points into the face's own buffer and is
// valid until the next Render call.
struct GlyphImage {
    int width = 0;  // bitmap size in pixels
    int rows = 0;
    int pitch = 0;  // bytes from one row to the next
    int left = 0;   // from the pen position to the bitmap's left column
    int top = 0;    // from the baseline up to the bitmap's top row
    int advance = 0;  // whole pixels the pen moves after this glyph
    const std::uint8_t* pixels = nullptr;  // 8-bit coverage, 0..255
};

class Face {
public:
    // Null when FreeType cannot open the file or size the face.
    static std::unique_ptr<Face> Open(const ResolvedFont& font, const FontRequest& request);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // GDI cell metrics in whole pixels: the cell is ascent + descent high and
    // the baseline lies `ascent` below the cell's top.
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int CellHeight() const { return ascent_ + descent_; }
    int EmPixels() const { return emPixels_; }

    // The face's glyph number for a code point (0 is the face's "missing" box).
    unsigned GlyphIndex(char32_t codepoint) const;
    // Rasterises a glyph by its number; false when FreeType fails.
    bool Render(unsigned glyphIndex, GlyphImage* out);

private:
    Face() = default;
    struct FreeType;
    std::unique_ptr<FreeType> ft_;
    int ascent_ = 0;
    int descent_ = 0;
    int emPixels_ = 0;
    bool embolden_ = false;
    bool mono_ = false;
    std::vector<std::uint8_t> monoBuffer_;  // 1-bit glyphs unpacked to coverage
};

}  // namespace d3dx9font
