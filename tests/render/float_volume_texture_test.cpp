// Floating-point and volume textures as effects sample them: made from DDS
// files by the D3DX loaders, bound with SetTexture, read by a pixel shader
// drawn through the device's effect path (3D and cube samplers have no
// fixed-function use).
#include "draw_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3d9/effect_host.h"
#include "platform/d3dx9/texture_loader.h"
#include "support/dds_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace render_test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

void ExpectColour(const Picture& p, int x, int y, Rgba expected, const std::string& where) {
    SCOPED_TRACE(where + " at " + std::to_string(x) + ", " + std::to_string(y));
    const Rgba c = p.At(x, y);
    EXPECT_NEAR(c.r, expected.r, 2);
    EXPECT_NEAR(c.g, expected.g, 2);
    EXPECT_NEAR(c.b, expected.b, 2);
}

std::string AsString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class EffectSampling : public ::testing::Test {
protected:
    void SetUp() override {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
        host_ = d3d9::EffectHostOf(device_);
        ASSERT_NE(host_, nullptr);
        // Point sampling: every texel shows as it is.
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
    // Fills the back buffer with `pixelShader` (sampler on unit 0) and reads it back.
    Picture DrawWith(const char* pixelShader) {
        std::string log;
        int program = host_->LinkEffectProgram("", pixelShader, &log);
        EXPECT_GE(program, 0) << log;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device_->BeginScene();
        host_->UseEffectProgram(program);
        DrawScreenRect(device_, 0, 0, kWidth, kHeight, 0xFFFFFFFF);
        host_->UseEffectProgram(-1);
        device_->EndScene();
        Picture p = offscreen_.ReadBackBuffer();
        return p;
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
    d3d9::EffectHost* host_ = nullptr;
    testing_support::TempFolder folder_;
};

// A 2 x 2 x 4 volume of half floats with three levels: level 0's slices are
// red, green, blue and grey (0.5); level 1's two slices are yellow and cyan;
// level 2 is magenta. The top half of the picture shows level 0 (four columns,
// one per slice), the bottom half level 1 (two columns).
TEST_F(EffectSampling, VolumeFromDdsShowsEachSliceAndLevel) {
    DrawWithoutMultisampling(device_);
    std::vector<std::uint8_t> payload;
    auto texels = [&](int count, float r, float g, float b) {
        for (int i = 0; i < count; ++i) dds_file::PutHalves(payload, {r, g, b, 1.0f});
    };
    texels(4, 1, 0, 0), texels(4, 0, 1, 0), texels(4, 0, 0, 1), texels(4, 0.5f, 0.5f, 0.5f);
    texels(1, 1, 1, 0), texels(1, 0, 1, 1);
    texels(1, 1, 0, 1);
    folder_.Write("volume.dds", AsString(dds_file::Make(2, 2, 4, 3, dds_file::ByNumber(113), dds_file::kVolume, payload)));
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileA(device_, (folder_ / "volume.dds").c_str(), &volume), D3D_OK);
    ASSERT_EQ(volume->GetLevelCount(), 3u);
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(volume->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A16B16G16R16F);
    EXPECT_EQ(desc.Depth, 2u);
    ASSERT_EQ(device_->SetTexture(0, volume), D3D_OK);
    Picture p = DrawWith(R"(#version 330 core
uniform sampler3D volume;
out vec4 colour;
void main() {
    bool top = gl_FragCoord.y >= 60.0;
    float slices = top ? 4.0 : 2.0;
    float slice = floor(gl_FragCoord.x / (160.0 / slices));
    colour = textureLod(volume, vec3(0.5, 0.5, (slice + 0.5) / slices), top ? 0.0 : 1.0);
}
)");
    device_->SetTexture(0, nullptr);
    volume->Release();
    const ReferenceCheck check = CheckAgainstReference(p, "volume_slices", 3);
    EXPECT_TRUE(check.ok) << check.message;
    ExpectColour(p, 20, 30, {255, 0, 0, 0}, "level 0 slice 0");
    ExpectColour(p, 60, 30, {0, 255, 0, 0}, "level 0 slice 1");
    ExpectColour(p, 100, 30, {0, 0, 255, 0}, "level 0 slice 2");
    ExpectColour(p, 140, 30, {128, 128, 128, 0}, "level 0 slice 3");
    ExpectColour(p, 40, 90, {255, 255, 0, 0}, "level 1 slice 0");
    ExpectColour(p, 120, 90, {0, 255, 255, 0}, "level 1 slice 1");
}

// A half-float cube map (once refused as an unknown compressed format):
// six columns, each looking along one axis, show the six face colours.
TEST_F(EffectSampling, HalfFloatCubeMapShowsItsFaces) {
    const float faces[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    std::vector<std::uint8_t> payload;
    for (const auto& f : faces)
        for (int i = 0; i < 4; ++i) dds_file::PutHalves(payload, {f[0], f[1], f[2], 1.0f});
    folder_.Write("cube.dds", AsString(dds_file::Make(2, 2, 0, 0, dds_file::ByNumber(113),
                                                      dds_file::kCube | dds_file::kAllFaces, payload)));
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileA(device_, (folder_ / "cube.dds").c_str(), &cube), D3D_OK);
    ASSERT_EQ(device_->SetTexture(0, cube), D3D_OK);
    Picture p = DrawWith(R"(#version 330 core
uniform samplerCube cube;
out vec4 colour;
void main() {
    const vec3 axes[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1), vec3(0, 0, -1));
    colour = texture(cube, axes[int(gl_FragCoord.x / (160.0 / 6.0))]);
}
)");
    device_->SetTexture(0, nullptr);
    cube->Release();
    const char* names[6] = {"+X", "-X", "+Y", "-Y", "+Z", "-Z"};
    for (int face = 0; face < 6; ++face)
        ExpectColour(p, int((face + 0.5f) * kWidth / 6), 60,
                     {std::uint8_t(faces[face][0] * 255), std::uint8_t(faces[face][1] * 255), std::uint8_t(faces[face][2] * 255), 0},
                     names[face]);
}

// A float texture from a DDS file on the fixed-function path: the missing
// channels of G32R32F read as 1, as Direct3D samples them.
TEST_F(EffectSampling, FloatDdsDrawnByTheFixedFunction) {
    std::vector<std::uint8_t> payload;
    for (int i = 0; i < 4; ++i) dds_file::PutFloats(payload, {0.25f, 0.0f});
    folder_.Write("rg.dds", AsString(dds_file::Make(2, 2, 0, 0, dds_file::ByNumber(115), 0, payload)));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device_, (folder_ / "rg.dds").c_str(), &texture), D3D_OK);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->BeginScene();
    const ScreenTexVertex quad[4] = {{0, 120, 0, 1, 0xFFFFFFFF, 0, 1}, {0, 0, 0, 1, 0xFFFFFFFF, 0, 0},
                                     {160, 120, 0, 1, 0xFFFFFFFF, 1, 1}, {160, 0, 0, 1, 0xFFFFFFFF, 1, 0}};
    device_->SetTexture(0, texture);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenTexVertex));
    device_->SetTexture(0, nullptr);
    device_->EndScene();
    Picture p = offscreen_.ReadBackBuffer();
    texture->Release();
    ExpectColour(p, 80, 60, {64, 0, 255, 0}, "centre");
}

// LockBox of part of an uploaded level leaves the rest as it was (the level
// is read back from GL), and the box starts the pointer at its corner.
TEST_F(EffectSampling, LockedBoxKeepsTheTexelsAroundIt) {
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device_->CreateVolumeTexture(4, 2, 3, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    EXPECT_EQ(volume->GetType(), D3DRTYPE_VOLUMETEXTURE);
    D3DLOCKED_BOX locked{};
    ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3D_OK);
    ASSERT_EQ(locked.RowPitch, 16);
    ASSERT_EQ(locked.SlicePitch, 32);
    std::vector<std::uint8_t> before(96);
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = std::uint8_t(i);
    std::memcpy(locked.pBits, before.data(), before.size());
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);

    const D3DBOX box = {1, 1, 3, 2, 2, 3};  // x 1..2, y 1, slice 2
    ASSERT_EQ(volume->LockBox(0, &locked, &box, 0), D3D_OK);
    std::memset(locked.pBits, 0xEE, 8);
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    std::vector<std::uint8_t> expected = before;
    std::memset(&expected[2 * 32 + 1 * 16 + 1 * 4], 0xEE, 8);
    ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3D_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 96), expected);
    volume->UnlockBox(0);

    const D3DBOX outside = {0, 0, 5, 1, 0, 1};
    EXPECT_EQ(volume->LockBox(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    const D3DBOX empty = {1, 0, 1, 1, 0, 1};
    EXPECT_EQ(volume->LockBox(0, &locked, &empty, 0), D3DERR_INVALIDCALL);
    volume->Release();

    // Volumes here take uncompressed formats only, and no render targets.
    EXPECT_EQ(device_->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &volume, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(volume, nullptr);
}

}  // namespace
}  // namespace render_test
