// What a measuring tool reads of the OpenGL device behind an
// IDirect3DDevice9 (its size, its counters, its pixels, a wait for its GL),
// without reaching the device class itself.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/gl_state_cache.h"

#include <cstdint>

namespace d3d9 {

// Draw calls made and triangles drawn since the device was made.
struct DrawCounts {
    std::uint64_t drawCalls = 0;
    std::uint64_t triangles = 0;
};

class DeviceStatistics {
public:
    virtual UINT BackBufferWidth() const = 0;
    virtual UINT BackBufferHeight() const = 0;
    virtual const DrawCounts& Counts() const = 0;
    // The GL calls of the last presented frame, as the state cache counted them.
    virtual const GlCallCounts& LastFrameGlCounts() const = 0;
    // Waits until the GL has drawn everything asked of it.
    virtual void Finish() = 0;
    // The back buffer as RGBA rows from the top.
    virtual bool ReadBackBuffer(unsigned char* rgba) = 0;

protected:
    ~DeviceStatistics() = default;
};

// Null when `device` is not the OpenGL device (the recording device of tests).
DeviceStatistics* StatisticsOf(IDirect3DDevice9* device);

}  // namespace d3d9
