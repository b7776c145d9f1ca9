// The states an effect pass or sampler_state may set, by the names effect
// files use (case-insensitive), and the symbolic values each state takes.
#include "platform/d3dx9/effect/parser.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace d3dx {

namespace {

enum class Values { kNumber, kBool, kZ, kFill, kShade, kBlend, kCull, kCompare, kBlendOp, kStencilOp, kMaterialSource,
                    kFogMode, kColourMask, kFloat, kAddress, kFilter, kTextureOp, kTextureArg };

struct StateEntry {
    const char* name;
    FxStateKind kind;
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
    {"FogColor", FxStateKind::kRender, 34, Values::kNumber},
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
    {"TextureFactor", FxStateKind::kRender, 60, Values::kNumber},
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
    {"Ambient", FxStateKind::kRender, 139, Values::kNumber},
    {"FogVertexMode", FxStateKind::kRender, 140, Values::kFogMode},
    {"ColorVertex", FxStateKind::kRender, 141, Values::kBool},
    {"LocalViewer", FxStateKind::kRender, 142, Values::kBool},
    {"NormalizeNormals", FxStateKind::kRender, 143, Values::kBool},
    {"DiffuseMaterialSource", FxStateKind::kRender, 145, Values::kMaterialSource},
    {"SpecularMaterialSource", FxStateKind::kRender, 146, Values::kMaterialSource},
    {"AmbientMaterialSource", FxStateKind::kRender, 147, Values::kMaterialSource},
    {"EmissiveMaterialSource", FxStateKind::kRender, 148, Values::kMaterialSource},
    {"VertexBlend", FxStateKind::kRender, 151, Values::kNumber},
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
    {"PointSize_Max", FxStateKind::kRender, 166, Values::kFloat},
    {"IndexedVertexBlendEnable", FxStateKind::kRender, 167, Values::kBool},
    {"ColorWriteEnable", FxStateKind::kRender, 168, Values::kColourMask},
    {"TweenFactor", FxStateKind::kRender, 170, Values::kFloat},
    {"BlendOp", FxStateKind::kRender, 171, Values::kBlendOp},
    {"ScissorTestEnable", FxStateKind::kRender, 174, Values::kBool},
    {"SlopeScaleDepthBias", FxStateKind::kRender, 175, Values::kFloat},
    {"AntialiasedLineEnable", FxStateKind::kRender, 176, Values::kBool},
    {"TwoSidedStencilMode", FxStateKind::kRender, 185, Values::kBool},
    {"CCW_StencilFail", FxStateKind::kRender, 186, Values::kStencilOp},
    {"CCW_StencilZFail", FxStateKind::kRender, 187, Values::kStencilOp},
    {"CCW_StencilPass", FxStateKind::kRender, 188, Values::kStencilOp},
    {"CCW_StencilFunc", FxStateKind::kRender, 189, Values::kCompare},
    {"ColorWriteEnable1", FxStateKind::kRender, 190, Values::kColourMask},
    {"ColorWriteEnable2", FxStateKind::kRender, 191, Values::kColourMask},
    {"ColorWriteEnable3", FxStateKind::kRender, 192, Values::kColourMask},
    {"BlendFactor", FxStateKind::kRender, 193, Values::kNumber},
    {"SRGBWriteEnable", FxStateKind::kRender, 194, Values::kBool},
    {"DepthBias", FxStateKind::kRender, 195, Values::kFloat},
    {"SeparateAlphaBlendEnable", FxStateKind::kRender, 206, Values::kBool},
    {"SrcBlendAlpha", FxStateKind::kRender, 207, Values::kBlend},
    {"DestBlendAlpha", FxStateKind::kRender, 208, Values::kBlend},
    {"BlendOpAlpha", FxStateKind::kRender, 209, Values::kBlendOp},
    // Sampler states, in sampler_state blocks or indexed by sampler in a pass.
    {"AddressU", FxStateKind::kSampler, 1, Values::kAddress},
    {"AddressV", FxStateKind::kSampler, 2, Values::kAddress},
    {"AddressW", FxStateKind::kSampler, 3, Values::kAddress},
    {"BorderColor", FxStateKind::kSampler, 4, Values::kNumber},
    {"MagFilter", FxStateKind::kSampler, 5, Values::kFilter},
    {"MinFilter", FxStateKind::kSampler, 6, Values::kFilter},
    {"MipFilter", FxStateKind::kSampler, 7, Values::kFilter},
    {"MipMapLodBias", FxStateKind::kSampler, 8, Values::kFloat},
    {"MaxMipLevel", FxStateKind::kSampler, 9, Values::kNumber},
    {"MaxAnisotropy", FxStateKind::kSampler, 10, Values::kNumber},
    {"SRGBTexture", FxStateKind::kSampler, 11, Values::kBool},
    // Texture stage operations, indexed by stage in a pass (ColorOp[0] = Modulate).
    {"ColorOp", FxStateKind::kTextureStage, 1, Values::kTextureOp},
    {"ColorArg1", FxStateKind::kTextureStage, 2, Values::kTextureArg},
    {"ColorArg2", FxStateKind::kTextureStage, 3, Values::kTextureArg},
    {"AlphaOp", FxStateKind::kTextureStage, 4, Values::kTextureOp},
    {"AlphaArg1", FxStateKind::kTextureStage, 5, Values::kTextureArg},
    {"AlphaArg2", FxStateKind::kTextureStage, 6, Values::kTextureArg},
    {"Texture", FxStateKind::kTexture, 0, Values::kNumber},
    {"VertexShader", FxStateKind::kShader, 0, Values::kNumber},
    {"PixelShader", FxStateKind::kShader, 1, Values::kNumber},
};

// States effect files set that drive the fixed-function pipeline stages or
// constants this device takes from elsewhere: accepted, not applied.
const char* const kIgnoredStates[] = {
    "Sampler", "ColorArg0", "AlphaArg0", "ResultArg", "BumpEnvMat00", "BumpEnvMat01", "BumpEnvMat10", "BumpEnvMat11", "TexCoordIndex",
    "BumpEnvLScale", "BumpEnvLOffset", "TextureTransformFlags", "Constant", "LightEnable", "LightType",
    "LightDiffuse", "LightSpecular", "LightAmbient", "LightPosition", "LightDirection", "LightRange",
    "LightFalloff", "LightAttenuation0", "LightAttenuation1", "LightAttenuation2", "LightTheta", "LightPhi",
    "MaterialDiffuse", "MaterialAmbient", "MaterialSpecular", "MaterialEmissive", "MaterialPower",
    "WorldTransform", "ViewTransform", "ProjectionTransform", "TextureTransform", "ClipPlane", "FVF",
    "VertexShaderConstant", "VertexShaderConstantF", "VertexShaderConstantB", "VertexShaderConstantI",
    "VertexShaderConstant1", "VertexShaderConstant2", "VertexShaderConstant3", "VertexShaderConstant4",
    "PixelShaderConstant", "PixelShaderConstantF", "PixelShaderConstantB", "PixelShaderConstantI",
    "PixelShaderConstant1", "PixelShaderConstant2", "PixelShaderConstant3", "PixelShaderConstant4",
    "ElementIndex", "DMapOffset", "PatchEdgeStyle", "PatchSegments", "DebugMonitorToken", "PositionDegree",
    "NormalDegree", "MinTessellationLevel", "MaxTessellationLevel", "AdaptiveTess_X", "AdaptiveTess_Y",
    "AdaptiveTess_Z", "AdaptiveTess_W", "EnableAdaptiveTessellation",
};

struct Named {
    const char* name;
    DWORD value;
};

const Named kBoolNames[] = {{"TRUE", 1}, {"FALSE", 0}};
const Named kZNames[] = {{"TRUE", 1}, {"FALSE", 0}, {"USEW", 2}};
const Named kFillNames[] = {{"POINT", 1}, {"WIREFRAME", 2}, {"SOLID", 3}};
const Named kShadeNames[] = {{"FLAT", 1}, {"GOURAUD", 2}, {"PHONG", 3}};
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
const Named kMaterialSourceNames[] = {{"MATERIAL", 0}, {"COLOR1", 1}, {"COLOR2", 2}};
const Named kFogModeNames[] = {{"NONE", 0}, {"EXP", 1}, {"EXP2", 2}, {"LINEAR", 3}};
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
// An argument and its modifiers: TEXTURE | ALPHAREPLICATE.
const Named kTextureArgNames[] = {{"DIFFUSE", 0}, {"CURRENT", 1}, {"TEXTURE", 2}, {"TFACTOR", 3}, {"SPECULAR", 4},
                                  {"TEMP", 5}, {"CONSTANT", 6}, {"COMPLEMENT", 0x10}, {"ALPHAREPLICATE", 0x20}};

bool SameName(const char* a, const std::string& b) {
    std::size_t n = std::strlen(a);
    if (n != b.size()) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

template <std::size_t N>
bool FindName(const Named (&table)[N], const std::string& word, DWORD* out) {
    std::string w = word;
    // Effect files sometimes write the full constant name (D3DBLEND_ONE).
    std::size_t underscore = w.find('_');
    if (w.size() > 3 && SameName("D3D", w.substr(0, 3)) && underscore != std::string::npos) w = w.substr(underscore + 1);
    for (const Named& n : table)
        if (SameName(n.name, w)) {
            *out = n.value;
            return true;
        }
    return false;
}

bool Number(const std::string& text, bool asFloat, DWORD* out);

// Names or numbers joined by '|' (RED | GREEN, TEXTURE | COMPLEMENT), their bits or'ed.
template <std::size_t N>
bool BarredNames(const Named (&table)[N], const std::string& v, DWORD* out) {
    DWORD bits = 0;
    std::size_t start = 0;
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

bool Number(const std::string& text, bool asFloat, DWORD* out) {
    if (text.empty()) return false;
    const char* s = text.c_str();
    char* end = nullptr;
    if (!asFloat || (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
        if (!asFloat || text.find_first_of(".eE") == std::string::npos || s[1] == 'x' || s[1] == 'X') {
            long long v = std::strtoll(s, &end, 0);
            if (end && (*end == '\0' || ((*end == 'u' || *end == 'U') && end[1] == '\0'))) {
                if (asFloat) {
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
    float f = std::strtof(s, &end);
    if (!end || !(*end == '\0' || ((*end == 'f' || *end == 'F' || *end == 'h' || *end == 'H') && end[1] == '\0')))
        return false;
    if (!std::isfinite(f)) return false;
    std::memcpy(out, &f, 4);
    return true;
}

}  // namespace

FxStateTarget LookUpState(const std::string& name) {
    for (const StateEntry& e : kStates)
        if (SameName(e.name, name)) return {e.kind, e.number};
    for (const char* ignored : kIgnoredStates)
        if (SameName(ignored, name)) return {FxStateKind::kIgnored, 0};
    return {};
}

bool StateValue(const FxStateTarget& target, const std::string& value, DWORD* out) {
    Values kind = Values::kNumber;
    for (const StateEntry& e : kStates)
        if (e.kind == target.kind && e.number == target.number) {
            kind = e.values;
            break;
        }
    std::string v = value;
    // Parenthesised values are written too: ZEnable = (true);
    while (v.size() >= 2 && v.front() == '(' && v.back() == ')') {
        v = v.substr(1, v.size() - 2);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        while (!v.empty() && v.back() == ' ') v.pop_back();
    }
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
        case Values::kColourMask: if (BarredNames(kColourMaskNames, v, out)) return true; break;
        case Values::kTextureOp: if (FindName(kTextureOpNames, v, out)) return true; break;
        case Values::kTextureArg: if (BarredNames(kTextureArgNames, v, out)) return true; break;
        case Values::kFloat: return Number(v, true, out);
        case Values::kNumber: break;
    }
    // TRUE and FALSE stand for 1 and 0 wherever a number goes.
    if (FindName(kBoolNames, v, out)) return true;
    return Number(v, false, out);
}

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
