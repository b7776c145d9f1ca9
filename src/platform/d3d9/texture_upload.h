// A door for loaders that hold a texture level's texels already: the level
// goes to GL straight from their memory. Through LockRect the same level
// would be copied into memory of the texture's own first (64 MB for a
// 4,096 x 4,096 picture), only to be thrown away at UnlockRect.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace d3d9 {

class LevelUpload {
public:
    // Replaces level `level` with `rows` rows of `pitch` bytes each, as
    // LockRect would lay them out. False when that is not the level's
    // layout, the level is locked or is a render target: the caller locks instead.
    virtual bool UploadLevel(UINT level, const void* bytes, UINT pitch, UINT rows) = 0;

protected:
    ~LevelUpload() = default;
};

// The door of one of the device's 2D textures, or null for any other (the recording device's).
LevelUpload* LevelUploadOf(IDirect3DTexture9* texture);

}  // namespace d3d9
