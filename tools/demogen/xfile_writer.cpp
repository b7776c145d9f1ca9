/*
 * Writes a `DemoMesh` as a DirectX .x file in text, binary or MSZIP-compressed binary form.
 * `WriteXFile` first renumbers vertices so that only ones used by faces remain. It then runs
 * either `TextWriter` or `BinaryWriter`, and both produce the same nesting: a Frame with an
 * identity transform, holding a Mesh with positions, faces, normals, texture coordinates and a
 * material list whose materials may name a texture. For the compressed form, `Mszip` packs the
 * binary token stream, and a 16-byte header names the format.
 */
#include "xfile_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace demogen {
namespace {

// Six decimals as exporters write them; tiny values print as 0, never "-0".
std::string Num(double v) {
    // Without this, -3e-7 would print as "-0.000000".
    if (std::fabs(v) < 5e-7) v = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

class TextWriter {
public:
    std::string out;

    void Line(int depth, const std::string& text) {
        // Indents one space per nesting level.
        out.append(std::size_t(depth) * 1, ' ');
        out += text;
        out += "\r\n";
    }

    void Material(int depth, const MeshMaterial& m) {
        Line(depth, "Material " + m.name + " {");
        // Material order: RGBA colour, power, specular RGB, emissive RGB. Each vector ends with
        // ";;".
        Line(depth + 1, Num(m.diffuse[0]) + ";" + Num(m.diffuse[1]) + ";" + Num(m.diffuse[2]) + ";" +
                            Num(m.diffuse[3]) + ";;");
        Line(depth + 1, Num(m.power) + ";");
        Line(depth + 1, Num(m.specular[0]) + ";" + Num(m.specular[1]) + ";" + Num(m.specular[2]) + ";;");
        Line(depth + 1, Num(m.emissive[0]) + ";" + Num(m.emissive[1]) + ";" + Num(m.emissive[2]) + ";;");
        if (!m.texture.empty()) {
            Line(depth + 1, "TextureFilename {");
            Line(depth + 2, "\"" + m.texture + "\";");
            Line(depth + 1, "}");
        }
        Line(depth, "}");
    }

    void Mesh(const DemoMesh& mesh) {
        const std::size_t nv = mesh.vertices.size(), nf = mesh.FaceCount();
        // Puts a comma between list items and a semicolon after the last. The last vertex line
        // thus reads "x;y;z;;".
        auto sep = [](std::size_t i, std::size_t n) { return i + 1 < n ? std::string(",") : std::string(";"); };
        Line(0, "Frame " + mesh.name + "_Frame {");
        Line(1, "FrameTransformMatrix {");
        Line(2, "1.000000,0.000000,0.000000,0.000000,");
        Line(2, "0.000000,1.000000,0.000000,0.000000,");
        Line(2, "0.000000,0.000000,1.000000,0.000000,");
        Line(2, "0.000000,0.000000,0.000000,1.000000;;");
        Line(1, "}");
        Line(1, "Mesh " + mesh.name + " {");
        Line(2, std::to_string(nv) + ";");
        for (std::size_t i = 0; i < nv; ++i) {
            const Vec3& p = mesh.vertices[i].position;
            Line(2, Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + ";" + sep(i, nv));
        }
        Line(2, std::to_string(nf) + ";");
        for (std::size_t f = 0; f < nf; ++f)
            Line(2, "3;" + std::to_string(mesh.indices[f * 3]) + "," + std::to_string(mesh.indices[f * 3 + 1]) +
                        "," + std::to_string(mesh.indices[f * 3 + 2]) + ";" + sep(f, nf));
        Line(2, "MeshNormals {");
        Line(3, std::to_string(nv) + ";");
        for (std::size_t i = 0; i < nv; ++i) {
            const Vec3& n = mesh.vertices[i].normal;
            Line(3, Num(n.x) + ";" + Num(n.y) + ";" + Num(n.z) + ";" + sep(i, nv));
        }
        Line(3, std::to_string(nf) + ";");
        // Normals are stored one per vertex, so the normal face list repeats the mesh's vertex
        // indices.
        for (std::size_t f = 0; f < nf; ++f)
            Line(3, "3;" + std::to_string(mesh.indices[f * 3]) + "," + std::to_string(mesh.indices[f * 3 + 1]) +
                        "," + std::to_string(mesh.indices[f * 3 + 2]) + ";" + sep(f, nf));
        Line(2, "}");
        Line(2, "MeshTextureCoords {");
        Line(3, std::to_string(nv) + ";");
        for (std::size_t i = 0; i < nv; ++i)
            Line(3, Num(mesh.vertices[i].u) + ";" + Num(mesh.vertices[i].v) + ";" + sep(i, nv));
        Line(2, "}");
        Line(2, "MeshMaterialList {");
        Line(3, std::to_string(mesh.materials.size()) + ";");
        // Gives the material count and face count, then one material index per face.
        Line(3, std::to_string(nf) + ";");
        for (std::size_t f = 0; f < nf; ++f)
            Line(3, std::to_string(mesh.faceMaterial[f]) + (f + 1 < nf ? "," : ";;"));
        for (const MeshMaterial& m : mesh.materials) Material(3, m);
        Line(2, "}");
        Line(1, "}");
        Line(0, "}");
    }
};

// Tokens of the binary encoding.
enum : std::uint16_t {
    kName = 1, kString = 2, kIntegerList = 6, kFloatList = 7,
    kOpenBrace = 0x0a, kCloseBrace = 0x0b, kSemicolon = 0x14,
};

class BinaryWriter {
public:
    std::vector<std::uint8_t> out;

    // Little-endian, low byte first.
    void Word(std::uint16_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void Dword(std::uint32_t v) {
        out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    void Name(const std::string& name) {
        Word(kName);
        Dword(std::uint32_t(name.size()));
        out.insert(out.end(), name.begin(), name.end());
    }
    void String(const std::string& text) {
        Word(kString);
        Dword(std::uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        // A string token is followed by a semicolon token. Names are not.
        Word(kSemicolon);
    }
    void Integers(const std::vector<std::uint32_t>& values) {
        Word(kIntegerList);
        Dword(std::uint32_t(values.size()));
        for (std::uint32_t v : values) Dword(v);
    }
    void Floats(const std::vector<double>& values) {
        Word(kFloatList);
        Dword(std::uint32_t(values.size()));
        for (double v : values) {
            // Values are narrowed to 32-bit floats, the float size that the header's "0032" names.
            const float f = float(v);
            std::uint32_t bits;
            // `memcpy` copies the float's bit pattern, which `Dword` then writes little-endian.
            std::memcpy(&bits, &f, 4);
            Dword(bits);
        }
    }
    void Open(const std::string& type, const std::string& name = std::string()) {
        Name(type);
        if (!name.empty()) Name(name);
        Word(kOpenBrace);
    }
    void Close() { Word(kCloseBrace); }

    void Faces(const DemoMesh& mesh) {
        // A single list: the face count, then 3 and three indices for each face. Two faces give 9
        // integers.
        std::vector<std::uint32_t> faces = {std::uint32_t(mesh.FaceCount())};
        for (std::size_t f = 0; f < mesh.FaceCount(); ++f)
            faces.insert(faces.end(), {3, mesh.indices[f * 3], mesh.indices[f * 3 + 1], mesh.indices[f * 3 + 2]});
        Integers(faces);
    }

    void Mesh(const DemoMesh& mesh) {
        const std::uint32_t nv = std::uint32_t(mesh.vertices.size());
        Open("Frame", mesh.name + "_Frame");
        Open("FrameTransformMatrix");
        Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        Close();
        Open("Mesh", mesh.name);
        Integers({nv});
        std::vector<double> values;
        for (const MeshVertex& v : mesh.vertices) values.insert(values.end(), {v.position.x, v.position.y, v.position.z});
        Floats(values);
        // Called again under MeshNormals because normal indices equal vertex indices.
        Faces(mesh);
        Open("MeshNormals");
        Integers({nv});
        values.clear();
        for (const MeshVertex& v : mesh.vertices) values.insert(values.end(), {v.normal.x, v.normal.y, v.normal.z});
        Floats(values);
        Faces(mesh);
        Close();
        Open("MeshTextureCoords");
        Integers({nv});
        values.clear();
        for (const MeshVertex& v : mesh.vertices) values.insert(values.end(), {v.u, v.v});
        Floats(values);
        Close();
        Open("MeshMaterialList");
        std::vector<std::uint32_t> list = {std::uint32_t(mesh.materials.size()), std::uint32_t(mesh.FaceCount())};
        list.insert(list.end(), mesh.faceMaterial.begin(), mesh.faceMaterial.end());
        Integers(list);
        for (const MeshMaterial& m : mesh.materials) {
            Open("Material", m.name);
            // Eleven floats in the same order as the text form's four material lines.
            Floats({m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power, m.specular[0], m.specular[1],
                    m.specular[2], m.emissive[0], m.emissive[1], m.emissive[2]});
            if (!m.texture.empty()) {
                Open("TextureFilename");
                String(m.texture);
                Close();
            }
            Close();
        }
        Close();  // MeshMaterialList
        Close();  // Mesh
        Close();  // Frame
    }
};

// MSZIP: the unpacked size (header included), then blocks of at most 32 KiB,
// each "CK" and a raw deflate stream of its own.
std::vector<std::uint8_t> Mszip(const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    auto put16 = [&](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    // Adds 16 for the file header that precedes the compressed data.
    const std::uint32_t total = std::uint32_t(body.size() + 16);
    out.insert(out.end(), {std::uint8_t(total), std::uint8_t(total >> 8), std::uint8_t(total >> 16),
                           std::uint8_t(total >> 24)});
    constexpr std::size_t kBlock = 32768;
    // A 70000-byte body becomes blocks of 32768, 32768 and 4464 bytes. An empty body writes only
    // the 4-byte total.
    for (std::size_t pos = 0; pos < body.size(); pos += kBlock) {
        const std::size_t n = std::min(kBlock, body.size() - pos);
        z_stream s{};
        // Negative window bits ask zlib for raw deflate without its header or checksum. A fresh
        // stream per block makes each block decodable on its own.
        if (deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib could not start");
        // Sizing the output with `deflateBound` lets one `Z_FINISH` call finish the whole block.
        std::vector<std::uint8_t> packed(deflateBound(&s, uLong(n)));
        s.next_in = const_cast<Bytef*>(body.data() + pos);
        s.avail_in = uInt(n);
        s.next_out = packed.data();
        s.avail_out = uInt(packed.size());
        const int ret = deflate(&s, Z_FINISH);
        const std::size_t used = packed.size() - s.avail_out;
        deflateEnd(&s);
        // Both size fields are 16-bit, and the packed size includes the two "CK" bytes.
        if (ret != Z_STREAM_END || used + 2 > 0xffff) throw std::runtime_error("MSZIP block does not fit");
        put16(std::uint32_t(n));
        put16(std::uint32_t(used + 2));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(used));
    }
    return out;
}

// Vertices no face uses (the seam copies of a sphere's poles) are left out,
// so every vertex in a file has a normal and a place in the mesh.
DemoMesh WithoutUnusedVertices(const DemoMesh& mesh) {
    // 0xFFFFFFFF marks a vertex that has no new number yet.
    std::vector<std::uint32_t> newIndex(mesh.vertices.size(), 0xFFFFFFFFu);
    DemoMesh out = mesh;
    out.vertices.clear();
    // Vertices are renumbered in order of first use: indices 5, 2, 5 become 0, 1, 0, and the
    // vertex list becomes [v5, v2]. Faces keep their order, so `faceMaterial` stays valid
    // unchanged.
    for (std::uint32_t& index : out.indices) {
        if (newIndex[index] == 0xFFFFFFFFu) {
            newIndex[index] = std::uint32_t(out.vertices.size());
            out.vertices.push_back(mesh.vertices[index]);
        }
        index = newIndex[index];
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> WriteXFile(const DemoMesh& source, XEncoding encoding) {
    const DemoMesh mesh = WithoutUnusedVertices(source);
    if (encoding == XEncoding::Text) {
        TextWriter text;
        text.out = "xof 0303txt 0032\r\n";
        text.Line(0, "// " + mesh.name + ": written by tools/demogen");
        text.Mesh(mesh);
        return std::vector<std::uint8_t>(text.out.begin(), text.out.end());
    }
    BinaryWriter binary;
    binary.Mesh(mesh);
    // Both headers are exactly 16 bytes, matching the copy below.
    const char* header = encoding == XEncoding::Binary ? "xof 0303bin 0032" : "xof 0303bzip0032";
    std::vector<std::uint8_t> file(header, header + 16);
    // The plain binary body is copied as is. Otherwise the MSZIP stream takes its place.
    const std::vector<std::uint8_t> body = encoding == XEncoding::Binary ? binary.out : Mszip(binary.out);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace demogen
