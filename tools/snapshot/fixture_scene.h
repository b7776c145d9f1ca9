// A small scene that exercises the device's main paths: a textured, spot-lit
// floor, spheres lit by a point light, a blended sphere and a screen-space bar.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9mesh.h"

namespace snapshot {

class FixtureScene {
public:
    // False when a resource cannot be made.
    bool Create(IDirect3DDevice9* device, int width, int height);
    void Release();
    // One frame: clear, draw everything, end the scene (no Present).
    void Draw(int frame);

private:
    IDirect3DDevice9* device_ = nullptr;
    int width_ = 0, height_ = 0;
    ID3DXMesh* sphere_ = nullptr;
    IDirect3DTexture9* checker_ = nullptr;
    IDirect3DVertexBuffer9* floor_ = nullptr;
    UINT floorTriangles_ = 0;
};

}  // namespace snapshot
