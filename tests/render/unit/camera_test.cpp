// The camera: turning by mouse, walking and flying by keys, the basis and
// transforms of SetupView.
#include "render/camera.h"

#include "globals/window_globals.h"
#include "platform/win32/test_host.h"
#include "support/recording_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Absolute per-component tolerance. Checks on larger values, such as 22.2 or 10 units, pass 1e-4
// instead, because float rounding grows with magnitude.
constexpr float kTolerance = 1e-5f;

// Each axis is checked on its own, so a failure names the component that differs.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = kTolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Each test starts the same way. The fixture points g_pMouseDown at its own mouseDown byte, so a
// test presses the button by writing 1 to it. It resets g_camera to look along +z with up +y,
// right +x and speed 0.222, and it starts the recording device that SetupView's transforms are
// read back from.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.Install();
        testing_support::StartRecordingDevice();
        g_pMouseDown = &mouseDown;
        g_hwnd = nullptr;
        g_camera.position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        g_camera.look = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
        g_camera.speed = 0.222f;
        // MouseLook remembers the cursor: start every test from where it stands.
        host.cursor = {100, 100};
        MouseLook();
    }
    void TearDown() override {
        // Cleared before the fixture and its mouseDown member go away, so the global is not left
        // holding the fixture's address.
        g_pMouseDown = nullptr;
        testing_support::StopRecordingDevice();
    }

    // Sets the host's cursor and runs one MouseLook. MouseLook measures the move from the cursor
    // position it remembered last time.
    void MoveMouse(int x, int y) {
        host.cursor = {x, y};
        MouseLook();
    }

    win32::TestHost host;
    unsigned char mouseDown = 0;
};

// Cursor moves without the button are still tracked. The move to 130 updates the remembered
// position, so pressing there gives a delta of 0. The next 30 pixels (160 - 130) turn the view 10
// degrees right: (0,0,1) becomes (sin 10°, 0, cos 10°). After the reset, 30 pixels down (130 -
// 100) pitch it to (0, -sin 10°, cos 10°), because screen y grows downward.
TEST_F(CameraTest, ThirtyPixelsWithTheButtonTurnTenDegrees) {
    // s ≈ 0.17365 and c ≈ 0.98481, with pi taken to nine digits.
    const float s = std::sin(10.0f * 3.14159265f / 180.0f), c = std::cos(10.0f * 3.14159265f / 180.0f);
    MoveMouse(130, 100);  // no button: nothing turns
    ExpectNear(g_camera.look, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    mouseDown = 1;
    MoveMouse(130, 100);  // pressing causes no jump
    ExpectNear(g_camera.look, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    MoveMouse(160, 100);  // right
    ExpectNear(g_camera.look, D3DXVECTOR3(s, 0.0f, c));

    // Only look is put back, so the expected value after the downward move is a pure pitch of the
    // +z axis.
    g_camera.look = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    MoveMouse(160, 130);  // down
    ExpectNear(g_camera.look, D3DXVECTOR3(0.0f, -s, c));
}

// Numpad 0 makes MouseLook itself step by speed × look: 0.222 × (0,0,1) = (0,0,0.222).
// KeyboardMove scales by the frame time it is given, so with 0 even the held Numpad 0 adds nothing
// further.
TEST_F(CameraTest, NumpadZeroInMouseLookAdvancesBySpeedTimesLook) {
    // Sets the high bit of the key-state byte, which marks a key as down in a Win32 keyboard-state
    // table.
    host.keys[VK_NUMPAD0] = 0x80;
    MouseLook();
    ExpectNear(g_camera.position, D3DXVECTOR3(0.0f, 0.0f, 0.222f));
    KeyboardMove(0.0f);  // a frame time of 0: the keys move nothing more
    ExpectNear(g_camera.position, D3DXVECTOR3(0.0f, 0.0f, 0.222f));
}

// One row of the table: the keys held, the look vector before the move, the frame time, and the
// expected displacement from the origin.
struct MoveCase {
    const char* name;
    std::vector<BYTE> keys;
    D3DXVECTOR3 look;
    float t;
    D3DXVECTOR3 moved;
};

// One step is speed × t, so 0.222 × 100 = 22.2. Arrows and WASD overlap, so Up and W together
// count once. Diagonals are not normalised: (22.2, 0, 22.2). Walking uses only look's x and z
// without rescaling, so the tilted look (z = 0.5) walks 11.1 and keeps its height. Left Shift
// flies along the full look, and Numpad 0 adds another 22.2 on top.
TEST_F(CameraTest, KeysWalkInThePlaneAndFlyAlongTheView) {
    // -sin 60° ≈ -0.8660. Together with z = 0.5 this gives a unit look pointing 60 degrees below
    // the horizon.
    const float down60y = -std::sqrt(3.0f) / 2.0f;
    const D3DXVECTOR3 ahead(0.0f, 0.0f, 1.0f), tilted(0.0f, down60y, 0.5f);
    const MoveCase cases[] = {
        {"W", {'W'}, ahead, 100.0f, {0.0f, 0.0f, 22.2f}},
        {"Up and W count once", {VK_UP, 'W'}, ahead, 100.0f, {0.0f, 0.0f, 22.2f}},
        {"Up and Right: diagonal", {VK_UP, VK_RIGHT}, ahead, 100.0f, {22.2f, 0.0f, 22.2f}},
        {"S", {'S'}, ahead, 100.0f, {0.0f, 0.0f, -22.2f}},
        {"A", {'A'}, ahead, 100.0f, {-22.2f, 0.0f, 0.0f}},
        {"Down and Left arrows", {VK_DOWN, VK_LEFT}, ahead, 10.0f, {-2.22f, 0.0f, -2.22f}},
        {"D", {'D'}, ahead, 100.0f, {22.2f, 0.0f, 0.0f}},
        {"no time, no walk", {'W', 'D'}, ahead, 0.0f, {0.0f, 0.0f, 0.0f}},
        {"tilted view walks half as fast and keeps height", {'W'}, tilted, 100.0f, {0.0f, 0.0f, 11.1f}},
        {"Left Shift flies along the tilted view", {VK_LSHIFT}, tilted, 100.0f, {0.0f, 22.2f * down60y, 11.1f}},
        {"Numpad 0 and Left Shift add up", {VK_NUMPAD0, VK_LSHIFT}, ahead, 100.0f, {0.0f, 0.0f, 44.4f}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All keys are released first, so no key from the previous row stays held.
        std::fill(std::begin(host.keys), std::end(host.keys), BYTE(0));
        for (BYTE k : c.keys) host.keys[k] = 0x80;
        // KeyboardMove adds to position, so it restarts at the origin. right is restored because
        // A, D and the side arrows move along it.
        g_camera.position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        g_camera.look = c.look;
        g_camera.right = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
        KeyboardMove(c.t);
        ExpectNear(g_camera.position, c.moved, 1e-4f);
    }
}

// |(-0.1,-0.1,0.5)| = √0.27 ≈ 0.5196. SetupView must scale look to length 1 and rebuild right
// exactly level (y = 0) and up leaning upward, both perpendicular to look. It then sets the view
// and projection on the device.
TEST_F(CameraTest, SetupViewBuildsAnUprightBasisAndTheTransforms) {
    g_camera.position = D3DXVECTOR3(5.0f, 6.0f, 25.0f);
    g_camera.look = D3DXVECTOR3(-0.1f, -0.1f, 0.5f);
    recording::Clear();
    SetupView();
    EXPECT_NEAR(D3DXVec3Length(&g_camera.look), 1.0f, kTolerance);
    EXPECT_EQ(g_camera.right.y, 0.0f);
    EXPECT_GT(g_camera.up.y, 0.0f);
    EXPECT_NEAR(D3DXVec3Dot(&g_camera.up, &g_camera.look), 0.0f, kTolerance);
    EXPECT_NEAR(D3DXVec3Dot(&g_camera.right, &g_camera.look), 0.0f, kTolerance);

    D3DXMATRIX view, projection;
    g_pDevice->GetTransform(D3DTS_VIEW, &view);
    g_pDevice->GetTransform(D3DTS_PROJECTION, &projection);
    // The eye lands at the origin of view space, and a point ahead on the z axis.
    D3DXVECTOR3 eye, ahead;
    // The view matrix must put the eye at the view-space origin and send position + 10·look to
    // (0,0,10), so look becomes view +z.
    D3DXVec3TransformCoord(&eye, &g_camera.position, &view);
    ExpectNear(eye, D3DXVECTOR3(0.0f, 0.0f, 0.0f), 1e-4f);
    const D3DXVECTOR3 point = g_camera.position + 10.0f * g_camera.look;
    D3DXVec3TransformCoord(&ahead, &point, &view);
    ExpectNear(ahead, D3DXVECTOR3(0.0f, 0.0f, 10.0f), 1e-4f);
    // Left-handed, 45 degrees, 4:3, near 1, far 15000.
    EXPECT_NEAR(projection._11, 2.4142135f / 1.3333334f, kTolerance);
    // The expected entries: yScale = cot(22.5°) ≈ 2.4142135 and _11 = yScale / (4/3). _33 =
    // far/(far - near) = 15000/14999 and _43 = -near·far/(far - near). _34 = 1 with _44 = 0 carry
    // view z into w.
    EXPECT_NEAR(projection._22, 2.4142135f, kTolerance);
    EXPECT_NEAR(projection._33, 15000.0f / 14999.0f, kTolerance);
    EXPECT_EQ(projection._34, 1.0f);
    EXPECT_NEAR(projection._43, -15000.0f / 14999.0f, kTolerance);
    EXPECT_EQ(projection._44, 0.0f);
}

// A look along world up or down, or of zero length, has no level direction perpendicular to it.
// The test expects SetupView to keep the whole basis from its last good call, look (0,0,2) scaled
// to (0,0,1), with a view matrix of finite numbers.
TEST_F(CameraTest, AZeroOrVerticalLookKeepsTheLastValidBasis) {
    g_camera.look = D3DXVECTOR3(0.0f, 0.0f, 2.0f);
    SetupView();
    const D3DXVECTOR3 right = g_camera.right, up = g_camera.up, look = g_camera.look;
    for (const D3DXVECTOR3& bad : {D3DXVECTOR3(0.0f, 1.0f, 0.0f), D3DXVECTOR3(0.0f, -3.0f, 0.0f),
                                   D3DXVECTOR3(0.0f, 0.0f, 0.0f)}) {
        g_camera.look = bad;
        // up is overwritten before each call. Getting the saved basis back therefore shows
        // SetupView restores up, rather than just leaving the test's value in place.
        g_camera.up = D3DXVECTOR3(0.0f, 1.0f, 0.0f);
        SetupView();
        ExpectNear(g_camera.right, right);
        ExpectNear(g_camera.up, up);
        ExpectNear(g_camera.look, look);
        D3DXMATRIX view;
        g_pDevice->GetTransform(D3DTS_VIEW, &view);
        // i/4 and i%4 walk all 16 entries row by row.
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(view.m[i / 4][i % 4]));
    }
}

}  // namespace
