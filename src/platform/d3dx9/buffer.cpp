// ID3DXBuffer: a reference-counted block of bytes.
#include "platform/d3dx9/buffer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Each buffer is made only by D3DXCreateBuffer, and its creator holds the first reference.
class Buffer final : public ID3DXBuffer {
public:
    // The vector value-initialises its elements, so a new buffer's bytes are zero.
    explicit Buffer(DWORD size) : bytes_(size) {}

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        // The last Release frees the object, so the pointer must not be used after a 0 return.
        if (left == 0) delete this;
        return left;
    }
    // A zero-size buffer reports a null pointer. MakeBuffer copies only when size is nonzero, so
    // it never writes through that null.
    LPVOID GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

private:
    // Starts at 1 for the reference handed back by D3DXCreateBuffer.
    std::atomic<ULONG> refs_{1};
    std::vector<unsigned char> bytes_;
};

}  // namespace

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // A null result from nothrow new is reported as E_OUTOFMEMORY, with *buffer left null.
    Buffer* made = new (std::nothrow) Buffer(numBytes);
    if (!made) return E_OUTOFMEMORY;
    *buffer = made;
    return S_OK;
}

namespace d3dx {

ID3DXBuffer* MakeBuffer(const void* data, std::size_t size) {
    ID3DXBuffer* buffer = nullptr;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(size), &buffer))) return nullptr;
    // With null data nothing is copied, and the buffer keeps its zeroed bytes.
    if (size && data) std::memcpy(buffer->GetBufferPointer(), data, size);
    return buffer;
}

}  // namespace d3dx
