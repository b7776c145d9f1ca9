/*
 * Implements 2D, cube and volume textures over GL textures bound through the state cache on unit
 * 0. Each level keeps a LockedLevel: a lock hands out CPU memory holding the whole level, read
 * back from GL once the level has been uploaded. The unlock uploads all of that memory and frees
 * it. A 2D texture makes its GL storage only in EnsureStorage (first lock, upload, framebuffer or
 * GlName), while cube and volume textures allocate every level in Create.
 */
#include "platform/d3d9/texture.h"

#include "platform/d3d9/surface.h"

#include <algorithm>
#include <new>

namespace d3d9 {

namespace {

constexpr UINT kMaxTextureSize = 16384;
constexpr UINT kMaxVolumeSize = 2048;

// For example, 300 at level 3 gives 37, and 1 at level 5 gives 1, not 0.
UINT LevelSize(UINT size, UINT level) { return std::max(1u, size >> level); }

// Allocates every level of `target` (a 2D texture or one cube face) in GL.
void AllocateLevels(GLenum target, const GlTextureFormat& f, UINT width, UINT height, UINT levels) {
    // Null data allocates each level without content; a compressed level's byte count is the pitch
    // times the row count.
    for (UINT l = 0; l < levels; ++l) {
        UINT w = LevelSize(width, l), h = LevelSize(height, l);
        if (f.compressed)
            glCompressedTexImage2D(target, GLint(l), GLenum(f.internalFormat), GLsizei(w), GLsizei(h), 0,
                                   GLsizei(LevelPitch(f, w) * LevelRows(f, h)), nullptr);
        else
            glTexImage2D(target, GLint(l), f.internalFormat, GLsizei(w), GLsizei(h), 0, f.format, f.type, nullptr);
    }
}

void SetTextureParameters(GLenum target, const GlTextureFormat& f, UINT levels) {
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // MAX_LEVEL is levels - 1 so a chain shorter than the full one is still complete for sampling;
    // a single level gives 0.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
}

void Upload(GLenum target, const GlTextureFormat& f, UINT level, UINT w, UINT h, const unsigned char* bytes) {
    // Always the whole level from the corner (0, 0); callers hold memory of exactly the full
    // level.
    if (f.compressed)
        glCompressedTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), GLenum(f.internalFormat),
                                  GLsizei(LevelPitch(f, w) * LevelRows(f, h)), bytes);
    else
        glTexSubImage2D(target, GLint(level), 0, 0, GLsizei(w), GLsizei(h), f.format, f.type, bytes);
}

// Hands out the level's memory; a rectangle starts the pointer at its corner (whole blocks for DXT).
// `target` (2D or one cube face) and its texture must be bound when the level was uploaded before.
HRESULT LockLevel(LockedLevel& lock, const GlTextureFormat& f, GLenum target, UINT level, UINT w, UINT h,
                  const RECT* rect, D3DLOCKED_RECT* locked) {
    // A null output or a second lock of the same level fails.
    if (!locked || lock.locked) return D3DERR_INVALIDCALL;
    UINT pitch = LevelPitch(f, w);
    std::size_t offset = 0;
    if (rect) {
        // Right and bottom are exclusive, and an empty or inverted rectangle is rejected.
        if (rect->left < 0 || rect->top < 0 || rect->right > LONG(w) || rect->bottom > LONG(h) ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        // DXT rows and columns count 4x4 blocks: top 12, left 8 gives block row 3 and two blocks
        // in. Uncompressed with 4 bytes per pixel and pitch 1024, top 5 and left 10 give 5 * 1024
        // + 40 = 5160.
        UINT row = f.compressed ? UINT(rect->top) / 4 : UINT(rect->top);
        UINT col = f.compressed ? UINT(rect->left) / 4 * f.bytesPerBlock : UINT(rect->left) * f.bytesPerPixel;
        offset = std::size_t(row) * pitch + col;
    }
    // The buffer always covers the whole level and the rectangle only moves the returned pointer.
    // It is empty before each lock, so a level never uploaded reads as zeros.
    lock.bytes.resize(std::size_t(pitch) * LevelRows(f, h));
    // A managed texture's lock shows what the level holds, and UnlockRect
    // uploads the whole level: a lock of a rectangle (or one that writes
    // only part of the memory) must leave the other texels as they were.
    if (lock.uploaded) {
        if (f.compressed)
            glGetCompressedTexImage(target, GLint(level), lock.bytes.data());
        else
            glGetTexImage(target, GLint(level), f.format, f.type, lock.bytes.data());
    }
    lock.locked = true;
    locked->Pitch = INT(pitch);
    locked->pBits = lock.bytes.data() + offset;
    return D3D_OK;
}

}  // namespace

GlTextureHandle* GlTextureOf(IDirect3DBaseTexture9* texture) {
    // A texture not made by this device casts to null.
    return texture ? dynamic_cast<GlTextureHandle*>(texture) : nullptr;
}

LevelUpload* LevelUploadOf(IDirect3DTexture9* texture) { return texture ? dynamic_cast<LevelUpload*>(texture) : nullptr; }

UINT MipLevelCount(UINT width, UINT height, UINT levels) { return MipLevelCount(width, height, 1, levels); }

UINT MipLevelCount(UINT width, UINT height, UINT depth, UINT levels) {
    // full is 1 plus the number of halvings to 1: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, giving 9
    // levels.
    UINT full = 1;
    for (UINT size = std::max({width, height, depth}); size > 1; size >>= 1) ++full;
    // A request of 0, or one above 9 in that case, gives the full chain.
    return levels == 0 || levels > full ? full : levels;
}

HRESULT Texture::Create(const GlContextPtr& gl, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    GlTextureFormat f = GlFormatOf(format);
    if (!f.supported || width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
        return D3DERR_INVALIDCALL;
    bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // Direct3D keeps render targets in video memory only, and only in colour formats a GPU can draw to.
    if (renderTarget && (pool != D3DPOOL_DEFAULT || !f.renderable)) return D3DERR_INVALIDCALL;
    // Depth-stencil usage is refused here: depth surfaces are made as surfaces, not textures.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;

    Texture* t = new (std::nothrow) Texture();
    if (!t) return E_OUTOFMEMORY;
    t->gl_ = gl;
    t->format_ = f;
    // A render target gets one level whatever was asked.
    UINT count = MipLevelCount(width, height, renderTarget ? 1 : levels);
    t->levels_.resize(count);
    for (UINT l = 0; l < count; ++l) {
        D3DSURFACE_DESC& d = t->levels_[l].desc;
        d = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, LevelSize(width, l), LevelSize(height, l)};
    }
    // Only the name is made; storage waits for EnsureStorage.
    glGenTextures(1, &t->name_);
    *out = t;
    return D3D_OK;
}

void Texture::EnsureStorage() {
    if (storageReady_) return;
    // Set before the work so a call during it returns at once.
    storageReady_ = true;
    gl_->MakeCurrent();
    // Unit 0 is put back as it was: this can run while a draw binds its stages.
    GLenum boundTarget = 0;
    GLuint bound = 0;
    const bool known = gl_->cache.BoundTexture(0, &boundTarget, &bound);
    gl_->cache.BindTexture(0, GL_TEXTURE_2D, name_);
    SetTextureParameters(GL_TEXTURE_2D, format_, UINT(levels_.size()));
    AllocateLevels(GL_TEXTURE_2D, format_, levels_[0].desc.Width, levels_[0].desc.Height, UINT(levels_.size()));
    // When the cache does not know unit 0's binding, this texture stays bound there.
    if (known) gl_->cache.BindTexture(0, boundTarget, bound);
}

Texture::~Texture() {
    gl_->MakeCurrent();
    // The level surfaces are freed here because their Release only counts on this texture.
    for (Level& level : levels_) delete level.surface;
    // The cache forgets the name before GL may reuse it.
    gl_->cache.ForgetTexture(name_);
    glDeleteTextures(1, &name_);
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    *desc = levels_[level].desc;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    // Made once and passed this as both container and storage, so its AddRef raises the texture's
    // count.
    if (!l.surface) l.surface = new Surface(gl_, this, name_, GL_TEXTURE_2D, level, l.desc, this);
    l.surface->AddRef();
    *surface = l.surface;
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    // Lock flags are ignored.
    if (l.desc.Usage & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;  // not lockable in Direct3D either
    // Storage comes first so a read-back has a level to read.
    EnsureStorage();
    // Bound only when LockLevel will read back, the one case it needs the texture bound.
    if (l.lock.uploaded) gl_->cache.BindTexture(0, GL_TEXTURE_2D, name_);
    return LockLevel(l.lock, format_, GL_TEXTURE_2D, level, l.desc.Width, l.desc.Height, rect, locked);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_.size() || !levels_[level].lock.locked) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    EnsureStorage();
    gl_->cache.BindTexture(0, GL_TEXTURE_2D, name_);
    // The whole level goes up, untouched texels included, which the read-back in the lock
    // preserved.
    Upload(GL_TEXTURE_2D, format_, level, l.desc.Width, l.desc.Height, l.lock.bytes.data());
    // The GL copy is the texture from now on; the memory is only for the lock.
    l.lock.locked = false;
    l.lock.uploaded = true;
    // Swapping with an empty vector frees the capacity, which clear would keep.
    std::vector<unsigned char>().swap(l.lock.bytes);
    return D3D_OK;
}

bool Texture::UploadLevel(UINT level, const void* bytes, UINT pitch, UINT rows) {
    if (level >= levels_.size() || !bytes) return false;
    Level& l = levels_[level];
    // Refused while locked, since UnlockRect would then overwrite these texels with the lock's
    // memory.
    if ((l.desc.Usage & D3DUSAGE_RENDERTARGET) || l.lock.locked) return false;
    // The data must be packed exactly as a full level, with no row padding.
    if (pitch != LevelPitch(format_, l.desc.Width) || rows != LevelRows(format_, l.desc.Height)) return false;
    EnsureStorage();
    gl_->cache.BindTexture(0, GL_TEXTURE_2D, name_);
    Upload(GL_TEXTURE_2D, format_, level, l.desc.Width, l.desc.Height, static_cast<const unsigned char*>(bytes));
    // As after UnlockRect: a later lock reads the level back from GL.
    l.lock.uploaded = true;
    return true;
}

HRESULT CubeTexture::Create(const GlContextPtr& gl, UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                            D3DPOOL pool, IDirect3DCubeTexture9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    GlTextureFormat f = GlFormatOf(format);
    // Cube maps allow neither render-target nor depth-stencil usage.
    if (!f.supported || edge == 0 || edge > kMaxTextureSize || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    CubeTexture* t = new (std::nothrow) CubeTexture();
    if (!t) return E_OUTOFMEMORY;
    t->gl_ = gl;
    t->format_ = f;
    t->edge_ = edge;
    t->levelCount_ = MipLevelCount(edge, edge, levels);
    t->d3dFormat_ = format;
    t->usage_ = usage;
    t->pool_ = pool;
    // Six faces of levelCount_ each: face 2, level 1 of a 5-level cube is entry 11.
    t->locks_.resize(6 * std::size_t(t->levelCount_));
    glGenTextures(1, &t->name_);
    gl->cache.BindTexture(0, GL_TEXTURE_CUBE_MAP, t->name_);
    SetTextureParameters(GL_TEXTURE_CUBE_MAP, f, t->levelCount_);
    // GL's face enums run consecutively from +x, so adding the face index reaches each one.
    for (GLenum face = 0; face < 6; ++face)
        AllocateLevels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, f, edge, edge, t->levelCount_);
    *out = t;
    return D3D_OK;
}

CubeTexture::~CubeTexture() {
    gl_->MakeCurrent();
    gl_->cache.ForgetTexture(name_);
    glDeleteTextures(1, &name_);
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levelCount_) return D3DERR_INVALIDCALL;
    // Descriptions are computed from the stored fields instead of kept per level.
    UINT size = LevelSize(edge_, level);
    *desc = {d3dFormat_, D3DRTYPE_SURFACE, usage_, pool_, D3DMULTISAMPLE_NONE, 0, size, size};
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    // Storage was made in Create, so no lazy step is needed before locking.
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= levelCount_) return D3DERR_INVALIDCALL;
    UINT size = LevelSize(edge_, level);
    LockedLevel& lock = locks_[face * levelCount_ + level];
    // Only a read-back needs the cube bound, with the face passed as the read target.
    if (lock.uploaded) gl_->cache.BindTexture(0, GL_TEXTURE_CUBE_MAP, name_);
    return LockLevel(lock, format_, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, size, size, rect, locked);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= levelCount_) return D3DERR_INVALIDCALL;
    LockedLevel& lock = locks_[face * levelCount_ + level];
    if (!lock.locked) return D3DERR_INVALIDCALL;
    UINT size = LevelSize(edge_, level);
    gl_->cache.BindTexture(0, GL_TEXTURE_CUBE_MAP, name_);
    // Direct3D and GL name the cube faces in the same order (+x, -x, +y, -y, +z, -z).
    Upload(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, format_, level, size, size, lock.bytes.data());
    lock.locked = false;
    lock.uploaded = true;
    std::vector<unsigned char>().swap(lock.bytes);
    return D3D_OK;
}

HRESULT VolumeTexture::Create(const GlContextPtr& gl, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    GlTextureFormat f = GlFormatOf(format);
    // GL keeps S3TC blocks in 2D images only; volumes take uncompressed formats.
    if (!f.supported || f.compressed || width == 0 || height == 0 || depth == 0 || width > kMaxVolumeSize ||
        height > kMaxVolumeSize || depth > kMaxVolumeSize || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    // As with 2D textures, only the name and level table are made before the checks pass.
    VolumeTexture* t = new (std::nothrow) VolumeTexture();
    if (!t) return E_OUTOFMEMORY;
    t->gl_ = gl;
    t->format_ = f;
    UINT count = MipLevelCount(width, height, depth, levels);
    t->levels_.resize(count);
    glGenTextures(1, &t->name_);
    gl->cache.BindTexture(0, GL_TEXTURE_3D, t->name_);
    SetTextureParameters(GL_TEXTURE_3D, f, count);
    for (UINT l = 0; l < count; ++l) {
        D3DVOLUME_DESC& d = t->levels_[l].desc;
        // Every level is allocated here, with no content, as its description is filled.
        d = {format, D3DRTYPE_VOLUME, usage, pool, LevelSize(width, l), LevelSize(height, l), LevelSize(depth, l)};
        glTexImage3D(GL_TEXTURE_3D, GLint(l), f.internalFormat, GLsizei(d.Width), GLsizei(d.Height),
                     GLsizei(d.Depth), 0, f.format, f.type, nullptr);
    }
    *out = t;
    return D3D_OK;
}

VolumeTexture::~VolumeTexture() {
    gl_->MakeCurrent();
    gl_->cache.ForgetTexture(name_);
    glDeleteTextures(1, &name_);
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    *desc = levels_[level].desc;
    return D3D_OK;
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD) {
    if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    if (l.lock.locked) return D3DERR_INVALIDCALL;
    const D3DVOLUME_DESC& d = l.desc;
    const UINT rowPitch = LevelPitch(format_, d.Width);
    const std::size_t slicePitch = std::size_t(rowPitch) * d.Height;
    std::size_t offset = 0;
    if (box) {
        // Box edges are unsigned and exclusive, so only the upper bounds and emptiness need
        // checking.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back || box->Right > d.Width ||
            box->Bottom > d.Height || box->Back > d.Depth)
            return D3DERR_INVALIDCALL;
        // For a 64x32 RGBA8 level, rowPitch is 256 and slicePitch 8192; front 2, top 3, left 4
        // gives 16384 + 768 + 16 = 17168.
        offset = box->Front * slicePitch + std::size_t(box->Top) * rowPitch + std::size_t(box->Left) * format_.bytesPerPixel;
    }
    // The buffer holds all slices of the level, zeros until the level has been uploaded once.
    l.lock.bytes.resize(slicePitch * d.Depth);
    // As with 2D levels: the lock shows what the level holds, and UnlockBox uploads all of it.
    if (l.lock.uploaded) {
        gl_->cache.BindTexture(0, GL_TEXTURE_3D, name_);
        glGetTexImage(GL_TEXTURE_3D, GLint(level), format_.format, format_.type, l.lock.bytes.data());
    }
    l.lock.locked = true;
    locked->RowPitch = INT(rowPitch);
    locked->SlicePitch = INT(slicePitch);
    locked->pBits = l.lock.bytes.data() + offset;
    return D3D_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
    if (level >= levels_.size() || !levels_[level].lock.locked) return D3DERR_INVALIDCALL;
    Level& l = levels_[level];
    gl_->cache.BindTexture(0, GL_TEXTURE_3D, name_);
    // The whole volume level is uploaded, then its memory freed as for 2D levels.
    glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(l.desc.Width), GLsizei(l.desc.Height),
                    GLsizei(l.desc.Depth), format_.format, format_.type, l.lock.bytes.data());
    l.lock.locked = false;
    l.lock.uploaded = true;
    std::vector<unsigned char>().swap(l.lock.bytes);
    return D3D_OK;
}

}  // namespace d3d9
