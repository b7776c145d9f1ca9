/*
 * Loads a bench scene file into a Scene. The whole file is read into memory first, then a Reader
 * walks the bytes in the order the header describes. After any read comes up short, the Reader's
 * ok flag stays false, so later reads change nothing and counts come back as 0. ReadScene checks
 * ok at a few points and reports one error. Before sizing a vector, each count is checked against
 * the bytes left, so a corrupt count cannot cause a huge allocation. Mesh indices and object mesh
 * numbers are checked against what was read.
 */
#include "scene_dump.h"

#include <cstdio>
#include <cstring>

namespace glref {
namespace {

// Reads from a byte range; every read checks what is left.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;

    bool Take(void* out, std::size_t bytes) {
        // On failure `out` is left untouched, so U32 returns its 0 and Floats leaves the caller's
        // floats as they were.
        if (!ok || std::size_t(end - at) < bytes) return ok = false;
        std::memcpy(out, at, bytes);
        at += bytes;
        return true;
    }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        Take(&v, 4);
        return v;
    }
    void Floats(float* out, int n) { Take(out, sizeof(float) * std::size_t(n)); }
    // A count whose items of `itemBytes` each fit in what is left.
    std::uint32_t Count(std::size_t itemBytes) {
        std::uint32_t n = U32();
        // The product is taken in 64 bits so it cannot wrap; for example, 200000000 items of 32
        // bytes each need 6.4 GB and fail against a small file.
        if (ok && std::uint64_t(n) * itemBytes > std::uint64_t(end - at)) ok = false;
        return ok ? n : 0;
    }
};

}  // namespace

bool ReadScene(const std::string& path, Scene* s, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return *error = "cannot open " + path, false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);

    Reader r{bytes.data(), bytes.data() + bytes.size()};
    char magic[4] = {};
    if (!r.Take(magic, 4) || std::memcmp(magic, "VKB1", 4) != 0) return *error = path + ": not a bench scene", false;
    s->width = r.U32();
    s->height = r.U32();
    s->antialias = r.U32();
    r.Floats(s->camera, 3);
    r.Floats(s->look, 3);
    // Each mesh needs far more than 8 bytes, so this only bounds the count loosely; the reads
    // inside the loop catch the rest.
    s->meshes.resize(r.Count(8));
    for (Mesh& m : s->meshes) {
        const std::uint32_t vertices = r.Count(sizeof(Vertex));
        const std::uint32_t indices = r.U32();
        r.Floats(m.diffuse, 4);
        r.Floats(m.specular, 3);
        r.Floats(m.emissive, 3);
        r.Floats(&m.power, 1);
        // Leaving the loop with ok false makes every later count 0, and the texture check below
        // reports the error.
        if (!r.ok) break;
        m.vertices.resize(vertices);
        r.Take(m.vertices.data(), sizeof(Vertex) * vertices);
        // The index count comes before the material and the vertices, so it is checked only once
        // the vertices have been read.
        if (!r.ok || std::uint64_t(indices) * 4 > std::uint64_t(r.end - r.at)) return *error = path + ": short", false;
        m.indices.resize(indices);
        r.Take(m.indices.data(), 4 * std::size_t(indices));
        for (std::uint32_t i : m.indices)
            if (i >= vertices) return *error = path + ": an index past its mesh's vertices", false;
    }
    s->objects.resize(r.Count(16));
    for (Object& o : s->objects) {
        o.mesh = r.U32();
        r.Floats(o.position, 3);
        if (r.ok && o.mesh >= s->meshes.size()) return *error = path + ": an object names no mesh", false;
    }
    s->lights.resize(r.Count(64));
    for (Light& l : s->lights) {
        l.type = r.U32();
        r.Floats(l.position, 3);
        r.Floats(l.direction, 3);
        r.Floats(l.diffuse, 4);
        r.Floats(l.ambient, 4);
        r.Floats(&l.range, 1);
    }
    s->textureWidth = r.U32();
    s->textureHeight = r.U32();
    const std::uint64_t texels = std::uint64_t(s->textureWidth) * s->textureHeight;
    // The texels must fill exactly what is left; for example, a 2x2 texture needs 16 bytes, and
    // any trailing byte is rejected.
    if (!r.ok || texels == 0 || texels * 4 != std::uint64_t(r.end - r.at)) return *error = path + ": short or bad texture", false;
    s->texture.assign(r.at, r.end);
    // The window size is checked only after the whole file has been read.
    if (s->width == 0 || s->height == 0 || s->width > 8192 || s->height > 8192) return *error = path + ": bad size", false;
    return true;
}

}  // namespace glref
