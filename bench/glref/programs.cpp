/*
 * Compiles the GLSL sources for the lit, line and text passes into programs, and looks up the lit
 * program's uniform locations. Every source gets a version line and optional defines ahead of its
 * body. One lit vertex stage is paired with a pixel stage whose TEXTURED define picks a
 * texture-modulated or a plain colour. The lit and line vertex stages shift clip x and y by
 * pixelShift * w and map z from a 0-to-w range onto GL's -w-to-w range. Any compile or link
 * failure prints the log and exits the process.
 */
#include "programs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace glref {

namespace {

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

// Textured: the texel modulates the lit rgb and alpha comes from the texel alone. Untextured: the
// lit colour as is, with matDiffuse.a as alpha.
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

// Texels of zero coverage are discarded, so empty atlas space writes neither colour nor depth.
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

// #version must come first, so the defines go after it and before the body.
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

// The shaders are deleted right after linking; GL keeps them until the program goes away.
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

}  // namespace

// Spot factor, traced with the frame's cone values (inner 1, outer ≈ 0.878) and falloff 10: a rho
// of 0.95 gives ((0.95 - 0.878) / 0.122)^10 ≈ 0.005, and a rho at or below 0.878 gives 0. Zero
// attenuation terms make the denominator 0, so the factor stays 1.
LitProgram MakeLit(bool textured) {
    LitProgram l{};
    l.program = Link(kLitVertex, kLitPixel, textured ? "#define TEXTURED 1\n" : "#define TEXTURED 0\n");
    // A name the compiler drops yields -1, which glUniform calls ignore; the untextured variant
    // has no colourTexture.
    auto at = [&](const char* name) { return glGetUniformLocation(l.program, name); };
    l.worldView = at("worldView"), l.projection = at("projection"), l.normalMatrix = at("normalMatrix");
    l.pixelShift = at("pixelShift"), l.matDiffuse = at("matDiffuse"), l.matAmbient = at("matAmbient");
    l.matEmissive = at("matEmissive"), l.lightCount = at("lightCount"), l.lightPosition = at("lightPosition");
    l.lightToLight = at("lightToLight"), l.lightDiffuse = at("lightDiffuse"), l.lightAmbient = at("lightAmbient");
    l.lightFactors = at("lightFactors"), l.lightCone = at("lightCone");
    if (textured) {
        // Setting the sampler uniform needs the program in use; it stays on unit 0, where the
        // frame binds object textures.
        glUseProgram(l.program);
        glUniform1i(at("colourTexture"), 0);
    }
    return l;
}

GLuint MakeLineProgram() { return Link(kLineVertex, kLinePixel, ""); }

GLuint MakeTextProgram() { return Link(kTextVertex, kTextPixel, ""); }

}  // namespace glref
