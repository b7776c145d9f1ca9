// What every GLSL program the device draws with agrees on, whoever wrote
// it (the fixed-function stages here, the effect translator above): the
// uniform blocks and the draw uniforms as tables (name, type, byte offset in
// the struct the device fills), their binding points, the names of samplers
// and varyings, and the snippets that give a programmable stage Direct3D's
// clip conventions and alpha test. The GLSL declarations are written from the
// tables, so the shaders and the bytes the device uploads cannot drift apart.
//
// Matrices are Direct3D's row-vector matrices byte for byte: GLSL reads them
// as their transpose, so `M * v` in GLSL is Direct3D's `v * M`.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace d3d9 {

// Enabled lights that reach the shader at once (Direct3D hardware had 8).
constexpr int kMaxActiveLights = 64;

// ---- The bytes ----

// Render-target conventions and pixel-stage states, read by every stage
// (effect stages too) as the plain uniform struct fxFixed.
struct FixedBlock {
    float viewport[4];       // x, y, width, height of the viewport in target pixels
    float screen[4];         // pixel-centre shift x, y in NDC; y flip (+1 or -1); unused
    float alphaTest[4];      // enabled, D3DCMP function, reference (0..255); unused
    float textureFactor[4];  // D3DRS_TEXTUREFACTOR as r, g, b, a (the stage argument TFACTOR)
};

// What a draw sets on its program with glUniform*: the object's transform
// and material (read by the fixed vertex stage) and fxFixed (read by every
// stage). Writing a uniform block instead makes the GL driver allocate on
// every write, and these change from draw to draw.
struct DrawUniforms {
    FixedBlock fixed;
    float worldView[16];
    float projection[16];
    float normalMatrix[16];  // inverse transpose of world x view (3x3 part)
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    float globalAmbient[4];
    float matParams[4];          // power, normalize normals, specular enable, local viewer
    std::int32_t matSources[4];  // diffuse, ambient, emissive, specular taken from the vertex colour
};

struct LightEntry {
    float diffuse[4], specular[4], ambient[4];
    float position[4];     // camera space; w = light type
    float toLight[4];      // camera space, minus the normalised direction; w = range
    float attenuation[4];  // a0, a1, a2, falloff
    float spot[4];         // cos(Theta / 2), cos(Phi / 2)
};

struct LightsBlock {
    std::int32_t count[4];
    LightEntry lights[kMaxActiveLights];
};

// ---- The tables ----

enum class UniformType : std::uint8_t { kVec4, kIVec4, kMat4, kStruct };

struct UniformStruct;

struct UniformMember {
    const char* name;
    UniformType type;
    std::size_t offset;  // bytes from the start of the struct the device fills
    int arraySize;       // 0: not an array
    const UniformStruct* structType = nullptr;  // kStruct: the element's layout
};

struct UniformStruct {
    const char* typeName;  // the GLSL struct's name (for nested structs)
    const UniformMember* members;
    std::size_t count;
    std::size_t size;  // bytes (the array stride of an array of it)
};

struct UniformBlock {
    const char* name;      // the GLSL block name
    const char* instance;  // the instance name; null: members at global scope
    GLuint binding;
    UniformStruct layout;
};

// Binding points: the device's lights block, then an effect's parameter blocks.
constexpr GLuint kLightsBlockBinding = 2;
constexpr GLuint kEffectVertexBlockBinding = 3;
constexpr GLuint kEffectPixelBlockBinding = 4;

inline constexpr UniformMember kFixedMembers[] = {
    {"viewport", UniformType::kVec4, offsetof(FixedBlock, viewport), 0},
    {"screen", UniformType::kVec4, offsetof(FixedBlock, screen), 0},
    {"alphaTest", UniformType::kVec4, offsetof(FixedBlock, alphaTest), 0},
    {"textureFactor", UniformType::kVec4, offsetof(FixedBlock, textureFactor), 0},
};
inline constexpr UniformStruct kFixedStruct{"FfFixed", kFixedMembers, std::size(kFixedMembers), sizeof(FixedBlock)};
// The name of the uniform of type kFixedStruct every stage declares.
constexpr const char* kFixedInstance = "fxFixed";

inline constexpr UniformMember kLightMembers[] = {
    {"diffuse", UniformType::kVec4, offsetof(LightEntry, diffuse), 0},
    {"specular", UniformType::kVec4, offsetof(LightEntry, specular), 0},
    {"ambient", UniformType::kVec4, offsetof(LightEntry, ambient), 0},
    {"position", UniformType::kVec4, offsetof(LightEntry, position), 0},
    {"toLight", UniformType::kVec4, offsetof(LightEntry, toLight), 0},
    {"attenuation", UniformType::kVec4, offsetof(LightEntry, attenuation), 0},
    {"spot", UniformType::kVec4, offsetof(LightEntry, spot), 0},
};
inline constexpr UniformStruct kLightStruct{"FfLight", kLightMembers, std::size(kLightMembers), sizeof(LightEntry)};
inline constexpr UniformMember kLightsMembers[] = {
    {"lightCount", UniformType::kIVec4, offsetof(LightsBlock, count), 0},
    {"lights", UniformType::kStruct, offsetof(LightsBlock, lights), kMaxActiveLights, &kLightStruct},
};
inline constexpr UniformBlock kLightsBlock{
    "FfLights", nullptr, kLightsBlockBinding, {"FfLights", kLightsMembers, std::size(kLightsMembers), sizeof(LightsBlock)}};

inline constexpr UniformMember kDrawMembers[] = {
    {kFixedInstance, UniformType::kStruct, offsetof(DrawUniforms, fixed), 0, &kFixedStruct},
    {"worldView", UniformType::kMat4, offsetof(DrawUniforms, worldView), 0},
    {"projection", UniformType::kMat4, offsetof(DrawUniforms, projection), 0},
    {"normalMatrix", UniformType::kMat4, offsetof(DrawUniforms, normalMatrix), 0},
    {"matDiffuse", UniformType::kVec4, offsetof(DrawUniforms, matDiffuse), 0},
    {"matAmbient", UniformType::kVec4, offsetof(DrawUniforms, matAmbient), 0},
    {"matSpecular", UniformType::kVec4, offsetof(DrawUniforms, matSpecular), 0},
    {"matEmissive", UniformType::kVec4, offsetof(DrawUniforms, matEmissive), 0},
    {"globalAmbient", UniformType::kVec4, offsetof(DrawUniforms, globalAmbient), 0},
    {"matParams", UniformType::kVec4, offsetof(DrawUniforms, matParams), 0},
    {"matSources", UniformType::kIVec4, offsetof(DrawUniforms, matSources), 0},
};
inline constexpr UniformStruct kDrawUniforms{"", kDrawMembers, std::size(kDrawMembers), sizeof(DrawUniforms)};

// The draw uniforms one by one as GL names them (struct members as
// "fxFixed.screen"), each with its place in DrawUniforms: what the device sets.
struct UniformLeaf {
    const char* name;
    UniformType type;
    std::size_t offset;
};
inline constexpr UniformLeaf kDrawLeaves[] = {
    {"fxFixed.viewport", UniformType::kVec4, offsetof(DrawUniforms, fixed) + offsetof(FixedBlock, viewport)},
    {"fxFixed.screen", UniformType::kVec4, offsetof(DrawUniforms, fixed) + offsetof(FixedBlock, screen)},
    {"fxFixed.alphaTest", UniformType::kVec4, offsetof(DrawUniforms, fixed) + offsetof(FixedBlock, alphaTest)},
    {"fxFixed.textureFactor", UniformType::kVec4, offsetof(DrawUniforms, fixed) + offsetof(FixedBlock, textureFactor)},
    {"worldView", UniformType::kMat4, offsetof(DrawUniforms, worldView)},
    {"projection", UniformType::kMat4, offsetof(DrawUniforms, projection)},
    {"normalMatrix", UniformType::kMat4, offsetof(DrawUniforms, normalMatrix)},
    {"matDiffuse", UniformType::kVec4, offsetof(DrawUniforms, matDiffuse)},
    {"matAmbient", UniformType::kVec4, offsetof(DrawUniforms, matAmbient)},
    {"matSpecular", UniformType::kVec4, offsetof(DrawUniforms, matSpecular)},
    {"matEmissive", UniformType::kVec4, offsetof(DrawUniforms, matEmissive)},
    {"globalAmbient", UniformType::kVec4, offsetof(DrawUniforms, globalAmbient)},
    {"matParams", UniformType::kVec4, offsetof(DrawUniforms, matParams)},
    {"matSources", UniformType::kIVec4, offsetof(DrawUniforms, matSources)},
};
constexpr std::size_t kDrawLeafCount = std::size(kDrawLeaves);

// The blocks a program of this device may declare, for binding them at link.
inline constexpr const UniformBlock* kDeviceBlocks[] = {&kLightsBlock};
// An effect's parameter blocks, written by the translator (layout its own).
constexpr const char* kEffectVertexBlockName = "FxVertexParameters";
constexpr const char* kEffectPixelBlockName = "FxPixelParameters";
constexpr const char* kEffectVertexBlockInstance = "fxVertexParameters";
constexpr const char* kEffectPixelBlockInstance = "fxPixelParameters";

// The byte size of one leaf.
std::size_t LeafBytes(const UniformLeaf& leaf);

// `layout(std140) uniform Name { ... } instance;`, with the declarations of
// the structs it uses before it.
std::string DeclareBlock(const UniformBlock& block);
// `uniform TYPE name;` for each member of a default-block table, with the
// declarations of the structs it uses before it.
std::string DeclareUniforms(const UniformStruct& uniforms);
// fxFixed alone, for the stages that read nothing else of the draw uniforms.
std::string DeclareFixedUniform();
// Binds each of the device's blocks and an effect's parameter blocks that
// `program` declares to its binding point.
void BindBlocks(GLuint program);

// ---- Names ----

// The sampler an effect stage reads texture unit `unit` through.
std::string EffectSamplerName(int unit);
// The fixed pixel stage's sampler of texture stage 0 or 1 (unit = stage).
const char* FixedSamplerName(int stage);
// The varying a semantic (base and index: COLOR, 1) travels in between
// stages: the fixed vertex stage writes COLOR0, COLOR1 and TEXCOORD0 under
// these names, so a pixel shader alone links with it.
std::string VaryingName(const std::string& base, int index);
constexpr const char* kDiffuseVarying = "vDiffuse";
constexpr const char* kSpecularVarying = "vSpecular";
constexpr const char* kTex0Varying = "vTex0";
// A pixel stage's output to render target `index`.
std::string EffectTargetName(int index);

// ---- Fix-ups ----

// Statements at the end of a vertex stage's main: Direct3D's pixel centres,
// render targets drawn upside down, clip depth 0..w turned into GL's.
std::string ClipFixup(const std::string& position);
// Statements at the end of a pixel stage's main: Direct3D's alpha test of the
// 8-bit alpha of `colour` against ALPHAREF, with the function of ALPHAFUNC.
std::string AlphaTestFixup(const std::string& colour);

}  // namespace d3d9
