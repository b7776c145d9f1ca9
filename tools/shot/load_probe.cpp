/*
 * Implements LoadProbe, a D3DXFactory that sits between the viewer and D3DX. Each overridden
 * creation call records a Request, runs the real D3DX function inside a Call and keeps its
 * HRESULT. While a Call runs, current_ points at its Request, so the diagnostics handler files the
 * loader's messages there; outside any call they go to otherReports. The text-open observer
 * records each text file read and classes it by the current phase. MarkLevelRead moves the phase
 * from Level to Models at the first mesh or sphere.
 */
#include "load_probe.h"

#include "platform/win32/cp1251.h"
#include "platform/win32/diagnostics.h"
#include "platform/win32/file_path.h"
#include "platform/win32/text_file.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <utility>

namespace shot {

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Settings: return "settings";
        case Kind::Level: return "level";
        case Kind::EffectList: return "effect list";
        case Kind::Mesh: return "mesh";
        case Kind::Texture: return "texture";
        case Kind::Effect: return "effect";
    }
    return "?";
}

const char* GuideSection(Kind kind) {
    switch (kind) {
        case Kind::Settings: return "docs/scene-folder.md#settings";
        case Kind::Level: return "docs/scene-folder.md#the-level";
        case Kind::EffectList: return "docs/scene-folder.md#effect-lists";
        case Kind::Mesh: return "docs/scene-folder.md#meshes";
        case Kind::Texture: return "docs/scene-folder.md#textures";
        case Kind::Effect: return "docs/effects.md#reading-an-effect-error";
    }
    return "docs/scene-folder.md";
}

const char kMessagesSection[] = "docs/scene-folder.md#messages-and-logs";

// One watched call: the hook steps aside so the real function runs, the
// loader's reports land on its request, and its time is added up.
class LoadProbe::Call {
public:
    // The factory is cleared while the call runs, so the real D3DX function does not come back
    // through this probe. The previous current_ is saved so that a nested call puts it back when
    // it ends.
    Call(LoadProbe& probe, Request* request, double* kindSeconds)
        : probe_(probe), kindSeconds_(kindSeconds), start_(std::chrono::steady_clock::now()) {
        SetD3DXFactory(nullptr);
        saved_ = probe_.current_;
        probe_.current_ = request;
    }
    ~Call() {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (kindSeconds_) *kindSeconds_ += s;
        // Calls with no kind counter (fonts, FVF meshes, spheres) add nothing to the phase's
        // hooked time, so their time stays inside the phase spans. For the other calls the time
        // counts both for their kind and for the phase that is current when the call ends.
        probe_.hookedSeconds[static_cast<int>(probe_.phase_)] += kindSeconds_ ? s : 0.0;
        probe_.current_ = saved_;
        SetD3DXFactory(&probe_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

private:
    LoadProbe& probe_;
    double* kindSeconds_;
    std::chrono::steady_clock::time_point start_;
    Request* saved_ = nullptr;
};

LoadProbe::LoadProbe(std::string levelPath, std::string standInMesh)
    : levelPath_(std::move(levelPath)), standInMesh_(std::move(standInMesh)) {}
LoadProbe::~LoadProbe() { Uninstall(); }

// Sets this probe as the D3DX hook, the diagnostics sink and the text-open observer. installed_
// makes repeated Uninstall calls, the destructor's included, do nothing after the first.
void LoadProbe::Install() {
    SetD3DXFactory(this);
    win32::SetDiagnosticHandler(&LoadProbe::OnDiagnostic, this);
    win32::SetTextOpenObserver(&LoadProbe::OnTextOpen, this);
    installed_ = true;
}

void LoadProbe::Uninstall() {
    if (!installed_) return;
    SetD3DXFactory(nullptr);
    win32::SetDiagnosticHandler(nullptr, nullptr);
    win32::SetTextOpenObserver(nullptr, nullptr);
    installed_ = false;
}

void LoadProbe::SetPhase(Phase phase) { phase_ = phase; }

void LoadProbe::OnDiagnostic(const char* text, void* context) {
    auto* probe = static_cast<LoadProbe*>(context);
    // The message goes to standard error in its own bytes. It is kept converted from Windows-1251
    // to UTF-8, on the running call's Request or, when no call runs, in otherReports.
    std::fprintf(stderr, "%s\n", text);
    const std::string line = win32::Cp1251ToUtf8(text);
    if (probe->current_)
        probe->current_->reasons.push_back(line);
    else
        probe->otherReports.push_back(line);
}

void LoadProbe::OnTextOpen(const char* windowsPath, const char* mode, bool opened, void* context) {
    auto* probe = static_cast<LoadProbe*>(context);
    if (mode[0] != 'r') return;  // the logs the viewer writes
    // Outside the Settings phase and the level file's first read, every text file read counts as
    // an effect list. The level file is recognised only by an exact match with levelPath_, and
    // only before level reading has ended.
    Kind kind = Kind::EffectList;
    if (probe->phase_ == Phase::Settings)
        kind = Kind::Settings;
    else if (probe->phase_ == Phase::Level && !probe->levelReadSeen &&
             windowsPath == probe->levelPath_)
        kind = Kind::Level;
    Request& r = probe->Record(kind, windowsPath);
    r.loaded = opened;
    // When a file exists but fails to open, the C library's reason is taken from errno. A missing
    // file gets no reason, because exists = false already says so.
    if (!opened && r.exists) r.reasons.push_back(std::string("cannot be read: ") + std::strerror(errno));
}

// Requests are merged on kind, name and naming mesh: a repeat only raises count and returns the
// first entry, with no new lookup on disk. The returned reference can be held across a watched
// call because requests is a deque, and push_back on a deque leaves earlier elements in place.
Request& LoadProbe::Record(Kind kind, const char* windowsName) {
    const std::string name = win32::Cp1251ToUtf8(windowsName ? windowsName : "");
    // A texture is tied to the last mesh only in the Models phase; textures loaded before the
    // first mesh have no `by`.
    const std::string by = kind == Kind::Texture && phase_ == Phase::Models ? lastMesh_ : std::string();
    for (Request& r : requests)
        if (r.kind == kind && r.name == name && r.by == by) {
            ++r.count;
            return r;
        }
    Request r;
    r.kind = kind;
    r.name = name;
    r.by = by;
    // A null name gives a request named "" that is never looked up on disk, so it counts as
    // missing.
    if (windowsName) {
        r.resolved = win32::ResolvePath(windowsName);
        struct stat info;
        r.exists = stat(r.resolved.c_str(), &info) == 0;
        // As written, with Windows separators: anything else the rules found differs in letter case.
        std::string literal = windowsName;
        for (char& c : literal)
            if (c == '\\') c = '/';
        // Compared on the raw bytes, before the conversion below. Tex\Wall.BMP found as
        // tex/wall.bmp differs from Tex/Wall.BMP but matches it when case is ignored, so
        // caseMatched is set. A file found exactly as written leaves it false.
        r.caseMatched = r.exists && r.resolved != literal && strcasecmp(r.resolved.c_str(), literal.c_str()) == 0;
        r.resolved = win32::Cp1251ToUtf8(r.resolved.c_str());
    }
    requests.push_back(std::move(r));
    return requests.back();
}

// Acts once, at the first mesh load or sphere in the Level phase: it stamps the end of level
// reading and switches to Models, from which point textures are tied to meshes.
void LoadProbe::MarkLevelRead() {
    if ((phase_ == Phase::Level) && !levelReadSeen) {
        levelReadSeen = true;
        levelRead = std::chrono::steady_clock::now();
        phase_ = Phase::Models;
    }
}

HRESULT LoadProbe::CreateFontA(IDirect3DDevice9* device, const D3DXFontArgs& args, ID3DXFont** font) {
    Call call(*this, nullptr, nullptr);
    return D3DXCreateFontFromArgs(device, args, font);
}

HRESULT LoadProbe::CreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName, const D3DXMACRO* defines,
                                         LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool,
                                         ID3DXEffect** effect, ID3DXBuffer** errors) {
    Request& r = Record(Kind::Effect, fileName);
    Call call(*this, &r, &effectSeconds);
    const HRESULT hr = D3DXCreateEffectFromFileA(device, fileName, defines, include, flags, pool, effect, errors);
    // The HRESULT is stored as its bit pattern; a negative HRESULT is a failure, so loaded is hr
    // >= 0.
    r.result = static_cast<unsigned long>(hr);
    r.loaded = hr >= 0;
    return hr;
}

HRESULT LoadProbe::LoadMeshFromXA(LPCSTR fileName, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                                  ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                                  ID3DXMesh** mesh) {
    MarkLevelRead();
    Request& r = Record(Kind::Mesh, fileName);
    // The stand-in mesh is no mesh of the scene: textures after it still belong to the one that failed.
    if (!fileName || strcasecmp(fileName, standInMesh_.c_str()) != 0 || lastMesh_.empty()) lastMesh_ = r.name;
    Call call(*this, &r, &meshSeconds);
    const HRESULT hr = D3DXLoadMeshFromXA(fileName, options, device, adjacency, materials, effectInstances,
                                          numMaterials, mesh);
    r.result = static_cast<unsigned long>(hr);
    r.loaded = hr >= 0;
    return hr;
}

HRESULT LoadProbe::CreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName, IDirect3DTexture9** texture) {
    Request& r = Record(Kind::Texture, fileName);
    Call call(*this, &r, &textureSeconds);
    const HRESULT hr = D3DXCreateTextureFromFileA(device, fileName, texture);
    r.result = static_cast<unsigned long>(hr);
    r.loaded = hr >= 0;
    return hr;
}

HRESULT LoadProbe::CreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                                 IDirect3DDevice9* device, ID3DXMesh** mesh) {
    Call call(*this, nullptr, nullptr);
    return D3DXCreateMeshFVF(numFaces, numVertices, options, fvf, device, mesh);
}

HRESULT LoadProbe::CreateSphere(IDirect3DDevice9* device, FLOAT radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                                ID3DXBuffer** adjacency) {
    MarkLevelRead();
    Call call(*this, nullptr, nullptr);
    return D3DXCreateSphere(device, radius, slices, stacks, mesh, adjacency);
}

}  // namespace shot
