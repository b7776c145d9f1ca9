// The FreeType font: face matching, GDI cell metrics, the Windows-1251 glyph
// mapping, layout, and what DrawTextA does to a device. Expected metrics come
// from the fonts' own OS/2 tables, read once with a separate script:
//   Liberation Sans (Bold): units per em 2048, Windows ascent 1854, descent 434
//   Liberation Mono: units per em 2048, Windows ascent 1705, descent 615
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/d3dx9/font.h"
#include "platform/win32/cp1251.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using d3dx9font::CachedGlyph;
using d3dx9font::Face;
using d3dx9font::FontRequest;
using d3dx9font::GlyphAtlas;
using d3dx9font::GlyphImage;
using d3dx9font::GlyphQuad;
using d3dx9font::LayoutText;
using d3dx9font::ResolvedFont;
using d3dx9font::TextLayout;

// Builds a request with only the face name, height, weight and italic flag set; every other field
// keeps its default. Height follows the GDI sign rule the metric rows below rely on: a negative
// height is the em in pixels, a positive one is the whole cell.
FontRequest Request(const char* face, INT height, UINT weight, bool italic = false) {
    FontRequest r;
    r.faceName = face;
    r.height = height;
    r.weight = weight;
    r.italic = italic;
    return r;
}

// Keeps what follows the last '/', or the whole string when there is none. The resolve test can
// then compare file names wherever the fonts are installed.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns null when resolving fails as well as when opening fails. One ASSERT_NE in a caller then
// covers both steps.
std::unique_ptr<Face> OpenFace(const FontRequest& request) {
    ResolvedFont resolved;
    if (!d3dx9font::ResolveFont(request, &resolved)) return nullptr;
    return Face::Open(resolved, request);
}

// The viewer's overlay font: bold Arial, 8 points at 96 dots per inch.
FontRequest OverlayFont() { return Request("Arial", -11, 700); }

// ---------------------------------------------------------------------------

TEST(FontResolve, WindowsFaceNamesMatchTheirMetricTwins) {
    struct Row {
        const char* name;
        FontRequest request;
        const char* file;
    };
    // Each row pairs a Windows face name, weight and slant with the Liberation file that
    // resolution must pick. Weight 0 must land on the regular file, the same as 400.
    const Row rows[] = {
        {"Arial bold", Request("Arial", -11, 700), "LiberationSans-Bold.ttf"},
        {"Arial regular", Request("Arial", -11, 400), "LiberationSans-Regular.ttf"},
        {"Arial weight 0 is regular", Request("Arial", -11, 0), "LiberationSans-Regular.ttf"},
        {"Arial bold italic", Request("Arial", -11, 700, true), "LiberationSans-BoldItalic.ttf"},
        {"Times New Roman", Request("Times New Roman", -11, 400), "LiberationSerif-Regular.ttf"},
        {"Courier New bold", Request("Courier New", -11, 700), "LiberationMono-Bold.ttf"},
    };
    // All rows share one set of assertions, so the trace names the row in any failure.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResolvedFont resolved;
        ASSERT_TRUE(d3dx9font::ResolveFont(row.request, &resolved));
        EXPECT_EQ(BaseName(resolved.file), row.file);
        EXPECT_FALSE(resolved.embolden);  // a real bold face, not a smeared regular one
    }
    // Like GDI, an unknown name still gives a usable face.
    ResolvedFont fallback;
    // No installed face has this made-up name, yet resolving must succeed and the result must
    // open. Callers then always get some face, as GDI gives them.
    ASSERT_TRUE(d3dx9font::ResolveFont(Request("No Such Typeface 1251", -11, 400), &fallback));
    EXPECT_NE(Face::Open(fallback, Request("No Such Typeface 1251", -11, 400)), nullptr);
}

TEST(FontFace, FilesThatAreNotFontsDoNotOpen) {
    struct Row {
        const char* name;
        const char* file;
    };
    // A path that does not exist, a readable file that is not a font, and an empty path:
    // Face::Open must return null for each.
    const Row rows[] = {
        {"missing file", "/nonexistent/arial.ttf"},
        {"not a font", "/etc/passwd"},
        {"empty path", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResolvedFont font;
        // Only the file is filled in, so Open gets nothing it could load from another field.
        font.file = row.file;
        EXPECT_EQ(Face::Open(font, OverlayFont()), nullptr);
    }
}

TEST(FontFace, GdiCellMetrics) {
    struct Row {
        const char* name;
        FontRequest request;
        int em, ascent, descent;
    };
    const Row rows[] = {
        // 1854 * 11 / 2048 = 9.96 -> 10; 434 * 11 / 2048 = 2.33 -> 2.
        {"Arial bold 8 pt (-11)", Request("Arial", -11, 700), 11, 10, 2},
        // 10.86 -> 11; 2.54 -> 3.
        {"Arial -12", Request("Arial", -12, 400), 12, 11, 3},
        // A positive height is the whole cell: 13 * 1854 / 2288 = 10.53 -> 11 above the
        // baseline, the rest below; the em is 13 * 2048 / 2288 = 11.6 -> 12.
        {"Arial cell 13", Request("Arial", 13, 400), 12, 11, 2},
        // 1705 * 11 / 2048 = 9.16 -> 9; 615 * 11 / 2048 = 3.30 -> 3.
        {"Courier New -11", Request("Courier New", -11, 400), 11, 9, 3},
    };
    // Beyond the per-row numbers, the cell must be exactly ascent plus descent, with no extra
    // leading. For Arial -11 that is 10 + 2 = 12, the line height every layout test below assumes.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto face = OpenFace(row.request);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->EmPixels(), row.em);
        EXPECT_EQ(face->Ascent(), row.ascent);
        EXPECT_EQ(face->Descent(), row.descent);
        EXPECT_EQ(face->CellHeight(), row.ascent + row.descent);
    }
}

TEST(FontFace, AbsurdHeightsAreLimited) {
    struct Row {
        const char* name;
        INT height;
        int em;
        int maxCell;
    };
    // Either sign at the int limit caps the em at 1024. A negative height sets the em, so the cell
    // follows from it: 1024 * 2288 / 2048 = 1144, under the loose bound of 1300. A positive height
    // sets the cell, which is capped at 4096 first. Zero falls back to a 12-pixel em.
    const Row rows[] = {
        {"most negative", INT32_MIN, 1024, 1300},
        // Limited to a 4096-pixel cell, whose em (3666) is then limited to 1024.
        {"most positive", INT32_MAX, 1024, 4096},
        {"zero takes the default", 0, 12, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto face = OpenFace(Request("Arial", row.height, 400));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->EmPixels(), row.em);
        EXPECT_GT(face->CellHeight(), 0);
        EXPECT_LE(face->CellHeight(), row.maxCell);
        // Building an atlas for the capped face checks that even the largest em keeps a page at
        // 2048 pixels or less.
        GlyphAtlas atlas(*face);
        EXPECT_LE(atlas.PageSize(), 2048);
    }
}

// Each text byte is a Windows-1251 character: the atlas must hold the glyph
// of that character, not of the Latin-1 character with the same number.
TEST(FontGlyphs, Windows1251BytesGiveTheirCharacters) {
    struct Row {
        const char* name;
        unsigned char byte;
        char32_t codepoint;  // 0: the face's missing-glyph box
    };
    // 0x98 is the one byte Windows-1251 leaves unassigned. Its row expects the face's
    // missing-glyph box, glyph index 0.
    const Row rows[] = {
        {"A (Latin)", 0x41, U'A'},
        {"first capital, А", 0xC0, 0x0410},
        {"П", 0xCF, 0x041F},
        {"last capital, Я", 0xDF, 0x042F},
        {"first small, а", 0xE0, 0x0430},
        {"о", 0xEE, 0x043E},
        {"last small, я", 0xFF, 0x044F},
        {"Ё", 0xA8, 0x0401},
        {"ё", 0xB8, 0x0451},
        {"numero sign", 0xB9, 0x2116},
        {"0x98 has no character", 0x98, 0},
    };
    const auto face = OpenFace(OverlayFont());
    ASSERT_NE(face, nullptr);
    GlyphAtlas atlas(*face);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // For 0x98 the reference render is glyph 0 itself. The atlas must therefore have stored
        // the box there, not skipped the byte.
        const unsigned index = row.codepoint ? face->GlyphIndex(row.codepoint) : 0;
        if (row.codepoint) {
            EXPECT_NE(index, 0u) << "the face lacks the character";
        }
        // The atlas is asked by byte, not by code point, so the Windows-1251 mapping under test
        // happens inside GlyphAtlas::Glyph.
        const CachedGlyph glyph = atlas.Glyph(row.byte);
        GlyphImage image;
        // The face renders the same glyph directly, and every metric and pixel of the atlas copy
        // must match that reference.
        ASSERT_TRUE(face->Render(index, &image));
        ASSERT_TRUE(glyph.hasImage);
        EXPECT_EQ(glyph.advance, image.advance);
        EXPECT_EQ(glyph.left, image.left);
        EXPECT_EQ(glyph.top, image.top);
        ASSERT_EQ(glyph.width, image.width);
        ASSERT_EQ(glyph.height, image.rows);
        const d3dx9font::AtlasPage& page = atlas.Pages()[glyph.page];
        int differing = 0;
        for (int y = 0; y < image.rows; ++y)
            for (int x = 0; x < image.width; ++x) {
                // Pages are square and row-major with a stride of page.size texels, and the glyph
                // sits at (texX, texY). Coverage 0x80 times 0x01010101 gives 0x80808080: alpha and
                // all three colour channels carry the same value.
                const std::uint32_t texel = page.pixels[(glyph.texY + y) * page.size + glyph.texX + x];
                // Coverage premultiplied into every channel.
                differing += texel != image.pixels[y * image.pitch + x] * 0x01010101u;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(FontGlyphs, EveryCyrillicLetterHasAGlyph) {
    const auto face = OpenFace(OverlayFont());
    ASSERT_NE(face, nullptr);
    // Walks all 64 bytes from 0xC0 to 0xFF, the letters А to я, through the shared Windows-1251
    // table. Each must reach a real glyph, not index 0.
    for (int byte = 0xC0; byte <= 0xFF; ++byte)
        EXPECT_NE(face->GlyphIndex(win32::Cp1251ToUnicode(static_cast<unsigned char>(byte))), 0u)
            << "byte 0x" << std::hex << byte;
}

// ---------------------------------------------------------------------------

class FontLayout : public ::testing::Test {
protected:
    // An ASSERT failing in SetUp ends the test before the atlas is made, so test bodies never see
    // a null face.
    void SetUp() override {
        face_ = OpenFace(OverlayFont());
        ASSERT_NE(face_, nullptr);
        atlas_ = std::make_unique<GlyphAtlas>(*face_);
    }
    // Runs LayoutText with the fixture's atlas and face. A count of -1 takes the text up to its
    // terminating NUL, as the rows use it.
    TextLayout Layout(const char* text, INT count, RECT rect, DWORD format) {
        TextLayout layout;
        LayoutText(*atlas_, *face_, text, count, rect, format, &layout);
        return layout;
    }
    // The cast keeps bytes above 0x7F from turning negative before they reach the atlas. The
    // result is the pixel advance the atlas recorded for that byte.
    int Advance(char c) { return atlas_->Glyph(static_cast<unsigned char>(c)).advance; }
    std::unique_ptr<Face> face_;
    std::unique_ptr<GlyphAtlas> atlas_;
};

// Cap height letters stand on the baseline, which lies the ascent (10) below
// the rectangle's top; the text starts at its left.
TEST_F(FontLayout, TopLeftPlacementAndBaseline) {
    struct Row {
        const char* name;
        RECT rect;
    };
    // Only left and top matter here. Right and bottom are zero, and DT_NOCLIP keeps that empty
    // rectangle from cutting the glyphs.
    const Row rows[] = {
        {"overlay label at (10, 10)", {10, 10, 0, 0}},
        {"at the origin", {0, 0, 0, 0}},
        {"negative top", {-3, -7, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TextLayout layout = Layout("XH", -1, row.rect, DT_NOCLIP);
        ASSERT_EQ(layout.quads.size(), 2u);
        for (const GlyphQuad& q : layout.quads) {
            // For the "negative top" row, top -7 puts the baseline at 3, so every capital's bottom
            // row ends there.
            EXPECT_EQ(q.y + q.height, row.rect.top + 10);  // bottom row right above the baseline
            EXPECT_GE(q.height, 7);  // cap height of an 11-pixel em
        }
        // The first glyph may sit one pixel right of the rectangle's left edge because of its left
        // side bearing, but never left of it.
        EXPECT_GE(layout.quads[0].x, row.rect.left);
        EXPECT_LE(layout.quads[0].x, row.rect.left + 1);
        // One line of this font is 12 pixels high: ascent 10 plus descent 2.
        EXPECT_EQ(layout.height, 12);
        EXPECT_EQ(layout.lines, 1);
    }
    // A descender reaches below the baseline.
    const TextLayout p = Layout("\xF0", -1, {0, 0, 0, 0}, DT_NOCLIP);  // р
    ASSERT_EQ(p.quads.size(), 1u);
    // A quad bottom past 10 means ink below the baseline of a rectangle at top 0.
    EXPECT_GT(p.quads[0].y + p.quads[0].height, 10);
}

// In a fixed-pitch face every character advances the same: a width that is
// not n times one advance means the pen moved by something else.
TEST(FontLayoutMono, PenMovesByAdvances) {
    // Courier New resolves to Liberation Mono, a fixed-pitch face, so the advance of '0' is every
    // character's cell.
    const FontRequest request = Request("Courier New", -11, 700);
    const auto face = OpenFace(request);
    ASSERT_NE(face, nullptr);
    GlyphAtlas atlas(*face);
    const int cell = atlas.Glyph('0').advance;
    // A cell of a few pixels keeps the column arithmetic below from dividing by a degenerate
    // advance.
    ASSERT_GT(cell, 4);
    struct Row {
        const char* name;
        std::string text;
        int characters;
    };
    // Counts are in characters, not source bytes. Cp1251 turns each Cyrillic letter into one byte,
    // so "положение по X" is 14 bytes and 14 cells wide, spaces included.
    const Row rows[] = {
        {"Cyrillic with spaces", win32::Cp1251("положение по X").c_str(), 14},
        {"controls line", win32::Cp1251("УПРАВЛЕНИЕ: left,right,up,down arrows").c_str(), 37},
        {"digits", "-12.345678", 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TextLayout layout;
        // The left edge of 5 is subtracted again when each quad's column is worked out.
        LayoutText(atlas, *face, row.text.c_str(), -1, {5, 0, 0, 0}, DT_NOCLIP, &layout);
        EXPECT_EQ(layout.width, row.characters * cell);
        // Each glyph sits in its own cell: glyph k starts near 5 + k * cell.
        int previous = -1000;
        for (const GlyphQuad& q : layout.quads) {
            // The +1 lets a glyph whose ink starts a pixel left of its cell still count in that
            // cell. With cell 7, a quad at x = 11 gives (11 - 5 + 1) / 7 = 1. Spaces make no quad,
            // so columns only have to rise, not run consecutively.
            const int column = (q.x - 5 + 1) / cell;
            EXPECT_GT(column, previous);
            // A glyph's ink may overhang its cell's right edge by at most one pixel.
            EXPECT_LE(q.x + q.width, 5 + (column + 1) * cell + 1);
            previous = column;
        }
    }
}

TEST_F(FontLayout, LinesAndCounts) {
    struct Row {
        const char* name;
        const char* text;
        INT count;
        DWORD format;
        int lines;
        size_t quads;
        int secondLineOffset;  // y of the last quad minus y of the first, -1: not checked
    };
    // Every break adds 12 pixels. "empty middle line" counts three lines but draws two quads 24
    // apart. "spaces only" is one line with no quads, since blanks draw nothing. A count of 0 and
    // the empty string give zero lines.
    const Row rows[] = {
        {"LF", "X\nX", -1, DT_NOCLIP, 2, 2, 12},
        {"CR LF is one break", "X\r\nX", -1, DT_NOCLIP, 2, 2, 12},
        {"lone CR", "X\rX", -1, DT_NOCLIP, 2, 2, 12},
        {"empty middle line", "X\n\nX", -1, DT_NOCLIP, 3, 2, 24},
        {"single line ignores breaks", "X\nX", -1, DT_NOCLIP | DT_SINGLELINE, 1, 2, 0},
        {"count cuts the text", "XXXXXX", 3, DT_NOCLIP, 1, 3, 0},
        {"count 0 draws nothing", "XXX", 0, DT_NOCLIP, 0, 0, -1},
        {"empty text", "", -1, DT_NOCLIP, 0, 0, -1},
        {"spaces only", "   ", -1, DT_NOCLIP, 1, 0, -1},
        {"control bytes take no room", "X\tX", -1, DT_NOCLIP, 1, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TextLayout layout = Layout(row.text, row.count, {0, 0, 0, 0}, row.format);
        EXPECT_EQ(layout.lines, row.lines);
        // Height is always lines times 12, so text with no lines measures 0.
        EXPECT_EQ(layout.height, row.lines * 12);
        ASSERT_EQ(layout.quads.size(), row.quads);
        // -1 marks rows with no quads, where front() and back() would not exist.
        if (row.secondLineOffset >= 0) {
            EXPECT_EQ(layout.quads.back().y - layout.quads.front().y, row.secondLineOffset);
        }
    }
    // On one line a control byte adds nothing between its neighbours.
    const TextLayout tab = Layout("X\tX", -1, {0, 0, 0, 0}, DT_NOCLIP);
    // The tab adds no advance: the width is exactly two X advances.
    EXPECT_EQ(tab.width, 2 * Advance('X'));
}

TEST_F(FontLayout, AlignmentAndClipping) {
    // Width of "HH", used as the expected text width in each case below.
    const int w = 2 * Advance('H');
    {
        SCOPED_TRACE("right aligned");
        // DT_RIGHT ends the pen at rect.right = 100, so the ink lies between 100 - w and 100.
        const TextLayout layout = Layout("HH", -1, {0, 0, 100, 50}, DT_RIGHT);
        EXPECT_EQ(layout.width, w);
        EXPECT_LE(layout.quads.back().x + layout.quads.back().width, 100);
        EXPECT_GE(layout.quads.front().x, 100 - w);
    }
    {
        SCOPED_TRACE("centred on one line");
        // The 12-pixel line is centred at (50 - 12) / 2 = 19, so the baseline is at 29.
        // Horizontally the ink starts no further left than the centred pen, since the left bearing
        // only moves it right.
        const TextLayout layout = Layout("HH", -1, {0, 0, 100, 50}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EXPECT_GE(layout.quads.front().x, (100 - w) / 2);
        EXPECT_EQ(layout.quads.front().y + layout.quads.front().height, (50 - 12) / 2 + 10);
    }
    {
        SCOPED_TRACE("bottom on one line");
        // DT_BOTTOM puts the line's top at 50 - 12 = 38 and its baseline at 48.
        const TextLayout layout = Layout("H", -1, {0, 0, 100, 50}, DT_BOTTOM | DT_SINGLELINE);
        EXPECT_EQ(layout.quads.front().y + layout.quads.front().height, 50 - 12 + 10);
    }
    {
        SCOPED_TRACE("clipped on the right and bottom");
        const TextLayout whole = Layout("H", -1, {0, 0, 100, 100}, DT_NOCLIP);
        ASSERT_EQ(whole.quads.size(), 1u);
        const GlyphQuad full = whole.quads[0];
        // The clip rectangle ends two pixels before the glyph's right edge and one before its
        // bottom. The cut quad keeps its position and texture origin and loses exactly those
        // columns and rows.
        const RECT clip = {0, 0, full.x + full.width - 2, full.y + full.height - 1};
        // Format 0 leaves out DT_NOCLIP, so this time the rectangle clips.
        const TextLayout clipped = Layout("H", -1, clip, 0);
        ASSERT_EQ(clipped.quads.size(), 1u);
        const GlyphQuad& q = clipped.quads[0];
        EXPECT_EQ(q.x, full.x);
        EXPECT_EQ(q.y, full.y);
        EXPECT_EQ(q.width, full.width - 2);
        EXPECT_EQ(q.height, full.height - 1);
        EXPECT_EQ(q.texX, full.texX);
        EXPECT_EQ(q.texY, full.texY);
    }
    {
        SCOPED_TRACE("the same rectangle without DT_NOCLIP hides what lies outside");
        // The rectangle is 10 pixels wide. With clipping on, quads wholly past its right edge are
        // dropped and quads crossing it are cut, so fewer than eight remain.
        const TextLayout layout = Layout("HHHHHHHH", -1, {0, 0, 10, 100}, 0);
        for (const GlyphQuad& q : layout.quads) EXPECT_LE(q.x + q.width, 10);
        const TextLayout noclip = Layout("HHHHHHHH", -1, {0, 0, 10, 100}, DT_NOCLIP);
        EXPECT_EQ(noclip.quads.size(), 8u);
        EXPECT_LT(layout.quads.size(), 8u);
    }
}

TEST_F(FontLayout, ClippingOnTheLeftMovesTheTexelsToo) {
    const TextLayout whole = Layout("H", -1, {0, 0, 0, 0}, DT_NOCLIP);
    ASSERT_EQ(whole.quads.size(), 1u);
    const GlyphQuad full = whole.quads[0];
    // Right-aligned in a rectangle narrower than the glyph: the text starts
    // left of the rectangle, whose left edge cuts the glyph's first columns.
    const int right = full.width - 2;
    // Right alignment starts the pen at right minus one advance, and the ink sits full.x further
    // on. The ASSERT makes sure this really lands left of 0, or the test would prove nothing.
    const int unclippedX = right - Advance('H') + full.x;
    ASSERT_LT(unclippedX, 0);
    const TextLayout cut = Layout("H", -1, {0, 0, right, 100}, DT_RIGHT);
    ASSERT_EQ(cut.quads.size(), 1u);
    const GlyphQuad& q = cut.quads[0];
    // The left edge cuts -unclippedX columns: the quad starts at 0 and narrows by that amount.
    // texX moves right by the same amount so the remaining texels line up. For unclippedX = -2,
    // width is full.width - 2 and texX is full.texX + 2.
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.width, full.width + unclippedX);
    EXPECT_EQ(q.texX - full.texX, -unclippedX);
    EXPECT_EQ(q.texY, full.texY);
}

// ---------------------------------------------------------------------------
// A device that keeps its states and the draws made on it.

class FakeTexture : public IDirect3DTexture9 {
public:
    // Texels start as a non-zero pattern, so any part of a page the upload never wrote shows up.
    // refs starts at 1 for whoever called new.
    FakeTexture(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool)
        : width(w), height(h), format(format), pool(pool), texels(w * h, 0xDEADBEEF) {}
    ULONG AddRef() override { return ++refs; }
    // The texture deletes itself when its count reaches zero. Every reference taken must be given
    // back exactly once before the test ends.
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC* desc) override {
        *desc = {};
        desc->Format = format;
        desc->Width = width;
        desc->Height = height;
        desc->Pool = pool;
        return S_OK;
    }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return E_NOTIMPL; }
    // Only level 0 can be locked, and only once at a time. Each lock is counted, which is how
    // tests tell how often glyphs were uploaded. The buffer is zeroed on each lock.
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT*, DWORD) override {
        if (level != 0 || locked_) return D3DERR_INVALIDCALL;
        ++locks;
        locked_ = true;
        // A pitch wider than a row, as drivers give, to catch code that ignores it.
        lockBuffer.assign((width + 16) * height, 0);
        locked->Pitch = static_cast<INT>((width + 16) * 4);
        locked->pBits = lockBuffer.data();
        return S_OK;
    }
    // Copies width texels per row out of the padded buffer, dropping the 16 padding texels. Since
    // the whole buffer is copied, texels hold exactly what the last lock wrote.
    HRESULT UnlockRect(UINT) override {
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&texels[y * width], &lockBuffer[y * (width + 16)], width * 4);
        return S_OK;
    }
    // Reads the unpadded copy, so it sees data only after UnlockRect.
    std::uint32_t Texel(int x, int y) const { return texels[y * width + x]; }

    ULONG refs = 1;
    UINT width, height;
    D3DFORMAT format;
    D3DPOOL pool;
    std::vector<std::uint32_t> texels;
    std::vector<std::uint32_t> lockBuffer;
    int locks = 0;

private:
    bool locked_ = false;
};

// Laid out like D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: four floats of pretransformed
// position, one colour, then u and v, 28 bytes. DrawPrimitiveUP decodes vertices only when the
// stride equals this size.
struct TextVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

// Copies the device's state maps and bound texture at draw time. Restoring states after the draw
// does not change what a test reads here. texture is a plain pointer that holds no reference.
struct DrawCall {
    D3DPRIMITIVETYPE type;
    UINT primitives;
    UINT stride;
    std::vector<TextVertex> vertices;
    std::map<DWORD, DWORD> renderStates;  // at the time of the draw
    std::map<DWORD, DWORD> samplerStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;  // by (stage, state)
    DWORD fvf;
    FakeTexture* texture;
};

// States live in maps, and a state never set reads as 0 because operator[] inserts a zero. Only
// sampler 0 is recorded: other samplers read 0 and their writes are dropped.
class FakeDevice : public IDirect3DDevice9 {
public:
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack

    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override { render[s] = v; return S_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override { *v = render[s]; return S_OK; }
    HRESULT SetSamplerState(DWORD i, D3DSAMPLERSTATETYPE s, DWORD v) override {
        if (i == 0) sampler[s] = v;
        return S_OK;
    }
    HRESULT GetSamplerState(DWORD i, D3DSAMPLERSTATETYPE s, DWORD* v) override {
        *v = i == 0 ? sampler[s] : 0;
        return S_OK;
    }
    // Counts every call, so a test can show the font never touches the transforms.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { ++transformSets; return S_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return S_OK; }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return S_OK; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return S_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return S_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return S_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return S_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return S_OK; }
    // Holds a reference to the stage-0 texture, as Direct3D does.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
        // Textures on stages other than 0 are ignored.
        if (stage != 0) return S_OK;
        // The new texture is AddRef'd before the old one is released. Binding the same texture
        // again therefore never drops it to zero in between.
        if (t) t->AddRef();
        if (texture) texture->Release();
        texture = static_cast<FakeTexture*>(t);
        return S_OK;
    }
    // Like Direct3D, hands out a new reference that the caller must release. The restore test
    // relies on that reference being released to get back to 2.
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** t) override {
        *t = stage == 0 ? texture : nullptr;
        if (*t) (*t)->AddRef();
        return S_OK;
    }
    HRESULT SetTextureStageState(DWORD i, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
        stage[{i, s}] = v;
        return S_OK;
    }
    HRESULT GetTextureStageState(DWORD i, D3DTEXTURESTAGESTATETYPE s, DWORD* v) override {
        *v = stage[{i, s}];
        return S_OK;
    }
    HRESULT SetFVF(DWORD f) override { fvf = f; return S_OK; }
    HRESULT GetFVF(DWORD* f) override { *f = fvf; return S_OK; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return S_OK; }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return S_OK; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return S_OK; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return S_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return S_OK; }
    HRESULT BeginScene() override { return S_OK; }
    HRESULT EndScene() override { return S_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return S_OK; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return S_OK; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return S_OK; }
    // Copies count * 3 vertices, and only for triangle lists with TextVertex's stride. Other draws
    // are still recorded, with no vertices.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
        DrawCall call{type, count, stride, {}, render, sampler, stage, fvf, texture};
        if (type == D3DPT_TRIANGLELIST && stride == sizeof(TextVertex)) {
            const auto* v = static_cast<const TextVertex*>(data);
            call.vertices.assign(v, v + count * 3);
        }
        draws.push_back(call);
        return S_OK;
    }
    // Every attempt is counted, failed ones included. Creation fails when failTextures is set or
    // when more than one level or any usage is asked for. The device list keeps an extra
    // reference, so pages stay readable after the font is released.
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** t, HANDLE*) override {
        ++textureCreations;
        if (failTextures || levels != 1 || usage != 0) return D3DERR_INVALIDCALL;
        auto* tex = new FakeTexture(w, h, format, pool);
        textures.push_back(tex);
        tex->AddRef();  // the device's own list keeps one reference
        *t = tex;
        return S_OK;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**,
                                HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                      IDirect3DSurface9**, HANDLE*) override {
        return E_NOTIMPL;
    }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return E_NOTIMPL; }
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return E_NOTIMPL; }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return E_NOTIMPL; }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return E_NOTIMPL; }

    // Gives back the stage-0 binding and the list's references. Textures the font released earlier
    // reach zero here.
    ~FakeDevice() override {
        if (texture) texture->Release();
        for (FakeTexture* t : textures) t->Release();
    }

    ULONG refs = 1;
    std::map<DWORD, DWORD> render;
    std::map<DWORD, DWORD> sampler;
    std::map<std::pair<DWORD, DWORD>, DWORD> stage;
    DWORD fvf = 0;
    FakeTexture* texture = nullptr;
    std::vector<DrawCall> draws;
    std::vector<FakeTexture*> textures;
    int textureCreations = 0;
    int transformSets = 0;
    bool failTextures = false;
};

// Goes through D3DXCreateFontA with bold Arial, default height -11 (the overlay font). EXPECT
// rather than ASSERT lets it still return the null font for the caller to assert on.
ID3DXFont* MakeFont(FakeDevice& device, INT height = -11) {
    ID3DXFont* font = nullptr;
    EXPECT_EQ(D3DXCreateFontA(&device, height, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial", &font),
              S_OK);
    return font;
}

TEST(FontDraw, QuadsLandOnWholePixelsInTheGivenColour) {
    FakeDevice device;
    ID3DXFont* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    RECT rect = {10, 10, 0, 0};
    const std::string label = win32::Cp1251("положение по X").c_str();
    // DrawTextA returns the height of what it laid out: one 12-pixel line. A null sprite makes the
    // font draw through the device itself.
    EXPECT_EQ(font->DrawTextA(nullptr, label.c_str(), -1, &rect, DT_NOCLIP, 0xFFFF4D00), 12);

    ASSERT_EQ(device.draws.size(), 1u);
    const DrawCall& draw = device.draws[0];
    EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(draw.fvf, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // "положение по X" has 14 characters, and its 2 spaces draw nothing, leaving 12 glyphs. Six
    // vertices each, with no index buffer, makes 72.
    ASSERT_EQ(draw.vertices.size(), 12u * 6u);  // twelve visible glyphs, two triangles each
    ASSERT_NE(draw.texture, nullptr);
    EXPECT_EQ(draw.texture->format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(draw.texture->pool, D3DPOOL_MANAGED);
    // u and v are both scaled by the width, so the page is taken to be square.
    const float size = static_cast<float>(draw.texture->width);
    float minX = 1e9f, minY = 1e9f, maxY = -1e9f;
    for (const TextVertex& v : draw.vertices) {
        // Direct3D 9 pixel centres are whole numbers: edges half a pixel off them,
        // and texel edges at whole texels, give one texel per pixel.
        EXPECT_EQ(v.x + 0.5f, std::floor(v.x + 0.5f));
        EXPECT_EQ(v.y + 0.5f, std::floor(v.y + 0.5f));
        EXPECT_EQ(v.u * size, std::floor(v.u * size));
        EXPECT_EQ(v.v * size, std::floor(v.v * size));
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.rhw, 1.0f);
        EXPECT_EQ(v.color, 0xFFFF4D00u);
        // Adding 0.5 turns vertex edges back into pixel coordinates before the extremes are taken.
        minX = std::fmin(minX, v.x + 0.5f);
        minY = std::fmin(minY, v.y + 0.5f);
        maxY = std::fmax(maxY, v.y + 0.5f);
    }
    EXPECT_GE(minX, 10.0f);
    EXPECT_LE(minX, 11.0f);
    EXPECT_EQ(minY, 12.0f);  // "X" reaches cap height: 10 + 10 - 8
    EXPECT_EQ(maxY, 20.0f);  // nothing in the label descends below the baseline at 20

    // What the quads sample is glyph coverage: every quad covers some opaque texels.
    for (size_t q = 0; q < draw.vertices.size(); q += 6) {
        // The test takes vertex 0 of each six as the top-left texture corner and vertex 5 as the
        // bottom-right.
        const int x0 = static_cast<int>(draw.vertices[q].u * size), y0 = static_cast<int>(draw.vertices[q].v * size);
        const int x1 = static_cast<int>(draw.vertices[q + 5].u * size), y1 = static_cast<int>(draw.vertices[q + 5].v * size);
        int opaque = 0;
        // A texel counts as opaque when its alpha is above 128.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) opaque += (draw.texture->Texel(x, y) >> 24) > 128;
        EXPECT_GT(opaque, 0) << "quad " << q / 6;
    }
    font->Release();
}

TEST(FontDraw, DrawsWithBlendingAndRestoresTheCallersStates) {
    FakeDevice device;
    // The caller's states, chosen unlike what text needs.
    struct Row {
        const char* name;
        DWORD state;
        DWORD callerValue;
        DWORD textValue;
    };
    // The caller's value in each row differs from the one text needs. Both the value during the
    // draw and the restored value afterwards can then be told apart.
    const Row renderRows[] = {
        {"alpha blending", D3DRS_ALPHABLENDENABLE, FALSE, TRUE},
        {"source blend (texels are premultiplied)", D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
        {"destination blend", D3DRS_DESTBLEND, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
        {"lighting", D3DRS_LIGHTING, TRUE, FALSE},
        {"cull mode", D3DRS_CULLMODE, D3DCULL_FORCE_DWORD, D3DCULL_NONE},
        {"alpha test", D3DRS_ALPHATESTENABLE, FALSE, TRUE},
        {"fog", D3DRS_FOGENABLE, TRUE, FALSE},
        {"fill mode", D3DRS_FILLMODE, D3DFILL_WIREFRAME, D3DFILL_SOLID},
        {"colour writes", D3DRS_COLORWRITEENABLE, 0x1, 0xF},
    };
    // Text samples one texel per pixel, so point filtering with no mip levels is expected while
    // drawing.
    const Row samplerRows[] = {
        {"min filter", D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {"mag filter", D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC, D3DTEXF_POINT},
        {"mip filter", D3DSAMP_MIPFILTER, D3DTEXF_ANISOTROPIC, D3DTEXF_NONE},
    };
    struct StageRow {
        const char* name;
        DWORD stage, state, callerValue, textValue;
    };
    // Colour and alpha are texel x vertex colour, as D3DX's sprite sets them;
    // the caller's second stage is switched off.
    const StageRow stageRows[] = {
        {"colour op", 0, D3DTSS_COLOROP, D3DTOP_SELECTARG2, D3DTOP_MODULATE},
        {"colour arg 1", 0, D3DTSS_COLORARG1, D3DTA_TFACTOR, D3DTA_TEXTURE},
        {"colour arg 2", 0, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE},
        {"alpha op", 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1, D3DTOP_MODULATE},
        {"alpha arg 1", 0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {"alpha arg 2", 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR, D3DTA_DIFFUSE},
        {"stage 1 colour op", 1, D3DTSS_COLOROP, D3DTOP_ADD, D3DTOP_DISABLE},
        {"stage 1 alpha op", 1, D3DTSS_ALPHAOP, D3DTOP_MODULATE, D3DTOP_DISABLE},
    };
    // States are seeded straight into the maps, so the only Set calls the device sees come from
    // the font.
    for (const Row& row : renderRows) device.render[row.state] = row.callerValue;
    for (const Row& row : samplerRows) device.sampler[row.state] = row.callerValue;
    for (const StageRow& row : stageRows) device.stage[{row.stage, row.state}] = row.callerValue;
    // The caller's own texture on stage 0: bound again afterwards, its references as they were.
    auto* callerTexture = new FakeTexture(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    device.SetTexture(0, callerTexture);
    ASSERT_EQ(callerTexture->refs, 2u);
    // Depth states and the FVF are set so the test can check the font leaves them as the caller
    // had them.
    device.render[D3DRS_ZENABLE] = TRUE;
    device.render[D3DRS_ZWRITEENABLE] = TRUE;
    device.render[D3DRS_ZFUNC] = D3DCMP_LESS;
    device.fvf = D3DFVF_XYZ | D3DFVF_TEX1;

    ID3DXFont* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    RECT rect = {10, 125, 0, 0};
    font->DrawTextA(nullptr, "abc", -1, &rect, DT_NOCLIP, 0xFF1A1A1A);
    ASSERT_EQ(device.draws.size(), 1u);
    const DrawCall& draw = device.draws[0];
    for (const Row& row : renderRows) {
        SCOPED_TRACE(row.name);
        // The draw column is the snapshot taken at draw time; the afterwards column is the live
        // map once DrawTextA returned.
        EXPECT_EQ(draw.renderStates.at(row.state), row.textValue) << "while drawing";
        EXPECT_EQ(device.render[row.state], row.callerValue) << "afterwards";
    }
    for (const Row& row : samplerRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(draw.samplerStates.at(row.state), row.textValue) << "while drawing";
        EXPECT_EQ(device.sampler[row.state], row.callerValue) << "afterwards";
    }
    for (const StageRow& row : stageRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(draw.stageStates.at({row.stage, row.state}), row.textValue) << "while drawing";
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((device.stage[{row.stage, row.state}]), row.callerValue) << "afterwards";
    }
    ASSERT_NE(draw.texture, nullptr);
    EXPECT_NE(draw.texture, callerTexture) << "drawn with the glyph page";
    // Depth is the caller's business, before and after.
    EXPECT_EQ(draw.renderStates.at(D3DRS_ZENABLE), DWORD(TRUE));
    EXPECT_EQ(draw.renderStates.at(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(draw.renderStates.at(D3DRS_ZFUNC), D3DCMP_LESS);
    EXPECT_EQ(device.render[D3DRS_ZENABLE], DWORD(TRUE));
    EXPECT_EQ(device.render[D3DRS_ZWRITEENABLE], DWORD(TRUE));
    EXPECT_EQ(device.render[D3DRS_ZFUNC], D3DCMP_LESS);
    EXPECT_EQ(device.fvf, D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_EQ(device.texture, callerTexture) << "the caller's texture is bound again";
    EXPECT_EQ(callerTexture->refs, 2u) << "the reference GetTexture gave is released";
    // Pretransformed XYZRHW vertices need no matrices, so the font must never set one.
    EXPECT_EQ(device.transformSets, 0);
    font->Release();
    // Unbinding drops the device's reference. Release returning 0 shows nothing else still holds
    // the caller's texture.
    device.SetTexture(0, nullptr);
    EXPECT_EQ(callerTexture->Release(), 0u);
}

// Stage 0 modulates alpha too, so translucent text is one pass: the vertex
// colour is premultiplied by its alpha and keeps that alpha, and the blend
// (ONE, INVSRCALPHA) gives C a c + dst (1 - a c) with coverage c.
TEST(FontDraw, TranslucentColourIsOnePassWithThePremultipliedColour) {
    struct Row {
        const char* name;
        D3DCOLOR color;
        size_t draws;
        D3DCOLOR vertexColour;
    };
    // For "almost transparent", 0xFF * 0x01 / 255 = 1 per channel, giving 0x01010101. Zero alpha
    // draws nothing at all, yet DrawTextA still reports the 12-pixel height.
    const Row rows[] = {
        {"opaque", 0xFF336699, 1, 0xFF336699},
        // 0x33 * 0x80 / 255 = 25.6 -> 0x1A; 0x66 -> 51.2 -> 0x33; 0x99 -> 76.8 -> 0x4D.
        {"half transparent", 0x80336699, 1, 0x801A334D},
        {"almost transparent", 0x01FFFFFF, 1, 0x01010101},
        {"transparent: nothing", 0x00FFFFFF, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDevice device;
        // The caller blends with SRCALPHA. The font must switch to ONE for the draw because its
        // colour is already premultiplied, then put SRCALPHA back.
        device.render[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
        device.render[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
        ID3DXFont* font = MakeFont(device);
        ASSERT_NE(font, nullptr);
        RECT rect = {10, 10, 0, 0};
        EXPECT_EQ(font->DrawTextA(nullptr, "HX", -1, &rect, DT_NOCLIP, row.color), 12);
        ASSERT_EQ(device.draws.size(), row.draws);
        if (row.draws == 1) {
            const DrawCall& draw = device.draws[0];
            // "HX" is two glyphs, six vertices each.
            EXPECT_EQ(draw.vertices.size(), 12u);
            for (const TextVertex& v : draw.vertices) EXPECT_EQ(v.color, row.vertexColour);
            EXPECT_EQ(draw.renderStates.at(D3DRS_SRCBLEND), D3DBLEND_ONE);
            EXPECT_EQ(draw.renderStates.at(D3DRS_DESTBLEND), D3DBLEND_INVSRCALPHA);
            EXPECT_EQ(draw.stageStates.at({0, D3DTSS_ALPHAOP}), D3DTOP_MODULATE);
        }
        EXPECT_EQ(device.render[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
        EXPECT_EQ(device.render[D3DRS_DESTBLEND], D3DBLEND_INVSRCALPHA);
        EXPECT_EQ(device.texture, nullptr) << "no caller texture: the glyph page is not left bound";
        font->Release();
    }
}

TEST(FontDraw, GlyphsAreRasterisedAndUploadedOnce) {
    FakeDevice device;
    ID3DXFont* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    RECT rect = {10, 10, 0, 0};
    const std::string hud = win32::Cp1251("УПРАВЛЕНИЕ: left,right,up,down arrows ; num0 ; rightCtrl").c_str();
    // The first draw rasterises every distinct glyph of the line and uploads them in a single lock
    // of one page.
    font->DrawTextA(nullptr, hud.c_str(), -1, &rect, DT_NOCLIP, 0xFF1A1A1A);
    ASSERT_EQ(device.textures.size(), 1u);
    const int locksAfterFirst = device.textures[0]->locks;
    EXPECT_EQ(locksAfterFirst, 1);

    // Five more draws of the same text create no texture and lock nothing, which gives six draw
    // calls in all.
    for (int frame = 0; frame < 5; ++frame)
        font->DrawTextA(nullptr, hud.c_str(), -1, &rect, DT_NOCLIP, 0xFF1A1A1A);
    EXPECT_EQ(device.textureCreations, 1);
    EXPECT_EQ(device.textures[0]->locks, locksAfterFirst) << "known glyphs must not be uploaded again";
    EXPECT_EQ(device.draws.size(), 6u);

    // A character not seen before goes into the same page.
    font->DrawTextA(nullptr, "Q", -1, &rect, DT_NOCLIP, 0xFF1A1A1A);
    EXPECT_EQ(device.textureCreations, 1);
    EXPECT_EQ(device.textures[0]->locks, locksAfterFirst + 1);
    font->Release();
}

TEST(FontDraw, LargeGlyphsSpillIntoMorePages) {
    FakeDevice device;
    // A 300-pixel em makes glyphs large enough that the printable set cannot fit on one page.
    ID3DXFont* font = MakeFont(device, -300);
    ASSERT_NE(font, nullptr);
    std::string all;
    // Four bytes are left out, so every remaining byte is counted as exactly one quad below.
    for (int byte = 0x21; byte <= 0xFF; ++byte)
        if (byte != 0x7F && byte != 0x98 && byte != 0xA0 && byte != 0xAD) all += static_cast<char>(byte);
    RECT rect = {0, 0, 0, 0};
    font->DrawTextA(nullptr, all.c_str(), -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
    ASSERT_GT(device.textures.size(), 1u);
    size_t quads = 0;
    for (const DrawCall& draw : device.draws) {
        quads += draw.vertices.size() / 6;
        // Each page is drawn with its own texture.
        ASSERT_NE(draw.texture, nullptr);
    }
    // One draw per page, each with its own texture, and together they hold every glyph.
    EXPECT_EQ(device.draws.size(), device.textures.size());
    EXPECT_EQ(quads, all.size());
    font->Release();
}

TEST(FontDraw, CalcRectMeasuresWithoutDrawing) {
    FakeDevice device;
    ID3DXFont* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    RECT rect = {10, 20, 0, 0};
    // DT_CALCRECT lays out two lines, so 24 is returned, bottom grows to 20 + 24 = 44, and right
    // grows past left. Nothing is drawn.
    EXPECT_EQ(font->DrawTextA(nullptr, "HH\nH", -1, &rect, DT_CALCRECT, 0xFFFFFFFF), 24);
    EXPECT_EQ(rect.bottom, 44);
    EXPECT_GT(rect.right, 10 + 8);
    EXPECT_TRUE(device.draws.empty());
    // A null string or a null rectangle returns 0 and draws nothing.
    EXPECT_EQ(font->DrawTextA(nullptr, nullptr, -1, &rect, DT_NOCLIP, 0xFFFFFFFF), 0);
    EXPECT_EQ(font->DrawTextA(nullptr, "H", -1, nullptr, DT_NOCLIP, 0xFFFFFFFF), 0);
    EXPECT_TRUE(device.draws.empty());
    font->Release();
}

TEST(FontDraw, TextureFailureDrawsNothingAndRecovers) {
    FakeDevice device;
    ID3DXFont* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    RECT rect = {0, 0, 0, 0};
    // With page creation failing, the call still reports the 12-pixel height but draws nothing.
    // Once the flag is cleared, the next call creates the page and draws the glyph, so the failure
    // is not remembered.
    device.failTextures = true;
    EXPECT_EQ(font->DrawTextA(nullptr, "H", -1, &rect, DT_NOCLIP, 0xFFFFFFFF), 12);
    EXPECT_TRUE(device.draws.empty());
    device.failTextures = false;
    font->DrawTextA(nullptr, "H", -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].vertices.size(), 6u);
    font->Release();
}

TEST(FontDraw, FontHoldsTheDeviceUntilReleased) {
    FakeDevice device;
    ID3DXFont* font = MakeFont(device);
    ASSERT_NE(font, nullptr);
    // The font holds one reference to the device, taking it from 1 to 2.
    EXPECT_EQ(device.refs, 2u);
    RECT rect = {0, 0, 0, 0};
    font->DrawTextA(nullptr, "H", -1, &rect, DT_NOCLIP, 0xFFFFFFFF);
    ASSERT_EQ(device.textures.size(), 1u);
    // The page has two references: the device list's and the font's. Releasing the font gives back
    // its references to both the device and the page.
    EXPECT_EQ(device.textures[0]->refs, 2u);
    EXPECT_EQ(font->Release(), 0u);
    EXPECT_EQ(device.refs, 1u);
    EXPECT_EQ(device.textures[0]->refs, 1u);
}

// ---------------------------------------------------------------------------

class RecordingFactory : public D3DXFactory {
public:
    // Stores every argument, writing "(null)" for a missing face name. It then returns the
    // configured result and leaves the output null.
    HRESULT CreateFontA(IDirect3DDevice9* d, const D3DXFontArgs& a, ID3DXFont** font) override {
        calls.push_back({d, a.height, a.width, a.weight, a.mipLevels, a.italic, a.charSet, a.outputPrecision,
                         a.quality, a.pitchAndFamily, a.faceName ? a.faceName : "(null)"});
        *font = nullptr;
        return result;
    }
    HRESULT CreateEffectFromFileA(IDirect3DDevice9*, LPCSTR, const D3DXMACRO*, LPD3DXINCLUDE, DWORD,
                                  LPD3DXEFFECTPOOL, ID3DXEffect**, ID3DXBuffer**) override {
        return E_NOTIMPL;
    }
    HRESULT LoadMeshFromXA(LPCSTR, DWORD, IDirect3DDevice9*, ID3DXBuffer**, ID3DXBuffer**, ID3DXBuffer**,
                           DWORD*, ID3DXMesh**) override {
        return E_NOTIMPL;
    }
    HRESULT CreateTextureFromFileA(IDirect3DDevice9*, LPCSTR, IDirect3DTexture9**) override { return E_NOTIMPL; }
    HRESULT CreateMeshFVF(DWORD, DWORD, DWORD, DWORD, IDirect3DDevice9*, ID3DXMesh**) override { return E_NOTIMPL; }
    HRESULT CreateSphere(IDirect3DDevice9*, FLOAT, UINT, UINT, ID3DXMesh**, ID3DXBuffer**) override {
        return E_NOTIMPL;
    }
    struct Call {
        IDirect3DDevice9* device;
        INT height;
        UINT width, weight, mips;
        BOOL italic;
        DWORD charSet, precision, quality, pitch;
        std::string face;
    };
    std::vector<Call> calls;
    HRESULT result = S_OK;
};

TEST(D3DXCreateFontA, HandsTheCallToTheInstalledFactory) {
    FakeDevice device;
    RecordingFactory factory;
    // The test only checks that D3DXCreateFontA hands back the factory's result unchanged, so any
    // distinct value serves.
    factory.result = static_cast<HRESULT>(0x88760B59u);
    // The factory is removed again right after the call, so later tests use the default FreeType
    // path.
    SetD3DXFactory(&factory);
    // The output starts as a non-null value, so the test can see that the factory's null reached
    // the caller.
    ID3DXFont* font = reinterpret_cast<ID3DXFont*>(0x1);
    const HRESULT result =
        D3DXCreateFontA(&device, -13, 3, FW_BOLD, 2, TRUE, RUSSIAN_CHARSET, 4, 5, 6, "Arial", &font);
    SetD3DXFactory(nullptr);
    EXPECT_EQ(result, factory.result);
    ASSERT_EQ(factory.calls.size(), 1u);
    const RecordingFactory::Call& c = factory.calls[0];
    EXPECT_EQ(c.device, &device);
    EXPECT_EQ(c.height, -13);
    EXPECT_EQ(c.width, 3u);
    EXPECT_EQ(c.weight, FW_BOLD);
    EXPECT_EQ(c.mips, 2u);
    EXPECT_EQ(c.italic, TRUE);
    EXPECT_EQ(c.charSet, RUSSIAN_CHARSET);
    EXPECT_EQ(c.precision, 4u);
    EXPECT_EQ(c.quality, 5u);
    EXPECT_EQ(c.pitch, 6u);
    EXPECT_EQ(c.face, "Arial");
    // No texture was created, so the call went to the recording factory and never to a real font.
    EXPECT_TRUE(device.textures.empty());
}

TEST(D3DXCreateFontA, BadArgumentsFail) {
    ID3DXFont* font = reinterpret_cast<ID3DXFont*>(0x1);
    // A null device fails and still sets the output to null.
    EXPECT_LT(D3DXCreateFontA(nullptr, -11, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Arial", &font), 0);
    EXPECT_EQ(font, nullptr);
    FakeDevice device;
    // A null output pointer fails, and the device keeps its single reference, so nothing holds on
    // to it.
    EXPECT_LT(D3DXCreateFontA(&device, -11, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Arial", nullptr), 0);
    EXPECT_EQ(device.refs, 1u);
}

}  // namespace
