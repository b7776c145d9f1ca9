// Textures from image files, beside D3DXCreateTextureFromFileA (d3dx9tex.h).
#pragma once

#include "platform/d3dx9/d3dx9tex.h"

// A managed cube texture from a cube-map DDS file, every level and face as
// the file holds them; faces a partial cube map leaves out are black. Negative
// when the file cannot be read or is not a cube map.
HRESULT D3DXCreateCubeTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                       IDirect3DCubeTexture9** texture);
// A managed volume texture from a volume DDS file, every level as the file
// holds it. Negative when the file cannot be read or is not a volume.
HRESULT D3DXCreateVolumeTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                         IDirect3DVolumeTexture9** texture);
