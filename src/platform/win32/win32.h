// The subset of the Windows API that the viewer calls: types, constants and
// functions with their Windows names, argument orders and results.
// Behind them stands a host backend (SDL2 for real, a scripted double for tests).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Base types (32-bit Windows sizes where the data layout depends on them) ----
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
// LONG and DWORD are fixed at 32 bits, so POINT is 8 bytes and RECT 16, as on 32-bit Windows.
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef char CHAR;
typedef float FLOAT;
// The failure codes below have their top bit set, so casting them to this signed type makes them
// negative.
typedef std::int32_t HRESULT;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
// WPARAM and LPARAM are pointer-sized, so a pointer fits in a message argument.
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;
typedef WORD ATOM;

// Each handle kind is a pointer to its own incomplete struct, so one kind of handle does not
// convert to another without a cast.
struct HWND__;
struct HINSTANCE__;
struct HDC__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HMENU__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
// HMODULE and HINSTANCE are the same type, so GetModuleHandleA's result can be passed wherever an
// instance is expected.
typedef HINSTANCE HMODULE;
typedef HDC__* HDC;
typedef HICON__* HICON;
typedef HCURSOR__* HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HMENU__* HMENU;
typedef void* HANDLE;

#ifndef TRUE
// The guards let an earlier definition of TRUE or FALSE stand.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define CALLBACK
#define WINAPI

// ---- Results ----
constexpr HRESULT S_OK = 0;
// S_FALSE is non-negative, so SUCCEEDED counts it as success.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

constexpr std::size_t MAX_PATH = 260;

// ---- Records ----
struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    // Every message the queue builds leaves pt at zero.
    POINT pt;
};

// CALLBACK is defined empty above, so this is a plain function pointer.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// RegisterClassExA rejects the class unless cbSize equals sizeof(WNDCLASSEXA).
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // The day of the week comes before the day of the month, so a brace initialiser lists it
    // third.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// ---- Messages ----
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
// PeekMessageA returns this only once the queue is empty.
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

// PeekMessageA tests only the PM_REMOVE bit; with PM_NOREMOVE, the same message comes back at the
// next peek.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ---- Window styles and show commands ----
constexpr UINT CS_CLASSDC = 0x0040;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
// CreateWindowExA reads only this bit of the style, to create the native window visible or hidden.
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr int SW_SHOWDEFAULT = 10;

// ---- Virtual-key codes ----
constexpr BYTE VK_LBUTTON = 0x01;
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_NUMPAD0 = 0x60;
constexpr BYTE VK_LSHIFT = 0xA0;
constexpr BYTE VK_RSHIFT = 0xA1;
constexpr BYTE VK_LCONTROL = 0xA2;
constexpr BYTE VK_RCONTROL = 0xA3;
// Letters and digits are their upper-case ASCII codes ('A' = 0x41, '0' = 0x30).

// ---- Message box ----
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
// The test host's message box always answers with this value.
constexpr int IDOK = 1;

// ---- GDI ----
constexpr int LOGPIXELSY = 90;

// ---- Window and messages ----
ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// WM_CREATE is sent to the class procedure before this returns; the extended style, parent, menu,
// instance and param are ignored.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int showCommand);
BOOL UpdateWindow(HWND window);
BOOL IsWindow(HWND window);
HMODULE GetModuleHandleA(LPCSTR moduleName);

// The window and the filter range are ignored: messages come in queue order for every window.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A later call overwrites the exit code; WM_QUIT carries it in wParam.
void PostQuitMessage(int exitCode);

// ---- Input ----
BOOL GetCursorPos(POINT* point);
// Subtracts the host's client origin; for example, origin (100, 50) turns (130, 70) into (30, 20).
BOOL ScreenToClient(HWND window, POINT* point);
BOOL GetKeyboardState(BYTE* keyState256);

// ---- Dialogs and GDI ----
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
// Rounds half away from zero: MulDiv(1, 3, 2) gives 2 and MulDiv(-1, 3, 2) gives -2.
int MulDiv(int number, int numerator, int denominator);
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);

// ---- Time and folders ----
DWORD timeGetTime();
void GetSystemTime(SYSTEMTIME* time);
// On success the result is the length without the terminator; when the buffer is too small,
// nothing is copied and the result is the length plus one, so "." gives 2 for a 1-byte buffer and
// 1 for a 2-byte buffer.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);

// ---- Files ----
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL for a name that exists
// (found as Windows finds it: any letter case, backslashes), else
// INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesA(LPCSTR fileName);

// ---- Strings ----
int lstrlenA(LPCSTR text);
// The copy truncates and always terminates: copying "abc" into 3 characters leaves "ab" and
// returns STRSAFE_E_INSUFFICIENT_BUFFER.
HRESULT StringCchCopyA(LPSTR dest, std::size_t destSize, LPCSTR src);
// dest must already be terminated within destSize, or the call fails with
// STRSAFE_E_INVALID_PARAMETER.
HRESULT StringCchCatA(LPSTR dest, std::size_t destSize, LPCSTR src);
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);
// This has the same value as E_INVALIDARG.
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057u);
