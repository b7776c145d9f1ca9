// Every GL binding, pipeline switch, state call and buffer upload of the
// device (effects included) goes through here: a call that matches what is
// already set is skipped, nothing is ever read back with glGet* while
// drawing, and what does reach GL is counted.
#pragma once

#include <epoxy/gl.h>

namespace d3d9 {

struct BlendSetting {
    GLenum src, dst, equation;
    bool operator==(const BlendSetting& o) const { return src == o.src && dst == o.dst && equation == o.equation; }
};

// GL calls made through the cache (calls it skipped are not counted).
struct GlCallCounts {
    unsigned long long binds = 0;            // buffers, textures, samplers, framebuffers, vertex arrays
    unsigned long long bufferUploads = 0;    // glBufferSubData of uniform blocks and streamed vertices
    unsigned long long uploadedBytes = 0;    // what those uploads carried
    unsigned long long programSwitches = 0;  // glUseProgram
    unsigned long long stateCalls = 0;       // pipeline state: enables, blend, depth, masks, viewport, samplers
    unsigned long long uniformUploads = 0;   // glUniform* of the current program's draw uniforms
};

class GlStateCache {
public:
    // Forget everything (after a foreign GL user or at start): the next call of each kind goes through.
    void Invalidate();

    void UseProgram(GLuint program);
    void BindVertexArray(GLuint vao);
    void BindArrayBuffer(GLuint buffer);
    void BindElementBuffer(GLuint buffer);  // state of the bound vertex array
    void BindUniformBuffer(GLuint index, GLuint buffer);
    // The GL_UNIFORM_BUFFER target alone, for glBufferSubData on a block.
    void BindUniformBufferTarget(GLuint buffer);
    void BindTexture(GLuint unit, GLenum target, GLuint texture);
    void BindSampler(GLuint unit, GLuint sampler);
    // Both framebuffer targets at once (what drawing and clearing use), or
    // each alone (a blit's source and destination, a read-back's source).
    void BindFramebuffer(GLuint framebuffer);
    void BindReadFramebuffer(GLuint framebuffer);
    void BindDrawFramebuffer(GLuint framebuffer);
    void BindRenderbuffer(GLuint renderbuffer);
    void Viewport(GLint x, GLint y, GLsizei w, GLsizei h);
    void DepthRange(float nearZ, float farZ);
    void Enable(GLenum capability, bool on);  // depth test, blend, cull, multisample, line smooth, scissor
    void Blend(const BlendSetting& blend);
    void DepthFunc(GLenum func);
    void DepthMask(bool write);
    void ColorMask(unsigned mask);  // bit 0 red .. bit 3 alpha, as D3DRS_COLORWRITEENABLE
    void CullFace(GLenum face);
    void FrontFace(GLenum face);
    void PolygonMode(GLenum mode);
    void Scissor(GLint x, GLint y, GLsizei w, GLsizei h);
    void ClearColor(float r, float g, float b, float a);
    void ClearDepth(float depth);
    void ClearStencil(int stencil);
    void StencilMask(GLuint mask);
    // Writes into the buffer bound to `target`.
    void BufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
    // One uniform of the current program (a mat4, vec4 or ivec4).
    void UniformMatrix4(GLint location, const float* values);
    void Uniform4(GLint location, const float* values);
    void Uniform4(GLint location, const GLint* values);
    void SamplerParameter(GLuint sampler, GLenum name, GLint value);
    void SamplerParameter(GLuint sampler, GLenum name, const float* values);

    const GlCallCounts& Counts() const { return counts_; }

    // GL forgets the bindings of a deleted object; so does the cache, or a
    // reused name would be taken for still bound.
    void ForgetBuffer(GLuint buffer);
    void ForgetTexture(GLuint texture);
    void ForgetFramebuffer(GLuint framebuffer);  // a deleted bound framebuffer leaves 0 bound
    void ForgetRenderbuffer(GLuint renderbuffer);

    // What `unit` holds as far as the cache knows; false when it does not know.
    bool BoundTexture(GLuint unit, GLenum* target, GLuint* texture) const;
    GLuint Framebuffer() const { return drawFramebuffer_; }
    GLuint ReadFramebuffer() const { return readFramebuffer_; }
    GLuint ArrayBuffer() const { return arrayBuffer_; }

private:
    static constexpr int kUnits = 16;
    static constexpr int kUniformSlots = 8;
    static constexpr int kCaps = 6;
    static int CapIndex(GLenum capability);

    bool valid_ = false;
    GLuint program_ = 0, vao_ = 0, arrayBuffer_ = 0, elementBuffer_ = 0;
    GLuint readFramebuffer_ = 0, drawFramebuffer_ = 0, renderbuffer_ = 0;
    GLuint uniformBuffers_[kUniformSlots] = {};
    GLuint uniformTarget_ = 0;
    GLuint textures_[kUnits] = {};
    GLenum textureTargets_[kUnits] = {};
    GLuint samplers_[kUnits] = {};
    GLuint activeUnit_ = 0;
    GLint viewport_[4] = {};
    float depthRange_[2] = {-1.0f, -1.0f};
    GLint scissor_[4] = {};
    int caps_[kCaps] = {};  // -1 unknown, 0 off, 1 on
    BlendSetting blend_{};
    GLenum depthFunc_ = 0, cullFace_ = 0, frontFace_ = 0, polygonMode_ = 0;
    int depthMask_ = -1;
    unsigned colorMask_ = 0xFFFFFFFFu;
    float clearColor_[4] = {};
    float clearDepth_ = -1.0f;
    int clearStencil_ = -1;
    GLuint stencilMask_ = 0;
    bool stencilMaskKnown_ = false;
    GlCallCounts counts_;
};

}  // namespace d3d9
