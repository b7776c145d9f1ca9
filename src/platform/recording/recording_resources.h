// Recording textures, surfaces and buffers: memory the caller can lock and
// inspect, and a log line per call.
#pragma once

#include "platform/recording/recorder.h"

#include <memory>
#include <vector>

namespace recording {

// A surface that is either a level of a container or stands alone. With a container, AddRef
// forwards to the container, so holding the surface keeps the texture alive. Without one, it
// counts its own references.
class RecordingSurface final : public IDirect3DSurface9, public Labeled {
public:
    // container: the texture whose level this is (references count on it), or null.
    RecordingSurface(IUnknown* container, const D3DSURFACE_DESC& desc) : container_(container), desc_(desc) {}
    // When there is a container, the returned count is the container's, and refs_ is left
    // untouched.
    ULONG AddRef() override { return container_ ? container_->AddRef() : ++refs_; }
    ULONG Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    const D3DSURFACE_DESC& Desc() const { return desc_; }
    ~RecordingSurface() override = default;

private:
    IUnknown* container_;
    // Used only when container_ is null; it starts at 1 for the creator's reference.
    ULONG refs_ = 1;
    D3DSURFACE_DESC desc_;
};

class RecordingVertexBuffer final : public RecordingObject<IDirect3DVertexBuffer9> {
public:
    // bytes starts as length zero bytes; length and the Size in desc are not checked against each
    // other here.
    RecordingVertexBuffer(UINT length, const D3DVERTEXBUFFER_DESC& desc) : bytes(length), desc_(desc) {}
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    std::vector<unsigned char> bytes;

private:
    D3DVERTEXBUFFER_DESC desc_;
};

class RecordingIndexBuffer final : public RecordingObject<IDirect3DIndexBuffer9> {
public:
    // Same rule as the vertex buffer: bytes holds length zeroed bytes, independent of the Size
    // recorded in desc.
    RecordingIndexBuffer(UINT length, const D3DINDEXBUFFER_DESC& desc) : bytes(length), desc_(desc) {}
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    std::vector<unsigned char> bytes;

private:
    D3DINDEXBUFFER_DESC desc_;
};

class RecordingTexture final : public RecordingObject<IDirect3DTexture9> {
public:
    RecordingTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~RecordingTexture() override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

private:
    // Per-level state: the level's description, its pixel memory, whether a lock is outstanding,
    // and its RecordingSurface, or null.
    struct Level {
        D3DSURFACE_DESC desc;
        std::vector<unsigned char> bytes;
        bool locked = false;
        // The surface names this texture as its container, so its references count on the texture,
        // not on this pointer.
        RecordingSurface* surface = nullptr;
    };
    std::vector<Level> levels_;
};

class RecordingCubeTexture final : public RecordingObject<IDirect3DCubeTexture9> {
public:
    RecordingCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    // Kept as a field because faces_ is flat, holding face times levels entries rather than one
    // record per level.
    DWORD GetLevelCount() override { return levelCount_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

private:
    // Cube faces are square, so one edge length serves as both width and height.
    UINT edge_, levelCount_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    // Example: in a cube with 3 levels, face 2, level 1 is entry 2 * 3 + 1 = 7.
    std::vector<std::vector<unsigned char>> faces_;  // face * levels + level
};

class RecordingVolumeTexture final : public RecordingObject<IDirect3DVolumeTexture9> {
public:
    RecordingVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                           D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

private:
    // Like the 2D level, but with a volume description and no surface pointer.
    struct Level {
        D3DVOLUME_DESC desc;
        std::vector<unsigned char> bytes;
        bool locked = false;
    };
    std::vector<Level> levels_;
};

}  // namespace recording
