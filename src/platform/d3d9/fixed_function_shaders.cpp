// GLSL of the fixed-function emulation. The Direct3D 9 per-vertex lighting
// formulas, in camera space, all in this one place:
//   colour   = saturate(emissive + ambient + diffuse), alpha = diffuse material alpha
//   ambient  = Ma * (global ambient + sum(Atten * Spot * La))
//   diffuse  = sum(Md * Ld * max(N.L, 0) * Atten * Spot)
//   specular = sum(Ms * Ls * max(N.H, 0)^Power * Atten * Spot), only with SPECULARENABLE
//   Atten    = 1 / (a0 + a1 d + a2 d^2) (1 when that is not positive, 1 for
//              directional lights), 0 beyond Range
//   Spot     = 1 inside cos(Theta/2), 0 outside cos(Phi/2), else
//              ((rho - cos(Phi/2)) / (cos(Theta/2) - cos(Phi/2)))^Falloff
// Pre-transformed (XYZRHW) vertices are never lit.
//
// Texture stage 0 combines its arguments by its colour and alpha operations
// (by default colour = texture x diffuse, alpha = texture alpha), each result
// saturated; CURRENT at stage 0 is the diffuse (lit) colour. An untextured
// draw, or one with COLOROP DISABLE, takes the diffuse colour and alpha.
// Stage 1 works on stage 0's result with its own texture and coordinate set
// (TEXCOORDINDEX picks the vertex's first or second set for either stage);
// stages 2 to 7 keep their states but take no part. The last stage's result
// is the pixel's colour (before the specular sum is added, as Direct3D adds
// it).
#include "platform/d3d9/fixed_function.h"

namespace d3d9 {

namespace {

const char* const kVertexMain = R"(
layout(location = POSITION_LOCATION) in vec4 inPosition;
#if HAS_NORMAL
layout(location = NORMAL_LOCATION) in vec3 inNormal;
#endif
#if HAS_DIFFUSE
layout(location = DIFFUSE_LOCATION) in vec4 inDiffuse;
#endif
#if HAS_TEXCOORD
layout(location = TEXCOORD0_LOCATION) in vec2 inTex0;
#endif
#if HAS_TEXCOORD1
layout(location = TEXCOORD1_LOCATION) in vec2 inTex1;
#endif
out vec4 vDiffuse;
out vec4 vSpecular;
out vec4 vTex0;
#if STAGE1
out vec4 vTex1;
#endif

#if LIGHTING
void Light(vec3 P, vec3 N, vec4 Md, out vec4 colour, out vec4 specular) {
    vec3 ambientSum = globalAmbient.rgb;
    vec3 diffuseSum = vec3(0.0);
    vec3 specularSum = vec3(0.0);
    vec3 toEye = matParams.w != 0.0 ? (length(P) > 0.0 ? normalize(-P) : vec3(0.0)) : vec3(0.0, 0.0, -1.0);
    for (int i = 0; i < lightCount.x; ++i) {
        int type = int(lights[i].position.w);
        vec3 L;
        float factor = 1.0;
        if (type == 3) {
            L = lights[i].toLight.xyz;
        } else {
            vec3 d = lights[i].position.xyz - P;
            float dist = length(d);
            if (dist > lights[i].toLight.w) continue;
            L = dist > 0.0 ? d / dist : vec3(0.0);
            vec4 a = lights[i].attenuation;
            float denom = a.x + a.y * dist + a.z * dist * dist;
            factor = denom > 0.0 ? 1.0 / denom : 1.0;
            if (type == 2) {
                float rho = dot(lights[i].toLight.xyz, L);
                float cosTheta = lights[i].spot.x, cosPhi = lights[i].spot.y;
                if (rho <= cosPhi) factor = 0.0;
                else if (rho <= cosTheta) factor *= pow((rho - cosPhi) / (cosTheta - cosPhi), a.w);
            }
        }
        if (factor <= 0.0) continue;
        ambientSum += lights[i].ambient.rgb * factor;
        float nDotL = max(dot(N, L), 0.0);
        diffuseSum += lights[i].diffuse.rgb * (nDotL * factor);
        if (matParams.z != 0.0 && nDotL > 0.0) {
            vec3 H = L + toEye;
            float h = length(H);
            if (h > 0.0) specularSum += lights[i].specular.rgb * (pow(max(dot(N, H / h), 0.0), matParams.x) * factor);
        }
    }
    vec4 Ma = matAmbient, Me = matEmissive;
#if HAS_DIFFUSE
    if (matSources.y != 0) Ma = inDiffuse;
    if (matSources.z != 0) Me = inDiffuse;
#endif
    colour = vec4(clamp(Me.rgb + Ma.rgb * ambientSum + Md.rgb * diffuseSum, 0.0, 1.0), clamp(Md.a, 0.0, 1.0));
    specular = vec4(clamp(matSpecular.rgb * specularSum, 0.0, 1.0), 0.0);
}
#endif

void main() {
#if PRETRANSFORMED
    // x, y are render-target pixels: undo the viewport mapping GL will apply.
    float w = inPosition.w != 0.0 ? 1.0 / inPosition.w : 1.0;
    vec2 ndc = vec2((inPosition.x - fxFixed.viewport.x) / fxFixed.viewport.z * 2.0 - 1.0,
                    1.0 - (inPosition.y - fxFixed.viewport.y) / fxFixed.viewport.w * 2.0);
    vec4 clip = vec4(ndc * w, inPosition.z * w, w);
#else
    vec4 eye = worldView * vec4(inPosition.xyz, 1.0);
    vec4 clip = projection * eye;
#endif

#if HAS_DIFFUSE
    vec4 vertexColour = inDiffuse;
#else
    vec4 vertexColour = vec4(1.0);
#endif
#if LIGHTING
    vec3 N = vec3(0.0);
#if HAS_NORMAL
    N = mat3(normalMatrix) * inNormal;
    if (matParams.y != 0.0 && length(N) > 0.0) N = normalize(N);
#endif
    vec4 Md = matDiffuse;
#if HAS_DIFFUSE
    if (matSources.x != 0) Md = inDiffuse;
#endif
    Light(eye.xyz, N, Md, vDiffuse, vSpecular);
#else
    vDiffuse = vertexColour;
    vSpecular = vec4(0.0);
#endif
    // The sets a stage can read (TEXCOORDINDEX); one the vertex lacks reads 0.
    vec4 set0 = vec4(0.0, 0.0, 0.0, 1.0), set1 = vec4(0.0, 0.0, 0.0, 1.0);
#if HAS_TEXCOORD
    set0 = vec4(inTex0, 0.0, 1.0);
#endif
#if HAS_TEXCOORD1
    set1 = vec4(inTex1, 0.0, 1.0);
#endif
    vTex0 = TEXCOORD_INDEX0 == 0 ? set0 : TEXCOORD_INDEX0 == 1 ? set1 : vec4(0.0, 0.0, 0.0, 1.0);
#if STAGE1
    vTex1 = TEXCOORD_INDEX1 == 0 ? set0 : TEXCOORD_INDEX1 == 1 ? set1 : vec4(0.0, 0.0, 0.0, 1.0);
#endif
    CLIP_FIXUP
    gl_Position = clip;
}
)";

const char* const kPixelMain = R"(
in vec4 vDiffuse;
in vec4 vSpecular;
in vec4 vTex0;
#if STAGE1
in vec4 vTex1;
#endif
out vec4 fragColour;
#if TEXTURED
uniform sampler2D texture0;
#endif
#if TEXTURED1
uniform sampler2D texture1;
#endif
void main() {
    vec4 c = vDiffuse;
#if TEXTURED
    vec4 t = texture(texture0, vTex0.xy);
    c = vec4(STAGE_COLOUR, STAGE_ALPHA);
#endif
#if STAGE1
    // Stage 1 on stage 0's result; without a texture its TEXTURE reads white.
#if TEXTURED1
    vec4 t1 = texture(texture1, vTex1.xy);
#else
    vec4 t1 = vec4(1.0);
#endif
    vec4 current = c;
    c = vec4(STAGE1_COLOUR, STAGE1_ALPHA);
#endif
#if SPECULAR
    c.rgb = min(c.rgb + vSpecular.rgb, vec3(1.0));
#endif
    ALPHA_TEST_FIXUP
    fragColour = c;
}
)";

// The names a stage's arguments read: its texture sample and CURRENT (the
// diffuse colour at stage 0, the stage before's result later).
struct StageNames {
    const char* texture;
    const char* current;
};
constexpr StageNames kStage0Names{"t", "vDiffuse"};
constexpr StageNames kStage1Names{"t1", "current"};

// One stage argument as a vec4 expression.
std::string ArgSource(unsigned arg, const StageNames& names) {
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_TEXTURE: v = names.texture; break;
        case D3DTA_TFACTOR: v = "fxFixed.textureFactor"; break;
        case D3DTA_SPECULAR: v = "vSpecular"; break;
        case D3DTA_TEMP: v = "vec4(0.0)"; break;  // Direct3D clears the temporary register; no stage here writes it
        case D3DTA_CURRENT: v = names.current; break;
        default: v = "vDiffuse"; break;
    }
    if (arg & D3DTA_COMPLEMENT) v = "(vec4(1.0) - " + v + ")";
    if (arg & D3DTA_ALPHAREPLICATE) v = "vec4(" + v + ".a)";
    return v;
}

// Direct3D 9's texture operations on Arg1 (a) and Arg2 (b), saturated.
std::string OpSource(unsigned op, unsigned arg1, unsigned arg2, const StageNames& names) {
    const std::string a = ArgSource(arg1, names), b = ArgSource(arg2, names);
    const std::string texture = names.texture, current = names.current;
    std::string e;
    switch (op) {
        case D3DTOP_SELECTARG1: e = a; break;
        case D3DTOP_SELECTARG2: e = b; break;
        case D3DTOP_MODULATE2X: e = "2.0 * " + a + " * " + b; break;
        case D3DTOP_MODULATE4X: e = "4.0 * " + a + " * " + b; break;
        case D3DTOP_ADD: e = a + " + " + b; break;
        case D3DTOP_ADDSIGNED: e = a + " + " + b + " - 0.5"; break;
        case D3DTOP_ADDSIGNED2X: e = "2.0 * (" + a + " + " + b + " - 0.5)"; break;
        case D3DTOP_SUBTRACT: e = a + " - " + b; break;
        case D3DTOP_ADDSMOOTH: e = a + " + " + b + " - " + a + " * " + b; break;
        case D3DTOP_BLENDDIFFUSEALPHA: e = "mix(" + b + ", " + a + ", vDiffuse.a)"; break;
        case D3DTOP_BLENDCURRENTALPHA: e = "mix(" + b + ", " + a + ", " + current + ".a)"; break;
        case D3DTOP_BLENDTEXTUREALPHA: e = "mix(" + b + ", " + a + ", " + texture + ".a)"; break;
        case D3DTOP_BLENDFACTORALPHA: e = "mix(" + b + ", " + a + ", fxFixed.textureFactor.a)"; break;
        case D3DTOP_BLENDTEXTUREALPHAPM: e = a + " + " + b + " * (1.0 - " + texture + ".a)"; break;
        case D3DTOP_MODULATEALPHA_ADDCOLOR: e = a + " + " + a + ".a * " + b; break;
        case D3DTOP_MODULATECOLOR_ADDALPHA: e = a + " * " + b + " + " + a + ".a"; break;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: e = "(1.0 - " + a + ".a) * " + b + " + " + a; break;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: e = "(vec4(1.0) - " + a + ") * " + b + " + " + a + ".a"; break;
        case D3DTOP_DOTPRODUCT3: e = "vec4(4.0 * dot(" + a + ".rgb - 0.5, " + b + ".rgb - 0.5))"; break;
        default: e = a + " * " + b; break;  // MODULATE, and what StageKeyFor folds onto it
    }
    return "clamp(" + e + ", 0.0, 1.0)";
}

std::string Header(const FixedFunctionKey& key) {
    std::string s = "#version 330 core\n";
    auto define = [&](const char* name, bool on) { s += std::string("#define ") + name + (on ? " 1\n" : " 0\n"); };
    define("PRETRANSFORMED", key.pretransformed);
    define("HAS_NORMAL", key.normal && !key.pretransformed);
    define("HAS_DIFFUSE", key.diffuse);
    define("HAS_TEXCOORD", key.texCoord);
    define("LIGHTING", key.lighting && !key.pretransformed);
    define("TEXTURED", key.textured);
    define("HAS_TEXCOORD1", key.texCoord1);
    define("STAGE1", key.stage1On);
    define("TEXTURED1", key.stage1On && key.textured1);
    s += "#define TEXCOORD_INDEX0 " + std::to_string(int(key.texCoordIndex[0])) + "\n";
    s += "#define TEXCOORD_INDEX1 " + std::to_string(int(key.texCoordIndex[1])) + "\n";
    s += "#define TEXCOORD1_LOCATION " + std::to_string(kTexCoord1Attrib) + "\n";
    define("SPECULAR", key.specular);
    s += "#define POSITION_LOCATION " + std::to_string(kPositionAttrib) + "\n";
    s += "#define NORMAL_LOCATION " + std::to_string(kNormalAttrib) + "\n";
    s += "#define DIFFUSE_LOCATION " + std::to_string(kDiffuseAttrib) + "\n";
    s += "#define TEXCOORD0_LOCATION " + std::to_string(kTexCoord0Attrib) + "\n";
    if (key.textured) {
        // A key made by hand without stage operations draws with the stage defaults.
        const StageKey stage = key.stage.colorOp ? key.stage : StageKeyFor(nullptr);
        s += "#define STAGE_COLOUR " + OpSource(stage.colorOp, stage.colorArg1, stage.colorArg2, kStage0Names) + ".rgb\n";
        s += "#define STAGE_ALPHA " + OpSource(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, kStage0Names) + ".a\n";
    }
    if (key.stage1On) {
        const StageKey& stage = key.stage1;
        s += "#define STAGE1_COLOUR " + OpSource(stage.colorOp, stage.colorArg1, stage.colorArg2, kStage1Names) + ".rgb\n";
        s += "#define STAGE1_ALPHA " + OpSource(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, kStage1Names) + ".a\n";
    }
    return s;
}

// The main functions with the shared fix-ups in their places.
std::string WithFixup(const char* main, const char* marker, const std::string& fixup) {
    std::string s = main;
    const std::size_t at = s.find(marker);
    s.replace(at, std::string(marker).size() + 1, fixup.substr(4));  // the marker's line keeps its indent
    return s;
}

}  // namespace

std::string FixedVertexStageSource(const FixedFunctionKey& key) {
    std::string s = Header(key) + DeclareUniforms(kDrawUniforms);
    if (key.lighting && !key.pretransformed) s += DeclareBlock(kLightsBlock);
    static const std::string main = WithFixup(kVertexMain, "CLIP_FIXUP", ClipFixup("clip"));
    return s + main;
}

std::string FixedPixelStageSource(const FixedFunctionKey& key) {
    static const std::string main = WithFixup(kPixelMain, "ALPHA_TEST_FIXUP", AlphaTestFixup("c"));
    return Header(key) + DeclareFixedUniform() + main;
}

}  // namespace d3d9
