// Direct3D 9's fixed-function pipeline as a few cached GL program variants,
// keyed by what changes the code (vertex elements, lighting, textures,
// stage 0's and stage 1's colour and alpha operations, the coordinate set
// each reads), fed by
// three std140 uniform blocks mirrored by the structs below.
//
// The vertex stage is a piece of its own (FixedVertexStageSource): it writes
// vDiffuse, vSpecular and vTex0, so an effect pass that only brings a pixel
// shader can link it with this stage.
#pragma once

#include "platform/d3d9/gl_context.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/vertex_format.h"

#include <cstdint>
#include <string>
#include <map>
#include <utility>

namespace d3d9 {

// Enabled lights that reach the shader at once (Direct3D hardware had 8).
constexpr int kMaxActiveLights = 64;

// Uniform block binding points: the fixed function's three, effects take the rest.
constexpr GLuint kTransformBlockBinding = 0;
constexpr GLuint kMaterialBlockBinding = 1;
constexpr GLuint kLightsBlockBinding = 2;

// Stage 0's operations as the pixel stage compiles them: D3DTOP values
// folded onto the ones it implements and D3DTA arguments (selector and
// modifier bits), arguments an operation does not read set to 0, so that
// settings that draw alike share a variant. All 0 when the draw is untextured.
struct StageKey {
    std::uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
};

struct FixedFunctionKey {
    bool pretransformed, normal, diffuse, texCoord, lighting, textured;
    // A second texture coordinate set in the vertex (fed as inTex1).
    bool texCoord1;
    // The pixel stage adds vSpecular. Always on behind the fixed vertex stage,
    // which writes 0 there unless SPECULARENABLE; behind a vertex shader's
    // COLOR1 it is SPECULARENABLE itself.
    bool specular;
    StageKey stage;
    std::uint64_t Bits() const {
        std::uint64_t bits = std::uint64_t(pretransformed) | std::uint64_t(normal) << 1 | std::uint64_t(diffuse) << 2 |
                             std::uint64_t(texCoord) << 3 | std::uint64_t(lighting) << 4 | std::uint64_t(textured) << 5 |
                             std::uint64_t(specular) << 6;
        const std::uint8_t fields[6] = {stage.colorOp, stage.colorArg1, stage.colorArg2,
                                        stage.alphaOp, stage.alphaArg1, stage.alphaArg2};
        for (int i = 0; i < 6; ++i) bits |= std::uint64_t(fields[i]) << (8 + 8 * i);
        return bits;
    }
    // Stage 1, on when its COLOROP is not DISABLE (and stage 0's is not):
    // its operations with CURRENT as stage 0's result, and whether a 2D
    // texture is bound to it. 0 when off, and behind an effect's vertex shader.
    bool stage1On, textured1;
    StageKey stage1;
    // The vertex's texture coordinate set each of stages 0 and 1 reads
    // (TEXCOORDINDEX; the sets past the second read as 0).
    std::uint8_t texCoordIndex[2];
    std::uint64_t LaterStageBits() const {
        std::uint64_t bits = std::uint64_t(stage1On) | std::uint64_t(textured1) << 1 | std::uint64_t(texCoord1) << 2 |
                             std::uint64_t(texCoordIndex[0] & 7) << 3 | std::uint64_t(texCoordIndex[1] & 7) << 6;
        const std::uint8_t fields[6] = {stage1.colorOp, stage1.colorArg1, stage1.colorArg2,
                                        stage1.alphaOp, stage1.alphaArg1, stage1.alphaArg2};
        for (int i = 0; i < 6; ++i) bits |= std::uint64_t(fields[i]) << (16 + 8 * i);
        return bits;
    }
};

// `stage0` is stage 0's D3DTSS_COUNT states; null stands for Direct3D's
// defaults. A COLOROP of DISABLE makes the draw untextured.
FixedFunctionKey KeyFor(const VertexLayout& layout, bool lightingOn, bool textureBound,
                        const DWORD* stage0 = nullptr);
// Stage 0's states folded as described at StageKey (for a textured draw).
StageKey StageKeyFor(const DWORD* stage0);
// Adds what stages after the first change: stage 1's operations and
// texture, the coordinate set each stage reads. `stages` is every stage's
// D3DTSS_COUNT states; only the fixed-function draw calls it.
void AddLaterStages(FixedFunctionKey* key, const VertexLayout& layout, const DWORD (*stages)[D3DTSS_COUNT],
                    bool texture1Bound);

std::string FixedVertexStageSource(const FixedFunctionKey& key);
std::string FixedPixelStageSource(const FixedFunctionKey& key);

// Matrices are Direct3D's row-vector matrices byte for byte: GLSL reads them
// as their transpose, so `M * v` in GLSL is Direct3D's `v * M`.
struct TransformBlock {
    float worldView[16];
    float projection[16];
    float normalMatrix[16];  // inverse transpose of world x view (3x3 part)
    float viewport[4];       // x, y, width, height of the viewport in target pixels
    float screen[4];         // pixel-centre shift x, y in NDC; y flip (+1 or -1); unused
    float alphaTest[4];      // enabled, D3DCMP function, reference (0..255); unused
    float textureFactor[4];  // D3DRS_TEXTUREFACTOR as r, g, b, a (the stage argument TFACTOR)
};

struct MaterialBlock {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float globalAmbient[4];
    float params[4];          // power, normalize normals, specular enable, local viewer
    std::int32_t sources[4];  // diffuse, ambient, emissive, specular taken from the vertex colour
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

static_assert(sizeof(TransformBlock) == 256, "std140 layout");
static_assert(sizeof(MaterialBlock) == 112, "std140 layout");
static_assert(sizeof(LightEntry) == 112, "std140 layout");

// Row-vector product a x b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);

// The target the draw goes to: its size and whether it is a texture (drawn upside down, see device.cpp).
struct TargetInfo {
    UINT width, height;
    bool flipY;
};

void BuildTransformBlock(const DeviceState& state, const TargetInfo& target, TransformBlock* out);
// One part of the block, so that a change rebuilds only what it touches.
enum TransformBlockPart { kTransformMatrices, kTransformViewport, kTransformAlphaTest, kTransformTextureFactor };
void BuildTransformBlockPart(TransformBlockPart part, const DeviceState& state, const TargetInfo& target,
                             TransformBlock* out);
void BuildMaterialBlock(const DeviceState& state, MaterialBlock* out);
// Enabled lights in index order, the first kMaxActiveLights of them; returns their number.
int BuildLightsBlock(const DeviceState& state, LightsBlock* out);

// Compiles each variant once, on first use.
class FixedFunctionPrograms {
public:
    ~FixedFunctionPrograms();
    // 0 when the variant does not compile (reported once on stderr). A new
    // variant is made current through `cache` while its sampler is set.
    GLuint Get(const FixedFunctionKey& key, GlStateCache& cache);

private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, GLuint> programs_;
};

// Compiles and links a vertex and a fragment stage with the fixed-function
// attribute locations and block bindings; 0 (and a message) on failure.
// With `log` the reason for a failure goes there instead of the diagnostics.
GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource, const char* what,
                   std::string* log = nullptr);
// Uniform block bindings of an effect's parameter blocks (vertex, pixel stage).
constexpr GLuint kEffectVertexBlockBinding = 3;
constexpr GLuint kEffectPixelBlockBinding = 4;

}  // namespace d3d9
