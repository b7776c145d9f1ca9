/*
 * Draws the text overlay and the loading screen. DrawHud counts frames into g_fps on every call,
 * then, unless told to count only, writes the camera position, frame rate, clock and list sizes
 * through the font. UpdateLoadingBar rebuilds the loading bar's two vertex buffers, and
 * DrawLoadingScreen draws whichever of them exists, so it shows a bar only after an update has
 * succeeded.
 */
#include "render/screen_text.h"

#include "globals/device_globals.h"
#include "globals/scene_lists.h"
#include "platform/win32/cp1251.h"
#include "platform/win32/crt_numbers.h"
#include "render/camera.h"

#include <cstring>

IDirect3DVertexBuffer9* g_pLoadingBarFill = nullptr;
IDirect3DVertexBuffer9* g_pLoadingBarBack = nullptr;
double g_hudTime = 0.0;
double g_hudPrevTime = 0.0;
float g_hudFrameTime = 0.0f;
float g_hudElapsed = 0.0f;
int g_hudFrames = 0;
float g_fps = 0.0f;
// One scratch buffer serves every number line, and each line overwrites it.
char g_hudText[kHudTextSize];

namespace {

constexpr D3DCOLOR kLabelColour = 0xFF1A1A1A;    // D3DXCOLOR(0.1, 0.1, 0.1, 1)
constexpr D3DCOLOR kNumberColour = 0xFF4D4D00;   // D3DXCOLOR(0.3, 0.3, 0.0, 1)
constexpr D3DCOLOR kCaptionColour = 0xFF666666;  // D3DXCOLOR(0.4, 0.4, 0.4, 1)
constexpr D3DCOLOR kStatusColour = 0xFF999999;   // D3DXCOLOR(0.6, 0.6, 0.6, 1)
constexpr D3DCOLOR kBarColour = 0x000000EE;
constexpr D3DCOLOR kStripLeftColour = 0x00000033;
constexpr D3DCOLOR kStripRightColour = 0x00000022;
// Six 20-byte vertices, so 120 bytes per buffer.
constexpr UINT kBarBytes = 6 * sizeof(LoadingBarVertex);

constexpr auto kPositionX = win32::Cp1251("положение по X");
constexpr auto kPositionY = win32::Cp1251("положение по Y");
constexpr auto kPositionZ = win32::Cp1251("положение по Z");
constexpr auto kFpsLabel = win32::Cp1251("Число кадров в секунду (FPS):");
constexpr auto kTimerLabel = win32::Cp1251("таймер времени работы(мс):");
constexpr auto kObjectsLabel = win32::Cp1251("число объектов STANDART_OBJECTS");
constexpr auto kLightsLabel = win32::Cp1251("число объектов LIGHT");
constexpr auto kControls = win32::Cp1251("УПРАВЛЕНИЕ: left,right,up,down arrows ; num0 ; rightCtrl");
constexpr auto kLoadingCaption = win32::Cp1251("[загрузка карты]");

static_assert(sizeof(LoadingBarVertex) == 20, "x, y, z, rhw and a packed colour");

// With DT_NOCLIP, a zero-size rect only anchors the text's top-left corner, and a count of -1
// makes the font read the string up to its terminator.
void DrawText(const char* text, int x, int y, D3DCOLOR colour) {
    if (!g_pFont) return;
    RECT rect;
    SetRect(&rect, x, y, 0, 0);
    g_pFont->DrawTextA(nullptr, text, -1, &rect, DT_NOCLIP, colour);
}

// The number first, then the label, then the number, as the overlay always drew them.
void DrawNumberLine(const char* label, int y, int numberX, double value, int digits) {
    // The number is written into g_hudText before either draw, so the label at x = 10 and the
    // value share the line at y.
    win32::CrtGcvt(value, digits, g_hudText, sizeof g_hudText);
    DrawText(label, 10, y, kLabelColour);
    DrawText(g_hudText, numberX, y, kNumberColour);
}

// A new buffer for six vertices, replacing (and releasing) the old one.
HRESULT FillBuffer(IDirect3DVertexBuffer9*& buffer) {
    // The old buffer is released first, so a failed creation leaves null behind, and DrawBar skips
    // null.
    if (buffer) buffer->Release();
    buffer = nullptr;
    if (g_pDevice->CreateVertexBuffer(kBarBytes, 0, kLoadingBarFvf, D3DPOOL_DEFAULT, &buffer, nullptr) < 0 ||
        !buffer) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CopyInto(IDirect3DVertexBuffer9* buffer, const LoadingBarVertex (&vertices)[6]) {
    void* data = nullptr;
    // A failed lock and a null data pointer both count as failure.
    if (buffer->Lock(0, kBarBytes, &data, 0) < 0 || !data) return E_FAIL;
    std::memcpy(data, vertices, kBarBytes);
    buffer->Unlock();
    return S_OK;
}

void DrawBar(IDirect3DVertexBuffer9* buffer) {
    if (!buffer) return;
    g_pDevice->SetStreamSource(0, buffer, 0, sizeof(LoadingBarVertex));
    g_pDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

void DrawHud(HudText text) {
    g_hudTime = static_cast<double>(timeGetTime());
    // On the first call g_hudPrevTime is still 0, so the frame time is the whole timeGetTime
    // value, which closes the first window at once when it is 1000 or more.
    g_hudFrameTime = static_cast<float>(g_hudTime - g_hudPrevTime);
    g_hudPrevTime = g_hudTime;
    g_hudElapsed = g_hudElapsed + g_hudFrameTime;
    g_hudFrames = g_hudFrames + 1;
    // With 16 ms frames, the 63rd call brings the total to 1008 ms, so g_fps becomes 63.
    if (g_hudElapsed >= 1000.0f) {
        // The time past 1000 ms is dropped, not carried into the next window.
        g_fps = static_cast<float>(g_hudFrames);
        g_hudFrames = 0;
        g_hudElapsed = 0.0f;
    }
    if (text == HudText::CountedOnly) return;

    DrawNumberLine(kPositionX, 10, 130, g_camera.position.x, 8);
    DrawNumberLine(kPositionY, 20, 130, g_camera.position.y, 8);
    DrawNumberLine(kPositionZ, 30, 130, g_camera.position.z, 8);
    DrawNumberLine(kFpsLabel, 55, 250, g_fps, 12);
    // The clock is read again here instead of reusing g_hudTime, so it can run slightly ahead of
    // it.
    DrawNumberLine(kTimerLabel, 65, 250, static_cast<double>(timeGetTime()), 12);
    DrawNumberLine(kObjectsLabel, 85, 250, g_objectCount, 12);
    DrawNumberLine(kLightsLabel, 105, 250, g_lightCount, 12);
    DrawText(kControls, 10, 125, kLabelColour);
}

HRESULT UpdateLoadingBar(float percent) {
    // The bar's right edge: 50 percent puts it at x = 150 and 100 percent at 300, inside the
    // strip's right edge at 305.
    const float b = static_cast<float>(static_cast<double>(percent) * 3.0);
    const LoadingBarVertex bar[6] = {
        {10.0f, 15.0f, 0.5f, 1.0f, kBarColour}, {10.0f, 12.0f, 0.5f, 1.0f, kBarColour},
        {b, 15.0f, 0.5f, 1.0f, kBarColour},     {b, 12.0f, 0.5f, 1.0f, kBarColour},
        {10.0f, 12.0f, 0.5f, 1.0f, kBarColour}, {b, 15.0f, 0.5f, 1.0f, kBarColour},
    };
    const LoadingBarVertex strip[6] = {
        {5.0f, 20.0f, 0.5f, 1.0f, kStripLeftColour},   {5.0f, 5.0f, 0.5f, 1.0f, kStripLeftColour},
        {305.0f, 20.0f, 0.5f, 1.0f, kStripRightColour}, {305.0f, 5.0f, 0.5f, 1.0f, kStripRightColour},
        {5.0f, 5.0f, 0.5f, 1.0f, kStripLeftColour},    {305.0f, 20.0f, 0.5f, 1.0f, kStripRightColour},
    };
    // This is checked before the buffers, because FillBuffer calls through g_pDevice without
    // testing it.
    if (!g_pDevice) return E_FAIL;
    // Each call replaces the pair of the one before, which is released: a
    // loading screen of many steps keeps one pair alive, not one per step.
    if (FillBuffer(g_pLoadingBarFill) < 0) return E_FAIL;
    if (FillBuffer(g_pLoadingBarBack) < 0) return E_FAIL;
    if (CopyInto(g_pLoadingBarFill, bar) < 0) return E_FAIL;
    if (CopyInto(g_pLoadingBarBack, strip) < 0) return E_FAIL;
    return S_OK;
}

void DrawLoadingScreen(const char* leftText, const char* rightText) {
    if (!g_pDevice) return;
    g_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    if (g_pDevice->BeginScene() >= 0) {
        DrawText(kLoadingCaption, 310, 5, kCaptionColour);
        DrawText(rightText, 310, 25, kCaptionColour);
        DrawText(leftText, 10, 25, kStatusColour);
        SetupView();
        // One SetFVF serves both bars, which share the vertex layout.
        g_pDevice->SetFVF(kLoadingBarFvf);
        // The strip first, the bar over it; vertices 0 to 3 of each make the rectangle.
        DrawBar(g_pLoadingBarBack);
        DrawBar(g_pLoadingBarFill);
        g_pDevice->EndScene();
    }
    // Presents even when BeginScene fails, showing the cleared target.
    g_pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}
