// ID3DXFont on FreeType: glyphs rasterised once into texture pages, text laid
// out as GDI places it and drawn as pre-transformed quads through the public
// device interface. D3DXCreateFontA (d3dx9core.h) is the public entry; the
// pieces here are exposed for tests.
#pragma once

#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/font_face.h"

#include <cstdint>
#include <vector>

namespace d3dx9font {

// One texture page of the glyph atlas, kept on the CPU in the texture's
// A8R8G8B8 layout so that a page can be re-uploaded whole after it gained glyphs.
struct AtlasPage {
    int size = 0;  // square, in texels
    std::vector<std::uint32_t> pixels;  // size * size, rows from the top
    int shelfX = 0;
    int shelfY = 0;
    int shelfHeight = 0;
    bool dirty = true;  // holds glyphs the texture does not have yet
};

struct CachedGlyph {
    bool loaded = false;    // rasterised (or found empty) already
    bool hasImage = false;  // has texels in a page; spaces and oversized glyphs do not
    int page = 0;
    int texX = 0;  // top left texel in the page
    int texY = 0;
    int width = 0;
    int height = 0;
    int left = 0;  // bitmap offset from the pen position
    int top = 0;   // bitmap top above the baseline
    int advance = 0;
};

// Glyphs by Windows-1251 byte, rasterised on first use, each exactly once.
class GlyphAtlas {
public:
    explicit GlyphAtlas(Face& face);
    const CachedGlyph& Glyph(unsigned char byte);
    std::vector<AtlasPage>& Pages() { return pages_; }
    int PageSize() const { return pageSize_; }

private:
    bool Place(int width, int height, int* page, int* x, int* y);
    Face& face_;
    int pageSize_;
    CachedGlyph glyphs_[256];
    std::vector<AtlasPage> pages_;
};

// A glyph's place on screen in whole pixels (columns x .. x + width - 1) and
// the matching texels of its page; clipping trims both alike.
struct GlyphQuad {
    int page;
    int x;
    int y;
    int width;
    int height;
    int texX;
    int texY;
};

struct TextLayout {
    std::vector<GlyphQuad> quads;  // reused between calls
    int lines = 0;
    int width = 0;   // widest line in pixels
    int height = 0;  // lines * cell height
};

// Lays out `count` bytes of Windows-1251 text (count < 0: up to the
// terminator) in `rect` as DrawText does for the format bits DT_LEFT,
// DT_CENTER, DT_RIGHT, DT_TOP, DT_VCENTER and DT_BOTTOM (the last two with
// DT_SINGLELINE), DT_SINGLELINE and DT_NOCLIP. Each line's cell starts at the
// line's top and its baseline lies the face's ascent below; CR, LF and CR LF
// break lines.
void LayoutText(GlyphAtlas& atlas, const Face& face, const char* text, INT count, const RECT& rect,
                DWORD format, TextLayout* out);

// The font object behind D3DXCreateFontA, created without asking the
// device's D3DX factory.
HRESULT CreateFreeTypeFont(IDirect3DDevice9* device, const FontRequest& request, ID3DXFont** font);

}  // namespace d3dx9font
