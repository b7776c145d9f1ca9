#include "platform/d3dx9/font.h"

#include "platform/d3d9/effect_host.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/win32/cp1251.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace d3dx9font {

namespace {

constexpr int kGlyphGap = 1;  // empty texels around each glyph
constexpr int kMinPageSize = 128;
constexpr int kMaxPageSize = 2048;

// Room for about sixteen rows of sixteen glyphs: one page for all of
// Windows-1251 at ordinary sizes.
int PageSizeFor(int cellHeight) {
    int size = kMinPageSize;
    while (size < cellHeight * 16 && size < kMaxPageSize) size *= 2;
    return size;
}

bool IsLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }

}  // namespace

// ---- Atlas ----

GlyphAtlas::GlyphAtlas(Face& face) : face_(face), pageSize_(PageSizeFor(face.CellHeight())) {}

bool GlyphAtlas::Place(int width, int height, int* page, int* x, int* y) {
    const int w = width + kGlyphGap, h = height + kGlyphGap;
    if (w + kGlyphGap > pageSize_ || h + kGlyphGap > pageSize_) return false;
    // Shelf packing: glyphs side by side on the current row of the last
    // page, a new row when the row is full, a new page when the page is.
    if (!pages_.empty()) {
        AtlasPage& p = pages_.back();
        if (p.shelfX + w > pageSize_) {
            p.shelfY += p.shelfHeight;
            p.shelfX = kGlyphGap;
            p.shelfHeight = 0;
        }
        if (p.shelfY + h <= pageSize_) {
            *page = static_cast<int>(pages_.size()) - 1;
            *x = p.shelfX;
            *y = p.shelfY;
            p.shelfX += w;
            p.shelfHeight = std::max(p.shelfHeight, h);
            return true;
        }
    }
    AtlasPage fresh;
    fresh.size = pageSize_;
    fresh.pixels.assign(static_cast<size_t>(pageSize_) * pageSize_, 0u);
    fresh.shelfX = kGlyphGap + w;
    fresh.shelfY = kGlyphGap;
    fresh.shelfHeight = h;
    pages_.push_back(std::move(fresh));
    *page = static_cast<int>(pages_.size()) - 1;
    *x = kGlyphGap;
    *y = kGlyphGap;
    return true;
}

const CachedGlyph& GlyphAtlas::Glyph(unsigned char byte) {
    CachedGlyph& g = glyphs_[byte];
    if (g.loaded) return g;
    g.loaded = true;
    // The byte 0x98 has no character in Windows-1251: it gets the face's
    // missing-glyph box, as GDI shows it.
    const char32_t codepoint = win32::Cp1251ToUnicode(byte);
    const unsigned index = codepoint ? face_.GlyphIndex(codepoint) : 0;
    GlyphImage image;
    if (!face_.Render(index, &image)) return g;
    g.advance = image.advance;
    g.left = image.left;
    g.top = image.top;
    if (image.width <= 0 || image.rows <= 0) return g;
    int page = 0, x = 0, y = 0;
    if (!Place(image.width, image.rows, &page, &x, &y)) return g;
    AtlasPage& p = pages_[page];
    for (int row = 0; row < image.rows; ++row) {
        const std::uint8_t* src = image.pixels + static_cast<ptrdiff_t>(row) * image.pitch;
        std::uint32_t* dst = &p.pixels[static_cast<size_t>(y + row) * p.size + x];
        for (int col = 0; col < image.width; ++col) dst[col] = src[col] * 0x01010101u;
    }
    p.dirty = true;
    g.hasImage = true;
    g.page = page;
    g.texX = x;
    g.texY = y;
    g.width = image.width;
    g.height = image.rows;
    return g;
}

// ---- Layout ----

namespace {

// Width in pixels of one line: the sum of its advances.
int LineWidth(GlyphAtlas& atlas, const unsigned char* begin, const unsigned char* end) {
    int width = 0;
    for (const unsigned char* p = begin; p < end; ++p)
        if (*p >= 0x20) width += atlas.Glyph(*p).advance;
    return width;
}

// Keeps the part of the quad inside the rectangle, trimming texels alike.
bool ClipQuad(GlyphQuad& q, const RECT& r) {
    const int x0 = std::max<int>(q.x, r.left), y0 = std::max<int>(q.y, r.top);
    const int x1 = std::min<int>(q.x + q.width, r.right), y1 = std::min<int>(q.y + q.height, r.bottom);
    if (x1 <= x0 || y1 <= y0) return false;
    q.texX += x0 - q.x;
    q.texY += y0 - q.y;
    q.x = x0;
    q.y = y0;
    q.width = x1 - x0;
    q.height = y1 - y0;
    return true;
}

}  // namespace

void LayoutText(GlyphAtlas& atlas, const Face& face, const char* text, INT count, const RECT& rect,
                DWORD format, TextLayout* out) {
    out->quads.clear();
    out->lines = 0;
    out->width = 0;
    out->height = 0;
    if (!text) return;
    const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    if (p == end) return;

    const bool singleLine = (format & DT_SINGLELINE) != 0;
    const int cell = face.CellHeight();
    int top = rect.top;
    if (singleLine && (format & DT_VCENTER))
        top = rect.top + (rect.bottom - rect.top - cell) / 2;
    else if (singleLine && (format & DT_BOTTOM))
        top = rect.bottom - cell;

    while (true) {
        const unsigned char* lineEnd = p;
        if (!singleLine)
            while (lineEnd < end && !IsLineBreak(*lineEnd)) ++lineEnd;
        else
            lineEnd = end;

        const int width = LineWidth(atlas, p, lineEnd);
        out->width = std::max(out->width, width);
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (rect.right - rect.left - width) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - width;
        const int baseline = top + face.Ascent();

        for (; p < lineEnd; ++p) {
            // Control bytes (and, on a single line, the line breaks) take no room.
            if (*p < 0x20) continue;
            const CachedGlyph& g = atlas.Glyph(*p);
            if (g.hasImage) {
                GlyphQuad q{g.page, x + g.left, baseline - g.top, g.width, g.height, g.texX, g.texY};
                if ((format & DT_NOCLIP) || ClipQuad(q, rect)) out->quads.push_back(q);
            }
            x += g.advance;
        }
        ++out->lines;
        top += cell;
        if (p == end) break;
        // CR LF is one break.
        if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
        ++p;
    }
    out->height = out->lines * cell;
}

// ---- The font object ----

namespace {

struct TextVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct StateSetting {
    DWORD state;
    DWORD value;
};

// Glyph texels hold their coverage premultiplied: (c, c, c, c). Texture
// stage 0 modulates both colour and alpha by the vertex colour, as D3DX's
// sprite sets it, and the vertex colour is premultiplied too: (C a, a). So a
// colour C of alpha a blends in one pass as C a c + dst (1 - a c).
//
// The rest is what D3DX's sprite sets for screen text. Depth states are the
// caller's: text at z = 0 drawn before the scene keeps the scene from
// covering it, as on Direct3D.
constexpr StateSetting kRenderStates[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_ALPHATESTENABLE, TRUE},
    {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_SRGBWRITEENABLE, FALSE},
};
// Point sampling: glyph texels map 1:1 to pixels and must not be blurred.
constexpr StateSetting kSamplerStates[] = {
    {D3DSAMP_MINFILTER, D3DTEXF_POINT},
    {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
    {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
};
struct StageSetting {
    DWORD stage;
    DWORD state;
    DWORD value;
};
// Texel x vertex colour for both colour and alpha; stage 1 off, so that a
// caller's second stage does not reach the text.
constexpr StageSetting kStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};
constexpr size_t kRenderStateCount = sizeof(kRenderStates) / sizeof(kRenderStates[0]);
constexpr size_t kSamplerStateCount = sizeof(kSamplerStates) / sizeof(kSamplerStates[0]);
constexpr size_t kStageStateCount = sizeof(kStageStates) / sizeof(kStageStates[0]);

// The caller's states and stage-0 texture, taken before drawing and put
// back after, so that drawing text changes nothing the caller can see.
class SavedStates {
public:
    void Capture(IDirect3DDevice9* device) {
        for (size_t i = 0; i < kRenderStateCount; ++i)
            render_[i].saved = SUCCEEDED(device->GetRenderState(kRenderStates[i].state, &render_[i].value));
        for (size_t i = 0; i < kSamplerStateCount; ++i)
            sampler_[i].saved =
                SUCCEEDED(device->GetSamplerState(0, kSamplerStates[i].state, &sampler_[i].value));
        for (size_t i = 0; i < kStageStateCount; ++i)
            stage_[i].saved = SUCCEEDED(
                device->GetTextureStageState(kStageStates[i].stage, kStageStates[i].state, &stage_[i].value));
        fvf_.saved = SUCCEEDED(device->GetFVF(&fvf_.value));
        texture_ = nullptr;
        if (FAILED(device->GetTexture(0, &texture_))) texture_ = nullptr;
    }
    // Puts the texture back and drops the reference GetTexture gave; with
    // none to put back, stage 0 is left empty rather than holding a glyph page.
    void Restore(IDirect3DDevice9* device) {
        for (size_t i = 0; i < kRenderStateCount; ++i)
            if (render_[i].saved) device->SetRenderState(kRenderStates[i].state, render_[i].value);
        for (size_t i = 0; i < kSamplerStateCount; ++i)
            if (sampler_[i].saved) device->SetSamplerState(0, kSamplerStates[i].state, sampler_[i].value);
        for (size_t i = 0; i < kStageStateCount; ++i)
            if (stage_[i].saved)
                device->SetTextureStageState(kStageStates[i].stage, kStageStates[i].state, stage_[i].value);
        if (fvf_.saved) device->SetFVF(fvf_.value);
        device->SetTexture(0, texture_);
        if (texture_) texture_->Release();
        texture_ = nullptr;
    }

private:
    struct Slot {
        bool saved = false;
        DWORD value = 0;
    };
    Slot render_[kRenderStateCount];
    Slot sampler_[kSamplerStateCount];
    Slot stage_[kStageStateCount];
    Slot fvf_;
    IDirect3DBaseTexture9* texture_ = nullptr;
};

// The text colour with red, green and blue premultiplied by its alpha.
D3DCOLOR Premultiplied(D3DCOLOR color) {
    const DWORD alpha = color >> 24;
    DWORD out = color & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const DWORD channel = (color >> shift) & 0xFF;
        out |= ((channel * alpha + 127) / 255) << shift;
    }
    return out;
}

class FreeTypeFont final : public ID3DXFont {
public:
    FreeTypeFont(IDirect3DDevice9* device, std::unique_ptr<Face> face)
        : device_(device), face_(std::move(face)), atlas_(*face_) {
        device_->AddRef();
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    INT DrawTextA(LPD3DXSPRITE, LPCSTR text, INT count, RECT* rect, DWORD format,
                  D3DCOLOR color) override {
        if (!text || !rect) return 0;
        LayoutText(atlas_, *face_, text, count, *rect, format, &layout_);
        if (format & DT_CALCRECT) {
            rect->right = rect->left + layout_.width;
            rect->bottom = rect->top + layout_.height;
            return layout_.height;
        }
        // Fully transparent text changes no pixel.
        if (layout_.quads.empty() || (color >> 24) == 0) return layout_.height;
        UploadPages();

        saved_.Capture(device_);
        // D3DX draws text through its sprite, which sets its own shaders: text
        // inside an effect pass is drawn fixed-function, not through the pass's
        // program, which would read the screen positions as model positions.
        d3d9::EffectHost* host = d3d9::EffectHostOf(device_);
        const int effectProgram = host ? host->CurrentEffectProgram() : -1;
        if (effectProgram >= 0) host->UseEffectProgram(-1);
        for (const StateSetting& s : kRenderStates) device_->SetRenderState(s.state, s.value);
        for (const StateSetting& s : kSamplerStates) device_->SetSamplerState(0, s.state, s.value);
        for (const StageSetting& s : kStageStates) device_->SetTextureStageState(s.stage, s.state, s.value);
        device_->SetFVF(kTextFvf);
        const D3DCOLOR vertexColor = Premultiplied(color);
        for (size_t page = 0; page < textures_.size(); ++page) {
            if (textures_[page] && BuildVertices(static_cast<int>(page), vertexColor)) Draw(textures_[page]);
        }
        saved_.Restore(device_);
        if (effectProgram >= 0) host->UseEffectProgram(effectProgram);
        return layout_.height;
    }

private:
    ~FreeTypeFont() override {
        for (IDirect3DTexture9* t : textures_)
            if (t) t->Release();
        device_->Release();
    }

    // New glyphs reach the device once, when a page first holds them.
    void UploadPages() {
        std::vector<AtlasPage>& pages = atlas_.Pages();
        if (textures_.size() < pages.size()) textures_.resize(pages.size(), nullptr);
        for (size_t i = 0; i < pages.size(); ++i) {
            AtlasPage& page = pages[i];
            if (!page.dirty) continue;
            if (!textures_[i] &&
                FAILED(device_->CreateTexture(page.size, page.size, 1, 0, D3DFMT_A8R8G8B8,
                                              D3DPOOL_MANAGED, &textures_[i], nullptr))) {
                textures_[i] = nullptr;
                continue;  // tried again next time; the page stays dirty
            }
            D3DLOCKED_RECT locked{};
            if (FAILED(textures_[i]->LockRect(0, &locked, nullptr, 0)) || !locked.pBits) continue;
            const size_t rowBytes = static_cast<size_t>(page.size) * sizeof(std::uint32_t);
            for (int row = 0; row < page.size; ++row)
                std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(row) * locked.Pitch,
                            &page.pixels[static_cast<size_t>(row) * page.size], rowBytes);
            textures_[i]->UnlockRect(0);
            page.dirty = false;
        }
    }

    // The quads of one page in the given vertex colour; false when there are none.
    bool BuildVertices(int page, D3DCOLOR color) {
        vertices_.clear();
        const float scale = 1.0f / static_cast<float>(atlas_.PageSize());
        for (const GlyphQuad& q : layout_.quads) {
            if (q.page != page) continue;
            // Direct3D 9 samples pixel centres at whole coordinates: the
            // quad's edges lie half a pixel before its first and after its
            // last pixel, so each texel lands on exactly one pixel.
            const float x0 = q.x - 0.5f, y0 = q.y - 0.5f;
            const float x1 = x0 + q.width, y1 = y0 + q.height;
            const float u0 = q.texX * scale, v0 = q.texY * scale;
            const float u1 = (q.texX + q.width) * scale, v1 = (q.texY + q.height) * scale;
            const TextVertex a{x0, y0, 0.0f, 1.0f, color, u0, v0};
            const TextVertex b{x1, y0, 0.0f, 1.0f, color, u1, v0};
            const TextVertex c{x0, y1, 0.0f, 1.0f, color, u0, v1};
            const TextVertex d{x1, y1, 0.0f, 1.0f, color, u1, v1};
            vertices_.insert(vertices_.end(), {a, b, c, c, b, d});
        }
        return !vertices_.empty();
    }

    void Draw(IDirect3DTexture9* texture) {
        device_->SetTexture(0, texture);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices_.size() / 3),
                                 vertices_.data(), sizeof(TextVertex));
    }

    std::atomic<ULONG> refs_{1};
    IDirect3DDevice9* device_;
    std::unique_ptr<Face> face_;
    GlyphAtlas atlas_;
    std::vector<IDirect3DTexture9*> textures_;  // one per atlas page
    TextLayout layout_;                          // reused: no allocation per call
    std::vector<TextVertex> vertices_;           // reused likewise
    SavedStates saved_;
};

}  // namespace

HRESULT CreateFreeTypeFont(IDirect3DDevice9* device, const FontRequest& request, ID3DXFont** font) {
    if (!font) return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (!device) return D3DERR_INVALIDCALL;
    ResolvedFont resolved;
    if (!ResolveFont(request, &resolved)) return E_FAIL;
    std::unique_ptr<Face> face = Face::Open(resolved, request);
    if (!face) return E_FAIL;
    *font = new FreeTypeFont(device, std::move(face));
    return S_OK;
}

}  // namespace d3dx9font

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font) {
    return D3DXCreateFontFromArgs(device,
                                  D3DXFontArgs{height, width, weight, mipLevels, italic, charSet,
                                               outputPrecision, quality, pitchAndFamily, faceName},
                                  font);
}

HRESULT D3DXCreateFontFromArgs(IDirect3DDevice9* device, const D3DXFontArgs& args, ID3DXFont** font) {
    if (D3DXFactory* factory = D3DXFactoryOf(device)) return factory->CreateFontA(device, args, font);
    d3dx9font::FontRequest request;
    request.height = args.height;
    request.width = args.width;
    request.weight = args.weight;
    request.italic = args.italic != FALSE;
    request.charSet = args.charSet;
    request.quality = args.quality;
    request.faceName = args.faceName ? args.faceName : "";
    return d3dx9font::CreateFreeTypeFont(device, request, font);
}
