/*
 * Backs each Direct3D buffer with two copies: system memory from AllocateLarge, which Lock hands
 * out directly, and a GL buffer object. Init uploads the whole copy, and each Unlock uploads only
 * the locked range. VertexBuffer and IndexBuffer wrap a BufferStorage and add their description.
 * IndexBuffer also caches its index range, which is worked out again after every unlock.
 */
#include "platform/d3d9/buffers.h"

#include "platform/formats/large_memory.h"

#include <cstring>

#include <cstdint>
#include <new>

namespace d3d9 {

namespace {
// Larger than any buffer the viewer makes; keeps a bogus length from exhausting memory.
constexpr UINT kMaxBufferLength = 1u << 30;
}

namespace {
// Counts up from 1, so an id of 0 marks storage that Init never reached.
std::uint64_t NextBufferId() {
    static std::uint64_t next = 0;
    return ++next;
}
}  // namespace

bool BufferStorage::Init(const GlContextPtr& gl, UINT length, GLenum usageHint) {
    gl_ = gl;
    id_ = NextBufferId();
    try {
        // A failed allocation arrives as std::bad_alloc, and Init then returns before any GL
        // buffer is generated, so name_ stays 0.
        bytes_ = static_cast<unsigned char*>(formats::AllocateLarge(length, true));
    } catch (const std::bad_alloc&) {
        return false;
    }
    length_ = length;
    glGenBuffers(1, &name_);
    gl_->cache.BindArrayBuffer(name_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length), bytes_, usageHint);
    return true;
}

BufferStorage::~BufferStorage() {
    // The memory goes back with the length it was taken with; GL is touched only when a name was
    // generated, after its context is made current.
    formats::FreeLarge(bytes_, length_);
    if (name_) {
        gl_->MakeCurrent();
        gl_->cache.ForgetBuffer(name_);
        glDeleteBuffers(1, &name_);
    }
}

HRESULT BufferStorage::Lock(UINT offset, UINT size, void** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    // One lock at a time. An offset equal to the length is allowed: with size 0 it gives an empty
    // lock that Unlock skips.
    if (locked_ || offset > length_) return D3DERR_INVALIDCALL;
    if (size == 0) size = length_ - offset;  // Direct3D: 0 locks the rest of the buffer
    // Written as length_ - offset so no sum can overflow: with length 100 and offset 40, size 70
    // fails and size 60 passes.
    if (size > length_ - offset) return D3DERR_INVALIDCALL;
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    *data = bytes_ + offset;
    return D3D_OK;
}

HRESULT BufferStorage::Unlock(GLenum) {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (lockSize_ == 0) return D3D_OK;
    // Uploaded through the array binding: it is not part of any vertex array's
    // state, so index buffers can take the same way.
    gl_->cache.BindArrayBuffer(name_);
    // Only the locked range is sent: a lock at offset 16 of size 32 uploads bytes 16 to 47.
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(lockOffset_), GLsizeiptr(lockSize_), bytes_ + lockOffset_);
    return D3D_OK;
}

HRESULT VertexBuffer::Create(const GlContextPtr& gl, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > kMaxBufferLength) return D3DERR_INVALIDCALL;
    VertexBuffer* b = new (std::nothrow) VertexBuffer();
    if (!b) return E_OUTOFMEMORY;
    if (!b->storage_.Init(gl, length, usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW)) {
        // Release drops the only reference, so the half-built object is deleted and the storage
        // destructor frees whatever Init obtained.
        b->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    b->desc_ = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    *out = b;
    return D3D_OK;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) { return storage_.Lock(offset, size, data); }
HRESULT VertexBuffer::Unlock() { return storage_.Unlock(GL_ARRAY_BUFFER); }
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT IndexBuffer::Create(const GlContextPtr& gl, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > kMaxBufferLength || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    IndexBuffer* b = new (std::nothrow) IndexBuffer();
    if (!b) return E_OUTOFMEMORY;
    if (!b->storage_.Init(gl, length, usage & D3DUSAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW)) {
        b->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    b->desc_ = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    *out = b;
    return D3D_OK;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) { return storage_.Lock(offset, size, data); }
HRESULT IndexBuffer::Unlock() {
    // Any unlock may have changed the indices, so the cached range is dropped before the upload.
    rangeKnown_ = false;
    return storage_.Unlock(GL_ELEMENT_ARRAY_BUFFER);
}

void IndexBuffer::IndexRange(std::uint32_t* lowest, std::uint32_t* highest) {
    if (!rangeKnown_) {
        // A trailing partial index is ignored: a 7-byte buffer of 16-bit indices holds 3.
        const std::size_t n = storage_.Length() / IndexSize();
        // A buffer too short for one index reports 0 to 0. Otherwise lowest starts at the largest
        // 32-bit value, so the first index replaces it.
        lowest_ = n ? 0xFFFFFFFFu : 0;
        highest_ = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t index = IndexAt(storage_.Bytes(), IndexSize(), i);
            if (index < lowest_) lowest_ = index;
            if (index > highest_) highest_ = index;
        }
        rangeKnown_ = true;
    }
    *lowest = lowest_;
    *highest = highest_;
}

std::uint32_t IndexAt(const unsigned char* bytes, UINT indexSize, std::size_t i) {
    if (indexSize == 4) {
        std::uint32_t v;
        // memcpy reads the index in host byte order without assuming the bytes are aligned for the
        // integer type.
        std::memcpy(&v, bytes + i * 4, 4);
        return v;
    }
    std::uint16_t v;
    std::memcpy(&v, bytes + i * 2, 2);
    return v;
}
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

}  // namespace d3d9
