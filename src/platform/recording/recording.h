// The recording device: Direct3D 9 and the D3DX objects it creates (meshes,
// fonts, effects, textures from files), with no GL at all. Every call is
// appended to a call log as one readable line, results can be scripted to
// fail, and buffers, textures and meshes are backed by real memory.
//
//   recording::RecordingScript script;
//   script.failingCalls = {"D3DXCreateFontA"};
//   recording::Install(script);          // Direct3DCreate9 now returns a recording IDirect3D9
//   ... run the code under test ...
//   EXPECT_EQ(recording::CallLog(), expected) << recording::LogText();
//   recording::Uninstall();
//
// Line format: device methods read `SetRenderState(CULLMODE, 0x7FFFFFFF)`,
// `SetRenderState(LIGHTING, 1)` (render-state values as numbers, colours in
// hex), `SetSamplerState(0, MINFILTER, ANISOTROPIC)` (sampler values by name),
// methods of other objects are prefixed with the object's label
// (`font1.DrawTextA("FPS", -1, (10,55,0,0), 0x100, 0xFF1A1A1A)`,
// `mesh2.DrawSubset(0)`, `tex1.GetSurfaceLevel(0) -> tex1.level0`), free
// functions read as called (`D3DXCreateFontA(-11, 0, 700, 0, 0, 1, 0, 0, 0, "Arial") -> font1`).
// Other values take their symbolic names (platform/d3d9/names.h): formats,
// pools, usages, vertex formats (XYZ|TEX1), mesh options (MANAGED), primitive
// types, transforms. `d3d.CreateDevice(0, HAL, window, SOFTWARE_VERTEXPROCESSING)`
// leaves its presentation parameters to LastPresentParameters().
// `D3DXCreateEffectFromFileA("fx\\a.fx", 0)` names the macros, include,
// pool and error buffer only when they are given. Floats print in their
// shortest exact form; matrices as [r1; r2; r3; r4]; texts as C string
// literals: bytes unchanged (Windows-1251 stays Windows-1251) except \" \\ and
// control characters as \xNN. A call that creates an object ends with
// ` -> <label>`; a call that fails (scripted or refused) ends with ` -> <result>`.
// Labels: d3d, device, backbuffer, depthstencil, texN, texN.levelL, cubeN,
// vbN, ibN, surfN, meshN, fontN, effectN, bufN (one counter per kind).
// AddRef is not logged; Release is (`tex1.Release()`, `device.Release()`).
// Pure queries of meshes and resources (GetNumFaces, GetFVF, GetDesc,
// GetLevelCount, ...) are not logged either; queries of the device
// (GetTransform, GetRenderState, GetTextureStageState, ...) are, except
// GetTexture: it is how code puts the caller's texture back, and its
// reference is released as `texN.Release()`. The device holds a reference to
// each texture set, as Direct3D does, without logging it.
// `SetTextureStageState(0, ALPHAOP, MODULATE)` names operations and arguments
// (`TEXTURE|COMPLEMENT`). A recording mesh's DrawSubset is
// logged as one line and draws nothing on the device.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9mesh.h"

#include <set>
#include <string>
#include <vector>

namespace recording {

// A material of a mesh that D3DXLoadMeshFromXA hands out.
struct RecordedMaterial {
    D3DMATERIAL9 material;
    std::string textureFile;  // empty: no texture name (pTextureFilename null)
    bool hasTextureName;      // true with an empty textureFile: an empty name ""
};

// What D3DXLoadMeshFromXA returns for one path.
struct RecordedMeshFile {
    DWORD faces = 12;
    DWORD vertices = 8;
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL;
    std::vector<RecordedMaterial> materials;  // one subset per material
};

struct RecordingScript {
    // Calls that fail, by name: "Direct3DCreate9" (returns null), "CreateDevice",
    // "BeginScene", "CreateVertexBuffer", "Lock" (any buffer), "CreateTexture",
    // "GetSurfaceLevel", "CreateDepthStencilSurface", "D3DXCreateFontA",
    // "D3DXCreateEffectFromFileA", "D3DXCreateTextureFromFileA",
    // "D3DXLoadMeshFromXA", "D3DXCreateMeshFVF", "D3DXCreateSphere", ...
    // Failing calls return E_FAIL (D3DERR_INVALIDCALL for device calls).
    std::set<std::string> failingCalls;
    // Files that cannot be loaded: D3DXLoadMeshFromXA, D3DXCreateTextureFromFileA
    // and D3DXCreateEffectFromFileA fail for these paths (compared byte for byte).
    std::set<std::string> failingPaths;
    // When set, only the paths in loadablePaths load; every other file fails.
    bool onlyListedPathsLoad = false;
    std::set<std::string> loadablePaths;
    // The meshes of .x files by path; a path not listed loads a default mesh
    // with one white material and no texture.
    std::vector<std::pair<std::string, RecordedMeshFile>> meshFiles;
    // Passes that ID3DXEffect::Begin reports.
    UINT effectPasses = 1;
};

// From now on Direct3DCreate9 returns a recording IDirect3D9 following
// `script`; the log is cleared.
void Install(const RecordingScript& script = RecordingScript());
// Direct3DCreate9 returns the OpenGL implementation again.
void Uninstall();
// Changes the script of the installed recorder (e.g. between two phases of a test).
void SetScript(const RecordingScript& script);

std::vector<std::string> CallLog();
// The whole log, one call per line, for failure messages.
std::string LogText();
void Clear();
// Calls whose line starts with `prefix` (e.g. "SetRenderState(", "font1.").
std::vector<std::string> CallsStartingWith(const std::string& prefix);

// The labels of the recording objects that exist now (Direct3D, the device,
// every resource, mesh, font and effect not yet destroyed), in creation order;
// empty once everything made has been released.
std::vector<std::string> LiveObjects();

// The presentation parameters of the last CreateDevice, as passed.
D3DPRESENT_PARAMETERS LastPresentParameters();

// Bytes of recording objects, read without logging anything.
std::vector<unsigned char> VertexBytes(ID3DXMesh* mesh);
std::vector<unsigned char> IndexBytes(ID3DXMesh* mesh);
std::vector<unsigned char> BufferBytes(IDirect3DVertexBuffer9* buffer);
// The label of a recording object ("tex3", "mesh1"), empty for anything else.
std::string LabelOf(IUnknown* object);

}  // namespace recording
