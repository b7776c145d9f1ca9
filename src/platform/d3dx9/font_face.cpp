#include "platform/d3dx9/font_face.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

namespace d3dx9font {

namespace {

constexpr DWORD kRussianCharset = 204;
constexpr DWORD kDefaultCharset = 1;
constexpr DWORD kNonAntialiasedQuality = 3;
// What a height of 0 gets: GDI's "reasonable default", here 12 pixels per em.
constexpr int kDefaultEmPixels = 12;
// Larger glyphs than this could not be packed into a texture page anyway.
constexpr int kMaxEmPixels = 1024;

int RoundToInt(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

bool ResolveFont(const FontRequest& request, ResolvedFont* out) {
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(request.faceName.c_str()));
    const int weight = request.weight == 0 ? 400 : static_cast<int>(std::min(request.weight, 1000u));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The viewer's texts are Windows-1251: for the Cyrillic and the default
    // character set prefer a face that covers Russian (the family still ranks first).
    if (request.charSet == kRussianCharset || request.charSet == kDefaultCharset)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ru"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;

    bool ok = false;
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file && *file) {
        ResolvedFont r;
        r.file = reinterpret_cast<const char*>(file);
        int index = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) r.index = index;
        FcChar8* family = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
            r.family = reinterpret_cast<const char*>(family);
        FcPatternGetInteger(match, FC_WEIGHT, 0, &r.fcWeight);
        FcBool embolden = FcFalse;
        if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) r.embolden = embolden;
        FcMatrix* matrix = nullptr;
        if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix)
            r.oblique = matrix->xy != 0.0;
        *out = r;
        ok = true;
    }
    FcPatternDestroy(match);
    return ok;
}

struct Face::FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool oblique = false;
    ~FreeType() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

Face::~Face() = default;

std::unique_ptr<Face> Face::Open(const ResolvedFont& font, const FontRequest& request) {
    std::unique_ptr<Face> self(new Face());
    self->ft_.reset(new FreeType());
    FreeType& ft = *self->ft_;
    if (FT_Init_FreeType(&ft.library) != 0) return nullptr;
    if (FT_New_Face(ft.library, font.file.c_str(), font.index, &ft.face) != 0) return nullptr;
    FT_Face face = ft.face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);

    // GDI sizes TrueType faces by the Windows ascent and descent of the OS/2
    // table; the hhea values are the fallback for faces without one.
    double winAscent = face->ascender;
    double winDescent = -face->descender;
    double avgWidth = 0.0;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            winAscent = os2->usWinAscent;
            winDescent = os2->usWinDescent;
        }
        avgWidth = os2->xAvgCharWidth;
    }
    const double upem = face->units_per_EM;
    if (winAscent + winDescent <= 0) return nullptr;

    // A negative height is the em height itself; a positive one is the
    // whole cell, which the em is scaled to fill. Absurd sizes are limited so
    // that no metric can overflow an int later on.
    const int cellLimit = 4 * kMaxEmPixels;
    const int height = std::clamp(request.height, -kMaxEmPixels, cellLimit);
    double em;
    if (height < 0)
        em = -static_cast<double>(height);
    else if (height > 0)
        em = height * upem / (winAscent + winDescent);
    else
        em = kDefaultEmPixels;
    const int emPixels = std::clamp(RoundToInt(em), 1, kMaxEmPixels);

    int widthPixels = emPixels;
    if (request.width > 0 && avgWidth > 0)
        widthPixels = std::clamp(RoundToInt(request.width * upem / avgWidth), 1, kMaxEmPixels);
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(widthPixels), static_cast<FT_UInt>(emPixels)) != 0)
        return nullptr;

    self->emPixels_ = emPixels;
    if (height > 0) {
        // GDI keeps the cell exactly as high as asked; the em was rounded.
        self->ascent_ = RoundToInt(height * winAscent / (winAscent + winDescent));
        self->descent_ = height - self->ascent_;
    } else {
        self->ascent_ = RoundToInt(winAscent * emPixels / upem);
        self->descent_ = RoundToInt(winDescent * emPixels / upem);
    }
    self->embolden_ = font.embolden;
    ft.oblique = font.oblique || (request.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC));
    self->mono_ = request.quality == kNonAntialiasedQuality;
    return self;
}

unsigned Face::GlyphIndex(char32_t codepoint) const {
    return FT_Get_Char_Index(ft_->face, static_cast<FT_ULong>(codepoint));
}

bool Face::Render(unsigned glyphIndex, GlyphImage* out) {
    FT_Face face = ft_->face;
    const FT_Int32 target = mono_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT | target) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (ft_->oblique) FT_GlyphSlot_Oblique(slot);
        if (embolden_) FT_GlyphSlot_Embolden(slot);
    }
    if (FT_Render_Glyph(slot, mono_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return false;
    FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // Unpack to 8-bit coverage in place of the caller having to know both layouts.
        FT_Bitmap gray;
        FT_Bitmap_Init(&gray);
        if (FT_Bitmap_Convert(ft_->library, &bitmap, &gray, 1) != 0) {
            FT_Bitmap_Done(ft_->library, &gray);
            return false;
        }
        for (unsigned i = 0; i < gray.rows * static_cast<unsigned>(std::abs(gray.pitch)); ++i)
            gray.buffer[i] = gray.buffer[i] ? 255 : 0;
        // Keep the converted copy in the slot's place: FreeType owns the slot
        // bitmap, so hold ours until the next call.
        monoBuffer_.assign(gray.buffer, gray.buffer + gray.rows * std::abs(gray.pitch));
        out->pitch = std::abs(gray.pitch);
        out->pixels = monoBuffer_.data();
        FT_Bitmap_Done(ft_->library, &gray);
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        out->pitch = bitmap.pitch;
        out->pixels = bitmap.buffer;
    } else {
        return false;
    }
    out->width = static_cast<int>(bitmap.width);
    out->rows = static_cast<int>(bitmap.rows);
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    // Hinted advances are whole pixels already; round in case a face is not hinted.
    out->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    return true;
}

}  // namespace d3dx9font
