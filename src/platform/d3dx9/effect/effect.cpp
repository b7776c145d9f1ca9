// D3DXCreateEffectFromFileA and ID3DXEffect on the OpenGL device.
//
// An effect is two parts. What the file makes is the same for every object
// that names it and is built once per compiled file and device: the
// parameters' names and layout, their default values, each pass's states,
// and the GL programs, linked when a shader combination is first drawn by
// any of them (EffectShape, shared and never changed but for that program
// table). Each ID3DXEffect holds only what can differ between objects: the
// current parameter values (the shape's defaults until the first Set writes
// a copy of its own), textures, technique and pass, and what Begin saved.
// So a level of a thousand objects naming one file costs one shape and a
// thousand small instances.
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
#include "platform/d3dx9/effect/effect.h"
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

constexpr int kFixedFunction = -1;
constexpr int kDoesNotLink = -2;

std::string Where(const FxLocation& where) { return where.file + "(" + std::to_string(where.line) + "): "; }

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A vector state's floats from `count` numbers: a colour missing its
// alpha is opaque, the rest of a vector or matrix 0.
template <class Number>
void FillVector(const Number* numbers, std::size_t count, ResolvedState* r) {
    r->floats.fill(0.0f);
    if (r->width == 4) r->floats[3] = 1.0f;
    for (std::size_t k = 0; k < count && k < std::size_t(r->width); ++k)
        r->floats[k] = std::isfinite(numbers[k]) ? float(numbers[k]) : 0.0f;
}

std::size_t ValueBytes(const FxParameter& p) {
    if (p.base != FxBaseType::kFloat && p.base != FxBaseType::kInt && p.base != FxBaseType::kBool) return 0;
    return std::size_t(std::max(0, p.rows * p.columns)) * std::size_t(std::max(1, p.arraySize)) * 4;
}

// A pass as every instance draws it: its states resolved, and how many
// shaders each of its shader arrays offers.
struct PassShape {
    std::vector<ResolvedState> states;
    std::size_t vertexChoices = 1, pixelChoices = 1;
};

// What every instance of one compiled file on one device shares. Made once
// (Make) and read only afterwards, but for the program table, which fills
// as combinations are first drawn. Effects are made and drawn on the
// device's thread, as Direct3D's are.
class EffectShape {
public:
    // The shape of `code` on `host`: null with the reason in `error` when a
    // bound is broken, a pass state names what is not there, or a pass of
    // the first technique does not link.
    static std::shared_ptr<EffectShape> Make(std::shared_ptr<const CompiledEffect> code, d3d9::EffectHost* host,
                                             std::string* error) {
        std::shared_ptr<EffectShape> shape(new EffectShape(std::move(code), host));
        if (!shape->Lay(error) || !shape->Resolve(error) || !shape->LinkFirstTechnique(error)) return nullptr;
        return shape;
    }

    const CompiledEffect& code() const { return *code_; }
    const FxParameter& parameter(std::size_t i) const { return code_->file.parameters[i]; }
    d3d9::EffectHost* host() const { return host_; }
    int firstTechnique() const { return firstTechnique_; }
    const std::vector<PassShape>& passes(std::size_t technique) const { return passes_[technique]; }
    const std::vector<unsigned char>& defaults() const { return defaults_; }
    const std::vector<std::size_t>& offsets() const { return offsets_; }
    const std::vector<std::size_t>& sizes() const { return sizes_; }
    std::size_t textureCount() const { return textureCount_; }
    // The texture slot of a texture parameter, -1 for any other.
    int textureSlot(std::size_t i) const { return textureSlots_[i]; }

    int Find(D3DXHANDLE name) const {
        if (!name) return -1;
        // A name past the short-string size would allocate a key at every
        // call: the key's buffer is kept and reused instead.
        static thread_local std::string key;
        key.assign(name);
        auto found = byName_.find(key);
        return found == byName_.end() ? -1 : int(found->second);
    }
    int Find(const std::string& name) const {
        auto found = byName_.find(name);
        return found == byName_.end() ? -1 : int(found->second);
    }

    bool IsNumeric(std::size_t i) const {
        FxBaseType b = parameter(i).base;
        return b == FxBaseType::kFloat || b == FxBaseType::kInt || b == FxBaseType::kBool;
    }

    std::string PassName(std::size_t t, std::size_t p) const {
        const FxTechnique& technique = code_->file.techniques[t];
        const FxPass& pass = technique.passes[p];
        return Where(pass.where) + "pass '" + pass.name + "' of technique '" + technique.name + "'";
    }

    // The program of pass p's combination of vertex shader v and pixel
    // shader x, linked on its first use by any instance: a handle,
    // kFixedFunction, or kDoesNotLink with the reason in `error`. `first`
    // tells whether this call made the entry.
    int ProgramFor(std::size_t t, std::size_t p, std::size_t v, std::size_t x, std::string* error, bool* first) {
        const FxPassCode& code = code_->techniques[t].passes[p];
        const PassShape& pass = passes_[t][p];
        auto& programs = programs_[t][p];
        const std::size_t key = v * pass.pixelChoices + x;
        *first = false;
        auto found = programs.find(key);
        if (found != programs.end()) {
            if (found->second == kDoesNotLink) *error = PassName(t, p) + " does not link";
            return found->second;
        }
        *first = true;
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
        programs.emplace(key, handle);
        return handle;
    }

private:
    EffectShape(std::shared_ptr<const CompiledEffect> code, d3d9::EffectHost* host)
        : code_(std::move(code)), host_(host) {}

    // Every parameter's place in an instance's values, and their defaults.
    // Their number and bytes are bounded before anything is reserved.
    bool Lay(std::string* error) {
        const FxFile& file = code_->file;
        if (file.parameters.size() > limits::kParameters) {
            const FxParameter& p = file.parameters[limits::kParameters];
            *error = Where(p.where) + "more than " + std::to_string(limits::kParameters) + " parameters";
            return false;
        }
        std::size_t total = 0;
        for (const FxParameter& p : file.parameters) {
            total += std::min(ValueBytes(p), kMaxValueBytes);
            if (total > limits::kParameterBytes) {
                *error = Where(p.where) + "the parameters' values come to more than " +
                         std::to_string(limits::kParameterBytes >> 20) + " MB";
                return false;
            }
        }
        const std::size_t n = file.parameters.size();
        sizes_.assign(n, 0);
        textureSlots_.assign(n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            const FxParameter& p = file.parameters[i];
            byName_[p.name] = i;
            sizes_[i] = std::min(ValueBytes(p), kMaxValueBytes);
            // A struct holds what its defaults give and what the stages read.
            if (p.base == FxBaseType::kStruct && p.hasDefault)
                sizes_[i] = std::max(sizes_[i], std::min(p.defaults.size() * 4, kMaxValueBytes));
            if (p.base == FxBaseType::kTexture) textureSlots_[i] = int(textureCount_++);
        }
        for (const FxTechniqueCode& t : code_->techniques)
            for (const FxPassCode& pass : t.passes)
                for (const auto* stages : {&pass.vertex, &pass.pixel})
                    for (const auto& stage : *stages)
                        if (stage)
                            for (const FxUniformLeaf& leaf : stage->block.leaves) {
                                std::size_t end = leaf.packedOffset + std::size_t(leaf.rows * leaf.columns) * 4;
                                if (leaf.parameter < n && end > sizes_[leaf.parameter] && end <= kMaxValueBytes)
                                    sizes_[leaf.parameter] = end;
                            }
        offsets_.assign(n, 0);
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            offsets_[i] = at;
            at += sizes_[i];
        }
        if (at > limits::kParameterBytes + kMaxValueBytes * 4) {
            *error = file.parameters.empty() ? std::string() : Where(file.parameters.back().where);
            *error += "the parameters' values come to more than " + std::to_string(limits::kParameterBytes >> 20) + " MB";
            return false;
        }
        defaults_.assign(at, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const FxParameter& p = file.parameters[i];
            if (!p.hasDefault) continue;
            for (std::size_t k = 0; k < p.defaults.size() && (k + 1) * 4 <= sizes_[i]; ++k)
                WriteWordOf(p.base, defaults_.data() + offsets_[i] + k * 4, p.defaults[k]);
        }
        for (std::size_t t = 0; t < code_->techniques.size(); ++t)
            if (code_->techniques[t].usable) {
                firstTechnique_ = int(t);
                break;
            }
        return true;
    }

    // Resolves every pass's states.
    bool Resolve(std::string* error) {
        const FxFile& file = code_->file;
        passes_.resize(code_->techniques.size());
        programs_.resize(code_->techniques.size());
        for (std::size_t t = 0; t < code_->techniques.size(); ++t) {
            const FxTechniqueCode& tech = code_->techniques[t];
            if (!tech.usable) continue;
            for (std::size_t p = 0; p < tech.passes.size(); ++p) {
                const FxPassCode& pass = tech.passes[p];
                PassShape shape;
                shape.vertexChoices = std::max<std::size_t>(1, pass.vertex.size());
                shape.pixelChoices = std::max<std::size_t>(1, pass.pixel.size());
                if (!ResolveStates(file.techniques[t].passes[p], &shape.states, error)) return false;
                passes_[t].push_back(std::move(shape));
            }
            programs_[t].resize(passes_[t].size());
        }
        return true;
    }

    // Links the programs the first technique draws with at the parameters'
    // defaults now, so that a file whose shaders cannot link fails at
    // creation (the rest link when first drawn).
    bool LinkFirstTechnique(std::string* error) {
        if (firstTechnique_ < 0) return true;
        const std::size_t t = std::size_t(firstTechnique_);
        for (std::size_t p = 0; p < passes_[t].size() && p < limits::kProgramsLinkedAtCreation; ++p) {
            const FxPassCode& code = code_->techniques[t].passes[p];
            const std::size_t v = ChoiceIndexOf(code.vertexIndexParameter, passes_[t][p].vertexChoices, defaults_.data());
            const std::size_t x = ChoiceIndexOf(code.pixelIndexParameter, passes_[t][p].pixelChoices, defaults_.data());
            bool first = false;
            if (ProgramFor(t, p, v, x, error, &first) == kDoesNotLink) return false;
        }
        return true;
    }

public:
    // One 4-byte word of a value of type `base`.
    static void WriteWordOf(FxBaseType base, unsigned char* to, float value) {
        if (base == FxBaseType::kInt) {
            std::int32_t n = std::isfinite(value) ? std::int32_t(std::max(-2147483648.0f, std::min(value, 2147483520.0f))) : 0;
            std::memcpy(to, &n, 4);
        } else if (base == FxBaseType::kBool) {
            std::uint32_t n = value != 0.0f ? 1u : 0u;
            std::memcpy(to, &n, 4);
        } else {
            std::memcpy(to, &value, 4);
        }
    }

    // The shader a shader array's index parameter chooses in `values`.
    std::size_t ChoiceIndexOf(int parameter, std::size_t choices, const unsigned char* values) const {
        if (parameter < 0 || choices <= 1) return 0;
        const std::size_t i = std::size_t(parameter);
        if (sizes_[i] < 4) return 0;
        std::int32_t n = 0;
        if (parameter_base(i) == FxBaseType::kFloat) {
            float f;
            std::memcpy(&f, values + offsets_[i], 4);
            n = std::isfinite(f) ? std::int32_t(std::max(0.0f, std::min(f, 65535.0f))) : 0;
        } else {
            std::memcpy(&n, values + offsets_[i], 4);
        }
        // An index past the array takes its last shader, never memory beyond it.
        return std::size_t(std::max<std::int32_t>(0, std::min<std::int32_t>(n, std::int32_t(choices) - 1)));
    }

private:
    FxBaseType parameter_base(std::size_t i) const { return code_->file.parameters[i].base; }

    bool ResolveStates(const FxPass& pass, std::vector<ResolvedState>* out, std::string* error) const {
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
                const int found = Find(name);
                const bool none = Lower(name) == "null" || (s.constant && s.numbers.size() == 1 && s.numbers[0] == 0.0f);
                if (!none && (found < 0 || parameter(std::size_t(found)).base != FxBaseType::kTexture))
                    return bad("'" + s.value + "' is no texture for the state '" + s.name + "'");
                if (!none) r.parameter = found;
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
                const int found = s.reference.empty() ? -1 : Find(s.reference);
                if (found < 0 || !IsNumeric(std::size_t(found)))
                    return bad("bad value '" + s.value + "' for the state '" + s.name + "'");
                r.parameter = found;
                for (std::size_t c = 0; c < s.components.size() && c < r.components.size(); ++c)
                    r.components[c] = static_cast<signed char>(s.components[c]);
            }
            out->push_back(r);
        }
        return true;
    }

    const std::shared_ptr<const CompiledEffect> code_;
    d3d9::EffectHost* const host_;
    std::unordered_map<std::string, std::size_t> byName_;
    std::vector<std::size_t> offsets_, sizes_;
    std::vector<int> textureSlots_;
    std::size_t textureCount_ = 0;
    std::vector<unsigned char> defaults_;
    std::vector<std::vector<PassShape>> passes_;
    int firstTechnique_ = -1;
    // The program table: by technique, pass and vertexChoice * pixelChoices
    // + pixelChoice, a program, kFixedFunction or kDoesNotLink.
    std::vector<std::vector<std::unordered_map<std::size_t, int>>> programs_;
    std::map<std::pair<const FxStageCode*, const FxStageCode*>, int> byStages_;
    std::size_t linked_ = 0;
};

// The shapes alive, by compiled file and device: an instance made while
// another of the same file on the same device lives takes its shape. Weak,
// so a shape goes with its last instance (and with it its device's
// references); expired ones are dropped as the table grows.
struct ShapeTable {
    std::mutex mutex;
    std::map<std::pair<const CompiledEffect*, d3d9::EffectHost*>, std::weak_ptr<EffectShape>> shapes;
};

ShapeTable& Shapes() {
    static ShapeTable* table = new ShapeTable;  // outlives every instance
    return *table;
}

std::shared_ptr<EffectShape> ShapeOf(const std::shared_ptr<const CompiledEffect>& code, d3d9::EffectHost* host,
                                     std::string* error) {
    ShapeTable& table = Shapes();
    const auto key = std::make_pair(code.get(), host);
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto found = table.shapes.find(key);
        if (found != table.shapes.end())
            if (std::shared_ptr<EffectShape> kept = found->second.lock()) return kept;
    }
    std::shared_ptr<EffectShape> made = EffectShape::Make(code, host, error);
    if (!made) return nullptr;
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.shapes.size() >= 256)
        for (auto it = table.shapes.begin(); it != table.shapes.end();)
            it = it->second.expired() ? table.shapes.erase(it) : std::next(it);
    table.shapes[key] = made;
    return made;
}

class Effect final : public d3d9::ComObject<ID3DXEffect> {
public:
    Effect(IDirect3DDevice9* device, std::shared_ptr<EffectShape> shape)
        : shape_(std::move(shape)), technique_(shape_->firstTechnique()) {
        device_.Reset(device);
        if (shape_->textureCount() > 0)
            textures_.reset(new d3d9::ComRef<IDirect3DBaseTexture9>[shape_->textureCount()]);
    }

    const EffectShape& shape() const { return *shape_; }
    // The bytes this instance holds of its own, beyond the shared shape.
    std::size_t OwnBytes() const {
        return sizeof *this + values_.capacity() + shape_->textureCount() * sizeof(d3d9::ComRef<IDirect3DBaseTexture9>) +
               saved_.capacity() * sizeof(Saved) + savedTextures_.capacity() * sizeof(savedTextures_[0]) +
               savedLights_.capacity() * sizeof(SavedLight) + savedTransforms_.capacity() * sizeof(savedTransforms_[0]);
    }

    HRESULT SetTechnique(D3DXHANDLE technique) override {
        if (!technique) return D3DERR_INVALIDCALL;
        const CompiledEffect& code = shape_->code();
        for (std::size_t t = 0; t < code.file.techniques.size(); ++t)
            if (code.file.techniques[t].name == technique && code.techniques[t].usable) {
                technique_ = int(t);
                return D3D_OK;
            }
        return D3DERR_INVALIDCALL;
    }

    HRESULT Begin(UINT* passes, DWORD flags) override {
        if (technique_ < 0) return D3DERR_INVALIDCALL;
        const auto& techPasses = shape_->passes(std::size_t(technique_));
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
                const FxParameter& sampler = shape_->parameter(use.parameter);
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
        const auto& techPasses = shape_->passes(std::size_t(technique_));
        if (pass >= techPasses.size()) return D3DERR_INVALIDCALL;
        pass_ = int(pass);
        ApplyStates(techPasses[pass], false);
        return Commit(true) ? D3D_OK : E_FAIL;
    }

    HRESULT CommitChanges() override {
        if (pass_ < 0) return D3DERR_INVALIDCALL;
        // States that read parameters take what was set inside the pass.
        if (changed_) ApplyStates(shape_->passes(std::size_t(technique_))[std::size_t(pass_)], true);
        return Commit(false) ? D3D_OK : E_FAIL;
    }

private:
    // The pass's states on the device; with `parametersOnly` just those
    // whose value comes from a parameter.
    void ApplyStates(const PassShape& passStates, bool parametersOnly) {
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
                d->SetTexture(s.index, s.parameter >= 0 ? TextureOf(std::size_t(s.parameter)) : nullptr);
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
        if (!(saveFlags_ & kDoNotSaveShaderState) || !(saveFlags_ & kDoNotSaveState)) shape_->host()->UseEffectProgram(-1);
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
        int i = shape_->Find(name);
        if (i < 0 || !matrix || !IsNumeric(std::size_t(i))) return D3DERR_INVALIDCALL;
        const FxParameter& p = shape_->parameter(std::size_t(i));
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
        int i = shape_->Find(name);
        if (i < 0 || !data) return D3DERR_INVALIDCALL;
        const FxParameter& p = shape_->parameter(std::size_t(i));
        if (p.base == FxBaseType::kTexture) {
            if (bytes < sizeof(void*)) return D3DERR_INVALIDCALL;
            IDirect3DBaseTexture9* t = nullptr;
            std::memcpy(&t, data, sizeof t);
            return SetTexture(name, t);
        }
        if (!IsNumeric(std::size_t(i)) && p.base != FxBaseType::kStruct) return D3DERR_INVALIDCALL;
        // A struct takes what its slot holds: no stage reads further.
        const std::size_t n = std::min<std::size_t>(bytes, shape_->sizes()[std::size_t(i)]);
        if (n > 0) std::memcpy(Values() + shape_->offsets()[std::size_t(i)], data, n);
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetFloat(D3DXHANDLE name, FLOAT value) override {
        int i = shape_->Find(name);
        if (i < 0 || !IsNumeric(std::size_t(i))) return D3DERR_INVALIDCALL;
        WriteWord(std::size_t(i), 0, value);
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4* vector) override {
        int i = shape_->Find(name);
        if (i < 0 || !vector || !IsNumeric(std::size_t(i))) return D3DERR_INVALIDCALL;
        const FxParameter& p = shape_->parameter(std::size_t(i));
        const float* v = reinterpret_cast<const float*>(vector);
        std::size_t n = std::min<std::size_t>(4, std::size_t(p.rows * p.columns));
        for (std::size_t k = 0; k < n; ++k) WriteWord(std::size_t(i), k, v[k]);
        changed_ = true;
        return D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9* texture) override {
        int i = shape_->Find(name);
        if (i < 0 || shape_->textureSlot(std::size_t(i)) < 0) return D3DERR_INVALIDCALL;
        textures_[std::size_t(shape_->textureSlot(std::size_t(i)))].Reset(texture);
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

    IDirect3DBaseTexture9* TextureOf(std::size_t parameter) const {
        const int slot = shape_->textureSlot(parameter);
        return slot < 0 ? nullptr : textures_[std::size_t(slot)].Get();
    }

    bool IsNumeric(std::size_t i) const { return shape_->IsNumeric(i); }

    // The values now: the instance's own, or the shape's defaults until the
    // first write makes the copy.
    const unsigned char* ValuesNow() const { return values_.empty() ? shape_->defaults().data() : values_.data(); }
    unsigned char* Values() {
        if (values_.empty() && !shape_->defaults().empty()) values_ = shape_->defaults();
        return values_.data();
    }

    // One 4-byte word of a parameter's value, in the parameter's own type.
    void WriteWord(std::size_t i, std::size_t word, float value) {
        if ((word + 1) * 4 > shape_->sizes()[i]) return;
        EffectShape::WriteWordOf(shape_->parameter(i).base, Values() + shape_->offsets()[i] + word * 4, value);
    }

    int ChoiceIndex(int parameter, std::size_t choices) const {
        return int(shape_->ChoiceIndexOf(parameter, choices, ValuesNow()));
    }

    // Every sampler a pass's stages read, visited in place: Begin runs every
    // frame and allocates nothing.
    template <class Visit>
    void ForEachSampler(std::size_t technique, std::size_t pass, Visit visit) const {
        const FxPassCode& code = shape_->code().techniques[technique].passes[pass];
        for (const auto* stages : {&code.vertex, &code.pixel})
            for (const auto& stage : *stages)
                if (stage)
                    for (const FxSamplerUse& use : stage->samplers) visit(use);
    }

    // False when the pass's shaders cannot draw (reported once).
    bool Commit(bool passStart) {
        const std::size_t t = std::size_t(technique_), p = std::size_t(pass_);
        const FxPassCode& code = shape_->code().techniques[t].passes[p];
        const PassShape& pass = shape_->passes(t)[p];
        const int vi = ChoiceIndex(code.vertexIndexParameter, pass.vertexChoices);
        const int pi = ChoiceIndex(code.pixelIndexParameter, pass.pixelChoices);
        std::string error;
        bool first = false;
        const int program = shape_->ProgramFor(t, p, std::size_t(vi), std::size_t(pi), &error, &first);
        d3d9::EffectHost* host = shape_->host();
        if (program == kDoesNotLink) {
            if (first) {
                const std::string line = "effect " + error;
                win32::ReportDiagnostic(line.c_str());
            }
            host->UseEffectProgram(kFixedFunction);
            return false;
        }
        host->UseEffectProgram(program);
        const FxStageCode* vs = std::size_t(vi) < code.vertex.size() ? code.vertex[std::size_t(vi)].get() : nullptr;
        const FxStageCode* ps = std::size_t(pi) < code.pixel.size() ? code.pixel[std::size_t(pi)].get() : nullptr;
        if (!changed_ && !passStart) return true;
        changed_ = false;
        int stageNumber = 0;
        IDirect3DDevice9* d = device_.Get();
        // One block at a time is packed, on the device's thread: the bytes
        // are kept between calls, not by every instance.
        static thread_local std::vector<unsigned char> scratch;
        const PackedValues values{ValuesNow(), shape_->offsets().data(), shape_->sizes().data(), shape_->sizes().size()};
        for (const FxStageCode* stage : {vs, ps}) {
            const int number = stageNumber++;
            if (!stage) continue;
            if (stage->block.size > 0) {
                scratch.resize(stage->block.size);
                PackBlock(stage->block, values, scratch.data());
                host->SetEffectParameters(number, scratch.data(), scratch.size());
            }
            for (const FxSamplerUse& use : stage->samplers) {
                const FxParameter& sampler = shape_->parameter(use.parameter);
                if (!sampler.samplerTexture.empty()) {
                    const int found = shape_->Find(sampler.samplerTexture);
                    d->SetTexture(DWORD(use.unit), found < 0 ? nullptr : TextureOf(std::size_t(found)));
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

    // The numbers a parameter-valued state reads now: the parameter's words
    // as floats, or the components its swizzle picks.
    std::size_t ReadNumbers(const ResolvedState& s, double* out) const {
        const std::size_t i = std::size_t(s.parameter);
        const unsigned char* v = ValuesNow() + shape_->offsets()[i];
        const std::size_t size = shape_->sizes()[i];
        const FxBaseType base = shape_->parameter(i).base;
        auto word = [&](std::size_t k) {
            if ((k + 1) * 4 > size) return 0.0;
            if (base == FxBaseType::kFloat) {
                float f;
                std::memcpy(&f, v + k * 4, 4);
                return double(f);
            }
            std::int32_t n;
            std::memcpy(&n, v + k * 4, 4);
            return double(n);
        };
        if (s.components[0] >= 0) {
            std::size_t n = 0;
            for (signed char c : s.components)
                if (c >= 0) out[n++] = word(std::size_t(c));
            return n;
        }
        const std::size_t n = std::min<std::size_t>(16, size / 4);
        for (std::size_t k = 0; k < n; ++k) out[k] = word(k);
        return n;
    }

    d3d9::ComRef<IDirect3DDevice9> device_;
    const std::shared_ptr<EffectShape> shape_;
    std::vector<unsigned char> values_;  // empty: the shape's defaults
    std::unique_ptr<d3d9::ComRef<IDirect3DBaseTexture9>[]> textures_;  // by texture slot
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

std::size_t LiveEffectShapes() {
    ShapeTable& table = Shapes();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::size_t n = 0;
    for (const auto& entry : table.shapes) n += entry.second.expired() ? 0 : 1;
    return n;
}

std::size_t EffectInstanceBytes(ID3DXEffect* effect) {
    const Effect* own = dynamic_cast<const Effect*>(effect);
    return own ? own->OwnBytes() : 0;
}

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
            // Every instance of one file on one device shares its shape.
            if (std::shared_ptr<d3dx::EffectShape> shape = d3dx::ShapeOf(code, host, &error))
                made = new d3dx::Effect(device, std::move(shape));
        } catch (const std::bad_alloc&) {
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
