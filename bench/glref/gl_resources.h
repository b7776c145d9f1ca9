// Meshes and textures on the GL, and the light marker's sphere.
#pragma once

#include "scene_dump.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace glref {

struct GpuMesh {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei count = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
};

// Its own vertex array and buffers; 16-bit indices when the vertices allow,
// as a Direct3D mesh keeps them.
GpuMesh Upload(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices);
// A UV sphere of `slices` x `stacks` with single poles: slices * (stacks - 1) * 2
// triangles, the light marker's shape (radius 5, 12 x 12: 264 triangles).
void Sphere(float radius, int slices, int stacks, std::vector<Vertex>* vertices, std::vector<std::uint32_t>* indices);
GLuint MakeTexture(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba, bool mipmapped);

}  // namespace glref
