// The states an effect pass or sampler_state may set, by the names effect
// files use (case-insensitive), and the symbolic values each state takes.
#include "platform/d3dx9/effect/parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace d3dx {

namespace {

// Picks how a state's value is parsed. StateValue switches on it to choose a name table or number
// parser, and StateWidth turns the float-vector kinds into how many floats the state takes.
enum class Values { kNumber, kBool, kZ, kFill, kShade, kBlend, kCull, kCompare, kBlendOp, kStencilOp, kMaterialSource,
                    kFogMode, kColourMask, kFloat, kAddress, kFilter, kTextureOp, kTextureArg, kColour, kTexCoordIndex,
                    kTransformFlags, kVertexBlend, kDegree, kPatchEdge, kLightType,
                    // Float vectors: a light's or material's colour, a light's position or direction, a matrix.
                    kColourValue, kVector3, kMatrix };

// A row of kStates. The pair of kind and number identifies a state, and ValuesOf uses that pair to
// find the row's value grammar again.
struct StateEntry {
    const char* name;
    FxStateKind kind;
    // Its meaning depends on kind, per the section comments in kStates.
    DWORD number;
    Values values;
};

// Direct3D 9's render-state numbers (the device keeps any number below D3DRS_COUNT).
const StateEntry kStates[] = {
    {"ZEnable", FxStateKind::kRender, 7, Values::kZ},
    {"FillMode", FxStateKind::kRender, 8, Values::kFill},
    {"ShadeMode", FxStateKind::kRender, 9, Values::kShade},
    {"ZWriteEnable", FxStateKind::kRender, 14, Values::kBool},
    {"AlphaTestEnable", FxStateKind::kRender, 15, Values::kBool},
    {"LastPixel", FxStateKind::kRender, 16, Values::kBool},
    {"SrcBlend", FxStateKind::kRender, 19, Values::kBlend},
    {"DestBlend", FxStateKind::kRender, 20, Values::kBlend},
    {"CullMode", FxStateKind::kRender, 22, Values::kCull},
    {"ZFunc", FxStateKind::kRender, 23, Values::kCompare},
    {"AlphaRef", FxStateKind::kRender, 24, Values::kNumber},
    {"AlphaFunc", FxStateKind::kRender, 25, Values::kCompare},
    {"DitherEnable", FxStateKind::kRender, 26, Values::kBool},
    {"AlphaBlendEnable", FxStateKind::kRender, 27, Values::kBool},
    {"FogEnable", FxStateKind::kRender, 28, Values::kBool},
    {"SpecularEnable", FxStateKind::kRender, 29, Values::kBool},
    {"FogColor", FxStateKind::kRender, 34, Values::kColour},
    {"FogTableMode", FxStateKind::kRender, 35, Values::kFogMode},
    {"FogStart", FxStateKind::kRender, 36, Values::kFloat},
    {"FogEnd", FxStateKind::kRender, 37, Values::kFloat},
    {"FogDensity", FxStateKind::kRender, 38, Values::kFloat},
    {"RangeFogEnable", FxStateKind::kRender, 48, Values::kBool},
    {"StencilEnable", FxStateKind::kRender, 52, Values::kBool},
    {"StencilFail", FxStateKind::kRender, 53, Values::kStencilOp},
    {"StencilZFail", FxStateKind::kRender, 54, Values::kStencilOp},
    {"StencilPass", FxStateKind::kRender, 55, Values::kStencilOp},
    {"StencilFunc", FxStateKind::kRender, 56, Values::kCompare},
    {"StencilRef", FxStateKind::kRender, 57, Values::kNumber},
    {"StencilMask", FxStateKind::kRender, 58, Values::kNumber},
    {"StencilWriteMask", FxStateKind::kRender, 59, Values::kNumber},
    {"TextureFactor", FxStateKind::kRender, 60, Values::kColour},
    {"Wrap0", FxStateKind::kRender, 128, Values::kNumber},
    {"Wrap1", FxStateKind::kRender, 129, Values::kNumber},
    {"Wrap2", FxStateKind::kRender, 130, Values::kNumber},
    {"Wrap3", FxStateKind::kRender, 131, Values::kNumber},
    {"Wrap4", FxStateKind::kRender, 132, Values::kNumber},
    {"Wrap5", FxStateKind::kRender, 133, Values::kNumber},
    {"Wrap6", FxStateKind::kRender, 134, Values::kNumber},
    {"Wrap7", FxStateKind::kRender, 135, Values::kNumber},
    {"Clipping", FxStateKind::kRender, 136, Values::kBool},
    {"Lighting", FxStateKind::kRender, 137, Values::kBool},
    {"Ambient", FxStateKind::kRender, 139, Values::kColour},
    {"FogVertexMode", FxStateKind::kRender, 140, Values::kFogMode},
    {"ColorVertex", FxStateKind::kRender, 141, Values::kBool},
    {"LocalViewer", FxStateKind::kRender, 142, Values::kBool},
    {"NormalizeNormals", FxStateKind::kRender, 143, Values::kBool},
    {"DiffuseMaterialSource", FxStateKind::kRender, 145, Values::kMaterialSource},
    {"SpecularMaterialSource", FxStateKind::kRender, 146, Values::kMaterialSource},
    {"AmbientMaterialSource", FxStateKind::kRender, 147, Values::kMaterialSource},
    {"EmissiveMaterialSource", FxStateKind::kRender, 148, Values::kMaterialSource},
    {"VertexBlend", FxStateKind::kRender, 151, Values::kVertexBlend},
    {"ClipPlaneEnable", FxStateKind::kRender, 152, Values::kNumber},
    {"PointSize", FxStateKind::kRender, 154, Values::kFloat},
    {"PointSize_Min", FxStateKind::kRender, 155, Values::kFloat},
    {"PointSpriteEnable", FxStateKind::kRender, 156, Values::kBool},
    {"PointScaleEnable", FxStateKind::kRender, 157, Values::kBool},
    {"PointScale_A", FxStateKind::kRender, 158, Values::kFloat},
    {"PointScale_B", FxStateKind::kRender, 159, Values::kFloat},
    {"PointScale_C", FxStateKind::kRender, 160, Values::kFloat},
    {"MultiSampleAntialias", FxStateKind::kRender, 161, Values::kBool},
    {"MultiSampleMask", FxStateKind::kRender, 162, Values::kNumber},
    {"PatchEdgeStyle", FxStateKind::kRender, 163, Values::kPatchEdge},
    {"DebugMonitorToken", FxStateKind::kRender, 165, Values::kNumber},
    {"PointSize_Max", FxStateKind::kRender, 166, Values::kFloat},
    {"IndexedVertexBlendEnable", FxStateKind::kRender, 167, Values::kBool},
    {"ColorWriteEnable", FxStateKind::kRender, 168, Values::kColourMask},
    {"TweenFactor", FxStateKind::kRender, 170, Values::kFloat},
    {"BlendOp", FxStateKind::kRender, 171, Values::kBlendOp},
    {"PositionDegree", FxStateKind::kRender, 172, Values::kDegree},
    {"NormalDegree", FxStateKind::kRender, 173, Values::kDegree},
    {"ScissorTestEnable", FxStateKind::kRender, 174, Values::kBool},
    {"SlopeScaleDepthBias", FxStateKind::kRender, 175, Values::kFloat},
    {"AntialiasedLineEnable", FxStateKind::kRender, 176, Values::kBool},
    {"MinTessellationLevel", FxStateKind::kRender, 178, Values::kFloat},
    {"MaxTessellationLevel", FxStateKind::kRender, 179, Values::kFloat},
    {"AdaptiveTess_X", FxStateKind::kRender, 180, Values::kFloat},
    {"AdaptiveTess_Y", FxStateKind::kRender, 181, Values::kFloat},
    {"AdaptiveTess_Z", FxStateKind::kRender, 182, Values::kFloat},
    {"AdaptiveTess_W", FxStateKind::kRender, 183, Values::kFloat},
    {"EnableAdaptiveTessellation", FxStateKind::kRender, 184, Values::kBool},
    {"TwoSidedStencilMode", FxStateKind::kRender, 185, Values::kBool},
    {"CCW_StencilFail", FxStateKind::kRender, 186, Values::kStencilOp},
    {"CCW_StencilZFail", FxStateKind::kRender, 187, Values::kStencilOp},
    {"CCW_StencilPass", FxStateKind::kRender, 188, Values::kStencilOp},
    {"CCW_StencilFunc", FxStateKind::kRender, 189, Values::kCompare},
    {"ColorWriteEnable1", FxStateKind::kRender, 190, Values::kColourMask},
    {"ColorWriteEnable2", FxStateKind::kRender, 191, Values::kColourMask},
    {"ColorWriteEnable3", FxStateKind::kRender, 192, Values::kColourMask},
    {"BlendFactor", FxStateKind::kRender, 193, Values::kColour},
    {"SRGBWriteEnable", FxStateKind::kRender, 194, Values::kBool},
    {"DepthBias", FxStateKind::kRender, 195, Values::kFloat},
    {"Wrap8", FxStateKind::kRender, 198, Values::kNumber},
    {"Wrap9", FxStateKind::kRender, 199, Values::kNumber},
    {"Wrap10", FxStateKind::kRender, 200, Values::kNumber},
    {"Wrap11", FxStateKind::kRender, 201, Values::kNumber},
    {"Wrap12", FxStateKind::kRender, 202, Values::kNumber},
    {"Wrap13", FxStateKind::kRender, 203, Values::kNumber},
    {"Wrap14", FxStateKind::kRender, 204, Values::kNumber},
    {"Wrap15", FxStateKind::kRender, 205, Values::kNumber},
    {"SeparateAlphaBlendEnable", FxStateKind::kRender, 206, Values::kBool},
    {"SrcBlendAlpha", FxStateKind::kRender, 207, Values::kBlend},
    {"DestBlendAlpha", FxStateKind::kRender, 208, Values::kBlend},
    {"BlendOpAlpha", FxStateKind::kRender, 209, Values::kBlendOp},
    // Sampler states, in sampler_state blocks or indexed by sampler in a pass.
    {"AddressU", FxStateKind::kSampler, 1, Values::kAddress},
    {"AddressV", FxStateKind::kSampler, 2, Values::kAddress},
    {"AddressW", FxStateKind::kSampler, 3, Values::kAddress},
    {"BorderColor", FxStateKind::kSampler, 4, Values::kColour},
    {"MagFilter", FxStateKind::kSampler, 5, Values::kFilter},
    {"MinFilter", FxStateKind::kSampler, 6, Values::kFilter},
    {"MipFilter", FxStateKind::kSampler, 7, Values::kFilter},
    {"MipMapLodBias", FxStateKind::kSampler, 8, Values::kFloat},
    {"MaxMipLevel", FxStateKind::kSampler, 9, Values::kNumber},
    {"MaxAnisotropy", FxStateKind::kSampler, 10, Values::kNumber},
    {"SRGBTexture", FxStateKind::kSampler, 11, Values::kBool},
    {"ElementIndex", FxStateKind::kSampler, 12, Values::kNumber},
    {"DMapOffset", FxStateKind::kSampler, 13, Values::kNumber},
    // Texture stage operations, indexed by stage in a pass (ColorOp[0] = Modulate).
    {"ColorOp", FxStateKind::kTextureStage, 1, Values::kTextureOp},
    {"ColorArg1", FxStateKind::kTextureStage, 2, Values::kTextureArg},
    {"ColorArg2", FxStateKind::kTextureStage, 3, Values::kTextureArg},
    {"AlphaOp", FxStateKind::kTextureStage, 4, Values::kTextureOp},
    {"AlphaArg1", FxStateKind::kTextureStage, 5, Values::kTextureArg},
    {"AlphaArg2", FxStateKind::kTextureStage, 6, Values::kTextureArg},
    {"BumpEnvMat00", FxStateKind::kTextureStage, 7, Values::kFloat},
    {"BumpEnvMat01", FxStateKind::kTextureStage, 8, Values::kFloat},
    {"BumpEnvMat10", FxStateKind::kTextureStage, 9, Values::kFloat},
    {"BumpEnvMat11", FxStateKind::kTextureStage, 10, Values::kFloat},
    {"TexCoordIndex", FxStateKind::kTextureStage, 11, Values::kTexCoordIndex},
    {"BumpEnvLScale", FxStateKind::kTextureStage, 22, Values::kFloat},
    {"BumpEnvLOffset", FxStateKind::kTextureStage, 23, Values::kFloat},
    {"TextureTransformFlags", FxStateKind::kTextureStage, 24, Values::kTransformFlags},
    {"ColorArg0", FxStateKind::kTextureStage, 26, Values::kTextureArg},
    {"AlphaArg0", FxStateKind::kTextureStage, 27, Values::kTextureArg},
    {"ResultArg", FxStateKind::kTextureStage, 28, Values::kTextureArg},
    {"Constant", FxStateKind::kTextureStage, 32, Values::kColour},
    // Lights, indexed by light (LightDiffuse[0]); the number is the field's
    // 4-byte word in D3DLIGHT9.
    {"LightEnable", FxStateKind::kLightEnable, 0, Values::kBool},
    {"LightType", FxStateKind::kLight, 0, Values::kLightType},
    {"LightDiffuse", FxStateKind::kLight, 1, Values::kColourValue},
    {"LightSpecular", FxStateKind::kLight, 5, Values::kColourValue},
    {"LightAmbient", FxStateKind::kLight, 9, Values::kColourValue},
    {"LightPosition", FxStateKind::kLight, 13, Values::kVector3},
    {"LightDirection", FxStateKind::kLight, 16, Values::kVector3},
    {"LightRange", FxStateKind::kLight, 19, Values::kFloat},
    {"LightFalloff", FxStateKind::kLight, 20, Values::kFloat},
    {"LightAttenuation0", FxStateKind::kLight, 21, Values::kFloat},
    {"LightAttenuation1", FxStateKind::kLight, 22, Values::kFloat},
    {"LightAttenuation2", FxStateKind::kLight, 23, Values::kFloat},
    {"LightTheta", FxStateKind::kLight, 24, Values::kFloat},
    {"LightPhi", FxStateKind::kLight, 25, Values::kFloat},
    // The material; the number is the field's word in D3DMATERIAL9.
    {"MaterialDiffuse", FxStateKind::kMaterial, 0, Values::kColourValue},
    {"MaterialAmbient", FxStateKind::kMaterial, 4, Values::kColourValue},
    {"MaterialSpecular", FxStateKind::kMaterial, 8, Values::kColourValue},
    {"MaterialEmissive", FxStateKind::kMaterial, 12, Values::kColourValue},
    {"MaterialPower", FxStateKind::kMaterial, 16, Values::kFloat},
    // Transforms by their D3DTRANSFORMSTATETYPE; the world and texture ones
    // add the state's index (WorldTransform[1] is D3DTS_WORLDMATRIX(1)).
    {"WorldTransform", FxStateKind::kTransform, 256, Values::kMatrix},
    {"ViewTransform", FxStateKind::kTransform, 2, Values::kMatrix},
    {"ProjectionTransform", FxStateKind::kTransform, 3, Values::kMatrix},
    {"TextureTransform", FxStateKind::kTransform, 16, Values::kMatrix},
    {"Texture", FxStateKind::kTexture, 0, Values::kNumber},
    {"VertexShader", FxStateKind::kShader, 0, Values::kNumber},
    {"PixelShader", FxStateKind::kShader, 1, Values::kNumber},
};

// States effect files set that this device has no call for (clip planes,
// N-patches, sampler objects by index, shader constants by register, an FVF):
// accepted, not applied.
const char* const kIgnoredStates[] = {
    "Sampler", "ClipPlane", "FVF", "NPatchMode",
    "VertexShaderConstant", "VertexShaderConstantF", "VertexShaderConstantB", "VertexShaderConstantI",
    "VertexShaderConstant1", "VertexShaderConstant2", "VertexShaderConstant3", "VertexShaderConstant4",
    "PixelShaderConstant", "PixelShaderConstantF", "PixelShaderConstantB", "PixelShaderConstantI",
    "PixelShaderConstant1", "PixelShaderConstant2", "PixelShaderConstant3", "PixelShaderConstant4",
};

// A symbolic value and the DWORD it stands for; names are matched case-insensitively through
// SameName.
struct Named {
    const char* name;
    DWORD value;
};

// Used for bool states and also as the fallback for number and colour states in StateValue.
const Named kBoolNames[] = {{"TRUE", 1}, {"FALSE", 0}};
// Like kBoolNames plus USEW, which takes 2.
const Named kZNames[] = {{"TRUE", 1}, {"FALSE", 0}, {"USEW", 2}};
const Named kFillNames[] = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
const Named kShadeNames[] = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
// A blend state takes exactly one of these names, or an integer through StateValue's fallback.
const Named kBlendNames[] = {{"ZERO", 1}, {"ONE", 2}, {"SRCCOLOR", 3}, {"INVSRCCOLOR", 4}, {"SRCALPHA", 5},
                             {"INVSRCALPHA", 6}, {"DESTALPHA", 7}, {"INVDESTALPHA", 8}, {"DESTCOLOR", 9},
                             {"INVDESTCOLOR", 10}, {"SRCALPHASAT", 11}, {"BOTHSRCALPHA", 12},
                             {"BOTHINVSRCALPHA", 13}, {"BLENDFACTOR", 14}, {"INVBLENDFACTOR", 15}};
const Named kCullNames[] = {{"NONE", 1}, {"CW", 2}, {"CCW", 3}};
const Named kCompareNames[] = {{"NEVER", 1}, {"LESS", 2}, {"EQUAL", 3}, {"LESSEQUAL", 4}, {"GREATER", 5},
                               {"NOTEQUAL", 6}, {"GREATEREQUAL", 7}, {"ALWAYS", 8}};
const Named kBlendOpNames[] = {{"ADD", 1}, {"SUBTRACT", 2}, {"REVSUBTRACT", 3}, {"MIN", 4}, {"MAX", 5}};
const Named kStencilOpNames[] = {{"KEEP", 1}, {"ZERO", 2}, {"REPLACE", 3}, {"INCRSAT", 4}, {"DECRSAT", 5},
                                 {"INVERT", 6}, {"INCR", 7}, {"DECR", 8}};
// These start at 0, so MATERIAL and a literal 0 give the same value.
const Named kMaterialSourceNames[] = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
const Named kFogModeNames[] = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
// Each name is a separate bit so that BarredNames can OR them: RED | BLUE gives 5.
const Named kColourMaskNames[] = {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}};
const Named kAddressNames[] = {{"WRAP", 1}, {"MIRROR", 2}, {"CLAMP", 3}, {"BORDER", 4}, {"MIRRORONCE", 5}};
const Named kFilterNames[] = {{"NONE", 0}, {"POINT", 1}, {"LINEAR", 2}, {"ANISOTROPIC", 3},
                              {"PYRAMIDALQUAD", 6}, {"GAUSSIANQUAD", 7}};
const Named kTextureOpNames[] = {
    {"DISABLE", 1}, {"SELECTARG1", 2}, {"SELECTARG2", 3}, {"MODULATE", 4}, {"MODULATE2X", 5}, {"MODULATE4X", 6},
    {"ADD", 7}, {"ADDSIGNED", 8}, {"ADDSIGNED2X", 9}, {"SUBTRACT", 10}, {"ADDSMOOTH", 11},
    {"BLENDDIFFUSEALPHA", 12}, {"BLENDTEXTUREALPHA", 13}, {"BLENDFACTORALPHA", 14}, {"BLENDTEXTUREALPHAPM", 15},
    {"BLENDCURRENTALPHA", 16}, {"PREMODULATE", 17}, {"MODULATEALPHA_ADDCOLOR", 18}, {"MODULATECOLOR_ADDALPHA", 19},
    {"MODULATEINVALPHA_ADDCOLOR", 20}, {"MODULATEINVCOLOR_ADDALPHA", 21}, {"BUMPENVMAP", 22},
    {"BUMPENVMAPLUMINANCE", 23}, {"DOTPRODUCT3", 24}, {"MULTIPLYADD", 25}, {"LERP", 26}};
// The named modes sit above the low 16 bits, so "CAMERASPACENORMAL | 1" combines through
// BarredNames into 0x10001.
const Named kTexCoordIndexNames[] = {{"PASSTHRU", 0}, {"CAMERASPACENORMAL", 0x10000}, {"CAMERASPACEPOSITION", 0x20000},
                                     {"CAMERASPACEREFLECTIONVECTOR", 0x30000}, {"SPHEREMAP", 0x40000}};
// Combined with '|': "COUNT2 | PROJECTED" gives 258.
const Named kTransformFlagNames[] = {{"DISABLE", 0}, {"COUNT1", 1}, {"COUNT2", 2}, {"COUNT3", 3}, {"COUNT4", 4},
                                     {"PROJECTED", 256}};
// Looked up as a single name only; these are not combined with '|'.
const Named kVertexBlendNames[] = {{"DISABLE", 0}, {"1WEIGHTS", 1}, {"2WEIGHTS", 2}, {"3WEIGHTS", 3},
                                   {"TWEENING", 255}, {"0WEIGHTS", 256}};
const Named kDegreeNames[] = {{"LINEAR", 1}, {"QUADRATIC", 2}, {"CUBIC", 3}, {"QUINTIC", 5}};
const Named kPatchEdgeNames[] = {{"DISCRETE", 0}, {"CONTINUOUS", 1}};
// Only these three names; any other light type must be written as a number.
const Named kLightTypeNames[] = {{"POINT", 1}, {"SPOT", 2}, {"DIRECTIONAL", 3}};
// An argument and its modifiers: TEXTURE | ALPHAREPLICATE.
const Named kTextureArgNames[] = {{"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3}, {"SPECULAR", 4},
                                  {"TEMP", 5}, {"CONSTANT", 6}, {"COMPLEMENT", 0x10}, {"ALPHAREPLICATE", 0x20}};

// Lengths must match exactly and letters compare ASCII case-insensitively: "zenable" matches
// "ZEnable", but "ZEnable2" does not.
bool SameName(const char* a, const std::string& b) {
    std::size_t n = std::strlen(a);
    if (n != b.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Tries the word as written, then, only when it starts with D3D in any case, each tail after an
// underscore from left to right. For "D3DTSS_TCI_CAMERASPACENORMAL", "TCI_CAMERASPACENORMAL" fails
// and "CAMERASPACENORMAL" then gives 0x10000. "BLEND_ONE" is refused, since it lacks the prefix.
template <std::size_t N>
bool FindName(const Named (&table)[N], const std::string& word, DWORD* out) {
    auto find = [&](const std::string& w) {
        for (const Named& n : table)
            if (SameName(n.name, w)) {
                *out = n.value;
                return true;
            }
        return false;
    };
    if (find(word)) return true;
    // Effect files sometimes write the full constant name, with one or more
    // prefixes (D3DBLEND_ONE, D3DTSS_TCI_CAMERASPACENORMAL).
    if (word.size() <= 3 || !SameName("D3D", word.substr(0, 3))) return false;
    for (std::size_t underscore = word.find('_'); underscore != std::string::npos; underscore = word.find('_', underscore + 1))
        if (find(word.substr(underscore + 1))) return true;
    return false;
}

// Declared ahead because BarredNames falls back to it for plain numbers.
bool Number(const std::string& text, bool asFloat, DWORD* out);

// Names or numbers joined by '|' (RED | GREEN, TEXTURE | COMPLEMENT), their bits or'ed.
template <std::size_t N>
bool BarredNames(const Named (&table)[N], const std::string& v, DWORD* out) {
    // Splits on '|' and trims spaces (not tabs) from each part. A part is a table name or an
    // integer, so "RED | 8" gives 9. An empty part fails the whole value: "RED |", "" and "|" are
    // all refused, and *out is left untouched.
    DWORD bits = 0;
    std::size_t start = 0;
    // The bound lets the segment after the last bar be read even when it is empty, which is how a
    // trailing bar gets refused.
    while (start <= v.size()) {
        std::size_t bar = v.find('|', start);
        std::string part = v.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        while (!part.empty() && part.back() == ' ') part.pop_back();
        DWORD bit = 0;
        if (!FindName(table, part, &bit) && !Number(part, false, &bit)) return false;
        bits |= bit;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    *out = bits;
    return true;
}

// With asFloat false, takes an integer in decimal, hex or octal per strtoll base 0 ("0x10" is 16,
// "010" is 8) with an optional u suffix, truncated to 32 bits. With asFloat true, stores IEEE
// float bits in *out.
bool Number(const std::string& text, bool asFloat, DWORD* out) {
    if (text.empty()) return false;
    const char* s = text.c_str();
    char* end = nullptr;
    // The integer path runs for integer states, and for float states written in hex or with no
    // '.', 'e' or 'E'.
    if (!asFloat || (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
        if (!asFloat || text.find_first_of(".eE") == std::string::npos || s[1] == 'x' || s[1] == 'X') {
            long long v = std::strtoll(s, &end, 0);
            // The whole string must be consumed, allowing one trailing u or U: "5u" gives 5 and
            // "5L" fails.
            if (end && (*end == '\0' || ((*end == 'u' || *end == 'U') && end[1] == '\0'))) {
                if (asFloat) {
                    // An integer written for a float state converts by value: "2" stores the bits
                    // of 2.0f, and "0x3F" those of 63.0f.
                    float f = float(v);
                    std::memcpy(out, &f, 4);
                } else {
                    *out = DWORD(v);
                }
                return true;
            }
            if (!asFloat) {
                // A float written for an integer state (AlphaRef = 0.5) is not one.
                return false;
            }
        }
    }
    // Reached for float text and for float states whose integer parse failed: "1f" fails strtoll
    // at the 'f' and is read here as 1.0f.
    float f = std::strtof(s, &end);
    if (!end || !(*end == '\0' || ((*end == 'f' || *end == 'F' || *end == 'h' || *end == 'H') && end[1] == '\0')))
        return false;
    // Overflowing text such as "1e39" comes back from strtof as infinity and is refused, as are
    // written infinities and NaNs.
    if (!std::isfinite(f)) return false;
    std::memcpy(out, &f, 4);
    return true;
}

}  // namespace

// Searches kStates and then kIgnoredStates, case-insensitively. Ignored names give kind kIgnored
// with number 0, and names found nowhere give a default-constructed target.
FxStateTarget LookUpState(const std::string& name) {
    for (const StateEntry& e : kStates)
        if (SameName(e.name, name)) return {e.kind, e.number};
    for (const char* ignored : kIgnoredStates)
        if (SameName(ignored, name)) return {FxStateKind::kIgnored, 0};
    return {};
}

namespace {

// The reverse of LookUpState by kind and number. A pair in no row, such as an ignored state, falls
// back to kNumber, which makes StateWidth 1 and StateValue parse a plain integer.
Values ValuesOf(const FxStateTarget& target) {
    for (const StateEntry& e : kStates)
        if (e.kind == target.kind && e.number == target.number) return e.values;
    return Values::kNumber;
}

// Clamps to [0, 1] and rounds to a byte: 0.5 gives 128 (127.5 + 0.5), 1.2 gives 255, and negatives
// and NaN give 0.
DWORD ColourByte(double f) {
    if (!(f > 0.0)) return 0;  // NaN too
    return f >= 1.0 ? 255u : DWORD(f * 255.0 + 0.5);
}

}  // namespace

// How many numbers a state's value takes: 4 for a colour value, 3 for a position or direction, 16
// for a matrix, else 1.
int StateWidth(const FxStateTarget& target) {
    switch (ValuesOf(target)) {
        case Values::kColourValue: return 4;
        case Values::kVector3: return 3;
        case Values::kMatrix: return 16;
        default: return 1;
    }
}

// Builds a state's DWORD from already-parsed numbers. Only colour states with more than one number
// use several; every other state uses just the first.
bool StateValueFromNumbers(const FxStateTarget& target, const double* numbers, std::size_t count, DWORD* out) {
    if (!numbers || count == 0) return false;
    const Values kind = ValuesOf(target);
    // For example (1, 0.5, 0) packs as alpha 255, red 255, green 128 and blue 0, giving
    // 0xFFFF8000. Two numbers leave blue at 0, and a single number is taken below as the packed
    // DWORD itself.
    if (kind == Values::kColour && count > 1) {
        // r, g, b[, a] as a D3DCOLOR; a missing alpha is opaque.
        const DWORD a = count > 3 ? ColourByte(numbers[3]) : 255u;
        *out = a << 24 | ColourByte(numbers[0]) << 16 | ColourByte(numbers[1]) << 8 | ColourByte(count > 2 ? numbers[2] : 0.0);
        return true;
    }
    // A NaN or infinite first number is treated as 0.
    const double d = std::isfinite(numbers[0]) ? numbers[0] : 0.0;
    if (kind == Values::kFloat) {
        // Clamped just inside float range so the cast cannot become infinite: 1e40 stores 3e38.
        const float f = float(std::max(-3.0e38, std::min(d, 3.0e38)));
        std::memcpy(out, &f, 4);
        return true;
    }
    // An integer state: the nearest whole number, negative ones as their
    // two's complement (a DWORD written as -1 is 0xFFFFFFFF).
    const double whole = std::floor(d + 0.5);
    // Rounds half up, then clamps to the DWORD or int range. -1.4 gives -1, stored as 0xFFFFFFFF;
    // 2.5 gives 3; 5e9 saturates to 0xFFFFFFFF; and -3e9 clamps to 0x80000000.
    if (whole < 0.0)
        *out = DWORD(std::int64_t(std::max(whole, -2147483648.0)));
    else
        *out = DWORD(std::min(whole, 4294967295.0));
    return true;
}

// Parses a state's value text into its DWORD. Most named kinds try their table first and, on a
// miss, fall through to TRUE/FALSE and then an integer, so CullMode = 1 and ZEnable = (TRUE) both
// give 1. Float states accept only a number, and vector, colour-value and matrix states are
// refused here, since their values come through StateValueFromNumbers.
bool StateValue(const FxStateTarget& target, const std::string& value, DWORD* out) {
    const Values kind = ValuesOf(target);
    std::string v = value;
    // Parenthesised values are written too: ZEnable = (true);
    while (v.size() >= 2 && v.front() == '(' && v.back() == ')') {
        v = v.substr(1, v.size() - 2);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        while (!v.empty() && v.back() == ' ') v.pop_back();
    }
    // Empty text, including "()" once unwrapped, is refused.
    if (v.empty()) return false;
    switch (kind) {
        case Values::kBool: if (FindName(kBoolNames, v, out)) return true; break;
        case Values::kZ: if (FindName(kZNames, v, out)) return true; break;
        case Values::kFill: if (FindName(kFillNames, v, out)) return true; break;
        case Values::kShade: if (FindName(kShadeNames, v, out)) return true; break;
        case Values::kBlend: if (FindName(kBlendNames, v, out)) return true; break;
        case Values::kCull: if (FindName(kCullNames, v, out)) return true; break;
        case Values::kCompare: if (FindName(kCompareNames, v, out)) return true; break;
        case Values::kBlendOp: if (FindName(kBlendOpNames, v, out)) return true; break;
        case Values::kStencilOp: if (FindName(kStencilOpNames, v, out)) return true; break;
        case Values::kMaterialSource: if (FindName(kMaterialSourceNames, v, out)) return true; break;
        case Values::kFogMode: if (FindName(kFogModeNames, v, out)) return true; break;
        case Values::kAddress: if (FindName(kAddressNames, v, out)) return true; break;
        case Values::kFilter: if (FindName(kFilterNames, v, out)) return true; break;
        // Masks, texture arguments, coordinate indices and transform flags accept several names or
        // numbers joined by '|'.
        case Values::kColourMask: if (BarredNames(kColourMaskNames, v, out)) return true; break;
        case Values::kTextureOp: if (FindName(kTextureOpNames, v, out)) return true; break;
        case Values::kTextureArg: if (BarredNames(kTextureArgNames, v, out)) return true; break;
        case Values::kTexCoordIndex: if (BarredNames(kTexCoordIndexNames, v, out)) return true; break;
        case Values::kTransformFlags: if (BarredNames(kTransformFlagNames, v, out)) return true; break;
        case Values::kVertexBlend: if (FindName(kVertexBlendNames, v, out)) return true; break;
        case Values::kDegree: if (FindName(kDegreeNames, v, out)) return true; break;
        case Values::kPatchEdge: if (FindName(kPatchEdgeNames, v, out)) return true; break;
        case Values::kLightType: if (FindName(kLightTypeNames, v, out)) return true; break;
        // TRUE and FALSE are not numbers for a float state, so FogStart = TRUE is refused.
        case Values::kFloat: return Number(v, true, out);
        case Values::kColourValue: case Values::kVector3: case Values::kMatrix: return false;
        case Values::kColour: case Values::kNumber: break;
    }
    // TRUE and FALSE stand for 1 and 0 wherever a number goes.
    if (FindName(kBoolNames, v, out)) return true;
    // A colour state written as one integer is taken as the packed value: 0xFF0000FF stays
    // 0xFF0000FF.
    return Number(v, false, out);
}

// Maps an HLSL numeric type name to a base type and dimensions, with vectors as one row: float3 is
// 1 by 3 and float3x4 is 3 by 4. Matching is case-sensitive, so "Float4" is refused. Half and
// double count as float, and uint and dword count as int.
bool NumericType(const std::string& name, FxBaseType* base, int* rows, int* columns) {
    static const struct { const char* prefix; FxBaseType base; } kBases[] = {
        {"float", FxBaseType::kFloat}, {"half", FxBaseType::kFloat}, {"double", FxBaseType::kFloat},
        {"int", FxBaseType::kInt}, {"uint", FxBaseType::kInt}, {"dword", FxBaseType::kInt},
        {"bool", FxBaseType::kBool}, {"min16float", FxBaseType::kFloat},
    };
    if (name == "matrix") {
        *base = FxBaseType::kFloat, *rows = 4, *columns = 4;
        return true;
    }
    if (name == "vector") {
        *base = FxBaseType::kFloat, *rows = 1, *columns = 4;
        return true;
    }
    // The first prefix that matches decides: when the rest is not empty, one digit 1 to 4, or NxM
    // with both in 1 to 4, the name is refused without trying later prefixes. So "float5",
    // "float4x" and "integer" give false, though *base has already been written.
    for (const auto& b : kBases) {
        std::size_t n = std::strlen(b.prefix);
        if (name.compare(0, n, b.prefix) != 0) continue;
        std::string rest = name.substr(n);
        *base = b.base;
        if (rest.empty()) {
            *rows = *columns = 1;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            *rows = 1, *columns = rest[0] - '0';
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4') {
            *rows = rest[0] - '0', *columns = rest[2] - '0';
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace d3dx
