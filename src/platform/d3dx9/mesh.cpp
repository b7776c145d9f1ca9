// ID3DXMesh over a device's vertex and index buffers.
#include "platform/d3dx9/mesh.h"

#include "platform/d3dx9/d3dx9factory.h"
#include "platform/formats/large_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>

namespace d3dx {

namespace {

// Bytes per vertex from the FVF bits. Only XYZ and XYZRHW positions are understood; any other
// position type gives 0, which CreateMesh refuses. Each texture coordinate set counts as two
// floats, so XYZ | NORMAL | TEX1 gives 12 + 12 + 8 = 32.
UINT StrideOf(DWORD fvf) {
    UINT size = 0;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) size = 12;
    else if (position == D3DFVF_XYZRHW) size = 16;
    else return 0;
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    size += 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    return size;
}

// When both flags are set, system memory wins over managed; with neither set the buffer goes to
// the default pool.
D3DPOOL PoolOf(DWORD options, DWORD systemMem, DWORD managed) {
    if (options & systemMem) return D3DPOOL_SYSTEMMEM;
    if (options & managed) return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

// Starts with one reference and holds one on the device. The attribute buffer lives only on the
// CPU, and a copy of the indices stays beside the index buffer so that the attribute table can be
// rebuilt without locking device memory.
class Mesh final : public ID3DXMesh {
public:
    // indexCopy_ is sized with IndexSize(), which reads options_; that works only because options_
    // is declared before indexCopy_, so the member order must stay.
    Mesh(IDirect3DDevice9* device, DWORD faces, DWORD vertices, DWORD options, DWORD fvf, UINT stride)
        : device_(device), faces_(faces), vertices_(vertices), options_(options), fvf_(fvf), stride_(stride),
          attributes_(faces), indexCopy_(std::size_t(faces) * 3 * IndexSize()) {
        device_->AddRef();
    }

    // The index buffer's length is taken from indexCopy_, so UnlockIndexBuffer can copy exactly
    // that many bytes. If the second creation fails, vb_ stays set and the destructor releases it.
    HRESULT Init() {
        HRESULT hr = device_->CreateVertexBuffer(vertices_ * stride_, 0, fvf_,
                                                 PoolOf(options_, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED), &vb_, nullptr);
        if (FAILED(hr)) return hr;
        return device_->CreateIndexBuffer(UINT(indexCopy_.size()), 0, Is32() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                          PoolOf(options_, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED), &ib_, nullptr);
    }

    ULONG AddRef() override { return ++refs_; }
    // The destructor is private, so the last Release is the only way a mesh is freed.
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // A subset with no runs draws nothing and still returns D3D_OK. Runs of one subset are drawn
    // in face order, each through its own vertex range, and the first failing draw ends the loop.
    HRESULT DrawSubset(DWORD attribId) override {
        RefreshTable();
        // The runs of this subset, found through the index instead of a walk
        // over every run: a mesh of many subsets draws each in its own call.
        auto at = std::lower_bound(byAttribute_.begin(), byAttribute_.end(), std::make_pair(attribId, std::uint32_t(0)));
        for (; at != byAttribute_.end() && at->first == attribId; ++at) {
            const D3DXATTRIBUTERANGE& run = table_[at->second];
            device_->SetFVF(fvf_);
            device_->SetStreamSource(0, vb_, 0, stride_);
            device_->SetIndices(ib_);
            HRESULT hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, run.VertexStart, run.VertexCount,
                                                       run.FaceStart * 3, run.FaceCount);
            if (FAILED(hr)) return hr;
        }
        return D3D_OK;
    }

    DWORD GetNumFaces() override { return faces_; }
    DWORD GetNumVertices() override { return vertices_; }
    DWORD GetFVF() override { return fvf_; }
    DWORD GetNumBytesPerVertex() override { return stride_; }
    DWORD GetOptions() override { return options_; }
    // The returned pointer carries a reference the caller must release, as do the buffers below.
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        *device = device_;
        device_->AddRef();
        return D3D_OK;
    }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override {
        if (!buffer) return D3DERR_INVALIDCALL;
        *buffer = vb_;
        vb_->AddRef();
        return D3D_OK;
    }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override {
        if (!buffer) return D3DERR_INVALIDCALL;
        *buffer = ib_;
        ib_->AddRef();
        return D3D_OK;
    }
    HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override { return vb_->Lock(0, 0, data, flags); }
    HRESULT UnlockVertexBuffer() override { return vb_->Unlock(); }
    // The pointer is kept so that the unlock can copy the indices before the buffer is unlocked,
    // after which the pointer may no longer be read.
    HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override {
        HRESULT hr = ib_->Lock(0, 0, data, flags);
        if (SUCCEEDED(hr)) lockedIndices_ = *data;
        return hr;
    }
    // Any change to the indices marks the table stale; the next draw or GetAttributeTable rebuilds
    // it.
    HRESULT UnlockIndexBuffer() override {
        if (!lockedIndices_) return D3DERR_INVALIDCALL;
        // The subsets' vertex ranges come from this copy, so that drawing never reads the buffer back.
        std::memcpy(indexCopy_.data(), lockedIndices_, indexCopy_.size());
        lockedIndices_ = nullptr;
        tableDirty_ = true;
        return ib_->Unlock();
    }
    // Flags are ignored, and a second lock is refused until the first is released. Only the unlock
    // marks the table stale, so edits count once the buffer is unlocked.
    HRESULT LockAttributeBuffer(DWORD, DWORD** data) override {
        if (!data || attributesLocked_) return D3DERR_INVALIDCALL;
        attributesLocked_ = true;
        *data = attributes_.data();
        return D3D_OK;
    }
    HRESULT UnlockAttributeBuffer() override {
        if (!attributesLocked_) return D3DERR_INVALIDCALL;
        attributesLocked_ = false;
        tableDirty_ = true;
        return D3D_OK;
    }
    // With a null table only the count is returned; otherwise the caller's array must have room
    // for that count, because every run is copied.
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
        if (!size) return D3DERR_INVALIDCALL;
        RefreshTable();
        if (table) std::copy(table_.begin(), table_.end(), table);
        *size = DWORD(table_.size());
        return D3D_OK;
    }

private:
    // byAttribute_ pairs each run with its position in table_. After sorting, DrawSubset's
    // lower_bound on (subset, 0) lands on that subset's first run.
    void RefreshTable() {
        if (!tableDirty_) return;
        table_ = AttributeRuns(attributes_.data(), faces_, indexCopy_.data(), Is32(), vertices_);
        byAttribute_.resize(table_.size());
        for (std::uint32_t i = 0; i < byAttribute_.size(); ++i) byAttribute_[i] = {table_[i].AttribId, i};
        std::sort(byAttribute_.begin(), byAttribute_.end());  // by subset, then face order
        tableDirty_ = false;
    }

    ~Mesh() {
        if (vb_) vb_->Release();
        if (ib_) ib_->Release();
        device_->Release();
    }
    bool Is32() const { return (options_ & D3DXMESH_32BIT) != 0; }
    std::size_t IndexSize() const { return Is32() ? 4 : 2; }

    // Atomic so that AddRef and Release can race from different threads without losing a count.
    std::atomic<ULONG> refs_{1};
    IDirect3DDevice9* device_;
    DWORD faces_, vertices_, options_, fvf_;
    UINT stride_;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
    // Both start as zeros (every face in subset 0) without a clearing pass.
    formats::ZeroedArray<DWORD> attributes_;
    formats::ZeroedArray<unsigned char> indexCopy_;
    void* lockedIndices_ = nullptr;
    bool attributesLocked_ = false;
    bool tableDirty_ = true;
    std::vector<D3DXATTRIBUTERANGE> table_;
    std::vector<std::pair<DWORD, std::uint32_t>> byAttribute_;  // (subset, index into table_), sorted
};

}  // namespace

// numFaces * 12 is three indices of four bytes each, the larger index size. For example, 70000
// vertices without D3DXMESH_32BIT are refused.
HRESULT CreateMesh(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                   ID3DXMesh** mesh) {
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    UINT stride = StrideOf(fvf);
    if (!device || numFaces == 0 || numVertices == 0 || stride == 0) return D3DERR_INVALIDCALL;
    // 16-bit indices reach 65535 vertices; sizes beyond what a 32-bit
    // buffer length holds are refused instead of wrapping.
    if (!(options & D3DXMESH_32BIT) && numVertices > 0xFFFF) return D3DERR_INVALIDCALL;
    if (std::uint64_t(numVertices) * stride > 0x7FFFFFFF || std::uint64_t(numFaces) * 12 > 0x7FFFFFFF)
        return D3DERR_INVALIDCALL;
    // If Init fails, Release drops the only reference and deletes the half-built mesh along with
    // any buffer it already made.
    Mesh* made = new (std::nothrow) Mesh(device, numFaces, numVertices, options, fvf, stride);
    if (!made) return E_OUTOFMEMORY;
    HRESULT hr = made->Init();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *mesh = made;
    return D3D_OK;
}

std::vector<D3DXATTRIBUTERANGE> AttributeRuns(const std::vector<DWORD>& attributes, const void* indices,
                                              bool indices32, DWORD numVertices) {
    return AttributeRuns(attributes.data(), DWORD(attributes.size()), indices, indices32, numVertices);
}

// Groups consecutive faces with equal attributes, so [0, 0, 1, 0] gives three runs: subset 0 for
// faces 0..1, subset 1 for face 2, subset 0 for face 3. Each run's vertex range spans its smallest
// to largest index; faces (4, 7, 5) and (5, 9, 6) give start 4 and count 6. Indices beyond the
// vertex count are clamped to the last vertex. Zero faces give no runs.
std::vector<D3DXATTRIBUTERANGE> AttributeRuns(const DWORD* attributes, DWORD faces, const void* indices,
                                              bool indices32, DWORD numVertices) {
    std::vector<D3DXATTRIBUTERANGE> runs;
    auto index = [&](std::size_t i) -> DWORD {
        return indices32 ? static_cast<const std::uint32_t*>(indices)[i] : static_cast<const std::uint16_t*>(indices)[i];
    };
    for (DWORD f = 0; f < faces;) {
        DWORD start = f;
        DWORD lo = 0xFFFFFFFFu, hi = 0;
        while (f < faces && attributes[f] == attributes[start]) {
            for (int k = 0; k < 3; ++k) {
                DWORD v = std::min(index(std::size_t(f) * 3 + k), numVertices ? numVertices - 1 : 0);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            ++f;
        }
        runs.push_back({attributes[start], start, f - start, lo, hi - lo + 1});
    }
    return runs;
}

// For every face edge, finds the face that holds the same edge in the opposite direction;
// 0xFFFFFFFF means none. With face 0 = (0, 1, 2) and face 1 = (2, 1, 3), face 0's edge (1, 2)
// matches face 1's edge (2, 1), so adjacency[1] is 1. When two faces share one directed edge, the
// later face is the one the map keeps.
std::vector<DWORD> Adjacency(const void* indices, bool indices32, DWORD numFaces) {
    auto index = [&](std::size_t i) -> DWORD {
        return indices32 ? static_cast<const std::uint32_t*>(indices)[i] : static_cast<const std::uint16_t*>(indices)[i];
    };
    std::vector<DWORD> adjacency(std::size_t(numFaces) * 3, 0xFFFFFFFFu);
    std::map<std::pair<DWORD, DWORD>, DWORD> edges;  // directed edge -> face*3 + edge
    for (DWORD f = 0; f < numFaces; ++f)
        for (int e = 0; e < 3; ++e) edges[{index(f * 3 + e), index(f * 3 + (e + 1) % 3)}] = f * 3 + e;
    for (DWORD f = 0; f < numFaces; ++f) {
        for (int e = 0; e < 3; ++e) {
            auto other = edges.find({index(f * 3 + (e + 1) % 3), index(f * 3 + e)});
            if (other != edges.end() && other->second / 3 != f) adjacency[f * 3 + e] = other->second / 3;
        }
    }
    return adjacency;
}

}  // namespace d3dx

// A factory attached to the device takes the call first; otherwise the mesh above is built.
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh) {
    if (D3DXFactory* factory = D3DXFactoryOf(device))
        return factory->CreateMeshFVF(numFaces, numVertices, options, fvf, device, mesh);
    return d3dx::CreateMesh(numFaces, numVertices, options, fvf, device, mesh);
}
