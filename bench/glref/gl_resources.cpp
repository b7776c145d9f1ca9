/*
 * Creates GL vertex arrays, buffers and textures from CPU data, and builds the UV-sphere mesh used
 * for light markers. Upload and MakeTexture leave the new vertex array or texture bound. Sphere
 * appends to the vectors it is given, ready for Upload.
 */
#include "gl_resources.h"

#include <cmath>

namespace glref {

GpuMesh Upload(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &g.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices);
    // With at most 0xFFFF vertices every valid index fits in 16 bits, so the indices are narrowed;
    // they must be below the vertex count.
    if (vertices.size() <= 0xFFFF) {
        std::vector<std::uint16_t> small(indices.begin(), indices.end());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(small.size() * 2), small.data(), GL_STATIC_DRAW);
    } else {
        // Only this case changes indexType from its 16-bit default; draws pass it straight to
        // glDrawElements.
        g.indexType = GL_UNSIGNED_INT;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    }
    // count is the number of indices, not triangles.
    g.count = GLsizei(indices.size());
    const auto offset = [](std::size_t o) { return reinterpret_cast<const void*>(o); };
    // Position, normal and uv sit at byte offsets 0, 12 and 24, matching the lit shader's
    // locations 0, 1 and 2. The vertex array also records the element buffer bound above.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(24));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    return g;
}

void Sphere(float radius, int slices, int stacks, std::vector<Vertex>* v, std::vector<std::uint32_t>* idx) {
    // Vertices are the top pole, stacks - 1 rings of slices each, and the bottom pole: 1 + 11 * 12
    // + 1 = 134 for 12 x 12.
    v->push_back({{0, 0, radius}, {0, 0, 1}, {0, 0}});
    for (int st = 1; st < stacks; ++st) {
        const float phi = 3.14159265f * float(st) / float(stacks);
        for (int sl = 0; sl < slices; ++sl) {
            const float theta = 6.2831853f * float(sl) / float(slices);
            const float n[3] = {std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
            v->push_back({{n[0] * radius, n[1] * radius, n[2] * radius}, {n[0], n[1], n[2]}, {0, 0}});
        }
    }
    v->push_back({{0, 0, -radius}, {0, 0, -1}, {0, 0}});
    const std::uint32_t bottom = std::uint32_t(v->size() - 1);
    // Index of ring st (1 to stacks - 1) at slice sl. The modulo wraps sl = slices back to 0 to
    // close the seam: with 12 slices, ring(1, 12) equals ring(1, 0) = 1.
    auto ring = [&](int st, int sl) { return std::uint32_t(1 + (st - 1) * slices + (sl % slices)); };
    for (int sl = 0; sl < slices; ++sl) idx->insert(idx->end(), {0u, ring(1, sl + 1), ring(1, sl)});
    // Two triangles per quad between neighbouring rings.
    for (int st = 1; st < stacks - 1; ++st)
        for (int sl = 0; sl < slices; ++sl)
            idx->insert(idx->end(), {ring(st, sl), ring(st, sl + 1), ring(st + 1, sl), ring(st, sl + 1),
                                     ring(st + 1, sl + 1), ring(st + 1, sl)});
    for (int sl = 0; sl < slices; ++sl) idx->insert(idx->end(), {bottom, ring(stacks - 1, sl), ring(stacks - 1, sl + 1)});
}

// Without mipmaps, MAX_LEVEL 0 makes level 0 alone a complete texture.
GLuint MakeTexture(std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba, bool mipmapped) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (mipmapped) glGenerateMipmap(GL_TEXTURE_2D);
    else glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return t;
}

}  // namespace glref
