#include "platform/d3d9/fixed_function.h"

#include "platform/win32/diagnostics.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace d3d9 {

namespace {

void Copy4(float* out, const D3DCOLORVALUE& c) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

// Inverse transpose of the upper 3x3 of m, as a 4x4 row-vector matrix.
// A singular matrix keeps its own 3x3 rather than producing NaN normals.
D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float det = a * A + b * B + c * C;
    D3DMATRIX out;
    std::memset(&out, 0, sizeof out);
    out._44 = 1.0f;
    if (std::fabs(det) < 1e-20f || !std::isfinite(det)) {
        out._11 = a, out._12 = b, out._13 = c, out._21 = d, out._22 = e, out._23 = f, out._31 = g, out._32 = h, out._33 = i;
        return out;
    }
    // inverse = adjugate / det, adjugate = cofactor matrix transposed; its transpose is the cofactor matrix.
    const float s = 1.0f / det;
    out._11 = A * s, out._12 = B * s, out._13 = C * s;
    out._21 = D * s, out._22 = E * s, out._23 = F * s;
    out._31 = G * s, out._32 = H * s, out._33 = I * s;
    return out;
}

void TransformPoint(const D3DMATRIX& m, const D3DVECTOR& v, float* out) {
    out[0] = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
    out[1] = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
    out[2] = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
}

void TransformDirection(const D3DMATRIX& m, const D3DVECTOR& v, float* out) {
    out[0] = v.x * m._11 + v.y * m._21 + v.z * m._31;
    out[1] = v.x * m._12 + v.y * m._22 + v.z * m._32;
    out[2] = v.x * m._13 + v.y * m._23 + v.z * m._33;
}

GLuint Compile(GLenum stage, const std::string& source, const char* what, std::string* log) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[2048] = {};
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        std::string message = std::string("d3d9: ") + what + " " + (stage == GL_VERTEX_SHADER ? "vertex" : "pixel") +
                              " shader does not compile: " + info;
        if (log)
            *log = message;
        else
            win32::ReportDiagnostic(message.c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The operations the pixel stage implements keep their value. The rest draw
// as MODULATE, the stage default: those that need a second stage
// (PREMODULATE), bump maps or a third argument (MULTIPLYADD, LERP), unknown
// values, and for alpha the operations Direct3D defines for colour only.
DWORD FoldOp(DWORD op, bool alpha) {
    if (op >= D3DTOP_DISABLE && op <= D3DTOP_BLENDCURRENTALPHA) return op;
    if (op == D3DTOP_DOTPRODUCT3) return op;
    if (op >= D3DTOP_MODULATEALPHA_ADDCOLOR && op <= D3DTOP_MODULATEINVCOLOR_ADDALPHA)
        return alpha ? D3DTOP_MODULATE : op;
    return D3DTOP_MODULATE;
}

// CURRENT at stage 0 is the diffuse (lit) colour; at a later stage the
// result of the one before. CONSTANT, a per-stage colour the shader does not
// receive, and unknown selectors read as CURRENT too. ALPHAREPLICATE changes
// nothing in an alpha argument.
DWORD FoldArg(DWORD arg, bool alpha, bool firstStage = true) {
    DWORD select = arg & D3DTA_SELECTMASK;
    if (select == D3DTA_CURRENT || select > D3DTA_TEMP) select = firstStage ? D3DTA_DIFFUSE : D3DTA_CURRENT;
    return select | (arg & (alpha ? D3DTA_COMPLEMENT : D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE));
}

StageKey FoldStage(const DWORD* stage, bool firstStage) {
    StageKey key{};
    const DWORD colorOp = FoldOp(stage[D3DTSS_COLOROP], false);
    if (colorOp == D3DTOP_DISABLE) {
        key.colorOp = std::uint8_t(colorOp);
        return key;
    }
    DWORD alphaOp = FoldOp(stage[D3DTSS_ALPHAOP], true);
    DWORD alphaArg1 = stage[D3DTSS_ALPHAARG1];
    // Direct3D leaves alpha DISABLE with colour on undefined; it passes the
    // current alpha on here, as a later disabled stage would.
    if (alphaOp == D3DTOP_DISABLE) alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_CURRENT;
    key.colorOp = std::uint8_t(colorOp);
    key.alphaOp = std::uint8_t(alphaOp);
    if (colorOp != D3DTOP_SELECTARG2) key.colorArg1 = std::uint8_t(FoldArg(stage[D3DTSS_COLORARG1], false, firstStage));
    if (colorOp != D3DTOP_SELECTARG1) key.colorArg2 = std::uint8_t(FoldArg(stage[D3DTSS_COLORARG2], false, firstStage));
    if (alphaOp != D3DTOP_SELECTARG2) key.alphaArg1 = std::uint8_t(FoldArg(alphaArg1, true, firstStage));
    if (alphaOp != D3DTOP_SELECTARG1) key.alphaArg2 = std::uint8_t(FoldArg(stage[D3DTSS_ALPHAARG2], true, firstStage));
    return key;
}

}  // namespace

void AddLaterStages(FixedFunctionKey* key, const VertexLayout& layout, const DWORD (*stages)[D3DTSS_COUNT],
                    bool texture1Bound) {
    // The coordinate set of each stage: TEXCOORDINDEX's low bits (the
    // camera-space generation modes in its high word are not emulated).
    for (int s = 0; s < 2; ++s) {
        const DWORD index = stages[s][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
        key->texCoordIndex[s] = std::uint8_t(index < 8 ? index : 7);
    }
    key->texCoord1 = layout.texCoordSets >= 2;
    // A disabled stage ends the chain: stage 1 counts only after a stage 0 that is on.
    key->stage1On = stages[0][D3DTSS_COLOROP] != D3DTOP_DISABLE && stages[1][D3DTSS_COLOROP] != D3DTOP_DISABLE;
    if (key->stage1On) {
        key->stage1 = FoldStage(stages[1], false);
        key->stage1On = key->stage1.colorOp != D3DTOP_DISABLE;
    }
    if (!key->stage1On) key->stage1 = StageKey{};
    key->textured1 = key->stage1On && texture1Bound;
}

StageKey StageKeyFor(const DWORD* stage0) {
    DWORD defaults[D3DTSS_COUNT] = {};
    if (!stage0) {
        defaults[D3DTSS_COLOROP] = D3DTOP_MODULATE;
        defaults[D3DTSS_COLORARG1] = defaults[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        defaults[D3DTSS_COLORARG2] = defaults[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        defaults[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
        stage0 = defaults;
    }
    return FoldStage(stage0, true);
}

FixedFunctionKey KeyFor(const VertexLayout& layout, bool lightingOn, bool textureBound, const DWORD* stage0) {
    FixedFunctionKey key{};
    key.pretransformed = layout.pretransformed;
    key.normal = layout.normalOffset >= 0 && !layout.pretransformed;
    key.diffuse = layout.diffuseOffset >= 0;
    key.texCoord = layout.texCoordOffset >= 0;
    key.lighting = lightingOn && !layout.pretransformed;
    key.specular = true;
    // An untextured draw, and one whose stage 0 is off, takes the lit colour
    // and alpha whatever the stage states say.
    if (textureBound) key.stage = StageKeyFor(stage0);
    key.textured = textureBound && key.stage.colorOp != D3DTOP_DISABLE;
    if (!key.textured) key.stage = StageKey{};
    return key;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

void BuildFixedBlock(const DeviceState& state, const TargetInfo& target, FixedBlock* out) {
    BuildFixedBlockPart(kFixedViewport, state, target, out);
    BuildFixedBlockPart(kFixedAlphaTest, state, target, out);
    BuildFixedBlockPart(kFixedTextureFactor, state, target, out);
}

void BuildFixedBlockPart(FixedBlockPart part, const DeviceState& state, const TargetInfo& target, FixedBlock* out) {
    switch (part) {
        case kFixedViewport: {
            const D3DVIEWPORT9& vp = state.viewport;
            float w = vp.Width ? float(vp.Width) : 1.0f, h = vp.Height ? float(vp.Height) : 1.0f;
            out->viewport[0] = float(vp.X), out->viewport[1] = float(vp.Y), out->viewport[2] = w, out->viewport[3] = h;
            // Direct3D 9 puts pixel centres on whole coordinates, GL on halves: half
            // a pixel right and down, so that the font's quads (edges at x - 0.5)
            // map texels 1:1 to pixels. Less 1/64 so that an edge on a whole
            // coordinate never lands exactly on a GL pixel centre: Direct3D's top-left
            // rule (a strip from y 12 to 15 covers rows 12, 13, 14) then holds on GL.
            const float shift = 0.5f - 1.0f / 64.0f;
            out->screen[0] = 2.0f * shift / w;
            out->screen[1] = -2.0f * shift / h;
            out->screen[2] = target.flipY ? -1.0f : 1.0f;
            out->screen[3] = 0.0f;
            return;
        }
        case kFixedAlphaTest:
            out->alphaTest[0] = state.renderStates[D3DRS_ALPHATESTENABLE] ? 1.0f : 0.0f;
            out->alphaTest[1] = float(state.renderStates[D3DRS_ALPHAFUNC]);
            out->alphaTest[2] = float(state.renderStates[D3DRS_ALPHAREF] & 0xFF);
            out->alphaTest[3] = 0.0f;
            return;
        case kFixedTextureFactor: {
            const D3DCOLOR factor = state.renderStates[D3DRS_TEXTUREFACTOR];
            out->textureFactor[0] = float((factor >> 16) & 0xFF) / 255.0f;
            out->textureFactor[1] = float((factor >> 8) & 0xFF) / 255.0f;
            out->textureFactor[2] = float(factor & 0xFF) / 255.0f;
            out->textureFactor[3] = float((factor >> 24) & 0xFF) / 255.0f;
            return;
        }
    }
}

void BuildDrawMatrices(const DeviceState& state, DrawUniforms* out) {
    D3DMATRIX worldView = Multiply(state.transforms[kWorldSlot], state.transforms[kViewSlot]);
    D3DMATRIX normal = NormalMatrix(worldView);
    std::memcpy(out->worldView, &worldView, sizeof out->worldView);
    std::memcpy(out->projection, &state.transforms[kProjectionSlot], sizeof out->projection);
    std::memcpy(out->normalMatrix, &normal, sizeof out->normalMatrix);
}

void BuildDrawMaterial(const DeviceState& state, DrawUniforms* out) {
    const D3DMATERIAL9& m = state.material;
    const DWORD* rs = state.renderStates;
    Copy4(out->matDiffuse, m.Diffuse);
    Copy4(out->matAmbient, m.Ambient);
    Copy4(out->matSpecular, m.Specular);
    Copy4(out->matEmissive, m.Emissive);
    D3DCOLOR ambient = rs[D3DRS_AMBIENT];
    out->globalAmbient[0] = float((ambient >> 16) & 0xFF) / 255.0f;
    out->globalAmbient[1] = float((ambient >> 8) & 0xFF) / 255.0f;
    out->globalAmbient[2] = float(ambient & 0xFF) / 255.0f;
    out->globalAmbient[3] = float((ambient >> 24) & 0xFF) / 255.0f;
    out->matParams[0] = m.Power;
    out->matParams[1] = rs[D3DRS_NORMALIZENORMALS] ? 1.0f : 0.0f;
    out->matParams[2] = rs[D3DRS_SPECULARENABLE] ? 1.0f : 0.0f;
    out->matParams[3] = rs[D3DRS_LOCALVIEWER] ? 1.0f : 0.0f;
    // With COLORVERTEX a material colour whose source is COLOR1 comes from the vertex diffuse colour.
    bool colourVertex = rs[D3DRS_COLORVERTEX] != 0;
    out->matSources[0] = colourVertex && rs[D3DRS_DIFFUSEMATERIALSOURCE] == D3DMCS_COLOR1;
    out->matSources[1] = colourVertex && rs[D3DRS_AMBIENTMATERIALSOURCE] == D3DMCS_COLOR1;
    out->matSources[2] = colourVertex && rs[D3DRS_EMISSIVEMATERIALSOURCE] == D3DMCS_COLOR1;
    out->matSources[3] = colourVertex && rs[D3DRS_SPECULARMATERIALSOURCE] == D3DMCS_COLOR1;
}

int BuildLightsBlock(const DeviceState& state, LightsBlock* out) {
    const D3DMATRIX& view = state.transforms[kViewSlot];
    int n = 0;
    for (const LightSlot& slot : state.lights) {
        if (!slot.enabled) continue;
        if (n == kMaxActiveLights) break;
        const D3DLIGHT9& l = slot.light;
        LightEntry& e = out->lights[n++];
        Copy4(e.diffuse, l.Diffuse);
        Copy4(e.specular, l.Specular);
        Copy4(e.ambient, l.Ambient);
        TransformPoint(view, l.Position, e.position);
        e.position[3] = float(l.Type);
        float dir[3];
        TransformDirection(view, l.Direction, dir);
        float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // A zero direction (the viewer's light default) lights nothing through
        // the cone instead of spreading NaN.
        float s = len > 0.0f && std::isfinite(len) ? -1.0f / len : 0.0f;
        e.toLight[0] = dir[0] * s, e.toLight[1] = dir[1] * s, e.toLight[2] = dir[2] * s;
        e.toLight[3] = l.Range;
        e.attenuation[0] = l.Attenuation0, e.attenuation[1] = l.Attenuation1, e.attenuation[2] = l.Attenuation2;
        e.attenuation[3] = l.Falloff;
        e.spot[0] = std::cos(l.Theta * 0.5f);
        e.spot[1] = std::cos(l.Phi * 0.5f);
        e.spot[2] = e.spot[3] = 0.0f;
    }
    out->count[0] = n;
    out->count[1] = out->count[2] = out->count[3] = 0;
    return n;
}

GLuint LinkProgram(const std::string& vertexSource, const std::string& fragmentSource, const char* what,
                   std::string* log) {
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, what, log);
    GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragmentSource, what, log) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, kPositionAttrib, "inPosition");
    glBindAttribLocation(program, kNormalAttrib, "inNormal");
    glBindAttribLocation(program, kDiffuseAttrib, "inDiffuse");
    glBindAttribLocation(program, kTexCoord0Attrib, "inTex0");
    glBindAttribLocation(program, kTexCoord1Attrib, "inTex1");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[2048] = {};
        glGetProgramInfoLog(program, sizeof info, nullptr, info);
        std::string message = std::string("d3d9: ") + what + " program does not link: " + info;
        if (log)
            *log = message;
        else
            win32::ReportDiagnostic(message.c_str());
        glDeleteProgram(program);
        return 0;
    }
    BindBlocks(program);
    return program;
}

FixedFunctionPrograms::~FixedFunctionPrograms() {
    for (auto& entry : programs_)
        if (entry.second) glDeleteProgram(entry.second);
}

GLuint FixedFunctionPrograms::Get(const FixedFunctionKey& key, GlStateCache& cache) {
    const std::pair<std::uint64_t, std::uint64_t> bits(key.Bits(), key.LaterStageBits());
    auto found = programs_.find(bits);
    if (found != programs_.end()) return found->second;
    GLuint program = LinkProgram(FixedVertexStageSource(key), FixedPixelStageSource(key), "fixed-function");
    if (program && (key.textured || key.textured1)) {
        cache.UseProgram(program);
        // Each stage reads the texture unit of its number.
        glUniform1i(glGetUniformLocation(program, FixedSamplerName(0)), 0);
        glUniform1i(glGetUniformLocation(program, FixedSamplerName(1)), 1);
    }
    programs_[bits] = program;  // a failed variant is remembered as 0 and not retried
    return program;
}

}  // namespace d3d9
