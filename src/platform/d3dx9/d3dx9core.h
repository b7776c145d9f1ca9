// D3DX core objects: the byte buffer D3DX functions return, and the font.
#pragma once

#include "platform/d3d9/d3d9.h"

// A block of bytes owned by the buffer (material lists, adjacency, messages).
class ID3DXBuffer : public IUnknown {
public:
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// A buffer of `numBytes` zeroed bytes.
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer);

class ID3DXSprite;  // never created by the viewer; DrawTextA takes null
typedef ID3DXSprite* LPD3DXSPRITE;

// DrawTextA formats (the subset the viewer passes).
constexpr DWORD DT_TOP = 0x00000000;
constexpr DWORD DT_LEFT = 0x00000000;
constexpr DWORD DT_CENTER = 0x00000001;
constexpr DWORD DT_RIGHT = 0x00000002;
constexpr DWORD DT_VCENTER = 0x00000004;
constexpr DWORD DT_BOTTOM = 0x00000008;
constexpr DWORD DT_WORDBREAK = 0x00000010;
constexpr DWORD DT_SINGLELINE = 0x00000020;
constexpr DWORD DT_EXPANDTABS = 0x00000040;
constexpr DWORD DT_NOCLIP = 0x00000100;
constexpr DWORD DT_CALCRECT = 0x00000400;

// CreateFont arguments.
constexpr UINT FW_NORMAL = 400;
constexpr UINT FW_BOLD = 700;
constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD RUSSIAN_CHARSET = 204;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD DEFAULT_QUALITY = 0;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FF_DONTCARE = 0;

class ID3DXFont : public IUnknown {
public:
    // Text is Windows-1251 bytes; count -1 means zero-terminated. Returns the
    // height of the drawn text in pixels, 0 on failure.
    virtual INT DrawTextA(LPD3DXSPRITE sprite, LPCSTR text, INT count, RECT* rect, DWORD format,
                          D3DCOLOR color) = 0;
};
typedef ID3DXFont* LPD3DXFONT;

// The arguments of a font's creation between the device and the font, in
// D3DXCreateFontA's order: what a D3DX factory (d3dx9factory.h) receives.
struct D3DXFontArgs {
    INT height;  // < 0 asks for that character height in pixels, > 0 for that cell height
    UINT width;
    UINT weight;
    UINT mipLevels;
    BOOL italic;
    DWORD charSet;
    DWORD outputPrecision;
    DWORD quality;
    DWORD pitchAndFamily;
    LPCSTR faceName;
};

HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight,
                        UINT mipLevels, BOOL italic, DWORD charSet, DWORD outputPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCSTR faceName, ID3DXFont** font);
// D3DXCreateFontA with its arguments in one record.
HRESULT D3DXCreateFontFromArgs(IDirect3DDevice9* device, const D3DXFontArgs& args, ID3DXFont** font);
