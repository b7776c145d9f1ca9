// D3DXCreateEffectFromFileA and ID3DXEffect on the OpenGL device.
//
// Parameters live in a CPU copy, each tightly packed as D3DX lays out a
// parameter's value; BeginPass and CommitChanges pack what the pass's stages
// read into their uniform blocks (uploaded by the device only when the bytes
// changed), set the textures and sampler states of the samplers the pass
// uses and the pass's render, sampler and texture stage states (and stage
// textures, Texture[n]), through the public device calls.
// Begin saves what the technique's passes change and End puts it back, as
// Direct3D's effects do unless told not to.
#include "platform/d3dx9/buffer.h"
#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/d3dx9factory.h"
#include "platform/d3dx9/d3dx9math.h"
#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/limits.h"

#include "platform/d3d9/com_object.h"
#include "platform/d3d9/effect_host.h"
#include "platform/win32/diagnostics.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace d3dx {

namespace {

constexpr std::size_t kMaxValueBytes = 64 * 1024;
constexpr DWORD kDoNotSaveState = D3DXFX_DONOTSAVESTATE;
constexpr DWORD kDoNotSaveShaderState = D3DXFX_DONOTSAVESHADERSTATE;
constexpr DWORD kDoNotSaveSamplerState = D3DXFX_DONOTSAVESAMPLERSTATE;

// A pass state resolved at creation: a constant, or a parameter read at
// BeginPass (for Texture[n], the texture parameter whose texture goes to stage n).
struct ResolvedState {
    FxStateKind kind;
    DWORD number;
    DWORD index;
    DWORD value;     // a one-word state's constant value
    int parameter;   // >= 0: the value comes from this parameter
    int width;       // numbers the state takes: 1 (value) or a vector's (floats)
    std::array<float, 16> floats;  // a light's or material's colour or vector, a matrix
    std::array<signed char, 4> components;  // the parameter's components a swizzle picks, -1 past the last
};

// A pass's programs, linked when a combination of its shaders is first drawn:
// shader arrays make vertex x pixel combinations, of which a file draws few.
constexpr int kFixedFunction = -1;
constexpr int kDoesNotLink = -2;

struct PassPrograms {
    // By vertexChoice * pixelChoices + pixelChoice: a program, kFixedFunction
    // or kDoesNotLink; absent until first drawn.
    std::unordered_map<std::size_t, int> programs;
    std::size_t vertexChoices = 1, pixelChoices = 1;
    std::vector<ResolvedState> states;
};

class Effect final : public d3d9::ComObject<ID3DXEffect> {
public:
    Effect(IDirect3DDevice9* device, d3d9::EffectHost* host, std::shared_ptr<const CompiledEffect> code)
        : host_(host), code_(std::move(code)) {
        device_.Reset(device);
        const FxFile& file = code_->file;
        // Values are held for every parameter: their number and bytes are
        // bounded before anything is reserved.
        if (file.parameters.size() > limits::kParameters) {
            const FxParameter& p = file.parameters[limits::kParameters];
            creationError_ = Where(p.where) + "more than " + std::to_string(limits::kParameters) + " parameters";
            return;
        }
        std::size_t total = 0;
        for (const FxParameter& p : file.parameters) {
            total += std::min(ValueBytes(p), kMaxValueBytes);
            if (total > limits::kParameterBytes) {
                creationError_ = Where(p.where) + "the parameters' values come to more than " +
                                 std::to_string(limits::kParameterBytes >> 20) + " MB";
                return;
            }
        }
        values_.resize(file.parameters.size());
        textures_.reset(new d3d9::ComRef<IDirect3DBaseTexture9>[file.parameters.size()]);
        for (std::size_t i = 0; i < file.parameters.size(); ++i) {
            const FxParameter& p = file.parameters[i];
            byName_[p.name] = i;
            values_[i].assign(std::min(ValueBytes(p), kMaxValueBytes), 0);
            if (p.hasDefault) {
                if (p.base == FxBaseType::kStruct && values_[i].size() < p.defaults.size() * 4)
                    values_[i].resize(std::min(p.defaults.size() * 4, kMaxValueBytes), 0);
                for (std::size_t k = 0; k < p.defaults.size() && (k + 1) * 4 <= values_[i].size(); ++k)
                    WriteWord(i, k, p.defaults[k]);
            }
        }
        // Struct parameters take the size the stages read.
        for (const FxTechniqueCode& t : code_->techniques)
            for (const FxPassCode& pass : t.passes)
                for (const auto* stages : {&pass.vertex, &pass.pixel})
                    for (const auto& stage : *stages)
                        if (stage)
                            for (const FxUniformLeaf& leaf : stage->block.leaves) {
                                std::size_t end = leaf.packedOffset + std::size_t(leaf.rows * leaf.columns) * 4;
                                if (end > values_[leaf.parameter].size() && end <= kMaxValueBytes)
                                    values_[leaf.parameter].resize(end, 0);
                            }
        for (std::size_t t = 0; t < code_->techniques.size(); ++t)
            if (code_->techniques[t].usable) {
                technique_ = int(t);
                break;
            }
    }

    // Resolves every pass's states and checks its stages against the
    // device's bounds; links the programs the first technique draws with
    // now (the rest when first drawn). False with the reason.
    bool Link(std::string* error) {
        if (!creationError_.empty()) {
            *error = creationError_;
            return false;
        }
        const FxFile& file = code_->file;
        passes_.resize(code_->techniques.size());
        for (std::size_t t = 0; t < code_->techniques.size(); ++t) {
            const FxTechniqueCode& tech = code_->techniques[t];
            if (!tech.usable) continue;
            for (std::size_t p = 0; p < tech.passes.size(); ++p) {
                const FxPassCode& pass = tech.passes[p];
                const FxPass& fp = file.techniques[t].passes[p];
                PassPrograms programs;
                programs.vertexChoices = std::max<std::size_t>(1, pass.vertex.size());
                programs.pixelChoices = std::max<std::size_t>(1, pass.pixel.size());
                if (!ResolveStates(fp, &programs.states, error)) return false;
                passes_[t].push_back(std::move(programs));
            }
        }
        if (technique_ >= 0)
            for (std::size_t p = 0; p < passes_[std::size_t(technique_)].size() && p < limits::kProgramsLinkedAtCreation; ++p)
                if (ProgramFor(std::size_t(technique_), p, error) == kDoesNotLink) return false;
        return true;
    }

    HRESULT SetTechnique(D3DXHANDLE technique) override {
        if (!technique) return D3DERR_INVALIDCALL;
        const FxFile& file = code_->file;
        for (std::size_t t = 0; t < file.techniques.size(); ++t)
            if (file.techniques[t].name == technique && code_->techniques[t].usable) {
                technique_ = int(t);
                return D3D_OK;
            }
        return D3DERR_INVALIDCALL;
    }

    HRESULT Begin(UINT* passes, DWORD flags) override {
        if (technique_ < 0) return D3DERR_INVALIDCALL;
        const auto& techPasses = passes_[std::size_t(technique_)];
        if (passes) *passes = UINT(techPasses.size());
        // A Begin without End before it: what that one kept is let go.
        for (auto& t : savedTextures_)
            if (t.second) t.second->Release();
        saved_.clear();
        savedTextures_.clear();
        savedLights_.clear();
        savedTransforms_.clear();
        materialSaved_ = false;
        saveFlags_ = flags;
        begun_ = true;
        if (flags & kDoNotSaveState) return D3D_OK;
        // What the technique's passes change, read back now and restored at End.
        IDirect3DDevice9* d = device_.Get();
        for (std::size_t p = 0; p < techPasses.size(); ++p) {
            for (const ResolvedState& s : techPasses[p].states) {
                Saved entry{s.kind, s.number, s.index, 0};
                if (Contains(entry)) continue;
                if (s.kind == FxStateKind::kRender && d->GetRenderState(D3DRENDERSTATETYPE(s.number), &entry.value) == D3D_OK)
                    saved_.push_back(entry);
                if (s.kind == FxStateKind::kSampler && !(flags & kDoNotSaveSamplerState) &&
                    d->GetSamplerState(s.index, D3DSAMPLERSTATETYPE(s.number), &entry.value) == D3D_OK)
                    saved_.push_back(entry);
                if (s.kind == FxStateKind::kTextureStage &&
                    d->GetTextureStageState(s.index, D3DTEXTURESTAGESTATETYPE(s.number), &entry.value) == D3D_OK)
                    saved_.push_back(entry);
                if (s.kind == FxStateKind::kTexture) SaveTexture(s.index);
                if (s.kind == FxStateKind::kLight || s.kind == FxStateKind::kLightEnable) SaveLight(s.index);
                if (s.kind == FxStateKind::kMaterial && !materialSaved_)
                    materialSaved_ = d->GetMaterial(&savedMaterial_) == D3D_OK;
                if (s.kind == FxStateKind::kTransform) SaveTransform(TransformOf(s));
            }
            if (flags & kDoNotSaveSamplerState) continue;
            ForEachSampler(std::size_t(technique_), p, [&](const FxSamplerUse& use) {
                const FxParameter& sampler = code_->file.parameters[use.parameter];
                for (const FxState& st : sampler.samplerStates) {
                    FxStateTarget target = LookUpState(st.name);
                    Saved entry{FxStateKind::kSampler, target.number, DWORD(use.unit), 0};
                    if (!Contains(entry) &&
                        d->GetSamplerState(DWORD(use.unit), D3DSAMPLERSTATETYPE(target.number), &entry.value) == D3D_OK)
                        saved_.push_back(entry);
                }
                SaveTexture(DWORD(use.unit));
            });
        }
        return D3D_OK;
    }

    HRESULT BeginPass(UINT pass) override {
        if (!begun_ || technique_ < 0) return D3DERR_INVALIDCALL;
        const auto& techPasses = passes_[std::size_t(technique_)];
        if (pass >= techPasses.size()) return D3DERR_INVALIDCALL;
        pass_ = int(pass);
        ApplyStates(techPasses[pass], false);
        return Commit(true) ? D3D_OK : E_FAIL;
    }

    HRESULT CommitChanges() override {
        if (pass_ < 0) return D3DERR_INVALIDCALL;
        // States that read parameters take what was set inside the pass.
        if (changed_) ApplyStates(passes_[std::size_t(technique_)][std::size_t(pass_)], true);
        return Commit(false) ? D3D_OK : E_FAIL;
    }

private:
    // The pass's states on the device; with `parametersOnly` just those
    // whose value comes from a parameter.
    void ApplyStates(const PassPrograms& passStates, bool parametersOnly) {
        IDirect3DDevice9* d = device_.Get();
        // Light and material fields gather into the device's light or
        // material, each written back once its run of fields ends.
        D3DLIGHT9 light;
        DWORD lightIndex = 0;
        bool editingLight = false, editingMaterial = false;
        D3DMATERIAL9 material;
        auto flushLight = [&] {
            if (editingLight) d->SetLight(lightIndex, &light);
            editingLight = false;
        };
        for (const ResolvedState& s : passStates.states) {
            if (parametersOnly && s.parameter < 0) continue;
            if (s.kind == FxStateKind::kTexture) {
                d->SetTexture(s.index, s.parameter >= 0 ? textures_[std::size_t(s.parameter)].Get() : nullptr);
                continue;
            }
            // The state's value now: one word, or a vector's floats.
            DWORD value = s.value;
            const float* floats = s.floats.data();
            std::array<float, 16> read;
            if (s.parameter >= 0) {
                double numbers[16];
                const std::size_t n = ReadNumbers(s, numbers);
                if (s.width == 1) {
                    if (!StateValueFromNumbers(FxStateTarget{s.kind, s.number}, numbers, n, &value)) value = 0;
                } else {
                    ResolvedState copy = s;
                    FillVector(numbers, n, &copy);
                    read = copy.floats;
                    floats = read.data();
                }
            }
            if (s.kind != FxStateKind::kLight || s.index != lightIndex) flushLight();
            switch (s.kind) {
                case FxStateKind::kRender: d->SetRenderState(D3DRENDERSTATETYPE(s.number), value); break;
                case FxStateKind::kSampler: d->SetSamplerState(s.index, D3DSAMPLERSTATETYPE(s.number), value); break;
                case FxStateKind::kTextureStage:
                    d->SetTextureStageState(s.index, D3DTEXTURESTAGESTATETYPE(s.number), value);
                    break;
                case FxStateKind::kLightEnable: d->LightEnable(s.index, value != 0); break;
                case FxStateKind::kLight:
                    if (!editingLight) {
                        lightIndex = s.index;
                        if (d->GetLight(lightIndex, &light) != D3D_OK) light = DefaultLight();
                        editingLight = true;
                    }
                    WriteFields(&light, sizeof light, s, value, floats);
                    break;
                case FxStateKind::kMaterial:
                    if (!editingMaterial && d->GetMaterial(&material) != D3D_OK) std::memset(&material, 0, sizeof material);
                    editingMaterial = true;
                    WriteFields(&material, sizeof material, s, value, floats);
                    break;
                case FxStateKind::kTransform: {
                    D3DMATRIX m;
                    std::memcpy(&m, floats, sizeof m);
                    d->SetTransform(TransformOf(s), &m);
                    break;
                }
                default: break;
            }
        }
        flushLight();
        if (editingMaterial) d->SetMaterial(&material);
    }

public:

    HRESULT EndPass() override {
        if (pass_ < 0) return D3DERR_INVALIDCALL;
        pass_ = -1;
        return D3D_OK;
    }

    HRESULT End() override {
        if (!begun_) return D3DERR_INVALIDCALL;
        begun_ = false;
        pass_ = -1;
        IDirect3DDevice9* d = device_.Get();
        if (!(saveFlags_ & kDoNotSaveShaderState) || !(saveFlags_ & kDoNotSaveState)) host_->UseEffectProgram(-1);
        for (const Saved& s : saved_) {
            if (s.kind == FxStateKind::kRender) d->SetRenderState(D3DRENDERSTATETYPE(s.number), s.value);
            if (s.kind == FxStateKind::kSampler) d->SetSamplerState(s.index, D3DSAMPLERSTATETYPE(s.number), s.value);
            if (s.kind == FxStateKind::kTextureStage)
                d->SetTextureStageState(s.index, D3DTEXTURESTAGESTATETYPE(s.number), s.value);
        }
        for (auto& t : savedTextures_) {
            d->SetTexture(t.first, t.second);
            if (t.second) t.second->Release();
        }
        for (const SavedLight& l : savedLights_) {
            d->SetLight(l.index, &l.light);
            d->LightEnable(l.index, l.enabled);
        }
        if (materialSaved_) d->SetMaterial(&savedMaterial_);
        for (const auto& t : savedTransforms_) d->SetTransform(t.first, &t.second);
        saved_.clear();
        savedTextures_.clear();
        savedLights_.clear();
        savedTransforms_.clear();
        materialSaved_ = false;
        return D3D_OK;
    }

    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX* matrix) override {
        int i = Find(name);
        if (i < 0 || !matrix || !IsNumeric(std::size_t(i))) return D3DERR_INVALIDCALL;
        const FxParameter& p = code_->file.parameters[std::size_t(i)];
        const float* m = reinterpret_cast<const float*>(matrix);
        // A parameter smaller than 4 x 4 takes the matrix's upper left part.
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.columns; ++c) WriteWord(std::size_t(i), std::size_t(r * p.columns + c), m[r * 4 + c]);
        if (p.rows == 1)  // a vector parameter: the first row
            for (int c = 0; c < p.columns; ++c) WriteWord(std::size_t(i), std::size_t(c), m[c]);
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetValue(D3DXHANDLE name, LPCVOID data, UINT bytes) override {
        int i = Find(name);
        if (i < 0 || !data) return D3DERR_INVALIDCALL;
        const FxParameter& p = code_->file.parameters[std::size_t(i)];
        if (p.base == FxBaseType::kTexture) {
            if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* t = nullptr;
            std::memcpy(&t, data, sizeof t);
            return SetTexture(name, t);
        }
        if (!IsNumeric(std::size_t(i)) && p.base != FxBaseType::kStruct) return D3DERR_INVALIDCALL;
        std::vector<unsigned char>& v = values_[std::size_t(i)];
        std::size_t n = std::min<std::size_t>(bytes, kMaxValueBytes);
        if (v.size() < n && p.base == FxBaseType::kStruct) v.resize(n, 0);
        std::memcpy(v.data(), data, std::min(n, v.size()));
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetFloat(D3DXHANDLE name, FLOAT value) override {
        int i = Find(name);
        if (i < 0 || !IsNumeric(std::size_t(i))) return D3DERR_INVALIDCALL;
        WriteWord(std::size_t(i), 0, value);
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4* vector) override {
        int i = Find(name);
        if (i < 0 || !vector || !IsNumeric(std::size_t(i))) return D3DERR_INVALIDCALL;
        const FxParameter& p = code_->file.parameters[std::size_t(i)];
        const float* v = reinterpret_cast<const float*>(vector);
        std::size_t n = std::min<std::size_t>(4, std::size_t(p.rows * p.columns));
        for (std::size_t k = 0; k < n; ++k) WriteWord(std::size_t(i), k, v[k]);
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9* texture) override {
        int i = Find(name);
        if (i < 0 || code_->file.parameters[std::size_t(i)].base != FxBaseType::kTexture) return D3DERR_INVALIDCALL;
        textures_[std::size_t(i)].Reset(texture);
        changed_ = true;
        return D3D_OK;
    }

private:
    struct Saved {
        FxStateKind kind;
        DWORD number, index, value;
    };

    ~Effect() override {
        for (auto& t : savedTextures_)
            if (t.second) t.second->Release();
    }

    bool Contains(const Saved& e) const {
        for (const Saved& s : saved_)
            if (s.kind == e.kind && s.number == e.number && s.index == e.index) return true;
        return false;
    }

    // A sampler_state's state as written (LINEAR, 0x80) or as a constant
    // expression (-0.5, float4(1, 0, 0, 1) for BorderColor).
    static bool SamplerStateValue(const FxStateTarget& target, const FxState& st, DWORD* value) {
        if (StateValue(target, st.value, value)) return true;
        if (!st.constant) return false;
        double numbers[4];
        const std::size_t n = std::min<std::size_t>(4, st.numbers.size());
        for (std::size_t k = 0; k < n; ++k) numbers[k] = st.numbers[k];
        return StateValueFromNumbers(target, numbers, n, value);
    }

    // A light the pass names, as it was: one never set reads as Direct3D's
    // default light, disabled.
    void SaveLight(DWORD index) {
        for (const SavedLight& l : savedLights_)
            if (l.index == index) return;
        SavedLight saved{index, DefaultLight(), FALSE};
        IDirect3DDevice9* d = device_.Get();
        if (d->GetLight(index, &saved.light) != D3D_OK) saved.light = DefaultLight();
        if (d->GetLightEnable(index, &saved.enabled) != D3D_OK) saved.enabled = FALSE;
        savedLights_.push_back(saved);
    }

    void SaveTransform(D3DTRANSFORMSTATETYPE type) {
        for (const auto& t : savedTransforms_)
            if (t.first == type) return;
        D3DMATRIX m;
        if (device_.Get()->GetTransform(type, &m) == D3D_OK) savedTransforms_.push_back({type, m});
    }

    static D3DTRANSFORMSTATETYPE TransformOf(const ResolvedState& s) {
        // WorldTransform[n] and TextureTransform[n] count from their first matrix.
        const bool indexed = s.number == D3DTS_WORLD || s.number == D3DTS_TEXTURE0;
        return D3DTRANSFORMSTATETYPE(s.number + (indexed ? s.index : 0));
    }

    // Direct3D's default light: white, directional, along +z.
    static D3DLIGHT9 DefaultLight() {
        D3DLIGHT9 light;
        std::memset(&light, 0, sizeof light);
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        return light;
    }

    // A light or material field: the state's number is its first 4-byte word.
    static void WriteFields(void* object, std::size_t size, const ResolvedState& s, DWORD value, const float* floats) {
        unsigned char* bytes = static_cast<unsigned char*>(object);
        const std::size_t at = std::size_t(s.number) * 4;
        if (s.width == 1) {
            if (at + 4 <= size) std::memcpy(bytes + at, &value, 4);
            return;
        }
        const std::size_t n = std::size_t(s.width) * 4;
        if (at + n <= size) std::memcpy(bytes + at, floats, n);
    }

    void SaveTexture(DWORD unit) {
        for (auto& t : savedTextures_)
            if (t.first == unit) return;
        IDirect3DBaseTexture9* previous = nullptr;
        device_.Get()->GetTexture(unit, &previous);  // the reference is released after End restores it
        savedTextures_.push_back({unit, previous});
    }

    int Find(D3DXHANDLE name) const {
        if (!name) return -1;
        // A name past the short-string size would allocate a key at every
        // call: the key's buffer is kept and reused instead.
        lookupKey_.assign(name);
        auto found = byName_.find(lookupKey_);
        return found == byName_.end() ? -1 : int(found->second);
    }

    bool IsNumeric(std::size_t i) const {
        FxBaseType b = code_->file.parameters[i].base;
        return b == FxBaseType::kFloat || b == FxBaseType::kInt || b == FxBaseType::kBool;
    }

    // One 4-byte word of a parameter's value, in the parameter's own type.
    void WriteWord(std::size_t i, std::size_t word, float value) {
        std::vector<unsigned char>& v = values_[i];
        if ((word + 1) * 4 > v.size()) return;
        FxBaseType b = code_->file.parameters[i].base;
        if (b == FxBaseType::kInt) {
            std::int32_t n = std::isfinite(value) ? std::int32_t(std::max(-2147483648.0f, std::min(value, 2147483520.0f))) : 0;
            std::memcpy(v.data() + word * 4, &n, 4);
        } else if (b == FxBaseType::kBool) {
            std::uint32_t n = value != 0.0f ? 1u : 0u;
            std::memcpy(v.data() + word * 4, &n, 4);
        } else {
            std::memcpy(v.data() + word * 4, &value, 4);
        }
    }

    int ChoiceIndex(int parameter, std::size_t choices) const {
        if (parameter < 0 || choices <= 1) return 0;
        const std::vector<unsigned char>& v = values_[std::size_t(parameter)];
        if (v.size() < 4) return 0;
        std::int32_t n = 0;
        if (code_->file.parameters[std::size_t(parameter)].base == FxBaseType::kFloat) {
            float f;
            std::memcpy(&f, v.data(), 4);
            n = std::isfinite(f) ? std::int32_t(std::max(0.0f, std::min(f, 65535.0f))) : 0;
        } else {
            std::memcpy(&n, v.data(), 4);
        }
        // An index past the array takes its last shader, never memory beyond it.
        return int(std::max<std::int32_t>(0, std::min<std::int32_t>(n, std::int32_t(choices) - 1)));
    }

    // Every sampler a pass's stages read, visited in place: Begin runs every
    // frame and allocates nothing.
    template <class Visit>
    void ForEachSampler(std::size_t technique, std::size_t pass, Visit visit) const {
        const FxPassCode& code = code_->techniques[technique].passes[pass];
        for (const auto* stages : {&code.vertex, &code.pixel})
            for (const auto& stage : *stages)
                if (stage)
                    for (const FxSamplerUse& use : stage->samplers) visit(use);
    }

    std::string Where(const FxLocation& where) const { return where.file + "(" + std::to_string(where.line) + "): "; }

    std::string PassName(std::size_t t, std::size_t p) const {
        const FxTechnique& technique = code_->file.techniques[t];
        const FxPass& pass = technique.passes[p];
        return Where(pass.where) + "pass '" + pass.name + "' of technique '" + technique.name + "'";
    }

    static std::size_t ValueBytes(const FxParameter& p) {
        if (p.base != FxBaseType::kFloat && p.base != FxBaseType::kInt && p.base != FxBaseType::kBool) return 0;
        return std::size_t(std::max(0, p.rows * p.columns)) * std::size_t(std::max(1, p.arraySize)) * 4;
    }

    // The program of pass p's shader combination chosen by the parameters
    // now, linked on first use: a handle, kFixedFunction, or kDoesNotLink
    // with the reason in `error`.
    int ProgramFor(std::size_t t, std::size_t p, std::string* error) {
        const FxPassCode& code = code_->techniques[t].passes[p];
        PassPrograms& programs = passes_[t][p];
        const std::size_t v = std::size_t(ChoiceIndex(code.vertexIndexParameter, programs.vertexChoices));
        const std::size_t x = std::size_t(ChoiceIndex(code.pixelIndexParameter, programs.pixelChoices));
        const std::size_t key = v * programs.pixelChoices + x;
        auto found = programs.programs.find(key);
        if (found != programs.programs.end()) {
            if (found->second == kDoesNotLink) *error = PassName(t, p) + " does not link";
            return found->second;
        }
        const FxStageCode* vs = v < code.vertex.size() ? code.vertex[v].get() : nullptr;
        const FxStageCode* ps = x < code.pixel.size() ? code.pixel[x].get() : nullptr;
        int handle = kFixedFunction;
        auto shared = byStages_.find({vs, ps});  // passes naming the same shaders share a program
        if (shared != byStages_.end()) {
            handle = shared->second;
            if (handle == kDoesNotLink) *error = PassName(t, p) + " does not link";
        } else if (vs || ps) {
            std::string log;
            if (linked_ >= limits::kLinkedPrograms) {
                *error = PassName(t, p) + ": the effect draws with more than " +
                         std::to_string(limits::kLinkedPrograms) + " shader combinations";
                handle = kDoesNotLink;
            } else {
                ++linked_;
                handle = host_->LinkEffectProgram(vs ? vs->glsl : std::string(), ps ? ps->glsl : std::string(), &log);
                if (handle < 0) {
                    *error = PassName(t, p) + " does not link: " + log;
                    handle = kDoesNotLink;
                }
            }
            byStages_.emplace(std::make_pair(vs, ps), handle);
        }
        programs.programs.emplace(key, handle);
        return handle;
    }

    // False when the pass's shaders cannot draw (reported once).
    bool Commit(bool passStart) {
        const std::size_t t = std::size_t(technique_), p = std::size_t(pass_);
        const FxPassCode& code = code_->techniques[t].passes[p];
        const PassPrograms& programs = passes_[t][p];
        int vi = ChoiceIndex(code.vertexIndexParameter, programs.vertexChoices);
        int pi = ChoiceIndex(code.pixelIndexParameter, programs.pixelChoices);
        const std::size_t before = programs.programs.size();
        std::string error;
        const int program = ProgramFor(t, p, &error);
        if (program == kDoesNotLink) {
            if (programs.programs.size() != before) {
                const std::string line = "effect " + error;
                win32::ReportDiagnostic(line.c_str());
            }
            host_->UseEffectProgram(kFixedFunction);
            return false;
        }
        host_->UseEffectProgram(program);
        const FxStageCode* vs = std::size_t(vi) < code.vertex.size() ? code.vertex[std::size_t(vi)].get() : nullptr;
        const FxStageCode* ps = std::size_t(pi) < code.pixel.size() ? code.pixel[std::size_t(pi)].get() : nullptr;
        if (!changed_ && !passStart) return true;
        changed_ = false;
        int stageNumber = 0;
        IDirect3DDevice9* d = device_.Get();
        for (const FxStageCode* stage : {vs, ps}) {
            const int number = stageNumber++;
            if (!stage) continue;
            if (stage->block.size > 0) {
                scratch_.resize(stage->block.size);
                PackBlock(stage->block, values_, scratch_.data());
                host_->SetEffectParameters(number, scratch_.data(), scratch_.size());
            }
            for (const FxSamplerUse& use : stage->samplers) {
                const FxParameter& sampler = code_->file.parameters[use.parameter];
                if (!sampler.samplerTexture.empty()) {
                    auto found = byName_.find(sampler.samplerTexture);
                    d->SetTexture(DWORD(use.unit), found == byName_.end() ? nullptr : textures_[found->second].Get());
                }
                if (!passStart) continue;
                for (const FxState& st : sampler.samplerStates) {
                    FxStateTarget target = LookUpState(st.name);
                    DWORD value = 0;
                    if (SamplerStateValue(target, st, &value))
                        d->SetSamplerState(DWORD(use.unit), D3DSAMPLERSTATETYPE(target.number), value);
                }
            }
        }
        return true;
    }

    bool ResolveStates(const FxPass& pass, std::vector<ResolvedState>* out, std::string* error) {
        for (const FxState& s : pass.states) {
            FxStateTarget target = LookUpState(s.name);
            if (target.kind == FxStateKind::kUnknown || target.kind == FxStateKind::kIgnored ||
                target.kind == FxStateKind::kShader)
                continue;
            ResolvedState r{target.kind, target.number, DWORD(s.index), 0, -1, StateWidth(target), {}, {-1, -1, -1, -1}};
            auto bad = [&](const std::string& what) {
                *error = s.where.file + "(" + std::to_string(s.where.line) + "): " + what;
                return false;
            };
            if (target.kind == FxStateKind::kTexture) {
                // A texture parameter for stage `index`, or NULL for none.
                const std::string& name = s.reference;
                auto found = byName_.find(name);
                const bool none = Lower(name) == "null" || (s.constant && s.numbers.size() == 1 && s.numbers[0] == 0.0f);
                if (!none && (found == byName_.end() || code_->file.parameters[found->second].base != FxBaseType::kTexture))
                    return bad("'" + s.value + "' is no texture for the state '" + s.name + "'");
                if (!none) r.parameter = int(found->second);
                out->push_back(r);
                continue;
            }
            // A symbolic name or a number as written, then a constant
            // expression, then a numeric parameter, read at BeginPass.
            DWORD word = 0;
            const bool text = StateValue(target, s.value, &word);
            if (r.width == 1 && text) {
                r.value = word;
            } else if (s.constant && r.width == 1) {
                double numbers[16];
                std::size_t n = std::min<std::size_t>(16, s.numbers.size());
                for (std::size_t k = 0; k < n; ++k) numbers[k] = s.numbers[k];
                StateValueFromNumbers(target, numbers, n, &r.value);
            } else if (s.constant) {
                FillVector(s.numbers.data(), s.numbers.size(), &r);
            } else {
                auto found = s.reference.empty() ? byName_.end() : byName_.find(s.reference);
                if (found == byName_.end() || !IsNumeric(found->second))
                    return bad("bad value '" + s.value + "' for the state '" + s.name + "'");
                r.parameter = int(found->second);
                for (std::size_t c = 0; c < s.components.size() && c < r.components.size(); ++c)
                    r.components[c] = static_cast<signed char>(s.components[c]);
            }
            out->push_back(r);
        }
        return true;
    }

    static std::string Lower(std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // A vector state's floats from `count` numbers: a colour missing its
    // alpha is opaque, the rest of a vector or matrix 0.
    template <class Number>
    static void FillVector(const Number* numbers, std::size_t count, ResolvedState* r) {
        r->floats.fill(0.0f);
        if (r->width == 4) r->floats[3] = 1.0f;
        for (std::size_t k = 0; k < count && k < std::size_t(r->width); ++k)
            r->floats[k] = std::isfinite(numbers[k]) ? float(numbers[k]) : 0.0f;
    }

    // The numbers a parameter-valued state reads now: the parameter's words
    // as floats, or the components its swizzle picks.
    std::size_t ReadNumbers(const ResolvedState& s, double* out) const {
        const std::size_t i = std::size_t(s.parameter);
        const std::vector<unsigned char>& v = values_[i];
        const FxBaseType base = code_->file.parameters[i].base;
        auto word = [&](std::size_t k) {
            if ((k + 1) * 4 > v.size()) return 0.0;
            if (base == FxBaseType::kFloat) {
                float f;
                std::memcpy(&f, v.data() + k * 4, 4);
                return double(f);
            }
            std::int32_t n;
            std::memcpy(&n, v.data() + k * 4, 4);
            return double(n);
        };
        if (s.components[0] >= 0) {
            std::size_t n = 0;
            for (signed char c : s.components)
                if (c >= 0) out[n++] = word(std::size_t(c));
            return n;
        }
        const std::size_t n = std::min<std::size_t>(16, v.size() / 4);
        for (std::size_t k = 0; k < n; ++k) out[k] = word(k);
        return n;
    }

    d3d9::ComRef<IDirect3DDevice9> device_;
    d3d9::EffectHost* host_;
    std::shared_ptr<const CompiledEffect> code_;
    std::unordered_map<std::string, std::size_t> byName_;
    mutable std::string lookupKey_;
    std::vector<std::vector<unsigned char>> values_;
    std::unique_ptr<d3d9::ComRef<IDirect3DBaseTexture9>[]> textures_;
    std::vector<std::vector<PassPrograms>> passes_;
    std::vector<Saved> saved_;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> savedTextures_;
    struct SavedLight {
        DWORD index;
        D3DLIGHT9 light;
        BOOL enabled;
    };
    std::vector<SavedLight> savedLights_;
    std::vector<std::pair<D3DTRANSFORMSTATETYPE, D3DMATRIX>> savedTransforms_;
    D3DMATERIAL9 savedMaterial_;
    bool materialSaved_ = false;
    std::vector<unsigned char> scratch_;
    std::string creationError_;  // a bound the file's parameters broke
    std::size_t linked_ = 0;     // programs linked by this effect
    std::map<std::pair<const FxStageCode*, const FxStageCode*>, int> byStages_;
    int technique_ = -1, pass_ = -1;
    DWORD saveFlags_ = 0;
    bool begun_ = false, changed_ = true;
};

// True the first time an effect is made from this compiled file. The weak
// references keep each file's control block, so a later file never takes an
// earlier one's place; expired ones are dropped as the set grows.
bool FirstCreationOf(const std::shared_ptr<const CompiledEffect>& code) {
    static std::mutex mutex;
    static std::set<std::weak_ptr<const CompiledEffect>, std::owner_less<std::weak_ptr<const CompiledEffect>>> seen;
    std::lock_guard<std::mutex> lock(mutex);
    if (seen.size() >= 256)
        for (auto it = seen.begin(); it != seen.end();) it = it->expired() ? seen.erase(it) : std::next(it);
    return seen.insert(code).second;
}

}  // namespace

}  // namespace d3dx

HRESULT D3DXCreateEffectFromFileA(IDirect3DDevice9* device, LPCSTR fileName, const D3DXMACRO* defines,
                                  LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, ID3DXEffect** effect,
                                  ID3DXBuffer** compilationErrors) {
    if (D3DXFactory* factory = D3DXFactoryOf(device))
        return factory->CreateEffectFromFileA(device, fileName, defines, include, flags, pool, effect,
                                              compilationErrors);
    if (effect) *effect = nullptr;
    if (compilationErrors) *compilationErrors = nullptr;
    if (!device || !fileName || !effect) return D3DERR_INVALIDCALL;
    d3d9::EffectHost* host = d3d9::EffectHostOf(device);
    if (!host) return D3DERR_INVALIDCALL;
    std::string error;
    auto code = d3dx::CompileEffectFile(fileName, defines, include, &error);
    d3dx::Effect* made = nullptr;
    if (code) {
        try {
            made = new d3dx::Effect(device, host, code);
            if (!made->Link(&error)) {
                made->Release();
                made = nullptr;
            }
        } catch (const std::bad_alloc&) {
            if (made) made->Release();
            made = nullptr;
            error = std::string(fileName) + ": out of memory creating the effect";
        }
    }
    if (!made) {
        // The system shows only the path; the reason goes to the diagnostics
        // and into the error buffer, naming the file and line.
        const std::string line = "effect " + error;
        win32::ReportDiagnostic(line.c_str());
        if (compilationErrors) *compilationErrors = d3dx::MakeBuffer(error.c_str(), error.size() + 1);
        return E_FAIL;
    }
    // What the file does that is ignored goes into the buffer, as Direct3D's
    // compiler gives its warnings on success, and to the diagnostics once
    // per loaded file, not once for each object that shares it.
    std::string warnings;
    const bool report = !code->file.warnings.empty() && d3dx::FirstCreationOf(code);
    for (const d3dx::FxError& w : code->file.warnings) {
        const std::string line = w.where.file + "(" + std::to_string(w.where.line) + "): warning: " + w.message;
        if (report) win32::ReportDiagnostic(("effect " + line).c_str());
        warnings += line + "\n";
    }
    if (compilationErrors && !warnings.empty()) *compilationErrors = d3dx::MakeBuffer(warnings.c_str(), warnings.size() + 1);
    *effect = made;
    return D3D_OK;
}
