// Textures: 2D (managed, or render targets), cube maps and volumes, stored in GL in
// the Direct3D row order (row 0 = top of the image = v 0), so texture
// coordinates pass to GL unchanged.
#pragma once

#include "platform/d3d9/com_object.h"
#include "platform/d3d9/gl_context.h"
#include "platform/d3d9/gl_enums.h"
#include "platform/d3d9/surface.h"
#include "platform/d3d9/texture_upload.h"

#include <memory>
#include <vector>

namespace d3d9 {

class Surface;

// What the draw path (and an effect binding a sampler) needs from any of the
// device's textures: GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D, and its name.
class GlTextureHandle {
public:
    virtual GLuint GlName() const = 0;
    virtual GLenum GlTarget() const = 0;

protected:
    ~GlTextureHandle() = default;
};

// The GL side of a texture given to SetTexture, or null when it is not one of ours.
GlTextureHandle* GlTextureOf(IDirect3DBaseTexture9* texture);

// Full chain length for levels == 0, else `levels` capped at the full chain.
UINT MipLevelCount(UINT width, UINT height, UINT levels);
UINT MipLevelCount(UINT width, UINT height, UINT depth, UINT levels);

// One level's memory between LockRect and UnlockRect.
struct LockedLevel {
    std::vector<unsigned char> bytes;
    bool locked = false;
    bool uploaded = false;  // GL holds texels from an earlier lock; a new lock starts from them
};

// GL storage is made on first use (drawn from, drawn into, locked, filled),
// not at creation: a program that makes targets up front pays for those it uses.
class Texture final : public ComObject<IDirect3DTexture9>, public GlTextureHandle, public LazyStorage,
                      public LevelUpload {
public:
    static HRESULT Create(const GlContextPtr& gl, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    bool UploadLevel(UINT level, const void* bytes, UINT pitch, UINT rows) override;

    GLuint GlName() const override {
        if (!storageReady_) const_cast<Texture*>(this)->EnsureStorage();
        return name_;
    }
    GLenum GlTarget() const override { return GL_TEXTURE_2D; }
    void EnsureStorage() override;

private:
    Texture() = default;
    bool storageReady_ = false;
    ~Texture() override;

    struct Level {
        D3DSURFACE_DESC desc;
        LockedLevel lock;
        Surface* surface = nullptr;  // made on first GetSurfaceLevel, owned here
    };
    GlContextPtr gl_;
    GlTextureFormat format_{};
    GLuint name_ = 0;
    std::vector<Level> levels_;
};

class CubeTexture final : public ComObject<IDirect3DCubeTexture9>, public GlTextureHandle {
public:
    static HRESULT Create(const GlContextPtr& gl, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DCubeTexture9** out);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return levelCount_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    GLuint GlName() const override { return name_; }
    GLenum GlTarget() const override { return GL_TEXTURE_CUBE_MAP; }

private:
    CubeTexture() = default;
    ~CubeTexture() override;

    GlContextPtr gl_;
    GlTextureFormat format_{};
    GLuint name_ = 0;
    UINT edge_ = 0;
    UINT levelCount_ = 0;
    D3DFORMAT d3dFormat_ = 0;
    DWORD usage_ = 0;
    D3DPOOL pool_ = 0;
    std::vector<LockedLevel> locks_;  // face * levelCount_ + level
};

class VolumeTexture final : public ComObject<IDirect3DVolumeTexture9>, public GlTextureHandle {
public:
    static HRESULT Create(const GlContextPtr& gl, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

    GLuint GlName() const override { return name_; }
    GLenum GlTarget() const override { return GL_TEXTURE_3D; }

private:
    VolumeTexture() = default;
    ~VolumeTexture() override;

    struct Level {
        D3DVOLUME_DESC desc;
        LockedLevel lock;
    };
    GlContextPtr gl_;
    GlTextureFormat format_{};
    GLuint name_ = 0;
    std::vector<Level> levels_;
};

}  // namespace d3d9
