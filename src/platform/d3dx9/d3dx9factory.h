// The one seam through which the D3DX creation functions can be taken over.
//
// Every D3DX creation function begins with
//     if (D3DXFactory* f = D3DXFactoryOf(device))
//         return f->SameFunction(same arguments);
// and only then builds the real object. While a factory is installed it
// takes every such call, whatever the device: the recording device installs
// one with itself (it logs the call, applies its scripted result and hands
// out recording objects); a tool that times loading or lists the files a
// scene asked for installs one, and steps aside around its own call through
// to the real function. With none installed, the real objects are built.
#pragma once

#include "platform/d3dx9/d3dx9core.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9mesh.h"

class D3DXFactory {
public:
    virtual HRESULT CreateFontA(IDirect3DDevice9* device, const D3DXFontArgs& args, ID3DXFont** font) = 0;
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

namespace d3dx9_seam {
inline D3DXFactory* g_installed = nullptr;
}  // namespace d3dx9_seam

// Installs `factory` for every D3DX creation call from now on; nullptr
// restores the real functions.
inline void SetD3DXFactory(D3DXFactory* factory) { d3dx9_seam::g_installed = factory; }

// The installed factory, or null. The device a call names plays no part in
// the choice: it is passed on to the factory with the rest of the call.
inline D3DXFactory* D3DXFactoryOf(IDirect3DDevice9*) { return d3dx9_seam::g_installed; }
