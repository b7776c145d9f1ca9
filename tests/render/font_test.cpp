// Screen text through the real device: the overlay's Cyrillic lines in bold
// Arial 8 pt, glyph coverage landing texel for pixel, the text colour's
// alpha, and the caller's states surviving DrawTextA.
#include "draw_helpers.h"
#include "effect_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/font.h"
#include "platform/win32/cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace render_test {
namespace {

// The overlay font as device setup creates it at 96 dots per inch.
constexpr INT kOverlayHeight = -11;

class FontRender : public ::testing::Test {
protected:
    void Open(int width, int height) {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, width, height);
        device_ = offscreen_.Device();
        ASSERT_EQ(D3DXCreateFontA(device_, kOverlayHeight, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Arial",
                                  &font_),
                  S_OK);
    }
    void TearDown() override {
        if (font_) font_->Release();
    }
    void Begin(D3DCOLOR clear) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
    }
    Picture End() {
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        return offscreen_.ReadBackBuffer();
    }
    // As the overlay draws: SetRect(x, y, 0, 0), DT_NOCLIP, zero-terminated.
    void Text(int x, int y, const char* cp1251, D3DCOLOR colour) {
        RECT rect;
        SetRect(&rect, x, y, 0, 0);
        font_->DrawTextA(nullptr, cp1251, -1, &rect, DT_NOCLIP, colour);
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
    ID3DXFont* font_ = nullptr;
};

TEST_F(FontRender, OverlayLinesMatchReference) {
    Open(400, 150);
    if (!font_) return;
    Begin(0xFF18202A);
    // The overlay's own colours are dark for a bright scene; the lighter ones
    // here keep the reference readable.
    Text(10, 10, win32::Cp1251("положение по X"), 0xFFFFFFFF);
    Text(130, 10, "-12.345678", D3DXCOLOR(0.3f, 0.3f, 0.0f, 1.0f));
    Text(10, 20, win32::Cp1251("положение по Y"), 0xFFE0E0E0);
    Text(130, 20, "5.e-002", 0xFFFFFF00);
    Text(10, 40, win32::Cp1251("Число кадров в секунду (FPS):"), D3DXCOLOR(0.6f, 0.6f, 0.6f, 1.0f));
    Text(250, 40, "60.", 0xFF80FF80);
    Text(10, 60, win32::Cp1251("УПРАВЛЕНИЕ: left,right,up,down arrows ; num0 ; rightCtrl"), 0xFFFFFFFF);
    Text(10, 80, win32::Cp1251("[загрузка карты] готово ёЁ №"), 0xFF66CCFF);
    Text(10, 100, win32::Cp1251("две строки:\nвторая строка"), 0xFFFFC080);
    Text(250, 100, "0.1 grey", D3DXCOLOR(0.1f, 0.1f, 0.1f, 1.0f));
    const Picture picture = End();
    ASSERT_EQ(picture.width, 400);
    const ReferenceCheck check = CheckAgainstReference(picture, "font_overlay", 3, 8);
    EXPECT_TRUE(check.ok) << check.message;
}

// White opaque text on black leaves exactly the glyph coverage in every pixel
// the glyphs cover: no blur, no shift by a pixel or half a pixel. The
// expected picture is composed on the CPU from the same layout and atlas.
TEST_F(FontRender, GlyphCoverageLandsTexelForPixel) {
    constexpr int kWidth = 320, kHeight = 60;
    Open(kWidth, kHeight);
    if (!font_) return;
    struct Line {
        int x, y;
        std::string text;
    };
    const Line lines[] = {
        {10, 10, win32::Cp1251("положение по X").c_str()},
        {7, 31, win32::Cp1251("УПРАВЛЕНИЕ: left,right,up,down").c_str()},
    };
    Begin(0xFF000000);
    for (const Line& line : lines) Text(line.x, line.y, line.text.c_str(), 0xFFFFFFFF);
    const Picture picture = End();
    ASSERT_EQ(picture.width, kWidth);

    d3dx9font::FontRequest request;
    request.faceName = "Arial";
    request.height = kOverlayHeight;
    request.weight = FW_BOLD;
    d3dx9font::ResolvedFont resolved;
    ASSERT_TRUE(d3dx9font::ResolveFont(request, &resolved));
    const auto face = d3dx9font::Face::Open(resolved, request);
    ASSERT_NE(face, nullptr);
    d3dx9font::GlyphAtlas atlas(*face);
    std::vector<double> expected(kWidth * kHeight, 0.0);  // grey level 0..255
    int covered = 0;
    for (const Line& line : lines) {
        d3dx9font::TextLayout layout;
        const RECT rect = {line.x, line.y, 0, 0};
        d3dx9font::LayoutText(atlas, *face, line.text.c_str(), -1, rect, DT_NOCLIP, &layout);
        ASSERT_GT(layout.quads.size(), 10u);
        for (const d3dx9font::GlyphQuad& q : layout.quads) {
            const d3dx9font::AtlasPage& page = atlas.Pages()[q.page];
            for (int j = 0; j < q.height; ++j)
                for (int i = 0; i < q.width; ++i) {
                    const double a = (page.pixels[(q.texY + j) * page.size + q.texX + i] >> 24) / 255.0;
                    double& dst = expected[(q.y + j) * kWidth + q.x + i];
                    dst = 255.0 * a + dst * (1.0 - a);  // SRCALPHA, INVSRCALPHA
                    covered += a > 0.5;
                }
        }
    }
    ASSERT_GT(covered, 200);
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = picture.At(x, y);
            const int want = static_cast<int>(std::lround(expected[y * kWidth + x]));
            const int diff = std::max({std::abs(c.r - want), std::abs(c.g - want), std::abs(c.b - want)});
            if (diff > worst) worst = diff, worstX = x, worstY = y;
        }
    EXPECT_LE(worst, 2) << "worst pixel (" << worstX << ", " << worstY << ")";
}

// The colour's alpha scales the coverage c: half-transparent red (a = 0x80)
// over blue gives red 255 a c and blue 255 (1 - a c), so red and blue add up
// to 255 in every pixel, and red never exceeds 128.
TEST_F(FontRender, TextColourAlphaBlendsOverTheBackground) {
    Open(160, 40);
    if (!font_) return;
    Begin(0xFF0000FF);
    Text(10, 10, "\xCC\xCC\xCC\xCC", 0x80FF0000);  // ММММ: wide solid strokes
    const Picture picture = End();
    int reddest = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x) {
            const Rgba c = picture.At(x, y);
            EXPECT_NEAR(c.r + c.b, 255, 3) << x << "," << y;
            EXPECT_LE(c.r, 130) << x << "," << y;
            EXPECT_EQ(c.g, 0) << x << "," << y;
            reddest = std::max<int>(reddest, c.r);
        }
    EXPECT_GE(reddest, 126) << "no pixel of full coverage";
    const Rgba away = picture.At(150, 35);
    EXPECT_EQ(away.r, 0);
    EXPECT_EQ(away.b, 255);
}

// Drawing text must not change what the caller draws next: blending off, the
// caller's texture and its stage states, as the caller left them.
TEST_F(FontRender, CallersStatesSurviveText) {
    Open(160, 40);
    if (!font_) return;
    IDirect3DTexture9* green = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &green, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(green->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) reinterpret_cast<DWORD*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = 0xFF00FF00;
    ASSERT_EQ(green->UnlockRect(0), D3D_OK);
    Begin(0xFF000000);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetTexture(0, green);
    Text(10, 10, win32::Cp1251("текст"), 0xFFFFFFFF);
    // Alpha 0x40: blended it would come out dark, drawn as the caller asked it
    // is the caller's texture x white, full green.
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const ScreenTexVertex quad[4] = {{100, 35, 0, 1, 0x40FFFFFF, 0, 1}, {100, 5, 0, 1, 0x40FFFFFF, 0, 0},
                                     {150, 35, 0, 1, 0x40FFFFFF, 1, 1}, {150, 5, 0, 1, 0x40FFFFFF, 1, 0}};
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
    device_->SetTexture(0, nullptr);
    const Picture picture = End();
    green->Release();
    const Rgba inside = picture.At(125, 20);
    EXPECT_EQ(inside.r, 0);
    EXPECT_EQ(inside.g, 255);
    EXPECT_EQ(inside.b, 0);
}

// D3DX draws text through its sprite, with shaders of its own: text inside an
// effect pass lands where it would outside, and what the pass draws after it
// still goes through the pass.
TEST_F(FontRender, TextInsideAnEffectPassIsDrawnAsOutside) {
    Open(200, 150);
    if (!font_) return;
    ID3DXEffect* effect = nullptr;
    const std::string path = std::string(VIEWER_SOURCE_DIR) + "/demo/fx/shadow/phong.fx";
    ASSERT_EQ(D3DXCreateEffectFromFileA(device_, path.c_str(), nullptr, nullptr, 0, nullptr, &effect, nullptr), D3D_OK);
    const Camera camera = MakeCamera(2.0f, 2.0f, -5.0f, 200.0f / 150.0f);
    effect->SetMatrix("mat_World_View_Proj", &camera.worldViewProjection);
    effect->SetMatrix("matWorld", &camera.world);
    const float light[4] = {-5.0f, 5.0f, -5.0f, 1.0f}, eye[4] = {2.0f, 2.0f, -5.0f, 1.0f};
    effect->SetValue("LightPos", light, sizeof light);
    effect->SetValue("View_Pos", eye, sizeof eye);
    const auto frame = [&](bool textInPass) {
        Begin(0xFF000000);
        SetCamera(device_, 2.0f, 2.0f, -5.0f, 200.0f / 150.0f);
        EXPECT_TRUE(DrawEffect(effect, [&] {
            if (textInPass) Text(10, 10, "Overlay 123", 0xFFFFFF00);
            DrawCube(device_);
        }));
        if (!textInPass) Text(10, 10, "Overlay 123", 0xFFFFFF00);
        return End();
    };
    const Picture inPass = frame(true);
    const Picture afterPass = frame(false);
    effect->Release();
    EXPECT_EQ(Compare(inPass, afterPass, 2).pixelsOverTolerance, 0);
    int yellow = 0;
    for (int y = 8; y < 25; ++y)
        for (int x = 8; x < 90; ++x) yellow += inPass.At(x, y).r > 200 && inPass.At(x, y).b < 80 ? 1 : 0;
    EXPECT_GT(yellow, 40);
    const Rgba cube = inPass.At(100, 75);
    EXPECT_GT(cube.r, cube.b);  // the effect's warm clay, not fixed-function white
}

}  // namespace
}  // namespace render_test
