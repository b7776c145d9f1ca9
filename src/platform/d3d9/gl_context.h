// The OpenGL context of a device, shared by the device and every resource it
// created: a resource released after the device still finds its context, and
// the context is destroyed with the last of them.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl_state_cache.h"

#include <memory>

namespace d3d9 {

struct GlContext {
    void* window = nullptr;   // SDL_Window*
    void* context = nullptr;  // SDL_GLContext
    GlStateCache cache;
    // Makes this context current again if another device's took over
    // (resources released after a later device was made, as tests do).
    void MakeCurrent();
    ~GlContext();
};

using GlContextPtr = std::shared_ptr<GlContext>;

}  // namespace d3d9
