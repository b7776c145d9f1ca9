// Input state, dialogs, GDI metrics, clocks, the working folder and the
// bounded string helpers, in Windows terms over the current host.
#include "platform/win32/host.h"
#include "platform/win32/win32.h"

#include <cstdint>
#include <cstring>
#include <string>

using win32::CurrentHost;

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = CurrentHost().CursorScreenPos();
    return TRUE;
}

BOOL GetKeyboardState(BYTE* keyState256) {
    if (!keyState256) return FALSE;
    CurrentHost().KeyboardState(keyState256);
    return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    // A null caption is shown as "Error" by Windows.
    return CurrentHost().ShowMessageBox(text ? text : "", caption ? caption : "Error", type);
}

namespace {
int g_screenDc;  // the one device context handed out: the screen's
}

HDC GetDC(HWND) { return reinterpret_cast<HDC>(&g_screenDc); }

int ReleaseDC(HWND, HDC dc) { return dc == reinterpret_cast<HDC>(&g_screenDc) ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index) {
    if (dc != reinterpret_cast<HDC>(&g_screenDc)) return 0;
    switch (index) {
        case LOGPIXELSY:
            return CurrentHost().ScreenDpiY();
        default:
            return 0;
    }
}

int MulDiv(int number, int numerator, int denominator) {
    // number * numerator / denominator in 64 bits, rounded half away from zero;
    // -1 for a zero denominator or a result beyond 32 bits.
    if (denominator == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t q = product / denominator;
    const std::int64_t r = product % denominator;
    const std::int64_t absR = r < 0 ? -r : r;
    const std::int64_t absD = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    if (2 * absR >= absD) q += ((product < 0) != (denominator < 0)) ? -1 : 1;
    if (q > INT32_MAX || q < INT32_MIN) return -1;
    return static_cast<int>(q);
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

DWORD timeGetTime() { return CurrentHost().Milliseconds(); }

void GetSystemTime(SYSTEMTIME* time) {
    if (time) *time = CurrentHost().UtcTime();
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    const std::string dir = CurrentHost().CurrentDirectory();
    // Too small a buffer: nothing is written and the size needed comes back.
    if (!buffer || dir.size() + 1 > bufferLength) return static_cast<DWORD>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

int lstrlenA(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

namespace {
constexpr std::size_t kStrsafeMaxCch = 2147483647;

HRESULT CopyBounded(LPSTR dest, std::size_t room, LPCSTR src) {
    std::size_t n = 0;
    while (src[n] != '\0' && n + 1 < room) {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = '\0';
    return src[n] == '\0' ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}
}  // namespace

HRESULT StringCchCopyA(LPSTR dest, std::size_t destSize, LPCSTR src) {
    if (!dest || destSize == 0 || destSize > kStrsafeMaxCch) return STRSAFE_E_INVALID_PARAMETER;
    return CopyBounded(dest, destSize, src ? src : "");
}

HRESULT StringCchCatA(LPSTR dest, std::size_t destSize, LPCSTR src) {
    if (!dest || destSize == 0 || destSize > kStrsafeMaxCch) return STRSAFE_E_INVALID_PARAMETER;
    const std::size_t used = strnlen(dest, destSize);
    if (used == destSize) return STRSAFE_E_INVALID_PARAMETER;  // dest was not terminated
    return CopyBounded(dest + used, destSize - used, src ? src : "");
}
