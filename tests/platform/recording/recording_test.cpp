// The recording device: the lines it writes, the failures a script makes,
// and the memory behind its buffers and meshes.
#include "platform/recording/recording.h"

#include "platform/d3dx9/d3dx9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

class Recording : public ::testing::Test {
protected:
    // Release order is device, then the Direct3D object, then Uninstall. The null checks matter
    // because CreationFailuresBeforeTheDevice never gets a device and ScriptedFailures nulls both
    // pointers after releasing them itself.
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        recording::Uninstall();
    }
    // Direct3DCreate9 + CreateDevice as the viewer makes them; the log starts empty after.
    void Start(const recording::RecordingScript& script = recording::RecordingScript()) {
        // The script must be installed before Direct3DCreate9 so that creation already runs
        // against it; ScriptedFailures relies on this when each row brings its own script.
        recording::Install(script);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_), D3D_OK);
        // Dropping the two creation lines lets each test's expected log begin with its own first
        // call.
        recording::Clear();
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// Calls Install directly rather than Start, because Start would clear the very creation lines this
// test checks.
TEST_F(Recording, DeviceCreationIsLoggedWithItsPresentationParameters) {
    recording::Install();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_), D3D_OK);
    // D3D_SDK_VERSION is logged as its number, 32, and the creation flag by name, while the
    // present parameters stay out of the line.
    const std::vector<std::string> expected = {
        "Direct3DCreate9(32) -> d3d",
        "d3d.CreateDevice(0, HAL, null, SOFTWARE_VERTEXPROCESSING) -> device",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
    // The present parameters are kept apart from the log, so their fields are checked through
    // LastPresentParameters instead.
    EXPECT_EQ(recording::LastPresentParameters().MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
}

// The device-setup sequence in the documented line format.
TEST_F(Recording, LinesUseSymbolicNames) {
    Start();
    device_->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    // A cull value with no name comes out in hex (0x7FFFFFFF), while D3DCULL_NONE and D3DBLEND_ONE
    // come out as plain numbers; sampler filters, by contrast, are named.
    device_->SetRenderState(D3DRS_CULLMODE, 0x7FFFFFFF);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    ID3DXFont* font = nullptr;
    // FW_BOLD is logged as 700 and DEFAULT_CHARSET as 1; the result is labelled font1 as the first
    // font made.
    ASSERT_EQ(D3DXCreateFontA(device_, -11, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Arial", &font), D3D_OK);
    // Right and bottom stay 0; with DT_NOCLIP (logged as 0x100) the rectangle only places the
    // text.
    RECT r{310, 5, 0, 0};
    // The text is logged byte for byte inside quotes, with its own quotes escaped as \" in the
    // expected line.
    font->DrawTextA(nullptr, "[\xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE0 \"map\"]", -1, &r, DT_NOCLIP, 0xFF666666);
    IDirect3DTexture9* depthMap = nullptr;
    // The texture is labelled tex1 and its surface level tex1.level0, and that label is what
    // SetRenderTarget shows.
    ASSERT_EQ(device_->CreateTexture(1024, 1024, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &depthMap, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(depthMap->GetSurfaceLevel(0, &level), D3D_OK);
    device_->SetRenderTarget(0, level);
    // The clear flags are joined with | by name, and the depth 1.0f is printed as 1.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    level->Release();
    depthMap->Release();
    font->Release();
    const std::vector<std::string> expected = {
        "SetRenderState(ANTIALIASEDLINEENABLE, 1)",
        "SetRenderState(CULLMODE, 0x7FFFFFFF)",
        "SetRenderState(CULLMODE, 1)",
        "SetRenderState(SRCBLEND, 2)",
        "SetRenderState(AMBIENT, 0xFF202020)",
        "SetSamplerState(0, MINFILTER, ANISOTROPIC)",
        "D3DXCreateFontA(-11, 0, 700, 0, 0, 1, 0, 0, 0, \"Arial\") -> font1",
        "font1.DrawTextA(\"[\xE7\xE0\xE3\xF0\xF3\xE7\xEA\xE0 \\\"map\\\"]\", -1, (310,5,0,0), 0x100, 0xFF666666)",
        "CreateTexture(1024, 1024, 1, RENDERTARGET, R32F, DEFAULT) -> tex1",
        "tex1.GetSurfaceLevel(0) -> tex1.level0",
        "SetRenderTarget(0, tex1.level0)",
        "Clear(0, null, TARGET|ZBUFFER, 0xFF000000, 1, 0)",
        "SetFVF(XYZRHW|DIFFUSE)",
        "tex1.Release()",  // the level's release counts on its texture
        "tex1.Release()",
        "font1.Release()",
    };
    // On a mismatch, LogText is streamed in so the whole recorded log appears in the failure
    // message.
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
}

TEST_F(Recording, ScriptedFailures) {
    // Each row pairs a script with one call that the script makes fail and the single log line
    // expected for it.
    struct Row {
        const char* name;
        recording::RecordingScript script;
        std::function<HRESULT(IDirect3DDevice9*)> call;
        std::string line;
    };
    // Builds a script that fails the given call names and, independently, any call whose file
    // argument matches one of the given paths.
    auto failing = [](std::set<std::string> calls, std::set<std::string> paths = {}) {
        recording::RecordingScript s;
        s.failingCalls = std::move(calls);
        s.failingPaths = std::move(paths);
        return s;
    };
    const Row rows[] = {
        {"BeginScene", failing({"BeginScene"}), [](IDirect3DDevice9* d) { return d->BeginScene(); },
         "BeginScene() -> D3DERR_INVALIDCALL"},
        {"font", failing({"D3DXCreateFontA"}),
         [](IDirect3DDevice9* d) {
             // A non-null sentinel in the out pointer, so a nullptr afterwards proves that the
             // failure cleared it; otherwise S_OK is returned and the row fails.
             ID3DXFont* f = reinterpret_cast<ID3DXFont*>(1);
             HRESULT hr = D3DXCreateFontA(d, -11, 0, 700, 0, 0, 1, 0, 0, 0, "Arial", &f);
             return f == nullptr ? hr : S_OK;  // the out pointer is cleared
         },
         "D3DXCreateFontA(-11, 0, 700, 0, 0, 1, 0, 0, 0, \"Arial\") -> E_FAIL"},
        {"one effect path", failing({}, {"fx\\shadow\\Phong.fx"}),
         [](IDirect3DDevice9* d) {
             // Only this exact path is scripted to fail, so other effect files would still load.
             ID3DXEffect* e = nullptr;
             return D3DXCreateEffectFromFileA(d, "fx\\shadow\\Phong.fx", nullptr, nullptr, 0, nullptr, &e, nullptr);
         },
         "D3DXCreateEffectFromFileA(\"fx\\\\shadow\\\\Phong.fx\", 0) -> E_FAIL"},
        {"texture path", failing({}, {"textures\\stones.bmp"}),
         [](IDirect3DDevice9* d) {
             IDirect3DTexture9* t = nullptr;
             return D3DXCreateTextureFromFileA(d, "textures\\stones.bmp", &t);
         },
         "D3DXCreateTextureFromFileA(\"textures\\\\stones.bmp\") -> E_FAIL"},
        {"vertex buffer", failing({"CreateVertexBuffer"}),
         [](IDirect3DDevice9* d) {
             IDirect3DVertexBuffer9* b = nullptr;
             // The FVF 0x44 appears in the log as XYZRHW|DIFFUSE, so the flag names are decoded
             // from the number.
             return d->CreateVertexBuffer(120, 0, 0x44, D3DPOOL_DEFAULT, &b, nullptr);
         },
         "CreateVertexBuffer(120, 0, XYZRHW|DIFFUSE, DEFAULT) -> D3DERR_INVALIDCALL"},
        {"mesh path", failing({}, {"missing.x"}),
         [](IDirect3DDevice9* d) {
             ID3DXMesh* m = nullptr;
             ID3DXBuffer* materials = nullptr;
             // Starting the count at 7 lets the check see that a failed load zeroes it and leaves
             // materials null.
             DWORD n = 7;
             HRESULT hr = D3DXLoadMeshFromXA("missing.x", D3DXMESH_SYSTEMMEM, d, nullptr, &materials, nullptr, &n, &m);
             return n == 0 && materials == nullptr ? hr : S_OK;
         },
         "D3DXLoadMeshFromXA(\"missing.x\", SYSTEMMEM) -> E_FAIL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Start reinstalls the row's script and clears the creation lines, so each row's log holds
        // only its one call.
        Start(row.script);
        // A failure HRESULT is negative, so less than 0 covers both E_FAIL and D3DERR_INVALIDCALL.
        EXPECT_LT(row.call(device_), 0);
        EXPECT_EQ(recording::CallLog(), std::vector<std::string>{row.line}) << recording::LogText();
        // The objects are released and nulled here so the next row's Start can refill them and
        // TearDown does not release them again.
        device_->Release();
        d3d_->Release();
        device_ = nullptr;
        d3d_ = nullptr;
    }
}

TEST_F(Recording, CreationFailuresBeforeTheDevice) {
    recording::RecordingScript script;
    script.failingCalls = {"Direct3DCreate9"};
    // With Direct3DCreate9 scripted to fail, the call returns null and logs the line with "->
    // null".
    recording::Install(script);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
    script.failingCalls = {"CreateDevice"};
    // SetScript swaps the failures without reinstalling, so the first line stays in the log and
    // creation now succeeds.
    recording::SetScript(script);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    // A non-null sentinel, so the null check at 183 shows the failed CreateDevice clears the out
    // pointer.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_LT(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x20, &pp, &device), 0);
    EXPECT_EQ(device, nullptr);
    // Three lines: the failed creation, the second successful creation and the failed
    // CreateDevice.
    ASSERT_EQ(recording::CallLog().size(), 3u) << recording::LogText();
    EXPECT_EQ(recording::CallLog()[0], "Direct3DCreate9(32) -> null");
    // " -> D3DERR_NOTAVAILABLE" is 4 + 19 = 23 characters, so only the result suffix of the
    // CreateDevice line is compared.
    EXPECT_EQ(recording::CallLog()[2].substr(recording::CallLog()[2].size() - 23), " -> D3DERR_NOTAVAILABLE");
}

// The screen quad as the viewer builds it: the bytes written through the locks can be read back.
TEST_F(Recording, MeshMemoryIsReal) {
    Start();
    ID3DXMesh* quad = nullptr;
    // XYZ|TEX1 is 3 + 2 floats, or 20 bytes per vertex, so the 4 vertices take 80 bytes and the 2
    // faces take 6 WORD indices, 12 bytes.
    ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_TEX1, device_, &quad), D3D_OK);
    // Four vertices of five floats each: position, then the texture coordinate.
    const float vertices[20] = {-1, -1, 1, 0, 1, -1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1, 1};
    void* data = nullptr;
    ASSERT_EQ(quad->LockVertexBuffer(0, &data), D3D_OK);
    // Copying into the locked pointer writes straight into the mesh's storage, which VertexBytes
    // reads back below.
    std::memcpy(data, vertices, sizeof vertices);
    quad->UnlockVertexBuffer();
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(quad->LockIndexBuffer(0, &data), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    quad->UnlockIndexBuffer();
    quad->DrawSubset(0);

    // VertexBytes and IndexBytes read the mesh memory directly, so they add no lines to the log.
    std::vector<unsigned char> bytes = recording::VertexBytes(quad);
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(std::memcmp(bytes.data(), vertices, 80), 0);
    std::vector<unsigned char> index = recording::IndexBytes(quad);
    ASSERT_EQ(index.size(), 12u);
    EXPECT_EQ(std::memcmp(index.data(), indices, 12), 0);
    const std::vector<std::string> expected = {
        "D3DXCreateMeshFVF(2, 4, MANAGED, XYZ|TEX1) -> mesh1",
        "mesh1.LockVertexBuffer(0)", "mesh1.UnlockVertexBuffer()",
        "mesh1.LockIndexBuffer(0)", "mesh1.UnlockIndexBuffer()",
        "mesh1.DrawSubset(0)",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
    quad->Release();
}

TEST_F(Recording, LoadedMeshesCarryTheScriptedMaterials) {
    recording::RecordingScript script;
    recording::RecordedMeshFile box;
    box.faces = 4;
    D3DMATERIAL9 red{};
    red.Diffuse = {1, 0, 0, 1};
    // The flag decides whether a material gets a filename pointer at all: "wood.bmp" with true
    // gives that name, "" with false gives nullptr, and "" with true gives an empty string.
    box.materials = {{red, "wood.bmp", true}, {red, "", false}, {red, "", true}};
    script.meshFiles = {{"box.x", box}};
    Start(script);
    ID3DXMesh* mesh = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD count = 0;
    ASSERT_EQ(D3DXLoadMeshFromXA("box.x", D3DXMESH_SYSTEMMEM, device_, nullptr, &materials, nullptr, &count, &mesh), D3D_OK);
    ASSERT_EQ(count, 3u);
    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_STREQ(records[0].pTextureFilename, "wood.bmp");
    EXPECT_EQ(records[1].pTextureFilename, nullptr);
    EXPECT_STREQ(records[2].pTextureFilename, "");
    EXPECT_EQ(records[0].MatD3D.Diffuse.r, 1.0f);
    // Room for four ranges, although only three come back, one per material.
    D3DXATTRIBUTERANGE table[4];
    DWORD size = 0;
    ASSERT_EQ(mesh->GetAttributeTable(table, &size), D3D_OK);
    ASSERT_EQ(size, 3u) << "every material has faces";
    // The load line reports both the mesh label and the material count.
    EXPECT_EQ(recording::CallLog().front(), "D3DXLoadMeshFromXA(\"box.x\", SYSTEMMEM) -> mesh1, 3 materials");
    materials->Release();
    mesh->Release();
}

TEST_F(Recording, StateReadsBackAndDrawsShowTheirVertices) {
    Start();
    D3DMATRIX world{};
    // Identity plus a translation in the fourth row; the log prints rows separated by ';', so 5
    // and -0.5 appear in the last row.
    world._11 = world._22 = world._33 = world._44 = 1;
    world._41 = 5;
    world._42 = -0.5f;
    device_->SetTransform(D3DTS_WORLD, &world);
    D3DMATRIX back{};
    // GetTransform is logged by its name only, while the matrix it returns must match the one set,
    // byte for byte.
    ASSERT_EQ(device_->GetTransform(D3DTS_WORLD, &back), D3D_OK);
    EXPECT_EQ(std::memcmp(&back, &world, sizeof world), 0);
    // A spot light's arrow line: 28-byte vertices drawn with the sphere's 24-byte format.
    device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
    // Two vertices of seven floats each, 28 bytes apiece, while XYZ|NORMAL is 24 bytes. The log
    // slices the data by the stride passed in, not by the FVF, and joins vertices with |.
    const float line[14] = {0, 0, 0, 0.392156869f, 0.392156869f, 0.392156869f, 1, 100, 0, 0, 0.392156869f, 0.392156869f, 0.392156869f, 1};
    // Printed floats use their shortest exact form, so 0.392156869f shows as 0.39215687.
    device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, 28);
    const std::vector<std::string> expected = {
        "SetTransform(WORLD, [1 0 0 0; 0 1 0 0; 0 0 1 0; 5 -0.5 0 1])",
        "GetTransform(WORLD)",
        "SetFVF(XYZ|NORMAL)",
        "DrawPrimitiveUP(LINELIST, 1, [0 0 0 0.39215687 0.39215687 0.39215687 1 | 100 0 0 0.39215687 0.39215687 0.39215687 1], 28)",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
}

// Stage states read by name. GetTexture is not logged and hands out the bound
// texture with a reference of its own; the device holds what it was given,
// so the texture outlives the caller's release while it is bound.
TEST_F(Recording, TextureStagesAndTheBoundTexture) {
    Start();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    device_->SetTexture(0, texture);
    // The caller's release is logged, yet the texture survives because the device holds its own
    // reference while it is bound.
    texture->Release();
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    // Combined argument flags are named one by one and joined with |.
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    DWORD value = 0;
    ASSERT_EQ(device_->GetTextureStageState(0, D3DTSS_ALPHAOP, &value), D3D_OK);
    EXPECT_EQ(value, D3DTOP_MODULATE);
    // Stage 1 was never set, so this reads Direct3D's default for stages past the first.
    ASSERT_EQ(device_->GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, D3DTOP_DISABLE) << "Direct3D's default for later stages";
    // Stage 8 is out of range; the failed set is still logged, with its result.
    EXPECT_EQ(device_->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
    // The label the log uses for the texture bound at stage 0 is tex1.
    EXPECT_EQ(recording::LabelOf(bound), "tex1");
    bound->Release();
    // A non-null value before the call, so the null result shows the empty stage writes nullptr.
    bound = texture;
    ASSERT_EQ(device_->GetTexture(1, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr) << "an empty stage";
    // Stage 16 is out of range; like every GetTexture call, this one stays out of the log.
    EXPECT_EQ(device_->GetTexture(16, &bound), D3DERR_INVALIDCALL);
    device_->SetTexture(0, nullptr);
    const std::vector<std::string> expected = {
        "CreateTexture(4, 4, 1, 0, A8R8G8B8, MANAGED) -> tex1",
        "SetTexture(0, tex1)",
        "tex1.Release()",
        "SetTextureStageState(0, ALPHAOP, MODULATE)",
        "SetTextureStageState(0, COLORARG1, TEXTURE|COMPLEMENT)",
        "GetTextureStageState(0, ALPHAOP)",
        "GetTextureStageState(1, COLOROP)",
        "SetTextureStageState(8, COLOROP, DISABLE) -> D3DERR_INVALIDCALL",
        "tex1.Release()",  // the reference GetTexture gave
        "SetTexture(0, null)",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
}

TEST_F(Recording, VolumeTexturesAreLoggedLockedAndBound) {
    Start();
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device_->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    EXPECT_EQ(volume->GetType(), D3DRTYPE_VOLUMETEXTURE);
    // The level count halves each dimension, never below 1: 8x4x2, 4x2x1, 2x1x1, 1x1x1, four
    // levels, which makes level 2 into 2x1x1.
    EXPECT_EQ(volume->GetLevelCount(), 4u) << "8 x 4 x 2 down to 1 x 1 x 1";
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(volume->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(desc.Depth, 1u);
    EXPECT_EQ(desc.Type, D3DRTYPE_VOLUME);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    // A16B16G16R16F is four 16-bit channels, 8 bytes per texel: the row pitch is 8 texels × 8 =
    // 64, and the slice pitch is 64 × height 4 = 256.
    EXPECT_EQ(box.RowPitch, 8 * 8);
    EXPECT_EQ(box.SlicePitch, 8 * 8 * 4);
    // A level stays locked until UnlockBox, so a second lock on it fails and is logged with the
    // error.
    EXPECT_EQ(volume->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL) << "already locked";
    volume->UnlockBox(0);
    device_->SetTexture(1, volume);
    volume->Release();
    device_->SetTexture(1, nullptr);
    // A depth of 0 is rejected; volume still holds the released pointer, so the check below shows
    // the failure writes nullptr.
    EXPECT_EQ(device_->CreateVolumeTexture(4, 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(volume, nullptr);
    const std::vector<std::string> expected = {
        "CreateVolumeTexture(8, 4, 2, 0, 0, A16B16G16R16F, MANAGED) -> vol1",
        "vol1.LockBox(0, null, 0)",
        "vol1.LockBox(0, null, 0) -> D3DERR_INVALIDCALL",
        "vol1.UnlockBox(0)",
        "SetTexture(1, vol1)",
        "vol1.Release()",
        "SetTexture(1, null)",
        "CreateVolumeTexture(4, 4, 0, 1, 0, A8R8G8B8, MANAGED) -> D3DERR_INVALIDCALL",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
}

TEST_F(Recording, EffectCallsAndPasses) {
    recording::RecordingScript script;
    // effectPasses sets the pass count that Begin reports for the effect.
    script.effectPasses = 2;
    Start(script);
    ID3DXEffect* effect = nullptr;
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFileA(device_, "fx\\a.fx", nullptr, nullptr, 0, nullptr, &effect, nullptr), D3D_OK);
    // A sphere made with no adjacency buffer is logged with null and labelled mesh1 as the first
    // mesh.
    ASSERT_EQ(D3DXCreateSphere(device_, 1.0f, 4, 4, &mesh, nullptr), D3D_OK);
    // A two-pass effect as the system drives one: parameters, then every pass draws the mesh.
    UINT passes = 0;
    effect->SetTechnique("a_POST");
    D3DXMATRIX world;
    // The translation lands in the fourth row of the matrix, as the expected SetMatrix line shows
    // with 1 2 3 1.
    D3DXMatrixTranslation(&world, 1, 2, 3);
    effect->SetMatrix("g_mWorld", &world);
    const float pos[4] = {1, 2.5f, 3, 1};
    // Sixteen bytes is four floats, which the log prints as a bracketed list with the byte count
    // after it.
    effect->SetValue("LightPos", pos, 16);
    effect->SetFloat("SHADOW_MAP_SIZE", 1024);
    effect->Begin(&passes, 0);
    EXPECT_EQ(passes, 2u);
    // Every pass is bracketed by BeginPass and EndPass, with the draw logged between them under
    // the mesh's label.
    for (UINT p = 0; p < passes; ++p) {
        effect->BeginPass(p);
        mesh->DrawSubset(0);
        effect->EndPass();
    }
    effect->End();
    effect->Release();
    mesh->Release();
    const std::vector<std::string> expected = {
        "D3DXCreateEffectFromFileA(\"fx\\\\a.fx\", 0) -> effect1",
        "D3DXCreateSphere(1, 4, 4, null) -> mesh1",
        "effect1.SetTechnique(\"a_POST\")",
        "effect1.SetMatrix(\"g_mWorld\", [1 0 0 0; 0 1 0 0; 0 0 1 0; 1 2 3 1])",
        "effect1.SetValue(\"LightPos\", [1 2.5 3 1], 16)",
        "effect1.SetFloat(\"SHADOW_MAP_SIZE\", 1024)",
        "effect1.Begin(0) -> 2 passes",
        "effect1.BeginPass(0)",
        "mesh1.DrawSubset(0)",
        "effect1.EndPass()",
        "effect1.BeginPass(1)",
        "mesh1.DrawSubset(0)",
        "effect1.EndPass()",
        "effect1.End()",
        "effect1.Release()",
        "mesh1.Release()",
    };
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
}

TEST_F(Recording, SphereHasRealGeometry) {
    Start();
    ID3DXMesh* sphere = nullptr;
    ASSERT_EQ(D3DXCreateSphere(device_, 5.0f, 12, 12, &sphere, nullptr), D3D_OK);
    // Twelve slices and twelve stacks give 11 rings of 12 vertices plus the two poles, 134
    // vertices, and 2 × 12 × 11 = 264 faces.
    EXPECT_EQ(sphere->GetNumVertices(), 2u + 12u * 11u);
    EXPECT_EQ(sphere->GetNumFaces(), 2u * 12u * 11u);
    std::vector<unsigned char> bytes = recording::VertexBytes(sphere);
    // Each vertex is a position and a normal, six floats or 24 bytes.
    ASSERT_EQ(bytes.size(), sphere->GetNumVertices() * 24u);
    float first[6];
    std::memcpy(first, bytes.data(), sizeof first);
    // The first vertex's z equals the radius, 5, and its normal's z is 1.
    EXPECT_FLOAT_EQ(first[2], 5.0f) << "the first vertex is the +z pole";
    EXPECT_FLOAT_EQ(first[5], 1.0f);
    EXPECT_EQ(recording::CallLog(), std::vector<std::string>{"D3DXCreateSphere(5, 12, 12, null) -> mesh1"});
    sphere->Release();
}

}  // namespace
