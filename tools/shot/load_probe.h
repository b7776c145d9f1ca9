// Watches scene loading from outside the system code: the D3DX creation
// calls through the D3DX factory hook (timed, with their results), the text
// files opened (settings, level, effect lists), and what the loaders and the
// device report through the diagnostics sink while each call runs.
#pragma once

#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/d3dx9factory.h"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace shot {

enum class Kind { Settings, Level, EffectList, Mesh, Texture, Effect };
const char* KindName(Kind kind);
// Where the scene author's guide tells what a file of this kind may be and
// why it may fail: a document of docs/ and its section.
const char* GuideSection(Kind kind);
// The guide's section on message boxes and log lines.
extern const char kMessagesSection[];

// One file the scene asked for, under the name as written (UTF-8).
struct Request {
    Kind kind;
    std::string name;
    std::string resolved;  // on disk after the Windows name rules, relative to the folder
    bool exists = false;
    bool caseMatched = false;  // found only under another letter case
    bool loaded = false;
    unsigned long result = 0;  // the HRESULT of a D3DX call
    int count = 1;             // asked for this many times
    std::string by;            // the mesh whose material named a texture, when known
    std::vector<std::string> reasons;  // what the loader said, as it said it
};

enum class Phase { Settings, Device, Level, Models, Frames };

class LoadProbe final : public D3DXFactory {
public:
    // `levelPath`: the level file the viewer reads first, as it names it;
    // `standInMesh`: the mesh an object takes when its own fails.
    LoadProbe(std::string levelPath, std::string standInMesh);
    ~LoadProbe();
    LoadProbe(const LoadProbe&) = delete;
    LoadProbe& operator=(const LoadProbe&) = delete;

    void Install();
    void Uninstall();
    void SetPhase(Phase phase);

    std::deque<Request> requests;  // stays in place while a call holds one
    std::vector<std::string> otherReports;  // reported outside any watched call
    // Seconds spent inside the calls of each kind (meshes, textures, effects), and of all kinds per phase.
    double meshSeconds = 0, textureSeconds = 0, effectSeconds = 0;
    double hookedSeconds[5] = {};
    // When LoadScene made its first light marker or mesh: the end of reading the level.
    std::chrono::steady_clock::time_point levelRead{};
    bool levelReadSeen = false;

    HRESULT CreateFontA(IDirect3DDevice9* device, const D3DXFontArgs& args, ID3DXFont** font) override;
    HRESULT CreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName, const D3DXMACRO* defines,
                                  LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, ID3DXEffect** effect,
                                  ID3DXBuffer** errors) override;
    HRESULT LoadMeshFromXA(LPCSTR fileName, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                           ID3DXMesh** mesh) override;
    HRESULT CreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR fileName, IDirect3DTexture9** texture) override;
    HRESULT CreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh) override;
    HRESULT CreateSphere(IDirect3DDevice9* device, FLOAT radius, UINT slices, UINT stacks, ID3DXMesh** mesh,
                         ID3DXBuffer** adjacency) override;

private:
    class Call;
    static void OnDiagnostic(const char* text, void* context);
    static void OnTextOpen(const char* windowsPath, const char* mode, bool opened, void* context);
    Request& Record(Kind kind, const char* windowsName);
    void MarkLevelRead();

    std::string levelPath_;
    std::string standInMesh_;
    Phase phase_ = Phase::Settings;
    Request* current_ = nullptr;
    std::string lastMesh_;
    bool installed_ = false;
};

}  // namespace shot
