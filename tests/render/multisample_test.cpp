// The back buffer's multisampling: a frame drawn with D3DRS_MULTISAMPLEANTIALIAS
// on goes through the device's own multisampled buffer and comes out with
// smoothed edges; with it off (or a presentation without samples) the frame
// goes straight to the window's single-sample buffer and no multisampled
// storage is ever made. The choice is made at the frame's first clear or draw
// of the back buffer and kept until Present.
#include "draw_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3d9/device.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>


namespace render_test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct ColourVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    D3DCOLOR colour;
};

// Samples per pixel of the framebuffer the device draws into now, as the GL sees it.
int DrawnFramebufferSamples() {
    GLint samples = -1;
    glGetIntegerv(GL_SAMPLES, &samples);
    return samples;
}

// Pixels of channel `channel` neither off nor fully on within the rectangle:
// the blended pixels along a multisampled edge.
int BlendedPixels(const Picture& p, int x0, int y0, int x1, int y1, int channel = 0) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Rgba c = p.At(x, y);
            const int v = channel == 0 ? c.r : channel == 1 ? c.g : c.b;
            if (v > 8 && v < 247) ++count;
        }
    }
    return count;
}

class Multisample : public ::testing::Test {
protected:
    // Leaves gl_ null (and the test ended) without headless GL.
    void Open(D3DMULTISAMPLE_TYPE type) {
        device_ = nullptr;
        gl_ = nullptr;
        if (!offscreen_.Open(kWidth, kHeight, type)) END_TEST_WITHOUT_GL();
        device_ = offscreen_.Device();
        gl_ = dynamic_cast<d3d9::Device*>(device_);
        ASSERT_NE(gl_, nullptr);
    }
    void SetAntialias(bool on) { device_->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, on ? TRUE : FALSE); }
    void Clear(D3DCOLOR colour) {
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK);
    }
    // A white triangle in clip space whose edges all lie at an angle to the
    // pixel grid, at depth `z`.
    void DrawSlantedTriangle(D3DCOLOR colour = 0xFFFFFFFF, float z = 0.5f) {
        SetIdentityTransforms(device_);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        const ColourVertex triangle[3] = {
            {-0.8f, -0.7f, z, colour}, {-0.1f, 0.85f, z, colour}, {0.75f, -0.35f, z, colour}};
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColourVertex)), D3D_OK);
    }
    Picture Read() const { return offscreen_.ReadBackBuffer(); }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
    d3d9::Device* gl_ = nullptr;
};

// Each row is one presentation and render-state history. The second frame
// starts with the state the first ended with, so a switch made in the middle
// of a frame shows there.
TEST_F(Multisample, FrameBufferFollowsTheRenderStateAtTheFramesStart) {
    struct Case {
        const char* what;
        D3DMULTISAMPLE_TYPE type;
        bool atClear, atDraw;  // the render state at the frame's first clear and at its draw
        int firstFrameSamples;
        bool firstFrameBlended;
        bool secondFrameBlended;
    };
    const Case cases[] = {
        {"on throughout", D3DMULTISAMPLE_4_SAMPLES, true, true, 4, true, true},
        {"off throughout", D3DMULTISAMPLE_4_SAMPLES, false, false, 0, false, false},
        {"switched on mid-frame: from the next frame", D3DMULTISAMPLE_4_SAMPLES, false, true, 0, false, true},
        {"switched off mid-frame: the buffer stays, the draw is aliased", D3DMULTISAMPLE_4_SAMPLES, true, false, 4,
         false, false},
        {"on, but the presentation asked for no samples", D3DMULTISAMPLE_NONE, true, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.type);
        if (!gl_) return;
        SetAntialias(c.atClear);
        Clear(0xFF000000);
        SetAntialias(c.atDraw);
        DrawSlantedTriangle();
        EXPECT_EQ(DrawnFramebufferSamples(), c.firstFrameSamples);
        const Picture before = Read();
        ASSERT_FALSE(before.rgba.empty());
        EXPECT_EQ(BlendedPixels(before, 0, 0, kWidth, kHeight) > 20, c.firstFrameBlended);
        EXPECT_GT(before.At(60, 60).r, 250) << "the triangle is drawn";
        EXPECT_EQ(before.At(5, 5).r, 0) << "and nothing outside it";
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Picture presented = Read();
        EXPECT_EQ(presented.rgba, before.rgba) << "Present shows the frame as it was drawn";

        Clear(0xFF000000);
        DrawSlantedTriangle();
        const Picture second = Read();
        EXPECT_EQ(BlendedPixels(second, 0, 0, kWidth, kHeight) > 20, c.secondFrameBlended);
        // Storage is made when first needed and never without antialiasing.
        EXPECT_EQ(gl_->MultisampleBufferSamples(), c.firstFrameSamples > 0 || c.secondFrameBlended ? 4 : 0);
    }
}

// A pass into a texture and back to the back buffer, the way the alternative
// renderers go: the back buffer returned by GetRenderTarget, its automatic
// depth buffer, clears of a rectangle and the viewport all reach the buffer
// the frame draws into, in both modes.
TEST_F(Multisample, RenderToTextureAndBackKeepsTheFramesBuffers) {
    for (bool antialias : {true, false}) {
        SCOPED_TRACE(antialias ? "antialiased" : "aliased");
        Open(D3DMULTISAMPLE_4_SAMPLES);
        if (!gl_) return;
        SetAntialias(antialias);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                         nullptr), D3D_OK);
        IDirect3DSurface9 *level = nullptr, *backBuffer = nullptr, *autoDepth = nullptr, *depth = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
        ASSERT_EQ(device_->GetRenderTarget(0, &backBuffer), D3D_OK);
        ASSERT_EQ(device_->GetDepthStencilSurface(&autoDepth), D3D_OK);
        ASSERT_EQ(device_->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                     nullptr), D3D_OK);

        // The frame starts on the back buffer: a near red triangle.
        Clear(0xFF000000);
        DrawSlantedTriangle(0xFFFF0000, 0.2f);
        // A pass into the texture with its own depth buffer.
        ASSERT_EQ(device_->SetRenderTarget(0, level), D3D_OK);
        ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0), D3D_OK);
        EXPECT_EQ(DrawnFramebufferSamples(), 0) << "textures are never multisampled";
        // Back to the back buffer: what the frame drew there is still there, and its depth still holds.
        ASSERT_EQ(device_->SetRenderTarget(0, backBuffer), D3D_OK);
        ASSERT_EQ(device_->SetDepthStencilSurface(autoDepth), D3D_OK);
        D3DVIEWPORT9 viewport{};
        device_->GetViewport(&viewport);
        EXPECT_EQ(viewport.Width, UINT(kWidth));
        DrawSlantedTriangle(0xFF0000FF, 0.8f);  // behind the red one: hidden
        const D3DRECT corner{0, 0, 20, 10};
        ASSERT_EQ(device_->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFF00, 1.0f, 0), D3D_OK);
        device_->SetTexture(0, texture);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
        const ScreenTexVertex quad[4] = {{130, 120, 0, 1, 0xFFFFFFFF, 0, 1}, {130, 90, 0, 1, 0xFFFFFFFF, 0, 0},
                                         {160, 120, 0, 1, 0xFFFFFFFF, 1, 1}, {160, 90, 0, 1, 0xFFFFFFFF, 1, 0}};
        ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex)), D3D_OK);
        device_->SetTexture(0, nullptr);
        EXPECT_EQ(DrawnFramebufferSamples(), antialias ? 4 : 0);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const Picture p = Read();
        ASSERT_FALSE(p.rgba.empty());
        const Rgba red = p.At(60, 60), yellow = p.At(5, 5), belowCorner = p.At(5, 12), texel = p.At(145, 105);
        EXPECT_EQ(red.r, 255);
        EXPECT_EQ(red.b, 0) << "the far triangle stays behind the near one";
        EXPECT_EQ(yellow.r + yellow.g + yellow.b, 255 * 2) << "the rectangle cleared";
        EXPECT_EQ(belowCorner.r + belowCorner.g + belowCorner.b, 0) << "and only it";
        EXPECT_EQ(texel.g, 255) << "the texture drawn on the back buffer";
        EXPECT_EQ(BlendedPixels(p, 0, 0, kWidth, 80) > 20, antialias);
        EXPECT_EQ(gl_->MultisampleBufferSamples() > 0, antialias);
        for (IUnknown* u : {static_cast<IUnknown*>(level), static_cast<IUnknown*>(backBuffer),
                            static_cast<IUnknown*>(autoDepth), static_cast<IUnknown*>(depth),
                            static_cast<IUnknown*>(texture)})
            u->Release();
    }
}

// Screen-space primitives are multisampled like the rest, as Direct3D does
// them: the overlay's glyph quads, whose edges lie between pixels (on half
// coordinates), stay crisp, and a quad drawn first at depth 0, as the overlay
// is, hides what the scene draws behind it in every sample. (Drawn with
// multisampling off, the quad's depth reached only some samples on Mesa, and
// the scene showed through half of the overlay.)
TEST_F(Multisample, OverlayStaysCrispAndHidesTheSceneDrawnAfterIt) {
    Open(D3DMULTISAMPLE_4_SAMPLES);
    if (!gl_) return;
    SetAntialias(true);
    Clear(0xFF000000);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Inside the triangle, which is drawn after it and further away.
    const float x0 = 59.5f, x1 = 99.5f, y0 = 49.5f, y1 = 79.5f;
    const ScreenVertex overlay[4] = {{x0, y1, 0.0f, 1, 0xFF00FF00},
                                     {x0, y0, 0.0f, 1, 0xFF00FF00},
                                     {x1, y1, 0.0f, 1, 0xFF00FF00},
                                     {x1, y0, 0.0f, 1, 0xFF00FF00}};
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, overlay, sizeof(ScreenVertex)), D3D_OK);
    DrawSlantedTriangle(0xFFFF0000);
    EXPECT_EQ(DrawnFramebufferSamples(), 4);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const Picture p = Read();
    ASSERT_FALSE(p.rgba.empty());
    EXPECT_GT(BlendedPixels(p, 0, 0, kWidth, kHeight, 0), 20) << "the scene's edges are smoothed";
    // Pixel centres (whole coordinates) inside the quad are its green alone;
    // the ring around it is the triangle's red alone.
    for (int y = int(y0) - 2; y <= int(y1) + 2; ++y) {
        for (int x = int(x0) - 2; x <= int(x1) + 2; ++x) {
            const bool inside = x > x0 && x < x1 && y > y0 && y < y1;
            const Rgba c = p.At(x, y);
            ASSERT_EQ(c.g, inside ? 255 : 0) << x << ", " << y;
            ASSERT_EQ(c.r, inside ? 0 : 255) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace render_test
