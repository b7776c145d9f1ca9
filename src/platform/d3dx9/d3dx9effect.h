// D3DX effects: .fx files with techniques and passes, parameters by name.
#pragma once

#include "platform/d3dx9/d3dx9core.h"

struct D3DXMATRIX;   // platform/d3dx9/d3dx9math.h
struct D3DXVECTOR4;  // platform/d3dx9/d3dx9math.h

// Parameters and techniques are addressed by their names.
typedef LPCSTR D3DXHANDLE;

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};

typedef DWORD D3DXINCLUDE_TYPE;
class ID3DXInclude {
public:
    virtual HRESULT Open(D3DXINCLUDE_TYPE includeType, LPCSTR fileName, LPCVOID parentData,
                         LPCVOID* data, UINT* bytes) = 0;
    virtual HRESULT Close(LPCVOID data) = 0;

protected:
    ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

class ID3DXEffectPool : public IUnknown {};
typedef ID3DXEffectPool* LPD3DXEFFECTPOOL;

// Begin's flags: what End does not put back.
#define D3DXFX_DONOTSAVESTATE (1 << 0)
#define D3DXFX_DONOTSAVESHADERSTATE (1 << 1)
#define D3DXFX_DONOTSAVESAMPLERSTATE (1 << 2)

// A parameter name the effect does not declare is ignored without harm.
class ID3DXEffect : public IUnknown {
public:
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetValue(D3DXHANDLE parameter, LPCVOID data, UINT bytes) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
};
typedef ID3DXEffect* LPD3DXEFFECT;

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName,
                                  const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD flags,
                                  LPD3DXEFFECTPOOL pool, ID3DXEffect** effect,
                                  ID3DXBuffer** compilationErrors);
