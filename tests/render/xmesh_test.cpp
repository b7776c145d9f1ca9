// .x meshes with their textures, loaded by D3DXLoadMeshFromXA and
// D3DXCreateTextureFromFileA and drawn subset by subset as the viewer's
// fixed-function objects draw them.
#include "draw_helpers.h"
#include "offscreen_device.h"
#include "picture.h"
#include "support/test_data.h"

#include "platform/d3dx9/d3dx9mesh.h"
#include "platform/d3dx9/d3dx9tex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render_test {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr D3DCOLOR kClear = 0xFF203040;

struct LoadedMesh {
    ID3DXMesh* mesh = nullptr;
    std::vector<D3DMATERIAL9> materials;
    std::vector<IDirect3DTexture9*> textures;
    ~LoadedMesh() {
        for (IDirect3DTexture9* t : textures)
            if (t) t->Release();
        if (mesh) mesh->Release();
    }
};

// Texture names are relative to the mesh's folder, as in the scene's working folder.
void Load(IDirect3DDevice9* device, const std::string& folder, const char* file, LoadedMesh& out) {
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA((folder + "/" + file).c_str(), D3DXMESH_SYSTEMMEM, device, nullptr, &materials,
                                 nullptr, &count, &out.mesh),
              S_OK);
    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    for (DWORD i = 0; i < count; ++i) {
        D3DMATERIAL9 m = records[i].MatD3D;
        m.Ambient = m.Diffuse;
        out.materials.push_back(m);
        IDirect3DTexture9* texture = nullptr;
        if (records[i].pTextureFilename && records[i].pTextureFilename[0]) {
            EXPECT_EQ(D3DXCreateTextureFromFileA(device, (folder + "\\" + records[i].pTextureFilename).c_str(), &texture),
                      S_OK)
                << records[i].pTextureFilename;
        }
        out.textures.push_back(texture);
    }
    materials->Release();
}

class XMeshRender : public ::testing::Test {
protected:
    void SetUp() override {
        OPEN_OFFSCREEN_DEVICE_OR_SKIP(offscreen_, kWidth, kHeight);
        device_ = offscreen_.Device();
    }

    // Lighting off: each subset shows its texture (or white) as it is.
    Picture Draw(const LoadedMesh& loaded, float eyeX, float eyeY, float eyeZ) {
        SetCamera(device_, eyeX, eyeY, eyeZ, float(kWidth) / kHeight);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ZENABLE, TRUE);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        for (DWORD i = 0; i < loaded.materials.size(); ++i) {
            device_->SetMaterial(&loaded.materials[i]);
            device_->SetTexture(0, loaded.textures[i]);
            loaded.mesh->DrawSubset(i);
        }
        device_->SetTexture(0, nullptr);
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        return offscreen_.ReadBackBuffer();
    }

    OffscreenDevice offscreen_;
    IDirect3DDevice9* device_ = nullptr;
};

bool IsClear(Rgba c) { return c.r == 0x20 && c.g == 0x30 && c.b == 0x40; }

TEST_F(XMeshRender, TigerWithItsTexture) {
    LoadedMesh tiger;
    Load(device_, testing_support::TestDataPath("sdk"), "tiger.x", tiger);
    ASSERT_EQ(tiger.textures.size(), 1u);
    ASSERT_NE(tiger.textures[0], nullptr);
    const Picture picture = Draw(tiger, -2.9f, 1.0f, -2.3f);
    ASSERT_FALSE(picture.rgba.empty());
    // The tiger fills the middle, the corners are background, and its stripes
    // give dark and orange pixels (the texture is on, not plain white).
    EXPECT_FALSE(IsClear(picture.At(kWidth / 2, kHeight / 2)));
    EXPECT_TRUE(IsClear(picture.At(2, 2)));
    EXPECT_TRUE(IsClear(picture.At(kWidth - 3, kHeight - 3)));
    int orange = 0, dark = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = picture.At(x, y);
            if (IsClear(c)) continue;
            if (c.r > 150 && c.g > 60 && c.b < 100 && c.r > c.b + 60) ++orange;
            if (c.r + c.g + c.b < 120) ++dark;
        }
    EXPECT_GT(orange, 200);
    EXPECT_GT(dark, 50);
    const ReferenceCheck check = CheckAgainstReference(picture, "xmesh_tiger", 3, 30);
    EXPECT_TRUE(check.ok) << check.message;
}

TEST_F(XMeshRender, RoomWithThreeTexturedSubsets) {
    LoadedMesh room;
    Load(device_, testing_support::TestDataPath("sdk"), "room.x", room);
    ASSERT_EQ(room.textures.size(), 3u);
    for (IDirect3DTexture9* t : room.textures) ASSERT_NE(t, nullptr);
    // From inside the room, near one wall, looking across it.
    const Picture picture = Draw(room, 0.5f, 0.5f, -5.0f);
    ASSERT_FALSE(picture.rgba.empty());
    // Inside a closed room no background shows.
    for (int y = 0; y < kHeight; y += 10)
        for (int x = 0; x < kWidth; x += 10) ASSERT_FALSE(IsClear(picture.At(x, y))) << x << "," << y;
    const ReferenceCheck check = CheckAgainstReference(picture, "xmesh_room", 3, 30);
    EXPECT_TRUE(check.ok) << check.message;
}

}  // namespace
}  // namespace render_test
