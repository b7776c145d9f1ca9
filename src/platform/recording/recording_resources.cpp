/*
 * Implements the recording resources: surfaces, vertex and index buffers, and 2D, cube and volume
 * textures. They keep their descriptions and CPU-side byte storage, and they log locks, unlocks
 * and level access. Texture constructors compute the mip chain with FullChain and halve each
 * dimension per level with LevelSize. Lock sizes come from LevelLayout, which uses the OpenGL
 * format tables. Level storage is grown on first lock and then reused, so bytes written under one
 * lock are still there at the next one. Surfaces handed out by a texture forward Release to it,
 * and the texture deletes them itself.
 */
#include "platform/recording/recording_resources.h"

#include "platform/d3d9/gl_enums.h"
#include "platform/d3d9/names.h"

#include <algorithm>

namespace recording {

namespace {

// Halves the size once per level but never goes below 1. For example, size 5 gives 2 at level 1,
// then 1 at levels 2 and 3.
UINT LevelSize(UINT size, UINT level) { return std::max(1u, size >> level); }

UINT FullChain(UINT w, UINT h, UINT levels, UINT d = 1) {
    UINT full = 1;
    // Counts levels until the largest dimension reaches 1. For 256 x 64, s runs 256, 128, …, 2,
    // giving 9 levels.
    for (UINT s = std::max({w, h, d}); s > 1; s >>= 1) ++full;
    // A request of 0, or of more levels than the chain allows, gets the full chain.
    return levels == 0 || levels > full ? full : levels;
}

// Pitch and rows as the OpenGL device hands them out; formats it does not
// know are taken as 4 bytes per pixel.
void LevelLayout(D3DFORMAT format, UINT w, UINT h, UINT* pitch, UINT* rows) {
    d3d9::GlTextureFormat f = d3d9::GlFormatOf(format);
    if (!f.supported) {
        *pitch = w * 4;
        *rows = h;
        return;
    }
    *pitch = d3d9::LevelPitch(f, w);
    *rows = d3d9::LevelRows(f, h);
}

HRESULT LockBytes(const std::string& label, std::vector<unsigned char>& bytes, UINT offset, UINT size, void** data,
                  DWORD flags) {
    std::string line = label + ".Lock(" + std::to_string(offset) + ", " + std::to_string(size) + ", " +
                       d3d9::NumberText(flags) + ")";
    // The offset is checked before the subtraction, so bytes.size() - offset cannot wrap. A size
    // of 0 passes and locks from the offset to the end. For example, a 64-byte buffer with offset
    // 48 and size 32 is refused, since 32 exceeds the 16 bytes left.
    if (!data || offset > bytes.size() || (size && size > bytes.size() - offset) || Fails("Lock")) {
        if (data) *data = nullptr;
        Log(line + Result(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    Log(line);
    *data = bytes.data() + offset;
    return D3D_OK;
}

}  // namespace

ULONG RecordingSurface::Release() {
    // A level surface shares its texture's lifetime; releasing it releases the texture and logs
    // nothing itself.
    if (container_) return container_->Release();
    Log(label + ".Release()");
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT RecordingSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT RecordingVertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return LockBytes(label, bytes, offset, size, data, flags);
}
HRESULT RecordingVertexBuffer::Unlock() {
    Log(label + ".Unlock()");
    return D3D_OK;
}
HRESULT RecordingVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT RecordingIndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return LockBytes(label, bytes, offset, size, data, flags);
}
HRESULT RecordingIndexBuffer::Unlock() {
    Log(label + ".Unlock()");
    return D3D_OK;
}
HRESULT RecordingIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

RecordingTexture::RecordingTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    // Every level gets a surface description of its own halved width and height, with no
    // multisampling.
    UINT count = FullChain(width, height, levels);
    levels_.resize(count);
    for (UINT l = 0; l < count; ++l)
        levels_[l].desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, LevelSize(width, l),
                           LevelSize(height, l)};
}

RecordingTexture::~RecordingTexture() {
    // The lazily made level surfaces are deleted directly here, since their Release only forwards
    // to this texture.
    for (Level& l : levels_) delete l.surface;
}

HRESULT RecordingTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    *desc = levels_[level].desc;
    return D3D_OK;
}

HRESULT RecordingTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    std::string line = label + ".GetSurfaceLevel(" + std::to_string(level) + ")";
    if (!surface || level >= levels_.size() || Fails("GetSurfaceLevel")) {
        if (surface) *surface = nullptr;
        Log(line + Result(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    // The surface is made on first request and cached, so later calls return the same object and
    // label.
    if (!l.surface) {
        l.surface = new RecordingSurface(this, l.desc);
        l.surface->label = label + ".level" + std::to_string(level);
    }
    l.surface->AddRef();
    *surface = l.surface;
    Log(line + " -> " + l.surface->label);
    return D3D_OK;
}

HRESULT RecordingTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    std::string line = label + ".LockRect(" + std::to_string(level) + ", " + (rect ? "rect" : "null") + ", " +
                       d3d9::NumberText(flags) + ")";
    // A level already locked is refused until UnlockRect. The rectangle and flags are only logged;
    // the whole level is always handed out.
    if (!locked || level >= levels_.size() || levels_[level].locked || Fails("LockRect")) {
        Log(line + Result(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    UINT pitch = 0, rows = 0;
    LevelLayout(l.desc.Format, l.desc.Width, l.desc.Height, &pitch, &rows);
    // The pitch and rows are fixed per level, so this resize only allocates on the first lock and
    // keeps earlier contents after that.
    l.bytes.resize(std::size_t(pitch) * rows);
    l.locked = true;
    locked->Pitch = INT(pitch);
    locked->pBits = l.bytes.data();
    Log(line);
    return D3D_OK;
}

HRESULT RecordingTexture::UnlockRect(UINT level) {
    // An unlock of an unlocked level fails without a log line, and scripted failures do not apply
    // to it.
    if (level >= levels_.size() || !levels_[level].locked) return D3DERR_INVALIDCALL;
    levels_[level].locked = false;
    Log(label + ".UnlockRect(" + std::to_string(level) + ")");
    return D3D_OK;
}

RecordingCubeTexture::RecordingCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : edge_(edge), levelCount_(FullChain(edge, edge, levels)), usage_(usage), format_(format), pool_(pool),
      faces_(6 * std::size_t(levelCount_)) {}

HRESULT RecordingCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levelCount_) return D3DERR_INVALIDCALL;
    UINT s = LevelSize(edge_, level);
    *desc = {format_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, s, s};
    return D3D_OK;
}

HRESULT RecordingCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT*,
                                       DWORD) {
    std::string line = label + ".LockRect(" + std::to_string(face) + ", " + std::to_string(level) + ")";
    // The cube texture keeps no lock flag, so repeated locks of one face level are granted. The
    // rectangle and flags are ignored.
    if (!locked || face > 5 || level >= levelCount_ || Fails("LockRect")) {
        Log(line + Result(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    UINT pitch = 0, rows = 0, s = LevelSize(edge_, level);
    LevelLayout(format_, s, s, &pitch, &rows);
    auto& bytes = faces_[face * levelCount_ + level];
    bytes.resize(std::size_t(pitch) * rows);
    locked->Pitch = INT(pitch);
    locked->pBits = bytes.data();
    Log(line);
    return D3D_OK;
}

HRESULT RecordingCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    // Only the face and level range is checked, so unlocking a face level that was never locked
    // succeeds.
    if (face > 5 || level >= levelCount_) return D3DERR_INVALIDCALL;
    Log(label + ".UnlockRect(" + std::to_string(face) + ", " + std::to_string(level) + ")");
    return D3D_OK;
}

RecordingVolumeTexture::RecordingVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                               D3DFORMAT format, D3DPOOL pool) {
    UINT count = FullChain(width, height, levels, depth);
    levels_.resize(count);
    for (UINT l = 0; l < count; ++l)
        levels_[l].desc = {format, D3DRTYPE_VOLUME, usage, pool, LevelSize(width, l), LevelSize(height, l),
                           LevelSize(depth, l)};
}

HRESULT RecordingVolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    *desc = levels_[level].desc;
    return D3D_OK;
}

HRESULT RecordingVolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
    std::string line = label + ".LockBox(" + std::to_string(level) + ", " + (box ? "box" : "null") + ", " +
                       d3d9::NumberText(flags) + ")";
    if (!locked || level >= levels_.size() || levels_[level].locked || Fails("LockBox")) {
        Log(line + Result(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    Level& l = levels_[level];
    UINT pitch = 0, rows = 0;
    LevelLayout(l.desc.Format, l.desc.Width, l.desc.Height, &pitch, &rows);
    // The whole box is depth slices of pitch * rows bytes each, and that slice size is also what
    // SlicePitch reports.
    l.bytes.resize(std::size_t(pitch) * rows * l.desc.Depth);
    l.locked = true;
    locked->RowPitch = INT(pitch);
    locked->SlicePitch = INT(pitch * rows);
    locked->pBits = l.bytes.data();
    Log(line);
    return D3D_OK;
}

HRESULT RecordingVolumeTexture::UnlockBox(UINT level) {
    if (level >= levels_.size() || !levels_[level].locked) return D3DERR_INVALIDCALL;
    levels_[level].locked = false;
    Log(label + ".UnlockBox(" + std::to_string(level) + ")");
    return D3D_OK;
}

}  // namespace recording
