/*
 * Makes the device's SDL GL context current only when another context is, and deletes the context
 * when this object is destroyed.
 */
#include "platform/d3d9/gl_context.h"

#include <SDL.h>

namespace d3d9 {

void GlContext::MakeCurrent() {
    if (context && SDL_GL_GetCurrentContext() != context)
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window), static_cast<SDL_GLContext>(context));
}

GlContext::~GlContext() {
    if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

}  // namespace d3d9
