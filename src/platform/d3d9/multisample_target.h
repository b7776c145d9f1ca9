// The device's own multisampled back buffer: a framebuffer with colour and
// depth-stencil storage of the back buffer's size, drawn into instead of the
// window's single-sample buffer while antialiasing is on, and resolved into
// the window's buffer at Present.
#pragma once

#include "platform/d3d9/d3d9types.h"
#include "platform/d3d9/gl_state_cache.h"

namespace d3d9 {

struct MultisampleTarget {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    GLsizei width = 0, height = 0;
    GLsizei samples = 0;
};

// The samples per pixel a back buffer of `type` gets: the count it names
// (2 to 16), clamped to what the GL can store; 0 for none (NONE, and
// NONMASKABLE, whose quality levels this device does not offer).
GLsizei SamplesForMultisampleType(D3DMULTISAMPLE_TYPE type, GLint maxSamples);

// Makes the storage; false (with a diagnostic, and nothing left allocated)
// when the GL refuses the framebuffer. `colourFormat` is the window buffer's
// own, so that the resolve copies like to like.
bool CreateMultisampleTarget(GlStateCache& cache, GLsizei width, GLsizei height, GLsizei samples,
                             GLenum colourFormat, MultisampleTarget* target);
void DestroyMultisampleTarget(GlStateCache& cache, MultisampleTarget* target);

// Averages each pixel's samples into `destination`'s colour buffer (a
// single-sample framebuffer of the same size and colour format: the window's,
// or a read-back's).
void ResolveMultisampleTarget(GlStateCache& cache, const MultisampleTarget& target, GLuint destination);

}  // namespace d3d9
