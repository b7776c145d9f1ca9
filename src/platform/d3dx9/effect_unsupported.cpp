// D3DXCreateEffectFromFileA until the effect system exists: every effect
// fails to load, which the viewer already handles (the object draws without
// effects and the user sees the path), and one line on stderr says why.
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9factory.h"

#include <cstdio>

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                  const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags,
                                  LPD3DXEFFECTPOOL pool, ID3DXEffect** effect,
                                  ID3DXBuffer** compilationErrors) {
    if (D3DXFactory* factory = D3DXFactoryOf(device))
        return factory->CreateEffectFromFileA(device, fileName, defines, include, flags, pool,
                                              effect, compilationErrors);
    if (effect) *effect = nullptr;
    if (compilationErrors) *compilationErrors = nullptr;
    if (!device || !fileName || !effect) return D3DERR_INVALIDCALL;
    std::fprintf(stderr, "effects are not supported yet: %s\n", fileName);
    return E_NOTIMPL;
}
