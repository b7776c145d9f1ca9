// The benchmark scene as genlevels.py writes it to bench.bin: raw arrays the
// reference program draws from, so it needs no mesh reader of its own.
//
// Little-endian: "VKB1", u32 width, height, antialias samples; f32 camera
// position[3], look[3]; u32 mesh count, per mesh: u32 vertex count, index
// count, f32 diffuse[4], specular[3], emissive[3], power, vertices (position,
// normal, uv: 8 floats), u32 indices; u32 object count, per object: u32 mesh,
// f32 position[3]; u32 light count, per light: u32 type (1 point, 2 spot),
// f32 position[3], direction[3], diffuse[4], ambient[4], range; u32 texture
// width, height, RGBA bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glref {

struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    float diffuse[4], specular[3], emissive[3], power;
};

struct Object {
    std::uint32_t mesh;
    float position[3];
};

struct Light {
    std::uint32_t type;  // 1 point, 2 spot (the Direct3D numbers)
    float position[3], direction[3], diffuse[4], ambient[4], range;
};

struct Scene {
    std::uint32_t width = 0, height = 0, antialias = 0;
    float camera[3], look[3];
    std::vector<Mesh> meshes;
    std::vector<Object> objects;
    std::vector<Light> lights;
    std::uint32_t textureWidth = 0, textureHeight = 0;
    std::vector<std::uint8_t> texture;  // RGBA
};

// False with a reason when the file is missing, short or inconsistent
// (an object naming a mesh that is not there, an index past its vertices).
bool ReadScene(const std::string& path, Scene* scene, std::string* error);

}  // namespace glref
