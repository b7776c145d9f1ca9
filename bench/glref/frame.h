// One reference frame: what the viewer's frame draws, in its order, with
// plain GL calls; draws and triangles counted as the viewer's device counts them.
#pragma once

#include "gl_resources.h"
#include "overlay.h"
#include "programs.h"
#include "scene_dump.h"
#include "view_math.h"

#include <cstdint>
#include <vector>

namespace glref {

struct Renderer {
    const Scene& scene;
    int width, height;
    bool antialias;
    LitProgram lit, litPlain;
    GLuint lineProgram = 0, textProgram = 0;
    GLint lineWorldView = -1, lineProjection = -1, linePixelShift = -1, textScreen = -1;
    std::vector<GpuMesh> objects;   // one per object: its own buffers, as each object loads its mesh
    std::vector<GLuint> textures;   // one per object, likewise
    GpuMesh marker;
    GLuint lineVao = 0, lineBuffer = 0, glyphs = 0, sampler = 0, glyphSampler = 0;
    std::size_t lineOffset = 0;
    Overlay overlay;
    std::vector<Light> lights;
    M4 view, projection;
    float pixelShift[2];
    double clockMs = 100000.0;
    std::uint64_t draws = 0, triangles = 0;

    Renderer(const Scene& s, int w, int h) : scene(s), width(w), height(h), antialias(s.antialias != 0) {}

    void Init();

    // The lights in view space, for both lit programs.
    void UploadLights(const LitProgram& p);

    void SetTransform(const LitProgram& p, const M4& world);

    void DrawOverlay(int frame);

    void DrawObjects();

    // Each light's marker: an emissive sphere; a spot's four arrow lines.
    void DrawMarkers();

    // Draws and triangles of a frame, the overlay's included.
    void Frame(int frame);
};

}  // namespace glref
