// Direct3D 9's fixed-function pipeline as a few cached GL program variants,
// keyed by what changes the code (vertex elements, lighting, textures,
// stage 0's and stage 1's colour and alpha operations, the coordinate set
// each reads), fed by the blocks and draw uniforms of shader_interface.h.
//
// The vertex stage is a piece of its own (FixedVertexStageSource): it writes
// vDiffuse, vSpecular and vTex0, so an effect pass that only brings a pixel
// shader can link it with this stage.
#pragma once

#include "platform/d3d9/gl_context.h"
#include "platform/d3d9/shader_interface.h"
#include "platform/d3d9/state.h"
#include "platform/d3d9/vertex_format.h"

#include <cstdint>
#include <string>
#include <map>
#include <utility>

namespace d3d9 {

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

// Row-vector product a x b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);

// The target the draw goes to: its size and whether it is a texture (drawn upside down, see device.cpp).
struct TargetInfo {
    UINT width, height;
    bool flipY;
};

void BuildFixedBlock(const DeviceState& state, const TargetInfo& target, FixedBlock* out);
// One part of the block, so that a change rebuilds only what it touches.
enum FixedBlockPart { kFixedViewport, kFixedAlphaTest, kFixedTextureFactor };
void BuildFixedBlockPart(FixedBlockPart part, const DeviceState& state, const TargetInfo& target, FixedBlock* out);
// The draw uniforms' transform part (world x view, projection, normals) and material part.
void BuildDrawMatrices(const DeviceState& state, DrawUniforms* out);
void BuildDrawMaterial(const DeviceState& state, DrawUniforms* out);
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

}  // namespace d3d9
