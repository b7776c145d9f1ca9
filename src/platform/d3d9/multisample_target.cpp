/*
 * Builds, tears down and resolves the device's multisampled back buffer, sending every GL bind
 * through the state cache so its records stay true. Create allocates the colour storage, reads
 * back how many samples GL really gave, and sizes the depth-stencil storage to that count. It
 * leaves the new framebuffer bound on both targets. Resolve blits colour only into a single-sample
 * framebuffer.
 */
#include "platform/d3d9/multisample_target.h"

#include "platform/win32/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace d3d9 {

GLsizei SamplesForMultisampleType(D3DMULTISAMPLE_TYPE type, GLint maxSamples) {
    // Types below 2 (NONE, NONMASKABLE) and GLs that cannot store 2 samples give 0. For example,
    // type 8 with maxSamples 4 gives 4.
    if (type < 2 || type > 16 || maxSamples < 2) return 0;
    return GLsizei(std::min<GLint>(GLint(type), maxSamples));
}

bool CreateMultisampleTarget(GlStateCache& cache, GLsizei width, GLsizei height, GLsizei samples,
                             GLenum colourFormat, MultisampleTarget* target) {
    MultisampleTarget t;
    t.width = width;
    t.height = height;
    glGenRenderbuffers(1, &t.colour);
    cache.BindRenderbuffer(t.colour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, colourFormat, width, height);
    // The GL may give more samples than asked for; the depth buffer must match.
    GLint given = samples;
    // Attachments with different sample counts would make the framebuffer incomplete, so
    // depth-stencil uses the count actually given.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &given);
    t.samples = given;
    glGenRenderbuffers(1, &t.depthStencil);
    cache.BindRenderbuffer(t.depthStencil);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_DEPTH24_STENCIL8, width, height);
    glGenFramebuffers(1, &t.framebuffer);
    cache.BindFramebuffer(t.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depthStencil);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // On failure, `t` holds whatever was generated so far; Destroy deletes it and clears the
    // cache's records of it. `*target` is left unchanged.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char line[112];
        std::snprintf(line, sizeof line, "d3d9: no %d-sample back buffer of %dx%d (0x%x); drawing without", int(samples),
                      int(width), int(height), status);
        win32::ReportDiagnostic(line);
        DestroyMultisampleTarget(cache, &t);
        return false;
    }
    *target = t;
    return true;
}

void DestroyMultisampleTarget(GlStateCache& cache, MultisampleTarget* target) {
    // Zero names are skipped, so a partly built or already destroyed target can be passed again.
    if (target->framebuffer) {
        glDeleteFramebuffers(1, &target->framebuffer);
        cache.ForgetFramebuffer(target->framebuffer);
    }
    for (GLuint* rb : {&target->colour, &target->depthStencil}) {
        if (!*rb) continue;
        glDeleteRenderbuffers(1, rb);
        cache.ForgetRenderbuffer(*rb);
    }
    *target = MultisampleTarget{};
}

void ResolveMultisampleTarget(GlStateCache& cache, const MultisampleTarget& target, GLuint destination) {
    // A blit passes the scissor test: the whole buffer is copied whatever the last clear left set.
    cache.Enable(GL_SCISSOR_TEST, false);
    // The read and draw framebuffers are bound separately and stay that way. A later
    // BindFramebuffer rebinds both because they no longer match.
    cache.BindReadFramebuffer(target.framebuffer);
    cache.BindDrawFramebuffer(destination);
    // Source and destination rectangles are the same size, so each pixel's samples are averaged in
    // place with no scaling.
    glBlitFramebuffer(0, 0, target.width, target.height, 0, 0, target.width, target.height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
}

}  // namespace d3d9
