/*
 * Mirrors the GL bindings and pipeline state of one context, so a call is issued only when its
 * value differs from the one recorded. Invalidate fills every record with a value no real call can
 * match, so after it the next call of each kind reaches GL. The Forget methods drop records naming
 * a deleted object, so a reused name is not mistaken for still bound. Every call that does reach
 * GL bumps one counter in counts_. The uploads and sampler parameters at the end are counted but
 * never skipped.
 */
#include "platform/d3d9/gl_state_cache.h"

namespace d3d9 {

namespace {
// Stored in name and enum slots to mean "not known", so any real name or enum compares unequal and
// goes through.
constexpr GLuint kUnknown = 0xFFFFFFFFu;
}

// Float records get -1 and int records get -1 for the same reason as kUnknown. valid_ becomes true
// only here, so BoundTexture reports nothing until this has run once.
void GlStateCache::Invalidate() {
    program_ = vao_ = arrayBuffer_ = elementBuffer_ = kUnknown;
    readFramebuffer_ = drawFramebuffer_ = renderbuffer_ = kUnknown;
    for (GLuint& b : uniformBuffers_) b = kUnknown;
    uniformTarget_ = kUnknown;
    depthRange_[0] = depthRange_[1] = -1.0f;
    for (int i = 0; i < kUnits; ++i) {
        textures_[i] = kUnknown;
        // Target 0 marks a unit as holding nothing known; BoundTexture and BindTexture both test
        // for it.
        textureTargets_[i] = 0;
        samplers_[i] = kUnknown;
    }
    activeUnit_ = kUnknown;
    for (int i = 0; i < 4; ++i) viewport_[i] = scissor_[i] = -1;
    for (int& c : caps_) c = -1;
    blend_ = {kUnknown, kUnknown, kUnknown};
    depthFunc_ = cullFace_ = frontFace_ = polygonMode_ = kUnknown;
    depthMask_ = -1;
    colorMask_ = kUnknown;
    for (float& c : clearColor_) c = -1.0f;
    clearDepth_ = -1.0f;
    clearStencil_ = -1;
    stencilMaskKnown_ = false;
    valid_ = true;
}

// A buffer may be recorded in several places at once (the array target, the element slot, uniform
// slots and the generic uniform target), so each one is checked.
void GlStateCache::ForgetBuffer(GLuint buffer) {
    if (arrayBuffer_ == buffer) arrayBuffer_ = kUnknown;
    if (elementBuffer_ == buffer) elementBuffer_ = kUnknown;
    for (GLuint& b : uniformBuffers_)
        if (b == buffer) b = kUnknown;
    if (uniformTarget_ == buffer) uniformTarget_ = kUnknown;
}

// Only the texture name is cleared and its target is kept; BoundTexture still answers false
// because the texture is unknown.
void GlStateCache::ForgetTexture(GLuint texture) {
    for (int i = 0; i < kUnits; ++i)
        if (textures_[i] == texture) textures_[i] = kUnknown;
}

// 0 rather than kUnknown, because GL itself falls back to the default framebuffer when a bound one
// is deleted, so the record stays exact.
void GlStateCache::ForgetFramebuffer(GLuint framebuffer) {
    if (readFramebuffer_ == framebuffer) readFramebuffer_ = 0;
    if (drawFramebuffer_ == framebuffer) drawFramebuffer_ = 0;
}

void GlStateCache::ForgetRenderbuffer(GLuint renderbuffer) {
    if (renderbuffer_ == renderbuffer) renderbuffer_ = 0;
}

void GlStateCache::UseProgram(GLuint program) {
    if (program_ == program) return;
    ++counts_.programSwitches;
    glUseProgram(program);
    program_ = program;
}

// The element array binding is part of vertex array state, so switching vertex arrays makes the
// old record wrong. Without the reset, BindElementBuffer could skip a bind the new vertex array
// needs.
void GlStateCache::BindVertexArray(GLuint vao) {
    if (vao_ == vao) return;
    ++counts_.binds;
    glBindVertexArray(vao);
    vao_ = vao;
    elementBuffer_ = kUnknown;  // element binding belongs to the vertex array
}

void GlStateCache::BindArrayBuffer(GLuint buffer) {
    if (arrayBuffer_ == buffer) return;
    ++counts_.binds;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    arrayBuffer_ = buffer;
}

void GlStateCache::BindElementBuffer(GLuint buffer) {
    if (elementBuffer_ == buffer) return;
    ++counts_.binds;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    elementBuffer_ = buffer;
}

void GlStateCache::BindUniformBuffer(GLuint index, GLuint buffer) {
    // Indices at or beyond kUniformSlots are never recorded, so they always reach GL.
    if (index < GLuint(kUniformSlots) && uniformBuffers_[index] == buffer) return;
    ++counts_.binds;
    glBindBufferBase(GL_UNIFORM_BUFFER, index, buffer);
    if (index < GLuint(kUniformSlots)) uniformBuffers_[index] = buffer;
    uniformTarget_ = buffer;  // glBindBufferBase binds the generic target too
}

// Used before BufferSubData on a uniform block, since glBufferSubData writes to whatever
// GL_UNIFORM_BUFFER holds.
void GlStateCache::BindUniformBufferTarget(GLuint buffer) {
    if (uniformTarget_ == buffer) return;
    ++counts_.binds;
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    uniformTarget_ = buffer;
}

void GlStateCache::DepthRange(float nearZ, float farZ) {
    if (depthRange_[0] == nearZ && depthRange_[1] == farZ) return;
    ++counts_.stateCalls;
    glDepthRange(nearZ, farZ);
    depthRange_[0] = nearZ, depthRange_[1] = farZ;
}

// The outputs are written only when true is returned. A unit past kUnits, an unknown texture or an
// empty target all give false.
bool GlStateCache::BoundTexture(GLuint unit, GLenum* target, GLuint* texture) const {
    if (!valid_ || unit >= GLuint(kUnits) || textures_[unit] == kUnknown || textureTargets_[unit] == 0) return false;
    *target = textureTargets_[unit];
    *texture = textures_[unit];
    return true;
}

// The skip needs both the name and the target to match, since one name cannot be bound under two
// targets but one unit can hold several.
void GlStateCache::BindTexture(GLuint unit, GLenum target, GLuint texture) {
    if (unit < GLuint(kUnits) && textures_[unit] == texture && textureTargets_[unit] == target) return;
    ++counts_.binds;
    // The active unit is cached separately and changed only when needed. That switch is not
    // counted on its own.
    if (activeUnit_ != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        activeUnit_ = unit;
    }
    // A unit holds one texture per target: unbind the other target so that
    // a sampler of either kind never sees a stale texture.
    if (unit < GLuint(kUnits) && textureTargets_[unit] != 0 && textureTargets_[unit] != target &&
        textures_[unit] != kUnknown)
        glBindTexture(textureTargets_[unit], 0);
    // Units past kUnits are still bound but not recorded, so the next bind to them always goes
    // through.
    glBindTexture(target, texture);
    if (unit < GLuint(kUnits)) {
        textures_[unit] = texture;
        textureTargets_[unit] = target;
    }
}

// glBindSampler names the unit directly, so, unlike BindTexture, this does not touch the active
// unit.
void GlStateCache::BindSampler(GLuint unit, GLuint sampler) {
    if (unit < GLuint(kUnits) && samplers_[unit] == sampler) return;
    ++counts_.binds;
    glBindSampler(unit, sampler);
    if (unit < GLuint(kUnits)) samplers_[unit] = sampler;
}

void GlStateCache::BindFramebuffer(GLuint framebuffer) {
    // Skipped only when both the read and draw records already hold this framebuffer. After a blit
    // left them different, one call rebinds both.
    if (readFramebuffer_ == framebuffer && drawFramebuffer_ == framebuffer) return;
    ++counts_.binds;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    readFramebuffer_ = drawFramebuffer_ = framebuffer;
}

void GlStateCache::BindReadFramebuffer(GLuint framebuffer) {
    if (readFramebuffer_ == framebuffer) return;
    ++counts_.binds;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    readFramebuffer_ = framebuffer;
}

void GlStateCache::BindDrawFramebuffer(GLuint framebuffer) {
    if (drawFramebuffer_ == framebuffer) return;
    ++counts_.binds;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    drawFramebuffer_ = framebuffer;
}

void GlStateCache::BindRenderbuffer(GLuint renderbuffer) {
    if (renderbuffer_ == renderbuffer) return;
    ++counts_.binds;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    renderbuffer_ = renderbuffer;
}

void GlStateCache::Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    if (viewport_[0] == x && viewport_[1] == y && viewport_[2] == w && viewport_[3] == h) return;
    ++counts_.stateCalls;
    glViewport(x, y, w, h);
    viewport_[0] = x, viewport_[1] = y, viewport_[2] = w, viewport_[3] = h;
}

// Only these six capabilities have a slot in caps_. Any other capability gets -1 and is passed to
// GL every time without being recorded.
int GlStateCache::CapIndex(GLenum capability) {
    switch (capability) {
        case GL_DEPTH_TEST: return 0;
        case GL_BLEND: return 1;
        case GL_CULL_FACE: return 2;
        case GL_MULTISAMPLE: return 3;
        case GL_LINE_SMOOTH: return 4;
        case GL_SCISSOR_TEST: return 5;
        default: return -1;
    }
}

void GlStateCache::Enable(GLenum capability, bool on) {
    int i = CapIndex(capability);
    if (i >= 0 && caps_[i] == int(on)) return;
    ++counts_.stateCalls;
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
    if (i >= 0) caps_[i] = int(on);
}

void GlStateCache::Blend(const BlendSetting& blend) {
    // Counted as one state call even when both the factors and the equation change. After
    // Invalidate every field is kUnknown, so both GL calls are made.
    if (blend_ == blend) return;
    ++counts_.stateCalls;
    if (blend_.src != blend.src || blend_.dst != blend.dst) glBlendFunc(blend.src, blend.dst);
    if (blend_.equation != blend.equation) glBlendEquation(blend.equation);
    blend_ = blend;
}

void GlStateCache::DepthFunc(GLenum func) {
    if (depthFunc_ == func) return;
    ++counts_.stateCalls;
    glDepthFunc(func);
    depthFunc_ = func;
}

void GlStateCache::DepthMask(bool write) {
    if (depthMask_ == int(write)) return;
    ++counts_.stateCalls;
    glDepthMask(write ? GL_TRUE : GL_FALSE);
    depthMask_ = int(write);
}

void GlStateCache::ColorMask(unsigned mask) {
    // Only the low four bits are used, so the all-ones record set by Invalidate can never match.
    // For example, 0x7 writes red, green and blue but not alpha.
    mask &= 0xF;
    if (colorMask_ == mask) return;
    ++counts_.stateCalls;
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);
    colorMask_ = mask;
}

void GlStateCache::CullFace(GLenum face) {
    if (cullFace_ == face) return;
    ++counts_.stateCalls;
    glCullFace(face);
    cullFace_ = face;
}

void GlStateCache::FrontFace(GLenum face) {
    if (frontFace_ == face) return;
    ++counts_.stateCalls;
    glFrontFace(face);
    frontFace_ = face;
}

void GlStateCache::PolygonMode(GLenum mode) {
    if (polygonMode_ == mode) return;
    ++counts_.stateCalls;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    polygonMode_ = mode;
}

void GlStateCache::Scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    if (scissor_[0] == x && scissor_[1] == y && scissor_[2] == w && scissor_[3] == h) return;
    ++counts_.stateCalls;
    glScissor(x, y, w, h);
    scissor_[0] = x, scissor_[1] = y, scissor_[2] = w, scissor_[3] = h;
}

void GlStateCache::ClearColor(float r, float g, float b, float a) {
    if (clearColor_[0] == r && clearColor_[1] == g && clearColor_[2] == b && clearColor_[3] == a) return;
    ++counts_.stateCalls;
    glClearColor(r, g, b, a);
    clearColor_[0] = r, clearColor_[1] = g, clearColor_[2] = b, clearColor_[3] = a;
}

void GlStateCache::ClearDepth(float depth) {
    if (clearDepth_ == depth) return;
    ++counts_.stateCalls;
    glClearDepth(depth);
    clearDepth_ = depth;
}

void GlStateCache::ClearStencil(int stencil) {
    if (clearStencil_ == stencil) return;
    ++counts_.stateCalls;
    glClearStencil(stencil);
    clearStencil_ = stencil;
}

void GlStateCache::StencilMask(GLuint mask) {
    // Every GLuint is a valid stencil mask, so no sentinel value can mean unknown; a separate flag
    // does that job.
    if (stencilMaskKnown_ && stencilMask_ == mask) return;
    ++counts_.stateCalls;
    glStencilMask(mask);
    stencilMask_ = mask;
    stencilMaskKnown_ = true;
}

// Never skipped, since the data may differ even when the range is the same. Size is added to
// uploadedBytes as given.
void GlStateCache::BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    ++counts_.bufferUploads;
    counts_.uploadedBytes += static_cast<unsigned long long>(size);
    glBufferSubData(target, offset, size, data);
}

// Uniform uploads go to the program currently in use and are never deduplicated.
void GlStateCache::UniformMatrix4(GLint location, const float* values) {
    ++counts_.uniformUploads;
    glUniformMatrix4fv(location, 1, GL_FALSE, values);
}

void GlStateCache::Uniform4(GLint location, const float* values) {
    ++counts_.uniformUploads;
    glUniform4fv(location, 1, values);
}

void GlStateCache::Uniform4(GLint location, const GLint* values) {
    ++counts_.uniformUploads;
    glUniform4iv(location, 1, values);
}

// Sampler objects are changed by name without being bound, so no binding record is involved.
// Parameters are not cached, only counted.
void GlStateCache::SamplerParameter(GLuint sampler, GLenum name, GLint value) {
    ++counts_.stateCalls;
    glSamplerParameteri(sampler, name, value);
}

void GlStateCache::SamplerParameter(GLuint sampler, GLenum name, const float* values) {
    ++counts_.stateCalls;
    glSamplerParameterfv(sampler, name, values);
}

}  // namespace d3d9
