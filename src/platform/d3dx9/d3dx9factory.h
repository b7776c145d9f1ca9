// The hook through which a device takes over the D3DX creation functions.
//
// Every D3DX creation function begins with
//     if (D3DXFactory* f = device ? device->GetD3DXFactory() : nullptr)
//         return f->SameFunction(same arguments);
// and only then builds the real object. The OpenGL device returns no factory;
// the recording device returns one that logs the call, applies its scripted
// result and hands out recording objects.
#pragma once

#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"

class D3DXFactory {
public:
    virtual HRESULT CreateFontA(IDirect3DDevice9* device, INT height, UINT width, UINT weight,
                                UINT mipLevels, BOOL italic, DWORD charSet,
                                DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                                LPCSTR faceName, ID3DXFont** font) = 0;
    virtual HRESULT CreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                          const D3DXMACRO* defines, LPD3DXINCLUDE include,
                                          DWORD flags, LPD3DXEFFECTPOOL pool,
                                          ID3DXEffect** effect, ID3DXBuffer** errors) = 0;
    virtual HRESULT LoadMeshFromXA(LPCSTR fileName, DWORD options, IDirect3DDevice9* device,
                                   ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                                   ID3DXBuffer** effectInstances, DWORD* numMaterials,
                                   ID3DXMesh** mesh) = 0;
    virtual HRESULT CreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                           IDirect3DTexture9** texture) = 0;
    virtual HRESULT CreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                                  IDirect3DDevice9* device, ID3DXMesh** mesh) = 0;
    virtual HRESULT CreateSphere(IDirect3DDevice9* device, FLOAT radius, UINT slices,
                                 UINT stacks, ID3DXMesh** mesh, ID3DXBuffer** adjacency) = 0;

protected:
    ~D3DXFactory() = default;
};

// A factory that sees the creation calls of every device without one of its
// own: a tool that times loading or lists the files a scene asked for installs
// it, and clears it around its own call through to the real function.
inline D3DXFactory* g_d3dxFactoryHook = nullptr;

// The factory of `device`, or the hook, or null (a device that builds real objects).
inline D3DXFactory* D3DXFactoryOf(IDirect3DDevice9* device) {
    if (D3DXFactory* own = device ? device->GetD3DXFactory() : nullptr) return own;
    return g_d3dxFactoryHook;
}
