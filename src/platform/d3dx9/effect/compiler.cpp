#include "platform/d3dx9/effect/compiler.h"

#include "platform/d3dx9/effect/bounds.h"
#include "platform/d3dx9/effect/entry_wrapper.h"
#include "platform/d3dx9/effect/hlsl_fixes.h"
#include "platform/d3dx9/effect/isolated_translation.h"
#include "platform/d3dx9/effect/legacy_prepass.h"
#include "platform/d3dx9/effect/preprocess.h"
#include "platform/d3dx9/effect/reach.h"
#include "platform/d3dx9/effect/stage_code_io.h"
#include "platform/d3dx9/effect/translate.h"
#include "platform/d3dx9/effect/translation_cache.h"

#include "platform/d3dx9/file_cache.h"
#include "platform/formats/file_bytes.h"
#include "platform/win32/file_path.h"
#include "platform/win32/win32.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace d3dx {

namespace {

using Clock = std::chrono::steady_clock;
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


// ---- The cache ----

// Compiled files by absolute path and macros while the file keeps its size
// and modification time: the same bound and the same code as the parsed
// meshes and decoded pictures (file_cache.h). A hit reads nothing.
FileCache<CompiledEffect>& Cache() {
    static FileCache<CompiledEffect> cache(64, std::size_t(256) << 20);
    return cache;
}

// What a compiled file holds, roughly: its text, the translated stages and
// the parameters' records.
std::size_t BytesOf(const CompiledEffect& effect) {
    std::size_t bytes = sizeof effect + effect.file.hlsl.size() + effect.file.parameters.size() * 256;
    for (const FxTechniqueCode& t : effect.techniques)
        for (const FxPassCode& p : t.passes)
            for (const auto* stages : {&p.vertex, &p.pixel})
                for (const auto& stage : *stages)
                    if (stage) bytes += stage->glsl.size() + stage->block.leaves.size() * sizeof(FxUniformLeaf);
    return bytes;
}

// The folder names are relative to, so that one name in two folders is two files.
std::string AbsolutePath(const std::string& resolved) {
    if (!resolved.empty() && resolved[0] == '/') return resolved;
    char small[1024];
    const DWORD needed = GetCurrentDirectoryA(sizeof small, small);
    if (needed == 0 || needed >= sizeof small) return resolved;
    return std::string(small) + '/' + resolved;
}

// One stage to translate: every pass naming the same function with the
// same profile and arguments shares it.
struct StageJob {
    bool vertex = true;
    std::string entry, wrapper;  // the generated entry point and its source
    std::shared_ptr<FxStageCode> code;
    std::string error;  // when the translation failed
};

// The walk over techniques and passes: which stages each pass uses, as
// indices into `jobs`, made in the order the passes name them.
struct StagePlan {
    const FxFile* file = nullptr;
    std::vector<StageJob> jobs;
    std::map<std::string, std::size_t> byKey;
};

// The job of a shader reference; -1 with `error` when it cannot be one.
int JobFor(StagePlan* plan, const FxShaderRef& ref, bool vertex, std::string* error) {
    std::string key = std::string(vertex ? "v:" : "p:") + ref.profile + ":" + ref.entry + "(";
    for (const std::string& a : ref.arguments) key += a + '\0';  // arguments may hold commas themselves
    key += ")";
    auto found = plan->byKey.find(key);
    if (found != plan->byKey.end()) return int(found->second);
    const std::string where = ref.where.file + "(" + std::to_string(ref.where.line) + "): ";
    if (ref.assembly) {
        *error = where + "assembly shaders cannot be run";
        return -1;
    }
    const std::string& profile = ref.profile;
    const bool rightKind = profile.size() >= 2 && profile[0] == (vertex ? 'v' : 'p') && profile[1] == 's';
    if (!rightKind) {
        *error = where + "'" + profile + "' is no " + (vertex ? "vertex" : "pixel") + " shader profile";
        return -1;
    }
    StageJob job;
    job.vertex = vertex;
    std::string wrapError;
    job.entry = WriteEntryWrapper(*plan->file, ref, vertex, int(plan->jobs.size()), &job.wrapper, &wrapError);
    if (job.entry.empty()) {
        *error = where + wrapError;
        return -1;
    }
    if (!CheckLoops(KeepReachableFunctions(plan->file->hlsl, job.wrapper, nullptr), ref.where.file, profile, error))
        return -1;
    plan->byKey[key] = plan->jobs.size();
    plan->jobs.push_back(std::move(job));
    return int(plan->jobs.size() - 1);
}

const FxShaderArray* FindShaderArray(const FxFile& file, const std::string& name) {
    for (const FxShaderArray& a : file.shaderArrays)
        if (a.name == name) return &a;
    return nullptr;
}

// The jobs a pass names for one shader kind (-1 for a null array element).
bool PassStages(StagePlan* plan, const FxShaderRef& ref, bool vertex, std::vector<int>* out, int* indexParameter,
                std::string* error) {
    if (!ref.present || ref.null) return true;
    const FxFile& file = *plan->file;
    auto add = [&](const FxShaderRef& r) {
        int job = JobFor(plan, r, vertex, error);
        if (job >= 0) out->push_back(job);
        return job >= 0;
    };
    if (ref.arrayName.empty()) return add(ref);
    const FxShaderArray* array = FindShaderArray(file, ref.arrayName);
    const std::string where = ref.where.file + "(" + std::to_string(ref.where.line) + "): ";
    if (!array || array->shaders.empty()) {
        *error = where + "no shader array '" + ref.arrayName + "'";
        return false;
    }
    if (!ref.indexParameter.empty()) {
        *indexParameter = ParameterIndex(file, ref.indexParameter);
        if (*indexParameter < 0) {
            *error = where + "no parameter '" + ref.indexParameter + "' to choose the shader";
            return false;
        }
        for (const FxShaderRef& element : array->shaders) {
            if (element.null)
                out->push_back(-1);
            else if (!add(element))
                return false;
        }
        return true;
    }
    if (ref.fixedIndex < 0 || std::size_t(ref.fixedIndex) >= array->shaders.size()) {
        *error = where + "shader index out of range";
        return false;
    }
    const FxShaderRef& element = array->shaders[std::size_t(ref.fixedIndex)];
    return element.null || add(element);
}

// Translates one job. The file's first shader is translated from the whole
// source, so a function that does not compile fails the file even where no
// pass calls it; the others only from what they reach. Should the cut fail
// to translate, the whole source does it again and has the last word.
void RunJob(const FxFile& file, const std::string& fileName, bool wholeFile, StageJob* job) {
    auto code = std::make_shared<FxStageCode>();
    int removed = 0;
    if (!wholeFile) {
        const std::string cut = KeepReachableFunctions(file.hlsl, job->wrapper, &removed);
        std::string ignored;
        if (removed > 0 && Translate(file, cut + job->wrapper, job->entry, job->vertex, fileName, code.get(), &ignored)) {
            job->code = std::move(code);
            return;
        }
        *code = FxStageCode();
    }
    if (Translate(file, file.hlsl + job->wrapper, job->entry, job->vertex, fileName, code.get(), &job->error))
        job->code = std::move(code);
}

std::string MacroText(const D3DXMACRO* defines);

// The preprocessed text to the HLSL the translator sees: the same steps
// here and in the translator process, which parses its requests again.
bool ParseForTranslation(const std::string& preprocessed, const std::string& name, FxFile* file, std::string* error) {
    FxError parseError;
    if (!ParseEffect(preprocessed, name, file, &parseError)) {
        *error = parseError.where.file + "(" + std::to_string(parseError.where.line) + "): " + parseError.message;
        return false;
    }
    return RewriteLegacyHlsl(file, name, error) && FixHlsl(file, name, error);
}

// The translator process's side: an empty request is its warm-up (glslang's
// tables of built-in functions, some tens of milliseconds, made while the
// viewer starts its window); any other asks for stages of one effect.
void TranslateRequest(const std::string& bytes, const std::function<bool(const std::string&)>& answer) {
    if (bytes.empty()) {
        const FxFile none;
        const std::string source =
            "float4 WarmVS(float4 p : POSITION) : POSITION { return p; }\n"
            "float4 WarmPS(float4 c : COLOR0) : COLOR { return c * 0.5; }\n";
        FxStageCode code;
        std::string error;
        Translate(none, source, "WarmVS", true, "warm-up", &code, &error);
        Translate(none, source, "WarmPS", false, "warm-up", &code, &error);
        return;
    }
    TranslationRequest request;
    if (!ReadTranslationRequest(bytes.data(), bytes.size(), &request)) throw std::runtime_error("unreadable request");
    FxFile file;
    std::string parseError;
    const bool parsed = ParseForTranslation(request.text, request.name, &file, &parseError);
    for (const StageRequest& stage : request.stages) {
        StageJob job;
        job.vertex = stage.vertex;
        job.entry = stage.entry;
        job.wrapper = stage.wrapper;
        if (parsed) RunJob(file, request.name, stage.wholeFile, &job);
        if (!answer(WriteStageOutcome(job.code.get(), parsed ? job.error : parseError))) return;
    }
}

std::mutex g_diskCacheMutex;

// The user's translation cache, made again when its folder changes (tests
// point XDG_CACHE_HOME elsewhere); null when caching is off.
std::shared_ptr<TranslationCache> DiskCache() {
    static std::shared_ptr<TranslationCache> cache;
    const std::string folder = TranslationCache::UserFolder();
    if (folder.empty()) return nullptr;
    if (!cache || cache->folder() != folder) cache = std::make_shared<TranslationCache>(folder);
    return cache;
}

// A translation's bytes into its job; false when they do not read back.
bool TakeOutcome(const std::string& bytes, const FxFile& file, StageJob* job) {
    StageOutcome outcome;
    if (!ReadStageOutcome(bytes.data(), bytes.size(), file.parameters.size(), &outcome)) return false;
    if (outcome.translated && outcome.code.vertex != job->vertex) return false;
    if (outcome.translated)
        job->code = std::make_shared<FxStageCode>(std::move(outcome.code));
    else
        job->error = std::move(outcome.error);
    return true;
}

// Runs every job in file order: those the disk cache holds from it, the rest
// in one translator process (isolated_translation.h), whose results go to
// the cache. A translator that fails, or whose answer is lost, fails the
// jobs it did not answer; such failures are not kept. (Spread over threads
// the jobs took less time on a free core, but LeakSanitizer's exit-time
// thread stop now and then crashed after glslang had run on threads that had
// ended.)
void RunJobs(const std::string& preprocessed, const FxFile& file, const std::string& fileName, const std::string& macros,
             std::vector<StageJob>* jobs) {
    std::shared_ptr<TranslationCache> cache;
    {
        std::lock_guard<std::mutex> lock(g_diskCacheMutex);
        cache = DiskCache();
    }
    static const std::string version = TranslatorVersion();
    const CacheDigest effectKey = cache ? EffectTranslationKey(version, fileName, macros, file) : CacheDigest();
    std::vector<CacheDigest> keys(jobs->size());
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < jobs->size(); ++i) {
        StageJob& job = (*jobs)[i];
        std::string bytes;
        if (cache) {
            keys[i] = StageTranslationKey(effectKey, i == 0, job.vertex, job.entry, job.wrapper);
            if (cache->Load(keys[i], &bytes) && TakeOutcome(bytes, file, &job)) continue;
            job.code.reset();
            job.error.clear();
        }
        missing.push_back(i);
    }
    if (missing.empty()) return;

    IsolatedAnswers answers;
    if (TranslatorIsolated()) {
        TranslationRequest request;
        request.name = fileName;
        request.text = preprocessed;
        for (std::size_t i : missing) {
            const StageJob& job = (*jobs)[i];
            request.stages.push_back(StageRequest{i == 0, job.vertex, job.entry, job.wrapper});
        }
        answers = AskTranslator(&TranslateRequest, WriteTranslationRequest(request), missing.size(), TranslatorSettings());
    } else {
        for (std::size_t i : missing) {
            StageJob job = (*jobs)[i];
            RunJob(file, fileName, i == 0, &job);
            answers.answers.push_back(WriteStageOutcome(job.code.get(), job.error));
        }
    }
    std::lock_guard<std::mutex> lock(g_diskCacheMutex);
    for (std::size_t k = 0; k < missing.size(); ++k) {
        StageJob& job = (*jobs)[missing[k]];
        if (k < answers.answers.size() && TakeOutcome(answers.answers[k], file, &job)) {
            if (cache) cache->Store(keys[missing[k]], answers.answers[k]);
            continue;
        }
        job.error = fileName + ": " +
                    (answers.failure.empty() ? std::string("the shader translator's answer was unreadable") : answers.failure);
    }
    if (cache) cache->Trim();
}

std::shared_ptr<const CompiledEffect> Compile(const std::string& text, const std::string& name, const D3DXMACRO* defines,
                                              LPD3DXINCLUDE include, std::string* error) {
    auto effect = std::make_shared<CompiledEffect>();
    Clock::time_point start = Clock::now();
    std::string preprocessed;
    if (!Preprocess(text, name, defines, include, &preprocessed, error)) return nullptr;
    if (!ParseForTranslation(preprocessed, name, &effect->file, error)) return nullptr;
    effect->parseMilliseconds = MillisecondsSince(start);
    start = Clock::now();
    const FxFile& file = effect->file;

    // Which stages each pass uses. A reference that cannot become a stage
    // stops the walk; the shaders named before it are still translated, so
    // that the first failure in file order is the one reported.
    struct PassJobs {
        std::vector<int> vertex, pixel;
        int vertexIndexParameter = -1, pixelIndexParameter = -1;
    };
    StagePlan plan;
    plan.file = &file;
    std::vector<std::vector<PassJobs>> passJobs(file.techniques.size());
    std::string planError;
    for (std::size_t t = 0; t < file.techniques.size() && planError.empty(); ++t) {
        if (file.techniques[t].otherDialect) continue;
        for (const FxPass& p : file.techniques[t].passes) {
            PassJobs pass;
            if (!PassStages(&plan, p.vertexShader, true, &pass.vertex, &pass.vertexIndexParameter, &planError) ||
                !PassStages(&plan, p.pixelShader, false, &pass.pixel, &pass.pixelIndexParameter, &planError))
                break;
            passJobs[t].push_back(std::move(pass));
        }
    }
    RunJobs(preprocessed, file, name, MacroText(defines), &plan.jobs);
    for (const StageJob& job : plan.jobs)
        if (!job.code) {
            *error = job.error;
            return nullptr;
        }
    if (!planError.empty()) {
        *error = planError;
        return nullptr;
    }

    bool anyUsable = false;
    auto stages = [&](const std::vector<int>& jobs, std::vector<std::shared_ptr<const FxStageCode>>* out) {
        for (int job : jobs) out->push_back(job < 0 ? nullptr : plan.jobs[std::size_t(job)].code);
    };
    for (std::size_t t = 0; t < file.techniques.size(); ++t) {
        FxTechniqueCode code;
        if (file.techniques[t].otherDialect) {
            code.reason = "technique '" + file.techniques[t].name + "' is written for another effect compiler";
            effect->techniques.push_back(code);
            continue;
        }
        for (const PassJobs& p : passJobs[t]) {
            FxPassCode pass;
            stages(p.vertex, &pass.vertex);
            stages(p.pixel, &pass.pixel);
            pass.vertexIndexParameter = p.vertexIndexParameter;
            pass.pixelIndexParameter = p.pixelIndexParameter;
            code.passes.push_back(std::move(pass));
        }
        code.usable = true;
        anyUsable = true;
        effect->techniques.push_back(std::move(code));
    }
    if (!anyUsable) {
        *error = name + ": no technique this device can run";
        return nullptr;
    }
    effect->translateMilliseconds = MillisecondsSince(start);
    return effect;
}

// The door of the effect reader: whatever runs out of memory inside fails
// this one file with its reason, never the program.
std::shared_ptr<const CompiledEffect> CompileGuarded(const std::string& text, const std::string& name,
                                                     const D3DXMACRO* defines, LPD3DXINCLUDE include, std::string* error) {
    try {
        return Compile(text, name, defines, include, error);
    } catch (const std::bad_alloc&) {
        *error = name + ": out of memory reading the effect";
        return nullptr;
    }
}

std::string MacroText(const D3DXMACRO* defines) {
    std::string s;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) s += std::string(m->Name) + "=" + (m->Definition ? m->Definition : "") + ";";
    return s;
}

}  // namespace

std::shared_ptr<const CompiledEffect> CompileEffectText(const std::string& text, const std::string& name,
                                                        const D3DXMACRO* defines, std::string* error) {
    return CompileGuarded(text, name, defines, nullptr, error);
}

std::shared_ptr<const CompiledEffect> CompileEffectFile(const char* path, const D3DXMACRO* defines,
                                                        LPD3DXINCLUDE include, std::string* error) {
    const std::string resolved = win32::ResolvePath(path);
    // Included files are not part of the key: a file loaded by many objects
    // is the case worth caching, and includes rarely change during a run.
    // An include handler of the caller's may answer differently each time.
    formats::FileStamp stamp;
    const bool cached = !include && formats::StampOf(resolved, stamp);
    std::string key;
    if (cached) {
        key = AbsolutePath(resolved);
        key += '\0';
        key += path;  // the name the messages give
        key += '\0';
        key += MacroText(defines);
        if (std::shared_ptr<const CompiledEffect> kept = Cache().Find(key, stamp)) return kept;
    }
    std::vector<std::uint8_t> bytes;
    std::string readError;
    if (!formats::ReadFileBytes(resolved, bytes, readError)) {
        *error = std::string(path) + ": " + readError;
        return nullptr;
    }
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::uint8_t>().swap(bytes);
    auto effect = CompileGuarded(text, path, defines, include, error);
    // Kept only when the file did not change while it was read.
    formats::FileStamp after;
    if (effect && cached && formats::StampOf(resolved, after) && after == stamp)
        Cache().Add(key, stamp, effect, BytesOf(*effect));
    return effect;
}

void StartEffectTranslator() {
    StartTranslator(&TranslateRequest);
#if !defined(__SANITIZE_ADDRESS__)
    // The preprocessor's first run here builds glslang's tables of built-in
    // functions (tens of milliseconds): done now on a thread of its own, while
    // the viewer opens its window and device on this one. The thread then
    // waits for the process to end: LeakSanitizer's exit-time stop has
    // crashed after glslang ran on a thread that had ended, so the sanitizer
    // build builds the tables at its first effect instead.
    std::thread([] {
        WithoutForking([] {
            std::string out, error;
            Preprocess("float4 Warm() : COLOR { return 0; }\n", "warm-up", nullptr, nullptr, &out, &error);
        });
        for (;;) pause();
    }).detach();
#endif
}

void ClearEffectCache() { Cache().Clear(); }

void PackBlock(const FxStageBlock& layout, const PackedValues& values, unsigned char* block) {
    std::memset(block, 0, layout.size);
    for (const FxUniformLeaf& leaf : layout.leaves) {
        if (leaf.parameter >= values.count) continue;
        const unsigned char* value = values.bytes + values.offsets[leaf.parameter];
        const std::size_t size = values.sizes[leaf.parameter];
        auto word = [&](int r, int c, unsigned char* to) {
            std::size_t at = leaf.packedOffset + std::size_t(r * leaf.columns + c) * 4;
            if (at + 4 <= size) std::memcpy(to, value + at, 4);
        };
        if (leaf.rows == 1) {
            for (int c = 0; c < leaf.columns; ++c) {
                std::size_t to = leaf.blockOffset + std::size_t(c) * 4;
                if (to + 4 <= layout.size) word(0, c, block + to);
            }
            continue;
        }
        // HLSL element (r, c). glslang carries HLSL rows as GL columns, so
        // GL column r holds HLSL row r; a row-major GL member stores GL rows.
        for (int r = 0; r < leaf.rows; ++r)
            for (int c = 0; c < leaf.columns; ++c) {
                std::size_t to = leaf.rowMajor ? leaf.blockOffset + std::size_t(c) * leaf.columnStride + std::size_t(r) * 4
                                               : leaf.blockOffset + std::size_t(r) * leaf.columnStride + std::size_t(c) * 4;
                if (to + 4 <= layout.size) word(r, c, block + to);
            }
    }
}

}  // namespace d3dx
