// The one door through which the effect system reaches the OpenGL device:
// programs, the effect's uniform blocks and the fixed-function vertex stage.
// Textures and sampler states go through the public device calls
// (SetTexture, SetSamplerState), as Direct3D's effects set them; the draw
// path then binds every stage's texture by asking it for its GL target and
// name, so any texture kind the device has (2D, cube, volume) reaches an
// effect's sampler of that kind.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstddef>
#include <string>

namespace d3d9 {

class EffectHost {
public:
    // Links a program from an effect pass's GLSL once for the device's life
    // and returns its handle (>= 0), or -1 with the reason in `log`. An empty
    // vertex stage links the pixel stage with the fixed-function vertex stage
    // of each draw's vertex format. Samplers named fxSamplerN read texture
    // unit N; the blocks FxVertexParameters and FxPixelParameters take the
    // bytes given to SetEffectParameters. An empty pixel stage links the
    // vertex stage with the fixed-function pixel stage of each draw's stage 0
    // (its texture and operations on the shader's COLOR0 and TEXCOORD0).
    virtual int LinkEffectProgram(const std::string& vertexStage, const std::string& pixelStage, std::string* log) = 0;

    // Draws from now on use this program; -1 returns to the fixed function.
    virtual void UseEffectProgram(int program) = 0;
    // The program draws use now, or -1 for the fixed function.
    virtual int CurrentEffectProgram() const = 0;

    // The bytes of the vertex (stage 0) or pixel (stage 1) parameter block,
    // uploaded for the following draws when they differ from the last.
    virtual void SetEffectParameters(int stage, const void* bytes, std::size_t size) = 0;

protected:
    ~EffectHost() = default;
};

// The OpenGL device's host, or null for any other device (the recording one).
EffectHost* EffectHostOf(IDirect3DDevice9* device);

}  // namespace d3d9
