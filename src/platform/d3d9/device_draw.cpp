// The draw path of the device: dirty state turned into GL calls through the
// state cache, then one GL draw per Direct3D draw.
#include "platform/d3d9/device.h"

#include "platform/d3d9/gl_enums.h"
#include "platform/d3d9/texture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace d3d9 {

void Device::ApplyRenderStates() {
    const DWORD* rs = state_.renderStates;
    GlStateCache& c = gl_->cache;
    bool depth = depthStencil_.Get() != nullptr && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    c.Enable(GL_DEPTH_TEST, depth);
    c.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    c.DepthFunc(GlCompareFunc(rs[D3DRS_ZFUNC]));
    c.Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
    c.Blend({GlBlendFactor(rs[D3DRS_SRCBLEND]), GlBlendFactor(rs[D3DRS_DESTBLEND]), GlBlendEquation(rs[D3DRS_BLENDOP])});
    // Direct3D's front faces are clockwise as seen on the screen, and so are
    // GL's with GL_CW on the window; a texture target is drawn upside down,
    // which turns the winding round.
    c.FrontFace(target_.flipY ? GL_CCW : GL_CW);
    DWORD cull = rs[D3DRS_CULLMODE];
    // Only CW and CCW cull; NONE and values that are no cull mode (the viewer's
    // 0x7FFFFFFF) draw both faces.
    c.Enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    if (cull == D3DCULL_CW) c.CullFace(GL_FRONT);
    if (cull == D3DCULL_CCW) c.CullFace(GL_BACK);
    c.PolygonMode(GlPolygonMode(rs[D3DRS_FILLMODE]));
    c.Enable(GL_LINE_SMOOTH, rs[D3DRS_ANTIALIASEDLINEENABLE] != 0);
    c.ColorMask(rs[D3DRS_COLORWRITEENABLE]);
    c.Enable(GL_SCISSOR_TEST, false);
}

void Device::ApplyViewport() {
    const D3DVIEWPORT9& vp = state_.viewport;
    GLint y = target_.flipY ? GLint(vp.Y) : GLint(target_.height) - GLint(vp.Y + vp.Height);
    gl_->cache.Viewport(GLint(vp.X), y, GLsizei(vp.Width), GLsizei(vp.Height));
    gl_->cache.DepthRange(vp.MinZ, vp.MaxZ);
}

void Device::ApplySamplers() {
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        const DWORD* want = state_.samplerStates[s];
        DWORD* have = appliedSamplerStates_[s];
        if (std::memcmp(want, have, sizeof(DWORD) * D3DSAMP_COUNT) == 0) continue;
        GLuint sampler = samplers_[s];
        GlStateCache& c = gl_->cache;
        c.SamplerParameter(sampler, GL_TEXTURE_MAG_FILTER, GLint(GlMagFilter(want[D3DSAMP_MAGFILTER])));
        c.SamplerParameter(sampler, GL_TEXTURE_MIN_FILTER,
                           GLint(GlMinFilter(want[D3DSAMP_MINFILTER], want[D3DSAMP_MIPFILTER])));
        c.SamplerParameter(sampler, GL_TEXTURE_WRAP_S, GLint(GlWrap(want[D3DSAMP_ADDRESSU])));
        c.SamplerParameter(sampler, GL_TEXTURE_WRAP_T, GLint(GlWrap(want[D3DSAMP_ADDRESSV])));
        c.SamplerParameter(sampler, GL_TEXTURE_WRAP_R, GLint(GlWrap(want[D3DSAMP_ADDRESSW])));
        D3DCOLOR b = want[D3DSAMP_BORDERCOLOR];
        const float border[4] = {float((b >> 16) & 0xFF) / 255.0f, float((b >> 8) & 0xFF) / 255.0f,
                                 float(b & 0xFF) / 255.0f, float(b >> 24) / 255.0f};
        c.SamplerParameter(sampler, GL_TEXTURE_BORDER_COLOR, border);
        std::memcpy(have, want, sizeof(DWORD) * D3DSAMP_COUNT);
    }
}

void Device::UploadUniforms() {
    const std::uint32_t dirty = state_.dirty;
    // Each change rebuilds only the part that reads it; each program is then
    // given the uniforms that changed since it last drew (UploadDrawUniforms).
    constexpr std::uint32_t kDrawParts =
        kDirtyViewport | kDirtyAlphaTest | kDirtyTextureFactor | kDirtyTransforms | kDirtyMaterial;
    if (!drawBuilt_ || (dirty & kDrawParts)) {
        DrawUniforms next = draw_;
        if (!drawBuilt_) BuildFixedBlock(state_, target_, &next.fixed);
        if (dirty & kDirtyViewport) BuildFixedBlockPart(kFixedViewport, state_, target_, &next.fixed);
        if (dirty & kDirtyAlphaTest) BuildFixedBlockPart(kFixedAlphaTest, state_, target_, &next.fixed);
        if (dirty & kDirtyTextureFactor) BuildFixedBlockPart(kFixedTextureFactor, state_, target_, &next.fixed);
        if (!drawBuilt_ || (dirty & kDirtyTransforms)) BuildDrawMatrices(state_, &next);
        if (!drawBuilt_ || (dirty & kDirtyMaterial)) BuildDrawMaterial(state_, &next);
        drawBuilt_ = true;
        const auto* now = reinterpret_cast<const unsigned char*>(&next);
        auto* held = reinterpret_cast<unsigned char*>(&draw_);
        for (std::size_t i = 0; i < kDrawLeafCount; ++i) {
            const std::size_t at = kDrawLeaves[i].offset, bytes = LeafBytes(kDrawLeaves[i]);
            if (std::memcmp(now + at, held + at, bytes) == 0) continue;
            std::memcpy(held + at, now + at, bytes);
            drawMemberVersion_[i] = ++drawVersion_;
        }
    }
    // The lights change a few times a frame at most: one block, uploaded on change.
    GlStateCache& c = gl_->cache;
    if (dirty & kDirtyLights) {
        int n = BuildLightsBlock(state_, lights_.get());
        c.BindUniformBufferTarget(lightsBuffer_);
        c.BufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(offsetof(LightsBlock, lights) + std::size_t(n) * sizeof(LightEntry)),
                        lights_.get());
    }
    c.BindUniformBuffer(kLightsBlockBinding, lightsBuffer_);
}

void Device::UploadDrawUniforms(GLuint program) {
    if (program != uniformProgram_ || !uniforms_) {
        auto found = programUniforms_.find(program);
        if (found == programUniforms_.end()) {
            // First draw with this program: where its uniforms are (-1 for
            // those it does not read), and nothing held yet.
            ProgramUniforms u{};
            for (std::size_t i = 0; i < kDrawLeafCount; ++i)
                u.location[i] = glGetUniformLocation(program, kDrawLeaves[i].name);
            found = programUniforms_.emplace(program, u).first;
        }
        uniformProgram_ = program;
        uniforms_ = &found->second;
    }
    ProgramUniforms& u = *uniforms_;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&draw_);
    for (std::size_t i = 0; i < kDrawLeafCount; ++i) {
        if (u.location[i] < 0 || u.uploaded[i] == drawMemberVersion_[i]) continue;
        const void* at = bytes + kDrawLeaves[i].offset;
        switch (kDrawLeaves[i].type) {
            case UniformType::kMat4: gl_->cache.UniformMatrix4(u.location[i], static_cast<const float*>(at)); break;
            case UniformType::kIVec4: gl_->cache.Uniform4(u.location[i], static_cast<const GLint*>(at)); break;
            default: gl_->cache.Uniform4(u.location[i], static_cast<const float*>(at)); break;
        }
        u.uploaded[i] = drawMemberVersion_[i];
    }
}

bool Device::PrepareDraw(const VertexLayout& layout) {
    if (!layout.valid) return false;
    BindTarget();
    if (state_.dirty & kDirtyRenderStates) ApplyRenderStates();
    if (state_.dirty & kDirtyViewport) ApplyViewport();
    if (state_.dirty & kDirtySamplers) ApplySamplers();
    UploadUniforms();
    // Screen-space primitives are multisampled too, as Direct3D does: text
    // quads have their edges between pixels and stay sharp. (Drawn with
    // multisampling off into a multisampled buffer, Mesa wrote their depth
    // to only some samples, and the scene drawn after the overlay showed
    // through half of it.)
    gl_->cache.Enable(GL_MULTISAMPLE, state_.renderStates[D3DRS_MULTISAMPLEANTIALIAS] != 0);
    GLuint program = 0;
    if (effectProgram_ >= 0) {
        // Every stage's texture on the unit of its number, whatever its kind;
        // an empty stage reads nothing stale.
        for (DWORD stage = 0; stage < kSamplerCount; ++stage) {
            if (GlTextureHandle* t = GlTextureOf(textures_[stage].Get()))
                gl_->cache.BindTexture(stage, t->GlTarget(), t->GlName());
            else
                gl_->cache.BindTexture(stage, GL_TEXTURE_2D, 0);
            gl_->cache.BindSampler(stage, samplers_[stage]);
        }
        gl_->cache.BindUniformBuffer(kEffectVertexBlockBinding, effectBlocks_[0]);
        gl_->cache.BindUniformBuffer(kEffectPixelBlockBinding, effectBlocks_[1]);
        program = EffectProgramFor(layout);
    } else {
        // Stages 0 and 1, each with its 2D texture on the unit of its number.
        bool textured[2] = {};
        for (DWORD stage = 0; stage < 2; ++stage) {
            GlTextureHandle* texture = GlTextureOf(textures_[stage].Get());
            textured[stage] = texture && texture->GlTarget() == GL_TEXTURE_2D;
            if (textured[stage]) gl_->cache.BindTexture(stage, GL_TEXTURE_2D, texture->GlName());
            gl_->cache.BindSampler(stage, samplers_[stage]);
        }
        FixedFunctionKey key =
            KeyFor(layout, state_.renderStates[D3DRS_LIGHTING] != 0, textured[0], state_.textureStageStates[0]);
        AddLaterStages(&key, layout, state_.textureStageStates, textured[1]);
        program = programs_.Get(key, gl_->cache);
    }
    state_.dirty = 0;
    if (!program) return false;
    gl_->cache.UseProgram(program);
    UploadDrawUniforms(program);
    gl_->cache.BindVertexArray(vao_);
    return true;
}

void Device::BindAttributes(std::uint64_t bufferId, GLuint buffer, const VertexLayout& layout, UINT stride,
                            std::size_t offset) {
    if (attributes_.bufferId == bufferId && attributes_.layoutKey == state_.fvf && attributes_.stride == stride &&
        attributes_.offset == offset)
        return;
    attributes_ = {bufferId, state_.fvf, stride, offset};
    gl_->cache.BindArrayBuffer(buffer);
    auto at = [&](int elementOffset) { return reinterpret_cast<const void*>(offset + std::size_t(elementOffset)); };
    unsigned enabled = 0;
    glVertexAttribPointer(kPositionAttrib, layout.pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(0));
    enabled |= 1u << kPositionAttrib;
    if (layout.normalOffset >= 0) {
        glVertexAttribPointer(kNormalAttrib, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at(layout.normalOffset));
        enabled |= 1u << kNormalAttrib;
    }
    // D3DCOLOR is the bytes B, G, R, A: GL reads that order with size GL_BGRA.
    if (layout.diffuseOffset >= 0) {
        glVertexAttribPointer(kDiffuseAttrib, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(layout.diffuseOffset));
        enabled |= 1u << kDiffuseAttrib;
    }
    if (layout.specularOffset >= 0) {
        glVertexAttribPointer(kSpecularAttrib, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at(layout.specularOffset));
        enabled |= 1u << kSpecularAttrib;
    }
    if (layout.texCoordOffset >= 0) {
        glVertexAttribPointer(kTexCoord0Attrib, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), at(layout.texCoordOffset));
        enabled |= 1u << kTexCoord0Attrib;
    }
    if (layout.texCoordSets >= 2) {
        glVertexAttribPointer(kTexCoord1Attrib, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), at(layout.texCoordOffset + 8));
        enabled |= 1u << kTexCoord1Attrib;
    }
    for (GLuint i = 0; i <= kTexCoord1Attrib; ++i) {
        bool want = enabled & (1u << i), have = enabledAttributes_ & (1u << i);
        if (want && !have) glEnableVertexAttribArray(i);
        if (!want && have) glDisableVertexAttribArray(i);
    }
    enabledAttributes_ = enabled;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    UINT count = 0;
    GLenum mode = GlPrimitive(type);
    if (!mode || !VertexCountFor(type, primitiveCount, &count)) return D3DERR_INVALIDCALL;
    VertexBuffer* vb = static_cast<VertexBuffer*>(stream_.Get());
    if (!vb || streamStride_ == 0) return D3DERR_INVALIDCALL;
    if (count == 0) return D3D_OK;
    // Never let GL read past the buffer: Direct3D's debug runtime refuses such a draw too.
    std::uint64_t end = std::uint64_t(streamOffset_) + (std::uint64_t(startVertex) + count) * streamStride_;
    VertexLayout layout = LayoutOfFvf(state_.fvf);
    if (end > vb->Storage().Length() || layout.stride > streamStride_) return D3DERR_INVALIDCALL;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    BindAttributes(vb->Storage().Id(), vb->Storage().Name(), layout, streamStride_, streamOffset_);
    glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    Count(type, primitiveCount);
    return D3D_OK;
}

// Never let GL fetch a vertex past the buffer, whatever the indices say: the
// buffer's index range answers at once; only a draw that could reach outside
// looks at its own indices.
bool Device::IndicesStayInBuffer(IndexBuffer& ib, const VertexBuffer& vb, INT baseVertexIndex, UINT startIndex,
                                 UINT count) const {
    const std::uint64_t length = vb.Storage().Length();
    if (streamOffset_ >= length) return false;
    const std::int64_t vertices = std::int64_t((length - streamOffset_) / streamStride_);
    auto inside = [&](std::uint32_t index) {
        const std::int64_t v = std::int64_t(index) + baseVertexIndex;
        return v >= 0 && v < vertices;
    };
    std::uint32_t lowest = 0, highest = 0;
    ib.IndexRange(&lowest, &highest);
    if (inside(lowest) && inside(highest)) return true;
    for (UINT i = 0; i < count; ++i) {
        if (!inside(IndexAt(ib.Storage().Bytes(), ib.IndexSize(), std::size_t(startIndex) + i))) return false;
    }
    return true;
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
    UINT count = 0;
    GLenum mode = GlPrimitive(type);
    if (!mode || !VertexCountFor(type, primitiveCount, &count)) return D3DERR_INVALIDCALL;
    VertexBuffer* vb = static_cast<VertexBuffer*>(stream_.Get());
    IndexBuffer* ib = static_cast<IndexBuffer*>(indices_.Get());
    if (!vb || !ib || streamStride_ == 0) return D3DERR_INVALIDCALL;
    if (count == 0) return D3D_OK;
    const UINT indexSize = ib->IndexSize();
    if ((std::uint64_t(startIndex) + count) * indexSize > ib->Storage().Length()) return D3DERR_INVALIDCALL;
    VertexLayout layout = LayoutOfFvf(state_.fvf);
    if (layout.stride > streamStride_) return D3DERR_INVALIDCALL;
    if (!IndicesStayInBuffer(*ib, *vb, baseVertexIndex, startIndex, count)) return D3DERR_INVALIDCALL;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    BindAttributes(vb->Storage().Id(), vb->Storage().Name(), layout, streamStride_, streamOffset_);
    gl_->cache.BindElementBuffer(ib->Storage().Name());
    const GLenum indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    const void* first = reinterpret_cast<const void*>(std::size_t(startIndex) * indexSize);
    // The vertex range Direct3D is given lets the driver touch only those
    // vertices of a large shared buffer (a mesh drawn subset by subset).
    if (numVertices > 0 && std::uint64_t(minVertexIndex) + numVertices - 1 <= 0xFFFFFFFFu)
        glDrawRangeElementsBaseVertex(mode, minVertexIndex, minVertexIndex + numVertices - 1, GLsizei(count), indexType,
                                      first, baseVertexIndex);
    else
        glDrawElementsBaseVertex(mode, GLsizei(count), indexType, first, baseVertexIndex);
    Count(type, primitiveCount);
    return D3D_OK;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride) {
    UINT count = 0;
    GLenum mode = GlPrimitive(type);
    if (!mode || !data || stride == 0 || !VertexCountFor(type, primitiveCount, &count)) return D3DERR_INVALIDCALL;
    VertexLayout layout = LayoutOfFvf(state_.fvf);
    if (layout.stride > stride) return D3DERR_INVALIDCALL;
    // Direct3D leaves stream 0 unset after a draw from user memory.
    stream_.Reset(nullptr);
    if (count == 0) return D3D_OK;
    if (!PrepareDraw(layout)) return D3DERR_INVALIDCALL;
    std::size_t bytes = std::size_t(count) * stride;
    // The vertices go into one streaming buffer, each draw after the last,
    // aligned to the stride so the attribute pointers stay as they are and the
    // draw starts at a vertex index; a full buffer is orphaned, never waited on.
    std::size_t offset = (streamingOffset_ + stride - 1) / stride * stride;
    gl_->cache.BindArrayBuffer(streamingBuffer_);
    if (offset + bytes > streamingCapacity_) {
        if (bytes > streamingCapacity_) streamingCapacity_ = std::max(bytes, streamingCapacity_ * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(streamingCapacity_), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    gl_->cache.BufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    streamingOffset_ = offset + bytes;
    BindAttributes(streamingId_, streamingBuffer_, layout, stride, 0);
    glDrawArrays(mode, GLint(offset / stride), GLsizei(count));
    Count(type, primitiveCount);
    return D3D_OK;
}

}  // namespace d3d9

namespace d3d9 {

// ---- The effect system's door ----

namespace {

// The names a GLSL stage declares with `in` or `out` at the start of a line
// ("in vec4 fxv_TEXCOORD1;").
std::vector<std::pair<std::string, std::string>> Interface(const std::string& source, const char* keyword) {
    std::vector<std::pair<std::string, std::string>> found;  // type, name
    const std::string prefix = std::string(keyword) + " ";
    std::size_t at = 0;
    while (at < source.size()) {
        std::size_t end = source.find('\n', at);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(at, end - at);
        at = end + 1;
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, prefix.size(), prefix) != 0) continue;
        std::size_t typeStart = start + prefix.size();
        std::size_t typeEnd = line.find(' ', typeStart);
        std::size_t semicolon = line.find(';', typeEnd == std::string::npos ? typeStart : typeEnd);
        if (typeEnd == std::string::npos || semicolon == std::string::npos) continue;
        found.push_back({line.substr(typeStart, typeEnd - typeStart), line.substr(typeEnd + 1, semicolon - typeEnd - 1)});
    }
    return found;
}

// Direct3D hands a pixel shader (0, 0, 0, 1) for an input the vertex shader
// does not write; GL refuses to link such a pair. The vertex stage gets the
// missing outputs, written with that value first thing in main.
std::string SupplyMissingVaryings(const std::string& vertex, const std::string& pixel) {
    std::string declarations, assignments;
    const auto outputs = Interface(vertex, "out");
    for (const auto& input : Interface(pixel, "in")) {
        bool written = false;
        for (const auto& output : outputs) written = written || output.second == input.second;
        if (written || input.first != "vec4") continue;
        declarations += "out vec4 " + input.second + ";\n";
        assignments += "    " + input.second + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    }
    if (declarations.empty()) return vertex;
    std::size_t version = vertex.find('\n');
    std::size_t main = vertex.find("void main()");
    std::size_t open = main == std::string::npos ? main : vertex.find('{', main);
    if (version == std::string::npos || open == std::string::npos) return vertex;
    std::string result = vertex;
    result.insert(open + 1, "\n" + assignments);
    result.insert(version + 1, declarations);
    return result;
}

}  // namespace

EffectHost* EffectHostOf(IDirect3DDevice9* device) { return dynamic_cast<Device*>(device); }

DeviceStatistics* StatisticsOf(IDirect3DDevice9* device) { return dynamic_cast<Device*>(device); }

GLuint Device::FinishEffectProgram(GLuint program) {
    if (!program) return 0;
    // Samplers fxSamplerN read unit N, set once per program; the fixed pixel
    // stage's texture is stage 0's.
    gl_->cache.UseProgram(program);
    for (int unit = 0; unit < int(kSamplerCount); ++unit) {
        GLint location = glGetUniformLocation(program, EffectSamplerName(unit).c_str());
        if (location >= 0) glUniform1i(location, unit);
    }
    GLint stage0 = glGetUniformLocation(program, FixedSamplerName(0));
    if (stage0 >= 0) glUniform1i(stage0, 0);
    return program;
}

namespace {

// The fixed pixel stage behind an effect's vertex shader: only the texture,
// stage 0's operations and whether the shader's COLOR1 is added
// (SPECULARENABLE) choose it, so the vertex part of the key stays fixed.
FixedFunctionKey FixedPixelKey(bool textured, const DWORD* stage0, bool specular) {
    FixedFunctionKey key = KeyFor(LayoutOfFvf(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), false, textured, stage0);
    key.specular = specular;
    return key;
}

}  // namespace

int Device::LinkEffectProgram(const std::string& vertexStage, const std::string& pixelStage, std::string* log) {
    gl_->MakeCurrent();
    std::string key = vertexStage;
    key += '\0';
    key += pixelStage;
    auto known = effectProgramByStages_.find(key);
    if (known != effectProgramByStages_.end()) return known->second;
    EffectProgram entry;
    if (vertexStage.empty() && pixelStage.empty()) {
        if (log) *log = "a program needs a vertex or a pixel stage";
        return -1;
    }
    if (vertexStage.empty()) {
        // Checked now with a common vertex format, so a pixel stage that
        // cannot link fails the effect's creation, not a later draw.
        FixedFunctionKey key = KeyFor(LayoutOfFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), false, false);
        GLuint program = FinishEffectProgram(
            LinkProgram(SupplyMissingVaryings(FixedVertexStageSource(key), pixelStage), pixelStage, "effect", log));
        if (!program) return -1;
        entry.pixelStage = pixelStage;
        entry.withFixedStage[key.Bits()] = program;
    } else if (pixelStage.empty()) {
        // Likewise with a textured stage 0 at Direct3D's defaults.
        FixedFunctionKey key = FixedPixelKey(true, nullptr, false);
        const std::string pixel = FixedPixelStageSource(key);
        GLuint program = FinishEffectProgram(LinkProgram(SupplyMissingVaryings(vertexStage, pixel), pixel, "effect", log));
        if (!program) return -1;
        entry.vertexStage = vertexStage;
        entry.withFixedStage[key.Bits()] = program;
    } else {
        entry.program =
            FinishEffectProgram(LinkProgram(SupplyMissingVaryings(vertexStage, pixelStage), pixelStage, "effect", log));
        if (!entry.program) return -1;
    }
    if (!effectBlocks_[0]) glGenBuffers(2, effectBlocks_);
    effectPrograms_.push_back(std::move(entry));
    effectProgramByStages_[key] = int(effectPrograms_.size() - 1);
    return int(effectPrograms_.size() - 1);
}

GLuint Device::EffectProgramFor(const VertexLayout& layout) {
    EffectProgram& entry = effectPrograms_[std::size_t(effectProgram_)];
    if (entry.program) return entry.program;
    const bool fixedPixel = !entry.vertexStage.empty();
    FixedFunctionKey key;
    if (fixedPixel) {
        // As the fixed function decides it: a 2D texture on stage 0, stage 0's
        // operations, the specular colour added only with SPECULARENABLE.
        GlTextureHandle* texture = GlTextureOf(textures_[0].Get());
        key = FixedPixelKey(texture && texture->GlTarget() == GL_TEXTURE_2D, state_.textureStageStates[0],
                            state_.renderStates[D3DRS_SPECULARENABLE] != 0);
    } else {
        key = KeyFor(layout, state_.renderStates[D3DRS_LIGHTING] != 0, false);
    }
    auto found = entry.withFixedStage.find(key.Bits());
    if (found != entry.withFixedStage.end()) return found->second;
    // First draw of this variant with this pass; a failure is remembered as 0.
    const std::string vertex = fixedPixel ? entry.vertexStage : FixedVertexStageSource(key);
    const std::string pixel = fixedPixel ? FixedPixelStageSource(key) : entry.pixelStage;
    GLuint program = FinishEffectProgram(LinkProgram(SupplyMissingVaryings(vertex, pixel), pixel, "effect"));
    entry.withFixedStage[key.Bits()] = program;
    return program;
}

void Device::UseEffectProgram(int program) {
    effectProgram_ = program >= 0 && std::size_t(program) < effectPrograms_.size() ? program : -1;
}

void Device::SetEffectParameters(int stage, const void* bytes, std::size_t size) {
    if (stage < 0 || stage > 1 || !effectBlocks_[0] || (size && !bytes)) return;
    std::vector<unsigned char>& held = effectBlockData_[stage];
    if (held.size() == size && (size == 0 || std::memcmp(held.data(), bytes, size) == 0)) return;
    held.assign(static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + size);
    if (size == 0) return;
    gl_->MakeCurrent();
    gl_->cache.BindUniformBufferTarget(effectBlocks_[stage]);
    if (size > effectBlockCapacity_[stage]) {
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(size), bytes, GL_DYNAMIC_DRAW);
        effectBlockCapacity_[stage] = size;
    } else {
        gl_->cache.BufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(size), bytes);
    }
}

}  // namespace d3d9
