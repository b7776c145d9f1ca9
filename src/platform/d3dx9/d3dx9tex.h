// D3DX textures from image files.
#pragma once

#include "platform/d3d9/d3d9.h"

// A managed texture with a full mip chain read from a BMP, JPEG, PNG, TGA or
// DDS file; negative when the file cannot be read or decoded. The texture is
// made only through the device's public API (CreateTexture + LockRect).
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                   IDirect3DTexture9** texture);
