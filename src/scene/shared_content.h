// What the scene makes from files, made once per distinct file: a level that
// names one mesh, texture or effect for a thousand objects reads and builds
// it once, and every object holds a reference to the same device object.
// Nothing in the scene writes to a texture or mesh once it is loaded, so the
// shared objects stay as the loader made them.
//
// Results are kept by resolved path while the file keeps its size and
// modification time (a file that is missing stays missing), failures as
// well: a file that does not load is tried once, and each later asker gets
// the failure without a new try. The kept results belong to one device; a
// call with another device forgets those of the old one. Bounded in count:
// past it the least recently used are let go (the objects keep theirs).
// Loading runs on one thread.
#pragma once

#include "platform/d3dx9/d3dx9.h"

#include <cstddef>
#include <string>

namespace scene {

// As D3DXCreateTextureFromFileA; the texture may be shared (the caller owns one reference).
HRESULT SharedTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture);

// As D3DXLoadMeshFromXA with D3DXMESH_SYSTEMMEM and no adjacency or effect
// instances; mesh and material buffer may be shared (one reference each to the caller).
HRESULT SharedMeshFromX(IDirect3DDevice9* device, const char* fileName, ID3DXBuffer** materials,
                        DWORD* materialCount, ID3DXMesh** mesh);

// As D3DXCreateSphere without adjacency; equal spheres are one mesh.
HRESULT SharedSphere(IDirect3DDevice9* device, float radius, UINT slices, UINT stacks, ID3DXMesh** mesh);

// Whether an effect file (created without macros) already failed on this
// device, unchanged since; and noting that it did.
bool EffectFailedBefore(IDirect3DDevice9* device, const char* fileName);
void NoteEffectFailure(IDirect3DDevice9* device, const char* fileName);

// The file a name means, as one absolute path: resolved as the system
// resolves names, relative to the working folder, so that one name in two
// folders is two files. The key of everything shared by file. Names are
// resolved once until ReleaseSharedContent.
std::string AbsolutePathOf(const char* fileName);

// As GetFileAttributesA(fileName) == FILE_ATTRIBUTE_NORMAL: a file (not a
// folder) is there now, under the name resolved once.
bool IsFile(const char* fileName);

// Lets go of everything kept (before the device is released, and between scenes).
void ReleaseSharedContent();

// How many results are kept now (for tests).
std::size_t SharedContentCount();

// The bytes of textures and meshes a scene may make (0: the default, half
// the machine's memory between 512 MB and 8 GB); past them each new file
// fails with the reason on standard error, and its stand-in and message
// take over. Returns the budget before.
std::size_t SetContentBudget(std::size_t bytes);

}  // namespace scene
