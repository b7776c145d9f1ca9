// The recording D3DX objects and the factory the recording device hands to
// the D3DX creation functions.
#include "platform/recording/recording_resources.h"

#include "platform/d3d9/names.h"
#include "platform/d3dx9/buffer.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/mesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace recording {

namespace {

using d3d9::FloatText;

// D3DXMESH_* options by name: "MANAGED", "SYSTEMMEM|32BIT".
std::string MeshOptions(DWORD options) {
    // Each match clears its bits, and the combined names come before their VB_ and IB_ halves, so
    // a combined option prints once by its own name; bits that no name covers are appended as a
    // number.
    static const struct { DWORD value; const char* name; } kNames[] = {
        {D3DXMESH_MANAGED, "MANAGED"}, {D3DXMESH_SYSTEMMEM, "SYSTEMMEM"}, {D3DXMESH_WRITEONLY, "WRITEONLY"},
        {D3DXMESH_DYNAMIC, "DYNAMIC"}, {D3DXMESH_32BIT, "32BIT"}, {D3DXMESH_VB_SYSTEMMEM, "VB_SYSTEMMEM"},
        {D3DXMESH_VB_MANAGED, "VB_MANAGED"}, {D3DXMESH_VB_WRITEONLY, "VB_WRITEONLY"}, {D3DXMESH_VB_DYNAMIC, "VB_DYNAMIC"},
        {D3DXMESH_IB_SYSTEMMEM, "IB_SYSTEMMEM"}, {D3DXMESH_IB_MANAGED, "IB_MANAGED"},
        {D3DXMESH_IB_WRITEONLY, "IB_WRITEONLY"}, {D3DXMESH_IB_DYNAMIC, "IB_DYNAMIC"}};
    // Zero prints as "0" rather than as an empty string.
    if (options == 0) return "0";
    std::string out;
    for (const auto& n : kNames) {
        // A name matches only when all of its bits are set, so a lone VB_MANAGED does not print as
        // MANAGED.
        if ((options & n.value) == n.value) {
            out += (out.empty() ? "" : "|") + std::string(n.name);
            options &= ~n.value;
        }
    }
    if (options) out += (out.empty() ? "" : "|") + d3d9::NumberText(options);
    return out;
}

// Uppercase hex without padding: 256 gives "0x100".
std::string ShortHex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

// A mesh whose memory is real (an inner D3DX mesh on the recording device's
// buffers) and whose calls are logged; drawing is only logged.
class RecordingMesh final : public RecordingObject<ID3DXMesh> {
public:
    // Takes over the caller's reference to inner; the destructor releases it muted, so the inner
    // mesh's own Release lines stay out of the log.
    explicit RecordingMesh(ID3DXMesh* inner) : inner_(inner) {}
    ~RecordingMesh() override {
        Muted quiet;
        inner_->Release();
    }
    ID3DXMesh* Inner() const { return inner_; }

    // Only the log line: nothing is drawn.
    HRESULT DrawSubset(DWORD id) override { return Call("DrawSubset(" + std::to_string(id) + ")", D3D_OK); }
    // Pure queries go straight to the inner mesh and are not logged.
    DWORD GetNumFaces() override { return inner_->GetNumFaces(); }
    DWORD GetNumVertices() override { return inner_->GetNumVertices(); }
    DWORD GetFVF() override { return inner_->GetFVF(); }
    DWORD GetNumBytesPerVertex() override { return inner_->GetNumBytesPerVertex(); }
    DWORD GetOptions() override { return inner_->GetOptions(); }
    // Muted, so whatever the inner mesh logs while handing out its device or buffers stays out of
    // the log.
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        Muted quiet;
        return inner_->GetDevice(device);
    }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** b) override {
        Muted quiet;
        return inner_->GetVertexBuffer(b);
    }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** b) override {
        Muted quiet;
        return inner_->GetIndexBuffer(b);
    }
    HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override {
        // The inner lock runs muted, and its result is then logged as a single line of this mesh,
        // such as "mesh1.LockVertexBuffer(0)".
        HRESULT hr = Quietly([&] { return inner_->LockVertexBuffer(flags, data); });
        return Call("LockVertexBuffer(" + d3d9::NumberText(flags) + ")", hr);
    }
    HRESULT UnlockVertexBuffer() override {
        return Call("UnlockVertexBuffer()", Quietly([&] { return inner_->UnlockVertexBuffer(); }));
    }
    HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override {
        HRESULT hr = Quietly([&] { return inner_->LockIndexBuffer(flags, data); });
        return Call("LockIndexBuffer(" + d3d9::NumberText(flags) + ")", hr);
    }
    HRESULT UnlockIndexBuffer() override {
        return Call("UnlockIndexBuffer()", Quietly([&] { return inner_->UnlockIndexBuffer(); }));
    }
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override {
        return Call("LockAttributeBuffer(" + d3d9::NumberText(flags) + ")",
                    Quietly([&] { return inner_->LockAttributeBuffer(flags, data); }));
    }
    HRESULT UnlockAttributeBuffer() override {
        return Call("UnlockAttributeBuffer()", Quietly([&] { return inner_->UnlockAttributeBuffer(); }));
    }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override {
        return Call("GetAttributeTable()", Quietly([&] { return inner_->GetAttributeTable(table, size); }));
    }

private:
    // Runs f while muted, so the inner mesh's buffer calls leave no lines.
    template <class F>
    static HRESULT Quietly(F f) {
        Muted quiet;
        return f();
    }
    HRESULT Call(const std::string& what, HRESULT hr) {
        // The script names a call by the text before "(", e.g. "DrawSubset"; a listed call returns
        // D3DERR_INVALIDCALL whatever the inner mesh returned. The result is appended only on
        // failure: "mesh1.DrawSubset(0)" on success, "mesh1.DrawSubset(0) -> <result>" otherwise.
        if (Fails(what.substr(0, what.find('(')).c_str())) hr = D3DERR_INVALIDCALL;
        Log(label + "." + what + (FAILED(hr) ? Result(hr) : ""));
        return hr;
    }
    ID3DXMesh* inner_;
};

class RecordingFont final : public RecordingObject<ID3DXFont> {
public:
    // A negative height is stored as its positive value: -11 keeps 11.
    explicit RecordingFont(INT height) : height_(height < 0 ? -height : height) {}
    INT DrawTextA(LPD3DXSPRITE sprite, LPCSTR text, INT count, RECT* rect, DWORD format, D3DCOLOR colour) override {
        std::string r = rect ? "(" + std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                                   std::to_string(rect->right) + "," + std::to_string(rect->bottom) + ")"
                             : "null";
        // The sprite shows as "sprite, " only when given; format prints as short hex and the
        // colour through d3d9::HexText.
        Log(label + ".DrawTextA(" + (sprite ? "sprite, " : "") + Text(text, count) + ", " + std::to_string(count) +
            ", " + r + ", " + ShortHex(format) + ", " + d3d9::HexText(colour) + ")");
        // Any non-null text reports the font's height as the drawn height; null text reports 0.
        return text ? height_ : 0;
    }

private:
    INT height_;
};

class RecordingEffect final : public RecordingObject<ID3DXEffect> {
public:
    HRESULT SetTechnique(D3DXHANDLE t) override { return Call("SetTechnique(" + Text(t) + ")"); }
    HRESULT Begin(UINT* passes, DWORD flags) override {
        // The pass count is read from the script at call time, so SetScript between phases changes
        // it; effectPasses 2 logs "... -> 2 passes".
        UINT n = TheRecorder().script.effectPasses;
        if (passes) *passes = n;
        Log(label + ".Begin(" + d3d9::NumberText(flags) + ") -> " + std::to_string(n) + (n == 1 ? " pass" : " passes"));
        // A null passes pointer is still logged, but the call returns D3DERR_INVALIDCALL.
        return passes ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT BeginPass(UINT pass) override { return Call("BeginPass(" + std::to_string(pass) + ")"); }
    HRESULT EndPass() override { return Call("EndPass()"); }
    HRESULT End() override { return Call("End()"); }
    HRESULT CommitChanges() override { return Call("CommitChanges()"); }
    HRESULT SetMatrix(D3DXHANDLE p, const D3DXMATRIX* m) override {
        return Call("SetMatrix(" + Text(p) + ", " + Matrix(m) + ")");
    }
    HRESULT SetValue(D3DXHANDLE p, LPCVOID data, UINT bytes) override {
        std::string value = "null";
        // Data whose size is a multiple of 4 shows as floats (12 bytes as [x y z]); any other size
        // shows only "bytes", and null data shows "null".
        if (data && bytes % 4 == 0) {
            std::vector<float> floats(bytes / 4);
            std::memcpy(floats.data(), data, bytes);
            value = "[" + Floats(floats.data(), floats.size()) + "]";
        } else if (data) {
            value = "bytes";
        }
        return Call("SetValue(" + Text(p) + ", " + value + ", " + std::to_string(bytes) + ")");
    }
    HRESULT SetFloat(D3DXHANDLE p, FLOAT f) override { return Call("SetFloat(" + Text(p) + ", " + FloatText(f) + ")"); }
    HRESULT SetVector(D3DXHANDLE p, const D3DXVECTOR4* v) override {
        std::string value = v ? "(" + FloatText(v->x) + "," + FloatText(v->y) + "," + FloatText(v->z) + "," +
                                    FloatText(v->w) + ")"
                              : "null";
        return Call("SetVector(" + Text(p) + ", " + value + ")");
    }
    HRESULT SetTexture(D3DXHANDLE p, IDirect3DBaseTexture9* t) override {
        return Call("SetTexture(" + Text(p) + ", " + Label(t) + ")");
    }

private:
    // Effect calls other than Begin always succeed; failingCalls is not consulted.
    HRESULT Call(const std::string& what) {
        Log(label + "." + what);
        return D3D_OK;
    }
};

// When a path is listed twice the first entry wins; a null path matches nothing.
const RecordedMeshFile* MeshFileFor(const char* path) {
    for (const auto& entry : TheRecorder().script.meshFiles)
        if (path && entry.first == path) return &entry.second;
    return nullptr;
}

// D3DXMATERIAL records followed by their texture names, in one buffer, as D3DX lays them out.
ID3DXBuffer* MaterialBuffer(const std::vector<RecordedMaterial>& materials) {
    // The records come first, then each name with its terminating NUL: two materials, one named
    // "a.dds", take 2 * sizeof(D3DXMATERIAL) + 6 bytes. A material with no name and no
    // hasTextureName adds nothing and keeps a null pTextureFilename.
    std::size_t size = materials.size() * sizeof(D3DXMATERIAL);
    for (const RecordedMaterial& m : materials)
        if (m.hasTextureName || !m.textureFile.empty()) size += m.textureFile.size() + 1;
    // At least one byte, so an empty material list still gets a buffer.
    ID3DXBuffer* buffer = d3dx::MakeBuffer(nullptr, std::max<std::size_t>(size, 1));
    if (!buffer) return nullptr;
    auto* records = static_cast<D3DXMATERIAL*>(buffer->GetBufferPointer());
    // Names start right after the last record, so each pTextureFilename points into the same
    // buffer and lives exactly as long as it does.
    char* names = reinterpret_cast<char*>(records + materials.size());
    for (std::size_t i = 0; i < materials.size(); ++i) {
        records[i].MatD3D = materials[i].material;
        records[i].pTextureFilename = nullptr;
        if (materials[i].hasTextureName || !materials[i].textureFile.empty()) {
            std::memcpy(names, materials[i].textureFile.c_str(), materials[i].textureFile.size() + 1);
            records[i].pTextureFilename = names;
            names += materials[i].textureFile.size() + 1;
        }
    }
    return buffer;
}

class Factory final : public D3DXFactory {
public:
    // Every argument is logged in declaration order, with the face name last as a quoted text.
    HRESULT CreateFontA(IDirect3DDevice9*, const D3DXFontArgs& a, ID3DXFont** font) override {
        std::string line = "D3DXCreateFontA(" + std::to_string(a.height) + ", " + std::to_string(a.width) + ", " +
                           std::to_string(a.weight) + ", " + std::to_string(a.mipLevels) + ", " +
                           std::to_string(a.italic) + ", " + std::to_string(a.charSet) + ", " +
                           std::to_string(a.outputPrecision) + ", " + std::to_string(a.quality) + ", " +
                           std::to_string(a.pitchAndFamily) + ", " + Text(a.faceName) + ")";
        // A null out pointer is refused just like a scripted failure, with E_FAIL.
        if (!font || Fails("D3DXCreateFontA")) return Refuse(line, font);
        auto* made = new RecordingFont(a.height);
        return Made(line, made, "font", font);
    }

    HRESULT CreateEffectFromFileA(IDirect3DDevice9*, LPCSTR path, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                                  DWORD flags, LPD3DXEFFECTPOOL pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors) override {
        // Cleared before any check, so every path leaves it set; nothing is ever written into it.
        if (errors) *errors = nullptr;
        // Macros, include handler, pool and error buffer show only when given.
        std::string extras;
        // Each given pointer adds its name in a fixed order: defines and errors give ", defines,
        // errors", and absent ones add nothing.
        for (auto given : {std::make_pair("defines", defines != nullptr), std::make_pair("include", include != nullptr),
                           std::make_pair("pool", pool != nullptr), std::make_pair("errors", errors != nullptr)})
            if (given.second) extras += std::string(", ") + given.first;
        std::string line = "D3DXCreateEffectFromFileA(" + Text(path) + ", " + d3d9::NumberText(flags) + extras + ")";
        // Refused for a null out pointer, a scripted failure, or a path that the script does not
        // let load.
        if (!effect || Fails("D3DXCreateEffectFromFileA") || PathFails(path)) return Refuse(line, effect);
        return Made(line, new RecordingEffect(), "effect", effect);
    }

    HRESULT LoadMeshFromXA(LPCSTR path, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** instances, DWORD* numMaterials,
                           ID3DXMesh** mesh) override {
        // All out-values are cleared before any check, so a refused load leaves them null and
        // zero.
        for (ID3DXBuffer** b : {adjacency, materials, instances})
            if (b) *b = nullptr;
        if (numMaterials) *numMaterials = 0;
        // Options print by name, as in D3DXLoadMeshFromXA("a.x", MANAGED).
        std::string line = "D3DXLoadMeshFromXA(" + Text(path) + ", " + MeshOptions(options) + ")";
        if (!mesh || Fails("D3DXLoadMeshFromXA") || PathFails(path)) return Refuse(line, mesh);
        RecordedMeshFile file;
        // A listed path copies its description; any other path gets the defaults (12 faces, 8
        // vertices, XYZ|NORMAL) with one white material and a null texture name.
        if (const RecordedMeshFile* listed = MeshFileFor(path)) {
            file = *listed;
        } else {
            D3DMATERIAL9 white{};
            white.Diffuse = {1, 1, 1, 1};
            file.materials.push_back({white, "", false});
        }
        ID3DXMesh* inner = nullptr;
        // The inner mesh is built with the caller's options and device, and a failure there is
        // logged with its own result instead of E_FAIL.
        HRESULT hr = InnerMesh(file.faces, file.vertices, options, file.fvf, device, &inner);
        if (FAILED(hr)) return Refuse(line, mesh, hr);
        {
            // Faces spread over the subsets in order, so every material has faces to draw.
            Muted quiet;
            DWORD* attributes = nullptr;
            const DWORD n = DWORD(file.materials.size());
            if (n && SUCCEEDED(inner->LockAttributeBuffer(0, &attributes))) {
                // Face f goes to subset f*n/faces: 12 faces over 3 materials put faces 0-3 in
                // subset 0, 4-7 in 1 and 8-11 in 2, and n-1 caps the last. With no materials the
                // attribute buffer is left untouched.
                for (DWORD f = 0; f < file.faces; ++f) attributes[f] = std::min(f * n / file.faces, n - 1);
                inner->UnlockAttributeBuffer();
            }
        }
        if (materials) *materials = MaterialBuffer(file.materials);
        if (adjacency) {
            // 0xFFFFFFFF in all three slots of each face marks it as having no neighbours.
            std::vector<DWORD> none(std::size_t(file.faces) * 3, 0xFFFFFFFFu);
            *adjacency = d3dx::MakeBuffer(none.data(), none.size() * sizeof(DWORD));
        }
        // Sized for one D3DXEFFECTINSTANCE per material; no data is copied in.
        if (instances) *instances = d3dx::MakeBuffer(nullptr, file.materials.size() * sizeof(D3DXEFFECTINSTANCE));
        if (numMaterials) *numMaterials = DWORD(file.materials.size());
        auto* made = new RecordingMesh(inner);
        // Labelled and logged here rather than through Made, so that the line can carry the
        // material count, as in "-> mesh1, 1 material".
        made->label = NextLabel("mesh");
        *mesh = made;
        Log(line + " -> " + made->label + ", " + std::to_string(file.materials.size()) +
            (file.materials.size() == 1 ? " material" : " materials"));
        return D3D_OK;
    }

    HRESULT CreateTextureFromFileA(IDirect3DDevice9*, LPCSTR path, IDirect3DTexture9** texture) override {
        std::string line = "D3DXCreateTextureFromFileA(" + Text(path) + ")";
        if (!texture || Fails("D3DXCreateTextureFromFileA") || PathFails(path)) return Refuse(line, texture);
        // Every path gets the same texture description; the file itself is never read.
        return Made(line, new RecordingTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), "tex", texture);
    }

    HRESULT CreateMeshFVF(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh) override {
        std::string line = "D3DXCreateMeshFVF(" + std::to_string(faces) + ", " + std::to_string(vertices) + ", " +
                           MeshOptions(options) + ", " + d3d9::FvfText(fvf) + ")";
        // Unlike the loaders, this call has no path check.
        if (!mesh || Fails("D3DXCreateMeshFVF")) return Refuse(line, mesh);
        ID3DXMesh* inner = nullptr;
        HRESULT hr = InnerMesh(faces, vertices, options, fvf, device, &inner);
        if (FAILED(hr)) return Refuse(line, mesh, hr);
        return Made(line, new RecordingMesh(inner), "mesh", mesh);
    }

    HRESULT CreateSphere(IDirect3DDevice9* device, FLOAT radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adjacency) override {
        if (adjacency) *adjacency = nullptr;
        std::string line = "D3DXCreateSphere(" + FloatText(radius) + ", " + std::to_string(slices) + ", " +
                           std::to_string(stacks) + ", " + Pointer(adjacency) + ")";
        DWORD faces = 0, vertices = 0;
        // !(radius >= 0) also refuses a NaN radius; d3dx::SphereCounts supplies the face and
        // vertex counts and refuses slices and stacks it cannot build.
        if (!mesh || Fails("D3DXCreateSphere") || !(radius >= 0) || !d3dx::SphereCounts(slices, stacks, &faces, &vertices))
            return Refuse(line, mesh);
        ID3DXMesh* inner = nullptr;
        HRESULT hr = InnerMesh(faces, vertices, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL, device, &inner);
        if (SUCCEEDED(hr)) {
            // The vertex fill and the adjacency build run muted, so D3DXCreateSphere is the only
            // line logged.
            Muted quiet;
            hr = d3dx::FillSphere(inner, radius, slices, stacks);
            if (SUCCEEDED(hr) && adjacency) hr = d3dx::MakeAdjacency(inner, adjacency);
        }
        if (FAILED(hr)) {
            // If a step fails after the inner mesh exists, the mesh is released, muted, before the
            // call is refused.
            if (inner) {
                Muted quiet;
                inner->Release();
            }
            return Refuse(line, mesh, hr);
        }
        return Made(line, new RecordingMesh(inner), "mesh", mesh);
    }

private:
    static HRESULT InnerMesh(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                             ID3DXMesh** inner) {
        // Muted, so the buffers that the inner mesh creates on the device leave no lines; only the
        // factory's own line is logged.
        Muted quiet;
        return d3dx::CreateMesh(faces, vertices, options, fvf, device, inner);
    }
    // Nulls the out pointer when there is one and logs the line with " -> <result>"; the result is
    // E_FAIL unless a real failure's result is passed in.
    template <class T>
    static HRESULT Refuse(const std::string& line, T** out, HRESULT hr = E_FAIL) {
        if (out) *out = nullptr;
        Log(line + Result(hr));
        return hr;
    }
    // Hands the new object's single reference to the caller; the label counter advances only on
    // success, so refused calls use up no numbers.
    template <class Object, class T>
    static HRESULT Made(const std::string& line, Object* object, const char* kind, T** out) {
        object->label = NextLabel(kind);
        *out = object;
        Log(line + " -> " + object->label);
        return D3D_OK;
    }
};

// Reads the bytes through the inner mesh, muted so that GetVertexBuffer or GetIndexBuffer and the
// Release after it are not logged; a mesh or buffer that is not a recording one gives an empty
// vector.
std::vector<unsigned char> InnerBytes(ID3DXMesh* mesh, bool vertices) {
    auto* recorded = dynamic_cast<RecordingMesh*>(mesh);
    if (!recorded) return {};
    Muted quiet;
    std::vector<unsigned char> out;
    if (vertices) {
        IDirect3DVertexBuffer9* vb = nullptr;
        if (SUCCEEDED(recorded->Inner()->GetVertexBuffer(&vb))) {
            if (auto* r = dynamic_cast<RecordingVertexBuffer*>(vb)) out = r->bytes;
            vb->Release();
        }
    } else {
        IDirect3DIndexBuffer9* ib = nullptr;
        if (SUCCEEDED(recorded->Inner()->GetIndexBuffer(&ib))) {
            if (auto* r = dynamic_cast<RecordingIndexBuffer*>(ib)) out = r->bytes;
            ib->Release();
        }
    }
    return out;
}

}  // namespace

// One factory for the whole process; Install hands its address to SetD3DXFactory.
D3DXFactory* RecordingFactory() {
    static Factory factory;
    return &factory;
}

std::vector<unsigned char> VertexBytes(ID3DXMesh* mesh) { return InnerBytes(mesh, true); }
std::vector<unsigned char> IndexBytes(ID3DXMesh* mesh) { return InnerBytes(mesh, false); }

// Empty for null or for a buffer that is not a recording one; otherwise a copy of its bytes.
std::vector<unsigned char> BufferBytes(IDirect3DVertexBuffer9* buffer) {
    auto* r = buffer ? dynamic_cast<RecordingVertexBuffer*>(buffer) : nullptr;
    return r ? r->bytes : std::vector<unsigned char>();
}

}  // namespace recording
