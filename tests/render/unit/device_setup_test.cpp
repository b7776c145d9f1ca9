/*
 * Runs InitGraphics on a real 640×480 window against a recording Direct3D layer. Each test can
 * script chosen calls or file paths to fail. It then inspects the ordered call log, the last
 * present parameters, the resources from CurrentRenderResources, the message boxes captured by the
 * test host, and the GraphicLog.txt written into a temporary folder. The fixture wipes device
 * globals and the camera before and after every test, so one setup cannot leak into the next. A
 * failure to create Direct3D or the device ends setup with E_FAIL and one log line. Later failures
 * are reported by a log line and box, by a box alone, or not at all, and leave null resources
 * while setup still returns S_OK.
 */
#include "render/device_setup.h"

#include "platform/recording/recording.h"
#include "platform/win32/test_host.h"
#include "render/camera.h"
#include "support/device_globals.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The renderers' set device setup made.
RenderResources& R() { return *CurrentRenderResources(); }

using testing_support::TempFolder;

// Only the first of the log's three header lines is compared, byte for byte, including the
// non-ASCII bytes inside the second pair of brackets.
const std::string kFirstHeaderLine =
    "[Vantrelkor]" + std::string(33, '/') + "[\xD4\xE0\xE9\xEB \xEB\xEE\xE3\xE0]" + std::string(37, '/');

// Passes every message to DefWindowProcA, which gives the test window default behaviour.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Releases the device globals and zeroes g_camera. The basis and speed checked after Start
// therefore come from InitGraphics, not from an earlier test.
void ForgetDeviceGlobals() {
    testing_support::ReleaseDeviceGlobals();
    std::memset(&g_camera, 0, sizeof g_camera);
}

class DeviceSetup : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        // The host reports the temporary folder as the program's directory, so GraphicLog.txt is
        // written where GraphicLogLines reads it.
        host.directory = folder.path();
        ForgetDeviceGlobals();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "Vantrelkor";
        // Called in every SetUp and its result is ignored. CreateWindowExA only needs the class to
        // exist.
        RegisterClassExA(&wc);
        hwnd = CreateWindowExA(0, "Vantrelkor", "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        ForgetDeviceGlobals();
        // The globals are released while the recording layer is still installed.
        recording::Uninstall();
    }

    // The script is installed before InitGraphics runs, so its failures apply from the very first
    // call. A test sets antialias before calling Start.
    HRESULT Start(const recording::RecordingScript& script = recording::RecordingScript()) {
        recording::Install(script);
        return InitGraphics(hwnd, &mouseDown, &antialias);
    }

    // The graphic log's lines after its three header lines, time prefixes removed.
    std::vector<std::string> GraphicLogLines() const {
        const std::string text = folder.Read("GraphicLog.txt");
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits on CRLF. Text after the last CRLF is dropped, so a line counts only once it is
        // terminated.
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        EXPECT_GE(lines.size(), 3u);
        // After a failed size check, it returns empty so the header indexing below stays in range.
        if (lines.size() < 3) return {};
        EXPECT_EQ(lines[0], kFirstHeaderLine);
        std::vector<std::string> body;
        for (std::size_t i = 3; i < lines.size(); ++i) {
            // A line without this fixed prefix fails the check, but its first prefix-length
            // characters are still cut off.
            const std::string prefix = " |9:7:3:45| ";
            EXPECT_EQ(lines[i].compare(0, prefix.size(), prefix), 0) << lines[i];
            body.push_back(lines[i].substr(prefix.size()));
        }
        return body;
    }

    win32::TestHost host;
    TempFolder folder;
    HWND hwnd = nullptr;
    unsigned char mouseDown = 0;
    unsigned char antialias = 0;
};

// The full ordered call log of a clean run. D3D is created, the device is made with software
// vertex processing, and render and sampler states are set. Then come the font and the stone
// texture, three render-target textures (1024² R32F, 512×384, 800×600) plus level 0 of the last,
// and a 1024² D16 depth surface. Five effects follow. Last is the two-triangle, four-vertex quad
// mesh, filled between lock and unlock.
TEST_F(DeviceSetup, CallsTheDeviceInItsOrder) {
    ASSERT_EQ(Start(), S_OK);
    const std::vector<std::string> expected = {
        "Direct3DCreate9(32) -> d3d",
        "d3d.CreateDevice(0, HAL, window, SOFTWARE_VERTEXPROCESSING) -> device",
        "SetRenderState(ANTIALIASEDLINEENABLE, 1)",
        "SetRenderState(MULTISAMPLEANTIALIAS, 0)",
        "SetRenderState(CULLMODE, 0x7FFFFFFF)",
        "SetSamplerState(0, MINFILTER, ANISOTROPIC)",
        "SetSamplerState(0, MAGFILTER, ANISOTROPIC)",
        "SetSamplerState(0, MIPFILTER, ANISOTROPIC)",
        "SetRenderState(LIGHTING, 1)",
        "D3DXCreateFontA(-11, 0, 700, 0, 0, 1, 0, 0, 0, \"Arial\") -> font1",
        "D3DXCreateTextureFromFileA(\"textures\\\\stones.bmp\") -> tex1",
        "CreateTexture(1024, 1024, 1, RENDERTARGET, R32F, DEFAULT) -> tex2",
        "CreateTexture(512, 384, 1, RENDERTARGET, A8R8G8B8, DEFAULT) -> tex3",
        "CreateTexture(800, 600, 1, RENDERTARGET, A8R8G8B8, DEFAULT) -> tex4",
        "tex4.GetSurfaceLevel(0) -> tex4.level0",
        "CreateDepthStencilSurface(1024, 1024, D16, NONE, 0, 1) -> surf1",
        "D3DXCreateEffectFromFileA(\"fx\\\\shadow\\\\shadow_depth.fx\", 0) -> effect1",
        "D3DXCreateEffectFromFileA(\"fx\\\\shadow\\\\shadow_map.fx\", 0) -> effect2",
        "D3DXCreateEffectFromFileA(\"fx\\\\shadow\\\\Phong.fx\", 0) -> effect3",
        "D3DXCreateEffectFromFileA(\"fx\\\\shadow\\\\Shadow_Phong.fx\", 0) -> effect4",
        "D3DXCreateEffectFromFileA(\"fx\\\\shadow\\\\postPRocess.fx\", 0) -> effect5",
        "D3DXCreateMeshFVF(2, 4, MANAGED, XYZ|TEX1) -> mesh1",
        "mesh1.LockVertexBuffer(0)",
        "mesh1.UnlockVertexBuffer()",
        "mesh1.LockIndexBuffer(0)",
        "mesh1.UnlockIndexBuffer()",
    };
    // A clean run must also leave no log body, no message box, and g_pMouseDown pointing at the
    // byte that was passed in.
    EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
    EXPECT_TRUE(GraphicLogLines().empty());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(g_pMouseDown, &mouseDown);

    // In windowed mode, zero width and height let Direct3D take the window's client size.
    // Four-sample multisampling is requested even with antialias 0.
    const D3DPRESENT_PARAMETERS pp = recording::LastPresentParameters();
    EXPECT_EQ(pp.BackBufferWidth, 0u);
    EXPECT_EQ(pp.BackBufferHeight, 0u);
    EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(pp.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(pp.Windowed, TRUE);
    EXPECT_EQ(pp.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(pp.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(pp.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(pp.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);

    // The camera's basis and speed (0.222 as a single-precision float).
    EXPECT_EQ(g_camera.up.y, 1.0f);
    EXPECT_EQ(g_camera.right.x, 1.0f);
    // Copying the bits compares the stored value exactly, so any other rounding of 0.222 fails.
    std::uint32_t bits;
    std::memcpy(&bits, &g_camera.speed, sizeof bits);
    EXPECT_EQ(bits, 0x3E6353F8u);
}

// The quad mesh's vertex and index buffers are compared byte for byte with the expected data.
TEST_F(DeviceSetup, TheScreenQuadCoversTheScreenAtDepthOne) {
    ASSERT_EQ(Start(), S_OK);
    ASSERT_NE(R().screenQuad, nullptr);
    // Four vertices of (x, y, z, u, v), matching XYZ|TEX1: bottom-left uv (0,1), top-left (0,0),
    // top-right (1,0), bottom-right (1,1), all at z = 1. So v runs down the screen.
    const float expected[20] = {-1, -1, 1, 0, 1, -1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1, 1};
    const std::vector<unsigned char> vertices = recording::VertexBytes(R().screenQuad);
    ASSERT_EQ(vertices.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(vertices.data(), expected, sizeof expected), 0);
    // The two triangles BL-TL-TR and BL-TR-BR both wind clockwise.
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};
    const std::vector<unsigned char> indexBytes = recording::IndexBytes(R().screenQuad);
    ASSERT_EQ(indexBytes.size(), sizeof indices);
    EXPECT_EQ(std::memcmp(indexBytes.data(), indices, sizeof indices), 0);
}

// The antialias byte only turns MULTISAMPLEANTIALIAS to 1. The present parameters ask for four
// samples whatever its value.
TEST_F(DeviceSetup, AntialiasingSwitchesOnlyTheRenderState) {
    antialias = 1;
    ASSERT_EQ(Start(), S_OK);
    EXPECT_EQ(recording::CallsStartingWith("SetRenderState(MULTISAMPLEANTIALIAS"),
              std::vector<std::string>{"SetRenderState(MULTISAMPLEANTIALIAS, 1)"});
    EXPECT_EQ(recording::LastPresentParameters().MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
}

// Setup stops right after the failed Direct3DCreate9. Exactly one call is recorded, the global
// stays null, and the failure is logged but not shown in a box.
TEST_F(DeviceSetup, NoDirect3DEndsSetupWithOneLogLine) {
    recording::RecordingScript script;
    script.failingCalls = {"Direct3DCreate9"};
    EXPECT_EQ(Start(script), E_FAIL);
    EXPECT_EQ(GraphicLogLines(), std::vector<std::string>{"Direct3DCreate9 FAILED."});
    EXPECT_EQ(recording::CallLog().size(), 1u) << recording::LogText();
    EXPECT_EQ(g_pDirect3D, nullptr);
    EXPECT_TRUE(host.boxes.empty());
}

// The Direct3D object is kept in g_pDirect3D, and TearDown's ForgetDeviceGlobals releases it.
// Without a device, no render state is ever set.
TEST_F(DeviceSetup, NoDeviceEndsSetupAndKeepsDirect3D) {
    recording::RecordingScript script;
    script.failingCalls = {"CreateDevice"};
    EXPECT_EQ(Start(script), E_FAIL);
    EXPECT_EQ(GraphicLogLines(), std::vector<std::string>{"CreateDevice FAILED."});
    EXPECT_NE(g_pDirect3D, nullptr);
    EXPECT_EQ(g_pDevice, nullptr);
    EXPECT_TRUE(recording::CallsStartingWith("SetRenderState").empty());
}

// The log line and the box text differ in wording and case. The font stays null while the rest of
// setup runs, shown by the screen quad still existing.
TEST_F(DeviceSetup, AMissingFontIsReportedAndSetupGoesOn) {
    recording::RecordingScript script;
    script.failingCalls = {"D3DXCreateFontA"};
    EXPECT_EQ(Start(script), S_OK);
    EXPECT_EQ(GraphicLogLines(), std::vector<std::string>{"Call to D3DXCreateFont FAILED!"});
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Call to D3DXCreateFont failed!");
    EXPECT_EQ(host.boxes[0].caption, "ERROR");
    EXPECT_EQ(host.boxes[0].type, MB_ICONWARNING);
    EXPECT_EQ(g_pFont, nullptr);
    EXPECT_NE(R().screenQuad, nullptr);
}

// The expected heights equal 8·dpi/72 rounded to the nearest integer: 10.67 → 11, 13.33 → 13, 16 →
// 16. The negative value asks for character height rather than cell height.
TEST_F(DeviceSetup, FontHeightFollowsTheScreenDpi) {
    const struct {
        int dpi;
        const char* line;
    } cases[] = {
        {96, "D3DXCreateFontA(-11, 0, 700, 0, 0, 1, 0, 0, 0, \"Arial\") -> font1"},
        {120, "D3DXCreateFontA(-13, 0, 700, 0, 0, 1, 0, 0, 0, \"Arial\") -> font1"},
        {144, "D3DXCreateFontA(-16, 0, 700, 0, 0, 1, 0, 0, 0, \"Arial\") -> font1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        host.dpi = c.dpi;
        // Each row releases the previous row's globals before setting up again on the same window,
        // with host.dpi already changed.
        ForgetDeviceGlobals();
        ASSERT_EQ(Start(), S_OK);
        EXPECT_EQ(recording::CallsStartingWith("D3DXCreateFontA"), std::vector<std::string>{c.line});
    }
}

// Three effect files fail to load, but only Phong.fx and postPRocess.fx raise a box: the path as
// text, the caption shown, MB_OK. shadow_depth.fx fails without any report. The failed effects
// stay null, the others still load, and nothing is written to the graphic log.
TEST_F(DeviceSetup, OnlyThreeOfTheEffectsAreReportedWhenMissing) {
    recording::RecordingScript script;
    script.failingPaths = {"fx\\shadow\\shadow_depth.fx", "fx\\shadow\\Phong.fx", "fx\\shadow\\postPRocess.fx"};
    EXPECT_EQ(Start(script), S_OK);
    ASSERT_EQ(host.boxes.size(), 2u);
    EXPECT_EQ(host.boxes[0].text, "fx\\shadow\\Phong.fx");
    EXPECT_EQ(host.boxes[0].caption, "game.exe");
    EXPECT_EQ(host.boxes[0].type, MB_OK);
    EXPECT_EQ(host.boxes[1].text, "fx\\shadow\\postPRocess.fx");
    EXPECT_EQ(R().shadowDepthEffect, nullptr);
    EXPECT_EQ(R().phongEffect, nullptr);
    EXPECT_NE(R().shadowPhongEffect, nullptr);
    EXPECT_TRUE(GraphicLogLines().empty());
}

// The texture, mesh and depth-surface creations fail while setup still returns S_OK. No later call
// is made on a tex or mesh object: no GetSurfaceLevel, no buffer locks.
TEST_F(DeviceSetup, FailedResourcesLeaveNullsAndNothingUsesThem) {
    recording::RecordingScript script;
    script.failingCalls = {"CreateTexture", "D3DXCreateMeshFVF", "D3DXCreateTextureFromFileA",
                           "CreateDepthStencilSurface"};
    EXPECT_EQ(Start(script), S_OK);
    EXPECT_EQ(R().sceneTexture, nullptr);
    EXPECT_EQ(R().sceneSurface, nullptr);
    EXPECT_EQ(R().screenQuad, nullptr);
    EXPECT_TRUE(recording::CallsStartingWith("tex").empty()) << recording::LogText();
    EXPECT_TRUE(recording::CallsStartingWith("mesh").empty()) << recording::LogText();
}

}  // namespace
