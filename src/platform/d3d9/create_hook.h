// Lets a test double take the place of the OpenGL device: while a hook is
// installed, Direct3DCreate9 returns what the hook returns (the recording
// device installs one, see platform/recording/recording.h).
#pragma once

#include "platform/d3d9/d3d9.h"

namespace d3d9 {

using Direct3DCreateHook = IDirect3D9* (*)(UINT sdkVersion);

// nullptr restores the OpenGL implementation.
void SetDirect3DCreateHook(Direct3DCreateHook hook);

}  // namespace d3d9
