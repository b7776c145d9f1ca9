// glref SCENE.bin [--frames N] [--out PNG] [--json] [--check-drawn]
//
// The reference frame: a plain OpenGL 3.3 core program on SDL's offscreen
// driver that draws a benchmark scene (bench.bin from genlevels.py) with the
// work the viewer's frame does, and nothing of the viewer's code: per-vertex
// Direct3D 9 lighting (ambient, diffuse, attenuation, range, spot cone) in a
// compact shader, one draw per object with its own buffers and its own
// texture, a marker sphere per light and four arrow lines per spot light,
// and the overlay's 16 text draws of glyph quads from a font texture. The
// context asks for what the viewer's does (3.3 core, double buffered, depth
// 24, stencil 8, 4 samples); antialiasing switches GL_MULTISAMPLE only.
//
// Frames are measured as vantrelkor-shot measures them: each waits for the
// GL (glFinish), median and 95th percentile over the frames after the first,
// heap allocations per frame after the first, and for the last frame those
// inside the GL driver and those outside it.
#include "scene_dump.h"
#include "tools/shot/alloc_count.h"

#include <SDL.h>
#include <epoxy/gl.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace glref {
namespace {

using Clock = std::chrono::steady_clock;

// ---- Row-vector matrices, as Direct3D writes them ----

struct M4 {
    float m[4][4];
};

M4 Identity() {
    M4 r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

M4 Multiply(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

M4 Translation(const float* p) {
    M4 r = Identity();
    r.m[3][0] = p[0], r.m[3][1] = p[1], r.m[3][2] = p[2];
    return r;
}

void Normalize(float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0) v[0] /= l, v[1] /= l, v[2] /= l;
}

void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A left-handed look-along view with the world's up, as the viewer's camera makes it.
M4 View(const float* position, const float* lookDirection) {
    float look[3] = {lookDirection[0], lookDirection[1], lookDirection[2]}, up[3] = {0, 1, 0}, right[3], u[3];
    Normalize(look);
    Cross(up, look, right);
    Normalize(right);
    Cross(look, right, u);
    Normalize(u);
    M4 v = Identity();
    for (int i = 0; i < 3; ++i) v.m[i][0] = right[i], v.m[i][1] = u[i], v.m[i][2] = look[i];
    v.m[3][0] = -Dot(position, right), v.m[3][1] = -Dot(position, u), v.m[3][2] = -Dot(position, look);
    return v;
}

// Left-handed perspective, depth 0..w (pi/4, 4:3, 1 to 15000, as the viewer's).
M4 Projection() {
    const float zn = 1.0f, zf = 15000.0f, ys = 1.0f / std::tan(0.7853982f / 2.0f), xs = ys / 1.3333334f;
    M4 p{};
    p.m[0][0] = xs, p.m[1][1] = ys, p.m[2][2] = zf / (zf - zn), p.m[2][3] = 1.0f, p.m[3][2] = -zn * zf / (zf - zn);
    return p;
}

// Inverse transpose of the upper 3x3, for normals.
M4 NormalMatrix(const M4& m) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2], d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float det = a * A + b * B + c * C;
    M4 r = Identity();
    const float s = std::fabs(det) > 1e-20f ? 1.0f / det : 1.0f;
    r.m[0][0] = A * s, r.m[0][1] = B * s, r.m[0][2] = C * s;
    r.m[1][0] = D * s, r.m[1][1] = E * s, r.m[1][2] = F * s;
    r.m[2][0] = G * s, r.m[2][1] = H * s, r.m[2][2] = I * s;
    return r;
}

// ---- Shaders ----

// A row-vector matrix uploaded as it is reads, column-major, as its
// transpose: `M * v` is then Direct3D's `v * M`.
const char* const kLitVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUv;
uniform mat4 worldView;
uniform mat4 projection;
uniform mat4 normalMatrix;
uniform vec2 pixelShift;
uniform vec4 matDiffuse;
uniform vec4 matAmbient;
uniform vec4 matEmissive;
uniform int lightCount;
uniform vec4 lightPosition[8];   // view space; w: 1 point, 2 spot
uniform vec4 lightToLight[8];    // view space, against the spot's direction; w: range
uniform vec4 lightDiffuse[8];
uniform vec4 lightAmbient[8];
uniform vec4 lightFactors[8];    // attenuation 0, 1, 2, spot falloff
uniform vec2 lightCone[8];       // cos(theta / 2), cos(phi / 2)
out vec4 vColour;
out vec2 vUv;
void main() {
    vec4 eye = worldView * vec4(inPosition, 1.0);
    vec3 N = mat3(normalMatrix) * inNormal;
    vec3 ambient = vec3(0.0), diffuse = vec3(0.0);
    for (int i = 0; i < lightCount; ++i) {
        vec3 d = lightPosition[i].xyz - eye.xyz;
        float dist = length(d);
        if (dist > lightToLight[i].w) continue;
        vec3 L = dist > 0.0 ? d / dist : vec3(0.0);
        vec4 a = lightFactors[i];
        float denom = a.x + a.y * dist + a.z * dist * dist;
        float factor = denom > 0.0 ? 1.0 / denom : 1.0;
        if (lightPosition[i].w == 2.0) {
            float rho = dot(lightToLight[i].xyz, L);
            if (rho <= lightCone[i].y) factor = 0.0;
            else if (rho <= lightCone[i].x) factor *= pow((rho - lightCone[i].y) / (lightCone[i].x - lightCone[i].y), a.w);
        }
        if (factor <= 0.0) continue;
        ambient += lightAmbient[i].rgb * factor;
        diffuse += lightDiffuse[i].rgb * (max(dot(N, L), 0.0) * factor);
    }
    vColour = vec4(clamp(matEmissive.rgb + matAmbient.rgb * ambient + matDiffuse.rgb * diffuse, 0.0, 1.0),
                   clamp(matDiffuse.a, 0.0, 1.0));
    vUv = inUv;
    vec4 clip = projection * eye;
    clip.xy += pixelShift * clip.w;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
}
)";

const char* const kLitPixel = R"(
in vec4 vColour;
in vec2 vUv;
out vec4 fragColour;
#if TEXTURED
uniform sampler2D colourTexture;
#endif
void main() {
#if TEXTURED
    vec4 t = texture(colourTexture, vUv);
    fragColour = vec4(t.rgb * vColour.rgb, t.a);
#else
    fragColour = vColour;
#endif
}
)";

// Lines in their own colour, unlit.
const char* const kLineVertex = R"(
layout(location = 0) in vec3 inPosition;
layout(location = 3) in vec4 inColour;
uniform mat4 worldView;
uniform mat4 projection;
uniform vec2 pixelShift;
out vec4 vColour;
void main() {
    vec4 clip = projection * (worldView * vec4(inPosition, 1.0));
    clip.xy += pixelShift * clip.w;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    vColour = inColour;
}
)";

const char* const kLinePixel = R"(
in vec4 vColour;
out vec4 fragColour;
void main() { fragColour = vColour; }
)";

// Screen-space glyph quads: pixels in, premultiplied coverage times colour out.
const char* const kTextVertex = R"(
layout(location = 0) in vec4 inPosition;
layout(location = 3) in vec4 inColour;
layout(location = 2) in vec2 inUv;
uniform vec2 screenSize;
out vec4 vColour;
out vec2 vUv;
void main() {
    gl_Position = vec4(inPosition.x / screenSize.x * 2.0 - 1.0, 1.0 - inPosition.y / screenSize.y * 2.0,
                       2.0 * inPosition.z - 1.0, 1.0);
    vColour = inColour;
    vUv = inUv;
}
)";

const char* const kTextPixel = R"(
in vec4 vColour;
in vec2 vUv;
out vec4 fragColour;
uniform sampler2D glyphs;
void main() {
    vec4 c = texture(glyphs, vUv) * vColour;
    if (c.a <= 0.0) discard;
    fragColour = c;
}
)";

GLuint Compile(GLenum stage, const char* body, const char* defines) {
    const std::string source = std::string("#version 330 core\n") + defines + body;
    const char* text = source.c_str();
    GLuint s = glCreateShader(stage);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "glref: shader: %s\n", log);
        std::exit(1);
    }
    return s;
}

GLuint Link(const char* vertex, const char* pixel, const char* defines) {
    GLuint p = glCreateProgram(), vs = Compile(GL_VERTEX_SHADER, vertex, defines),
           fs = Compile(GL_FRAGMENT_SHADER, pixel, defines);
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "glref: link: %s\n", log);
        std::exit(1);
    }
    return p;
}

struct LitProgram {
    GLuint program;
    GLint worldView, projection, normalMatrix, pixelShift, matDiffuse, matAmbient, matEmissive;
    GLint lightCount, lightPosition, lightToLight, lightDiffuse, lightAmbient, lightFactors, lightCone;
};

LitProgram MakeLit(bool textured) {
    LitProgram l{};
    l.program = Link(kLitVertex, kLitPixel, textured ? "#define TEXTURED 1\n" : "#define TEXTURED 0\n");
    auto at = [&](const char* name) { return glGetUniformLocation(l.program, name); };
    l.worldView = at("worldView"), l.projection = at("projection"), l.normalMatrix = at("normalMatrix");
    l.pixelShift = at("pixelShift"), l.matDiffuse = at("matDiffuse"), l.matAmbient = at("matAmbient");
    l.matEmissive = at("matEmissive"), l.lightCount = at("lightCount"), l.lightPosition = at("lightPosition");
    l.lightToLight = at("lightToLight"), l.lightDiffuse = at("lightDiffuse"), l.lightAmbient = at("lightAmbient");
    l.lightFactors = at("lightFactors"), l.lightCone = at("lightCone");
    if (textured) {
        glUseProgram(l.program);
        glUniform1i(at("colourTexture"), 0);
    }
    return l;
}

// ---- Geometry on the GL ----

struct GpuMesh {
    GLuint vao = 0, vertices = 0, indices = 0;
    GLsizei count = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
};

// 16-bit indices when the vertices allow, as a Direct3D mesh keeps them.
GpuMesh Upload(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, g.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &g.indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indices);
    if (vertices.size() <= 0xFFFF) {
        std::vector<std::uint16_t> small(indices.begin(), indices.end());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(small.size() * 2), small.data(), GL_STATIC_DRAW);
    } else {
        g.indexType = GL_UNSIGNED_INT;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    }
    g.count = GLsizei(indices.size());
    const auto offset = [](std::size_t o) { return reinterpret_cast<const void*>(o); };
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), offset(24));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
    return g;
}

// A UV sphere of `slices` x `stacks` with single poles: slices * (stacks - 1) * 2
// triangles, the light marker's shape (radius 5, 12 x 12: 264 triangles).
void Sphere(float radius, int slices, int stacks, std::vector<Vertex>* v, std::vector<std::uint32_t>* idx) {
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
    auto ring = [&](int st, int sl) { return std::uint32_t(1 + (st - 1) * slices + (sl % slices)); };
    for (int sl = 0; sl < slices; ++sl) idx->insert(idx->end(), {0u, ring(1, sl + 1), ring(1, sl)});
    for (int st = 1; st < stacks - 1; ++st)
        for (int sl = 0; sl < slices; ++sl)
            idx->insert(idx->end(), {ring(st, sl), ring(st, sl + 1), ring(st + 1, sl), ring(st, sl + 1),
                                     ring(st + 1, sl + 1), ring(st + 1, sl)});
    for (int sl = 0; sl < slices; ++sl) idx->insert(idx->end(), {bottom, ring(stacks - 1, sl), ring(stacks - 1, sl + 1)});
}

GLuint MakeTexture(std::uint32_t w, std::uint32_t h, const std::uint8_t* rgba, bool mipmapped) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (mipmapped) glGenerateMipmap(GL_TEXTURE_2D);
    else glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return t;
}

// ---- The overlay ----

struct TextVertex {
    float x, y, z, rhw;
    std::uint32_t colour;  // bytes R, G, B, A
    float u, v;
};

constexpr int kGlyphCell = 16, kAtlasSize = 256, kAdvance = 7, kGlyphHeight = 11;

// 256 glyph cells of a made-up face: a bitmap pattern per character code,
// coverage premultiplied (c, c, c, c) as the viewer's atlas keeps it.
std::vector<std::uint8_t> GlyphAtlas() {
    std::vector<std::uint8_t> rgba(std::size_t(kAtlasSize) * kAtlasSize * 4, 0);
    for (int code = 33; code < 256; ++code) {
        const int cx = (code % 16) * kGlyphCell, cy = (code / 16) * kGlyphCell;
        std::uint32_t bits = std::uint32_t(code) * 2654435761u;
        for (int y = 1; y < kGlyphHeight - 1; ++y)
            for (int x = 1; x < kAdvance - 1; ++x) {
                bits = bits * 1103515245u + 12345u;
                const bool on = x == 1 || y == kGlyphHeight - 2 || ((bits >> 16) & 3) == 0;
                if (!on) continue;
                std::uint8_t* p = &rgba[(std::size_t(cy + y) * kAtlasSize + std::size_t(cx + x)) * 4];
                p[0] = p[1] = p[2] = p[3] = 255;
            }
    }
    return rgba;
}

// Characters of a UTF-8 text that draw a glyph (spaces draw none).
struct Overlay {
    std::vector<TextVertex> vertices;  // reused: no allocation per frame
    GLuint buffer = 0, vao = 0;
    std::size_t capacity = 1 << 16, offset = 0;
    std::uint64_t draws = 0, triangles = 0;  // counted as the viewer's device counts them

    void Init() {
        vertices.reserve(4096);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        const auto at = [](std::size_t o) { return reinterpret_cast<const void*>(o); };
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TextVertex), at(0));
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TextVertex), at(16));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TextVertex), at(20));
        for (GLuint i : {0u, 2u, 3u}) glEnableVertexAttribArray(i);
    }

    // One draw: the text's glyph quads streamed after the last ones, the
    // buffer orphaned when full.
    void Draw(const char* utf8, int x, int y, std::uint32_t colour) {
        vertices.clear();
        const float scale = 1.0f / kAtlasSize;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
            unsigned code = *p++;
            if (code >= 0xC0) {  // a Cyrillic letter: two bytes, one glyph
                code = ((code & 0x1F) << 6) | (*p & 0x3F);
                if (*p) ++p;
                code = 0xC0 + (code & 0x3F);
            }
            if (code != ' ') {
                const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f, x1 = x0 + kAdvance, y1 = y0 + kGlyphHeight;
                const float u0 = float((code % 16) * kGlyphCell) * scale, v0 = float((code / 16) * kGlyphCell) * scale;
                const float u1 = u0 + kAdvance * scale, v1 = v0 + kGlyphHeight * scale;
                const TextVertex a{x0, y0, 0, 1, colour, u0, v0}, b{x1, y0, 0, 1, colour, u1, v0};
                const TextVertex c{x0, y1, 0, 1, colour, u0, v1}, d{x1, y1, 0, 1, colour, u1, v1};
                vertices.insert(vertices.end(), {a, b, c, c, b, d});
            }
            x += kAdvance;
        }
        if (vertices.empty()) return;
        const std::size_t bytes = vertices.size() * sizeof(TextVertex);
        std::size_t at = (offset + sizeof(TextVertex) - 1) / sizeof(TextVertex) * sizeof(TextVertex);
        if (at + bytes > capacity) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
            at = 0;
        }
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(at), GLsizeiptr(bytes), vertices.data());
        offset = at + bytes;
        glDrawArrays(GL_TRIANGLES, GLint(at / sizeof(TextVertex)), GLsizei(vertices.size()));
        ++draws;
        triangles += vertices.size() / 3;
    }
};

// A number as the overlay prints it: significant digits, a point always.
void Number(double value, int digits, char* out, std::size_t size) {
    std::snprintf(out, size, "%.*g", digits, value);
    if (!std::strchr(out, '.') && !std::strchr(out, 'e')) {
        const std::size_t n = std::strlen(out);
        if (n + 1 < size) out[n] = '.', out[n + 1] = '\0';
    }
}

// ---- The frame ----

struct Options {
    std::string scene;
    int frames = 60;
    std::string out;
    bool json = false;
    bool checkDrawn = false;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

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

    void Init() {
        lit = MakeLit(true);
        litPlain = MakeLit(false);
        lineProgram = Link(kLineVertex, kLinePixel, "");
        lineWorldView = glGetUniformLocation(lineProgram, "worldView");
        lineProjection = glGetUniformLocation(lineProgram, "projection");
        linePixelShift = glGetUniformLocation(lineProgram, "pixelShift");
        textProgram = Link(kTextVertex, kTextPixel, "");
        textScreen = glGetUniformLocation(textProgram, "screenSize");
        glUseProgram(textProgram);
        glUniform1i(glGetUniformLocation(textProgram, "glyphs"), 0);

        for (const Object& o : scene.objects) {
            const Mesh& m = scene.meshes[o.mesh];
            objects.push_back(Upload(m.vertices, m.indices));
            textures.push_back(MakeTexture(scene.textureWidth, scene.textureHeight, scene.texture.data(), true));
        }
        std::vector<Vertex> sv;
        std::vector<std::uint32_t> si;
        Sphere(5.0f, 12, 12, &sv, &si);
        marker = Upload(sv, si);

        glGenVertexArrays(1, &lineVao);
        glBindVertexArray(lineVao);
        glGenBuffers(1, &lineBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
        glBufferData(GL_ARRAY_BUFFER, 1 << 16, nullptr, GL_STREAM_DRAW);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, reinterpret_cast<const void*>(12));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(3);

        const std::vector<std::uint8_t> atlas = GlyphAtlas();
        glyphs = MakeTexture(kAtlasSize, kAtlasSize, atlas.data(), false);
        overlay.Init();

        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glGenSamplers(1, &glyphSampler);
        glSamplerParameteri(glyphSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(glyphSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(glyphSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(glyphSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        lights = scene.lights;
        view = View(scene.camera, scene.look);
        projection = Projection();
        // Direct3D's pixel centres lie on whole coordinates, GL's on halves.
        const float shift = 0.5f - 1.0f / 64.0f;
        pixelShift[0] = 2.0f * shift / float(width);
        pixelShift[1] = -2.0f * shift / float(height);

        glViewport(0, 0, width, height);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_LINE_SMOOTH);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
    }

    // The lights in view space, for both lit programs.
    void UploadLights(const LitProgram& p) {
        float position[8][4], toLight[8][4], diffuse[8][4], ambient[8][4], factors[8][4], cone[8][2];
        const int n = int(std::min<std::size_t>(lights.size(), 8));
        for (int i = 0; i < n; ++i) {
            const Light& l = lights[std::size_t(i)];
            for (int k = 0; k < 3; ++k) {
                position[i][k] = l.position[0] * view.m[0][k] + l.position[1] * view.m[1][k] +
                                 l.position[2] * view.m[2][k] + view.m[3][k];
                toLight[i][k] = l.direction[0] * view.m[0][k] + l.direction[1] * view.m[1][k] + l.direction[2] * view.m[2][k];
            }
            const float len = std::sqrt(Dot(toLight[i], toLight[i]));
            for (int k = 0; k < 3; ++k) toLight[i][k] = len > 0 ? -toLight[i][k] / len : 0.0f;
            position[i][3] = float(l.type);
            toLight[i][3] = l.range;
            std::memcpy(diffuse[i], l.diffuse, 16);
            std::memcpy(ambient[i], l.ambient, 16);
            // The level's lights: no attenuation terms, falloff 10, cone 0 and 1 radian.
            factors[i][0] = factors[i][1] = factors[i][2] = 0.0f;
            factors[i][3] = 10.0f;
            cone[i][0] = std::cos(0.0f);
            cone[i][1] = std::cos(0.5f);
        }
        glUniform1i(p.lightCount, n);
        glUniform4fv(p.lightPosition, n, &position[0][0]);
        glUniform4fv(p.lightToLight, n, &toLight[0][0]);
        glUniform4fv(p.lightDiffuse, n, &diffuse[0][0]);
        glUniform4fv(p.lightAmbient, n, &ambient[0][0]);
        glUniform4fv(p.lightFactors, n, &factors[0][0]);
        glUniform2fv(p.lightCone, n, &cone[0][0]);
    }

    void SetTransform(const LitProgram& p, const M4& world) {
        const M4 wv = Multiply(world, view);
        const M4 n = NormalMatrix(wv);
        glUniformMatrix4fv(p.worldView, 1, GL_FALSE, &wv.m[0][0]);
        glUniformMatrix4fv(p.normalMatrix, 1, GL_FALSE, &n.m[0][0]);
    }

    void DrawOverlay(int frame) {
        glDisable(GL_MULTISAMPLE);
        glEnable(GL_BLEND);
        glUseProgram(textProgram);
        glUniform2f(textScreen, float(width), float(height));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, glyphs);
        glBindSampler(0, glyphSampler);
        glBindVertexArray(overlay.vao);
        glBindBuffer(GL_ARRAY_BUFFER, overlay.buffer);
        const std::uint32_t label = 0xFF1A1A1A, number = 0xFF004D4D;
        char text[64];
        const char* axes[3] = {"положение по X", "положение по Y", "положение по Z"};
        for (int i = 0; i < 3; ++i) {
            overlay.Draw(axes[i], 10, 10 + 10 * i, label);
            Number(scene.camera[i], 8, text, sizeof text);
            overlay.Draw(text, 130, 10 + 10 * i, number);
        }
        overlay.Draw("Число кадров в секунду (FPS):", 10, 55, label);
        Number(frame > 62 ? 62.0 : 1.0, 12, text, sizeof text);
        overlay.Draw(text, 250, 55, number);
        overlay.Draw("таймер времени работы(мс):", 10, 65, label);
        Number(clockMs, 12, text, sizeof text);
        overlay.Draw(text, 250, 65, number);
        overlay.Draw("число объектов STANDART_OBJECTS", 10, 85, label);
        Number(double(scene.objects.size()), 12, text, sizeof text);
        overlay.Draw(text, 250, 85, number);
        overlay.Draw("число объектов LIGHT", 10, 105, label);
        Number(double(scene.lights.size()), 12, text, sizeof text);
        overlay.Draw(text, 250, 105, number);
        overlay.Draw("УПРАВЛЕНИЕ: left,right,up,down arrows ; num0 ; rightCtrl", 10, 125, label);
        glDisable(GL_BLEND);
        if (antialias) glEnable(GL_MULTISAMPLE);
    }

    void DrawObjects() {
        glUseProgram(lit.program);
        glUniformMatrix4fv(lit.projection, 1, GL_FALSE, &projection.m[0][0]);
        glUniform2fv(lit.pixelShift, 1, pixelShift);
        UploadLights(lit);
        glBindSampler(0, sampler);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Object& o = scene.objects[i];
            const Mesh& m = scene.meshes[o.mesh];
            SetTransform(lit, Translation(o.position));
            // Ambient is the diffuse colour, as the viewer sets its materials.
            glUniform4fv(lit.matDiffuse, 1, m.diffuse);
            glUniform4fv(lit.matAmbient, 1, m.diffuse);
            const float emissive[4] = {m.emissive[0], m.emissive[1], m.emissive[2], 0};
            glUniform4fv(lit.matEmissive, 1, emissive);
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glBindVertexArray(objects[i].vao);
            glDrawElements(GL_TRIANGLES, objects[i].count, objects[i].indexType, nullptr);
            ++draws;
            triangles += std::uint64_t(objects[i].count / 3);
        }
    }

    // Each light's marker: an emissive sphere; a spot's four arrow lines.
    void DrawMarkers() {
        glUseProgram(litPlain.program);
        glUniformMatrix4fv(litPlain.projection, 1, GL_FALSE, &projection.m[0][0]);
        glUniform2fv(litPlain.pixelShift, 1, pixelShift);
        UploadLights(litPlain);
        for (const Light& l : lights) {
            const float zero[4] = {0, 0, 0, 0};
            const float emissive[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 0.2f};
            glUseProgram(litPlain.program);
            glUniform4fv(litPlain.matDiffuse, 1, zero);
            glUniform4fv(litPlain.matAmbient, 1, zero);
            glUniform4fv(litPlain.matEmissive, 1, emissive);
            SetTransform(litPlain, Translation(l.position));
            glBindVertexArray(marker.vao);
            glDrawElements(GL_TRIANGLES, marker.count, marker.indexType, nullptr);
            ++draws;
            triangles += std::uint64_t(marker.count / 3);
            if (l.type != 2) continue;
            struct LineVertex {
                float x, y, z;
                std::uint32_t colour;
            } lines[8];
            const float d[3] = {l.direction[0] * 100, l.direction[1] * 100, l.direction[2] * 100};
            const float mm[3] = {d[0] / 1.5f, d[1] / 1.5f, d[2] / 1.5f};
            const std::uint32_t shaft = 0xFF646464, head = 0xFF000000;
            lines[0] = {0, 0, 0, shaft}, lines[1] = {d[0], d[1], d[2], shaft};
            lines[2] = {d[0], d[1], d[2], head}, lines[3] = {mm[0] - 5, mm[1] - 5, mm[2] - 5, head};
            lines[4] = {d[0], d[1], d[2], head}, lines[5] = {mm[0] + 5, mm[1] + 5, mm[2] + 5, head};
            lines[6] = {mm[0] + 5, mm[1] + 5, mm[2] + 5, head}, lines[7] = {mm[0] - 5, mm[1] - 5, mm[2] - 5, head};
            glUseProgram(lineProgram);
            const M4 wv = Multiply(Translation(l.position), view);
            glUniformMatrix4fv(lineWorldView, 1, GL_FALSE, &wv.m[0][0]);
            glUniformMatrix4fv(lineProjection, 1, GL_FALSE, &projection.m[0][0]);
            glUniform2fv(linePixelShift, 1, pixelShift);
            glBindVertexArray(lineVao);
            glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
            for (int i = 0; i < 4; ++i) {
                if (lineOffset + 32 > (1 << 16)) {
                    glBufferData(GL_ARRAY_BUFFER, 1 << 16, nullptr, GL_STREAM_DRAW);
                    lineOffset = 0;
                }
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(lineOffset), 32, &lines[2 * i]);
                glDrawArrays(GL_LINES, GLint(lineOffset / 16), 2);
                lineOffset += 32;
                ++draws;
            }
        }
    }

    // Draws and triangles of a frame, the overlay's included.
    void Frame(int frame) {
        draws = triangles = overlay.draws = overlay.triangles = 0;
        clockMs += 16.0;
        if (!lights.empty()) lights[0].position[0] += 0.005f;  // the viewer's first light drifts
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawOverlay(frame);
        if (antialias) glEnable(GL_MULTISAMPLE);
        DrawObjects();
        DrawMarkers();
        draws += overlay.draws;
        triangles += overlay.triangles;
    }
};

// The GL driver is unloaded at exit, before a sanitizer build's leak checker
// looks: pinned, its allocations keep their library's name and meet the
// suppressions for the graphics libraries (as the shot tool does).
void PinLoadedLibraries() {
#if defined(__SANITIZE_ADDRESS__)
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0] != '\0')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            o->frames = std::atoi(argv[++i]);
            if (o->frames < 1) return false;
        } else if (a == "--out" && i + 1 < argc) {
            o->out = argv[++i];
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--check-drawn") {
            o->checkDrawn = true;
        } else if (!a.empty() && a[0] != '-' && o->scene.empty()) {
            o->scene = a;
        } else {
            return false;
        }
    }
    return !o->scene.empty();
}

int Run(const Options& o) {
    Scene scene;
    std::string error;
    if (!ReadScene(o.scene, &scene, &error)) {
        std::fprintf(stderr, "glref: %s\n", error.c_str());
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "glref: %s\n", SDL_GetError());
        return 1;
    }
    // The viewer's context: 3.3 core, double buffered, depth 24, stencil 8, 4 samples.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
    SDL_Window* window = SDL_CreateWindow("glref", 0, 0, int(scene.width), int(scene.height), SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) {
        std::fprintf(stderr, "glref: no GL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    PinLoadedLibraries();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);

    Renderer r(scene, w, h);
    r.Init();
    glFinish();

    std::vector<double> frameMs;
    std::vector<std::uint64_t> allocs;
    frameMs.reserve(std::size_t(o.frames));
    allocs.reserve(std::size_t(o.frames));
    std::uint64_t inDriver = 0, outside = 0;
    for (int frame = 1; frame <= o.frames; ++frame) {
        const bool last = frame == o.frames;
        if (last) shot::TraceMainThreadAllocs(true, false);
        const shot::AllocCounts before = shot::CurrentAllocs();
        const Clock::time_point t0 = Clock::now();
        r.Frame(frame);
        SDL_GL_SwapWindow(window);
        glFinish();
        const Clock::time_point t1 = Clock::now();
        const shot::AllocCounts after = shot::CurrentAllocs();
        if (last) {
            shot::TraceMainThreadAllocs(false, false);
            const shot::TracedAllocs split = shot::TakeTracedAllocs();
            inDriver = split.inDriver;
            outside = split.outside;
        }
        if (frame > 1) {
            frameMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            allocs.push_back(after.all - before.all);
        }
    }
    std::vector<std::uint64_t> sorted = allocs;
    std::sort(sorted.begin(), sorted.end());
    const std::uint64_t allocsMedian = sorted.empty() ? 0 : sorted[sorted.size() / 2];

    // The last frame, resolved out of the multisampled window buffer.
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4), flipped(rgba.size());
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const std::size_t row = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(&flipped[std::size_t(y) * row], &rgba[std::size_t(h - 1 - y) * row], row);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < flipped.size(); i += 4) drawn += (flipped[i] | flipped[i + 1] | flipped[i + 2]) != 0;
    if (!o.out.empty() && !stbi_write_png(o.out.c_str(), w, h, 4, flipped.data(), int(row)))
        std::fprintf(stderr, "glref: cannot write %s\n", o.out.c_str());

    std::uint64_t triangles = 0;
    for (const Object& obj : scene.objects) triangles += scene.meshes[obj.mesh].indices.size() / 3;
    const double median = Percentile(frameMs, 0.5), p95 = Percentile(frameMs, 0.95);
    if (o.json) {
        std::printf("{\"scene\": \"%s\", \"width\": %d, \"height\": %d, \"frames\": %d, \"frame_ms\": {\"median\": %.3f, "
                    "\"p95\": %.3f}, \"allocations_per_frame\": {\"median\": %llu, \"last_frame_in_gl_driver\": %llu, "
                    "\"last_frame_outside_gl_driver\": %llu}, \"object_triangles\": %llu, \"triangles_per_frame\": %llu, "
                    "\"draw_calls_per_frame\": %llu, \"drawn_pixels\": %zu}\n",
                    o.scene.c_str(), w, h, o.frames, median, p95, (unsigned long long)allocsMedian,
                    (unsigned long long)inDriver, (unsigned long long)outside, (unsigned long long)triangles,
                    (unsigned long long)r.triangles, (unsigned long long)r.draws, drawn);
    } else {
        std::printf("glref: %s, %dx%d, antialias %s, %d frames\n", o.scene.c_str(), w, h, scene.antialias ? "on" : "off",
                    o.frames);
        std::printf("frame time: median %.2f ms, 95th percentile %.2f ms\n", median, p95);
        std::printf("heap allocations per frame after the first: %llu (median); last frame: %llu inside the GL "
                    "driver, %llu outside it\n",
                    (unsigned long long)allocsMedian, (unsigned long long)inDriver, (unsigned long long)outside);
        std::printf("per frame: %llu triangles (%llu of objects), %llu draw calls; pixels not black: %zu\n",
                    (unsigned long long)r.triangles, (unsigned long long)triangles, (unsigned long long)r.draws, drawn);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    if (o.checkDrawn && drawn < flipped.size() / 4 / 20) {
        std::fprintf(stderr, "glref: the frame is (nearly) black: %zu pixels drawn\n", drawn);
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace glref

int main(int argc, char** argv) {
    shot::MarkMainThread();
    glref::Options o;
    if (!glref::ParseOptions(argc, argv, &o)) {
        std::fprintf(stderr, "usage: glref SCENE.bin [--frames N] [--out PNG] [--json] [--check-drawn]\n");
        return 2;
    }
    return glref::Run(o);
}
