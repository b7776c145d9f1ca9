#include "scene/shared_content.h"

#include "platform/formats/file_bytes.h"
#include "platform/win32/diagnostics.h"
#include "platform/win32/file_path.h"
#include "platform/win32/win32.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <list>
#include <string>
#include <unordered_map>

namespace scene {

namespace {

// The folder names are relative to, so that one name in two folders is two files.
std::string CurrentFolder() {
    char small[260];
    const DWORD needed = GetCurrentDirectoryA(sizeof small, small);
    if (needed == 0) return std::string();
    if (needed < sizeof small) return small;
    std::string large(needed, '\0');
    const DWORD got = GetCurrentDirectoryA(needed, large.data());
    large.resize(got < needed ? got : 0);
    return large;
}

// Past these the least recently used results are let go. The bytes are
// estimated from the device objects' sizes; what an object still holds stays
// alive with the object, so the bound is on what only the shelf keeps.
constexpr std::size_t kMaxEntries = 1024;
constexpr std::size_t kMaxBytes = std::size_t(512) << 20;

struct Entry {
    std::string key;
    bool stamped = false;
    formats::FileStamp stamp;
    HRESULT result = E_FAIL;
    IUnknown* object = nullptr;  // the texture or mesh; null for a failure
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    std::size_t bytes = 0;
};

class Shelf {
public:
    ~Shelf() { Clear(); }

    // The kept result for `key` on `device`, if it is still good.
    Entry* Find(IDirect3DDevice9* device, const std::string& key, bool stamped, const formats::FileStamp& stamp) {
        if (device != device_) {
            Clear();
            device_ = device;
        }
        auto found = index_.find(key);
        if (found == index_.end()) return nullptr;
        auto it = found->second;
        if (it->stamped != stamped || (stamped && !(it->stamp == stamp))) {
            Drop(it);
            return nullptr;
        }
        entries_.splice(entries_.begin(), entries_, it);
        return &*it;
    }

    // Keeps `entry` (taking its references) as the newest.
    void Add(Entry entry) {
        auto old = index_.find(entry.key);
        if (old != index_.end()) Drop(old->second);
        bytes_ += entry.bytes;
        made_ += entry.bytes;
        entries_.push_front(std::move(entry));
        index_[entries_.front().key] = entries_.begin();
        while (entries_.size() > 1 && (entries_.size() > kMaxEntries || bytes_ > kMaxBytes))
            Drop(std::prev(entries_.end()));
    }

    void Clear() {
        while (!entries_.empty()) Drop(entries_.begin());
        device_ = nullptr;
        made_ = 0;
    }

    std::size_t Count() const { return entries_.size(); }
    // The bytes of every texture and mesh made since the last Clear, kept or not.
    std::size_t Made() const { return made_; }

private:
    void Drop(std::list<Entry>::iterator it) {
        if (it->object) it->object->Release();
        if (it->materials) it->materials->Release();
        bytes_ -= it->bytes;
        index_.erase(it->key);
        entries_.erase(it);
    }

    IDirect3DDevice9* device_ = nullptr;
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
    std::size_t made_ = 0;
};

Shelf& TheShelf() {
    static Shelf shelf;
    return shelf;
}

// Names as the scene spells them, resolved once: a level of ten thousand
// objects naming one mesh asks after the same few names for every object,
// and a name matched without regard to case costs a walk over its folder.
// By working folder and name; forgotten with the rest of what is kept (and
// all at once should a hostile level spell a million names).
struct NamedFile {
    std::string path;      // as the system opens it
    std::string absolute;  // the key of what is shared by file
};

constexpr std::size_t kMaxNames = 65536;

std::unordered_map<std::string, NamedFile>& Names() {
    static std::unordered_map<std::string, NamedFile> names;
    return names;
}

const NamedFile& NameOf(const char* fileName) {
    std::string key = CurrentFolder();
    key += '\0';
    key += fileName;
    auto& names = Names();
    auto found = names.find(key);
    if (found != names.end()) return found->second;
    if (names.size() >= kMaxNames) names.clear();
    NamedFile named;
    named.path = win32::ResolvePath(fileName);
    named.absolute = !named.path.empty() && named.path[0] == '/' ? named.path : CurrentFolder() + '/' + named.path;
    return names.emplace(std::move(key), std::move(named)).first->second;
}

// A file's key (its kind, then where it is on disk) and its present stamp.
struct FileKey {
    std::string key;
    bool stamped = false;
    formats::FileStamp stamp;
};

FileKey KeyOfFile(char kind, const char* fileName) {
    FileKey k;
    const NamedFile& named = NameOf(fileName);
    k.key += kind;
    k.key += ':';
    k.key += named.absolute;
    k.stamped = formats::StampOf(named.path, k.stamp);
    return k;
}

// The scene's budget for what it makes of files: half the machine's memory,
// between 512 MB and 8 GB. Past it no new texture or mesh is made: each
// file asked for then fails with its reason on standard error, and the
// scene goes on with its stand-ins and messages instead of ending when the
// memory does.
std::size_t DefaultBudget() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    std::size_t half = pages > 0 && pageSize > 0 ? std::size_t(pages) / 2 * std::size_t(pageSize) : 0;
    const std::size_t low = std::size_t(512) << 20, high = std::size_t(8) << 30;
    return half < low ? low : (half > high ? high : half);
}

std::size_t& Budget() {
    static std::size_t budget = DefaultBudget();
    return budget;
}

// True (after saying why) when the budget leaves no room for `fileName`.
bool OverBudget(const char* fileName) {
    if (TheShelf().Made() < Budget()) return false;
    const std::string line = std::string("scene: the textures and meshes loaded fill the memory budget of ") +
                             std::to_string(Budget() >> 20) + " MB; " + fileName + " is not loaded";
    win32::ReportDiagnostic(line.c_str());
    return true;
}

template <class T>
T* Handed(IUnknown* object) {
    object->AddRef();
    return static_cast<T*>(object);
}

std::size_t TextureBytes(IDirect3DTexture9* texture) {
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelDesc(0, &desc) < 0) return 0;
    // Four bytes a texel, a third more for the smaller levels.
    return std::size_t(desc.Width) * desc.Height * 4 * 4 / 3;
}

std::size_t MeshBytes(ID3DXMesh* mesh) {
    return std::size_t(mesh->GetNumVertices()) * mesh->GetNumBytesPerVertex() + std::size_t(mesh->GetNumFaces()) * 12;
}

}  // namespace

std::string AbsolutePathOf(const char* fileName) { return NameOf(fileName ? fileName : "").absolute; }

bool IsFile(const char* fileName) {
    if (!fileName || !fileName[0]) return false;
    struct stat st;
    return ::stat(NameOf(fileName).path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

HRESULT SharedTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !fileName) return D3DXCreateTextureFromFileA(device, fileName, texture);
    FileKey k = KeyOfFile('t', fileName);
    if (Entry* kept = TheShelf().Find(device, k.key, k.stamped, k.stamp)) {
        if (kept->object) *texture = Handed<IDirect3DTexture9>(kept->object);
        return kept->result;
    }
    Entry entry{std::move(k.key), k.stamped, k.stamp};
    entry.result = OverBudget(fileName) ? E_OUTOFMEMORY : D3DXCreateTextureFromFileA(device, fileName, texture);
    if (entry.result >= 0 && *texture) {
        entry.object = Handed<IUnknown>(*texture);
        entry.bytes = TextureBytes(*texture);
    } else if (entry.result >= 0) {
        entry.result = E_FAIL;
    }
    const HRESULT result = entry.result;
    TheShelf().Add(std::move(entry));
    return result;
}

HRESULT SharedMeshFromX(IDirect3DDevice9* device, const char* fileName, ID3DXBuffer** materials,
                        DWORD* materialCount, ID3DXMesh** mesh) {
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (materials) *materials = nullptr;
    if (!device || !fileName)
        return D3DXLoadMeshFromXA(fileName, D3DXMESH_SYSTEMMEM, device, nullptr, materials, nullptr, materialCount,
                                  mesh);
    FileKey k = KeyOfFile('m', fileName);
    Entry* kept = TheShelf().Find(device, k.key, k.stamped, k.stamp);
    if (!kept) {
        Entry entry{std::move(k.key), k.stamped, k.stamp};
        ID3DXMesh* made = nullptr;
        entry.result = OverBudget(fileName) ? E_OUTOFMEMORY
                                            : D3DXLoadMeshFromXA(fileName, D3DXMESH_SYSTEMMEM, device, nullptr,
                                                                 &entry.materials, nullptr, &entry.materialCount, &made);
        if (entry.result >= 0 && made) {
            entry.object = made;
            entry.bytes = MeshBytes(made);
        } else {
            if (made) made->Release();
            if (entry.materials) entry.materials->Release();
            entry.materials = nullptr;
            entry.materialCount = 0;
            if (entry.result >= 0) entry.result = E_FAIL;
        }
        const std::string key = entry.key;
        TheShelf().Add(std::move(entry));
        kept = TheShelf().Find(device, key, k.stamped, k.stamp);
    }
    if (!kept || !kept->object) return kept ? kept->result : E_FAIL;
    *mesh = Handed<ID3DXMesh>(kept->object);
    if (materials && kept->materials) *materials = Handed<ID3DXBuffer>(kept->materials);
    if (materialCount) *materialCount = kept->materialCount;
    return kept->result;
}

HRESULT SharedSphere(IDirect3DDevice9* device, float radius, UINT slices, UINT stacks, ID3DXMesh** mesh) {
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    if (!device) return D3DXCreateSphere(device, radius, slices, stacks, mesh, nullptr);
    char key[96];
    std::snprintf(key, sizeof key, "s:%a:%u:%u", double(radius), slices, stacks);
    const formats::FileStamp none;
    if (Entry* kept = TheShelf().Find(device, key, false, none)) {
        if (kept->object) *mesh = Handed<ID3DXMesh>(kept->object);
        return kept->result;
    }
    Entry entry{key, false, none};
    entry.result = D3DXCreateSphere(device, radius, slices, stacks, mesh, nullptr);
    if (entry.result >= 0 && *mesh) {
        entry.object = Handed<IUnknown>(*mesh);
        entry.bytes = MeshBytes(*mesh);
    } else if (entry.result >= 0) {
        entry.result = E_FAIL;
    }
    const HRESULT result = entry.result;
    TheShelf().Add(std::move(entry));
    return result;
}

bool EffectFailedBefore(IDirect3DDevice9* device, const char* fileName) {
    if (!device || !fileName) return false;
    const FileKey k = KeyOfFile('e', fileName);
    return TheShelf().Find(device, k.key, k.stamped, k.stamp) != nullptr;
}

void NoteEffectFailure(IDirect3DDevice9* device, const char* fileName) {
    if (!device || !fileName) return;
    FileKey k = KeyOfFile('e', fileName);
    TheShelf().Find(device, k.key, k.stamped, k.stamp);  // forgets another device's results
    TheShelf().Add(Entry{std::move(k.key), k.stamped, k.stamp});
}

void ReleaseSharedContent() {
    TheShelf().Clear();
    Names().clear();
}

std::size_t SharedContentCount() { return TheShelf().Count(); }

std::size_t SetContentBudget(std::size_t bytes) {
    const std::size_t before = Budget();
    Budget() = bytes ? bytes : DefaultBudget();
    return before;
}

}  // namespace scene
