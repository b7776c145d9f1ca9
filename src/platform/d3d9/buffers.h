// Vertex and index buffers: a memory copy that Lock hands out and a GL buffer
// that Unlock updates with the bytes of the locked range.
#pragma once

#include "platform/d3d9/com_object.h"
#include "platform/d3d9/gl_context.h"

#include <cstdint>
#include <vector>

namespace d3d9 {

// The part shared by both kinds.
class BufferStorage {
public:
    BufferStorage() = default;
    BufferStorage(const BufferStorage&) = delete;
    BufferStorage& operator=(const BufferStorage&) = delete;
    bool Init(const GlContextPtr& gl, UINT length, GLenum usageHint);
    ~BufferStorage();
    HRESULT Lock(UINT offset, UINT size, void** data);
    HRESULT Unlock(GLenum bindingTarget);
    GLuint Name() const { return name_; }
    // Unique for the life of the process, unlike GL names, which are reused.
    std::uint64_t Id() const { return id_; }
    UINT Length() const { return length_; }
    const unsigned char* Bytes() const { return bytes_; }

private:
    GlContextPtr gl_;
    GLuint name_ = 0;
    std::uint64_t id_ = 0;
    // The buffer's copy: zero until written, without a pass that clears it.
    unsigned char* bytes_ = nullptr;
    UINT length_ = 0;
    bool locked_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
};

class VertexBuffer final : public ComObject<IDirect3DVertexBuffer9> {
public:
    static HRESULT Create(const GlContextPtr& gl, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                          IDirect3DVertexBuffer9** out);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    const BufferStorage& Storage() const { return storage_; }

private:
    VertexBuffer() = default;
    ~VertexBuffer() override = default;
    BufferStorage storage_;
    D3DVERTEXBUFFER_DESC desc_{};
};

class IndexBuffer final : public ComObject<IDirect3DIndexBuffer9> {
public:
    static HRESULT Create(const GlContextPtr& gl, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DIndexBuffer9** out);
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    const BufferStorage& Storage() const { return storage_; }
    D3DFORMAT Format() const { return desc_.Format; }
    UINT IndexSize() const { return desc_.Format == D3DFMT_INDEX32 ? 4 : 2; }
    // The smallest and largest index the buffer holds, worked out once after
    // each unlock, so a draw can tell cheaply that its indices stay in range.
    void IndexRange(std::uint32_t* lowest, std::uint32_t* highest);

private:
    IndexBuffer() = default;
    ~IndexBuffer() override = default;
    BufferStorage storage_;
    D3DINDEXBUFFER_DESC desc_{};
    bool rangeKnown_ = false;
    std::uint32_t lowest_ = 0, highest_ = 0;
};

// The index at position i of a buffer of 16- or 32-bit indices.
std::uint32_t IndexAt(const unsigned char* bytes, UINT indexSize, std::size_t i);

}  // namespace d3d9
