#include "platform/d3dx9/effect/preprocess.h"

#include "platform/d3dx9/effect/allocation_budget.h"
#include "platform/d3dx9/effect/bounds.h"
#include "platform/d3dx9/effect/glslang_setup.h"
#include "platform/d3dx9/effect/limits.h"

#include "platform/formats/file_bytes.h"
#include "platform/win32/file_path.h"

#include <glslang/Public/ResourceLimits.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace d3dx {

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// glslang wants every directive ended by a line break, the last one too; the
// old compiler took a file that ends right after `#include "x"`.
void EndWithLineBreak(std::string* text) {
    if (!text->empty() && text->back() != '\n') text->push_back('\n');
}

// #include "x" as the Direct3D compiler resolved it: beside the including
// file, then beside each file that included that one, back to the effect
// file, then in the working folder; names through the system's path rules
// (backslashes, any letter case). Or through the caller's handler. Counts
// what it serves against the include limits, checks each file as the
// effect file is checked, and raises the preprocessor's allocation budget
// by what it serves.
class Includer final : public glslang::TShader::Includer {
public:
    Includer(const std::string& topFile, LPD3DXINCLUDE handler, LongStrings* strings, AllocationBudget* budget)
        : handler_(handler), strings_(strings), budget_(budget) {
        chain_.push_back(topFile);
    }

    IncludeResult* includeLocal(const char* name, const char* includer, std::size_t depth) override {
        return Open(name, includer, depth);
    }
    IncludeResult* includeSystem(const char* name, const char* includer, std::size_t depth) override {
        return Open(name, includer, depth);
    }
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        delete static_cast<std::string*>(result->userData);
        delete result;
    }

    // Set when a limit refused an include: the reason, without the place
    // (the #include's place is in glslang's log).
    const std::string& limitError() const { return limitError_; }
    // Set when an included file failed its checks: "file(line): reason".
    const std::string& fileError() const { return fileError_; }

private:
    IncludeResult* Open(const char* name, const char* includer, std::size_t depth) {
        if (!name || !limitError_.empty() || !fileError_.empty()) return nullptr;
        if (depth > limits::kIncludeDepth) {
            limitError_ = "#include nested deeper than " + std::to_string(limits::kIncludeDepth) + " files";
            return nullptr;
        }
        if (includes_ >= limits::kIncludes) {
            limitError_ = "more than " + std::to_string(limits::kIncludes) + " #include directives";
            return nullptr;
        }
        // The files that lead here: chain_[0] the effect, chain_[depth - 1] the includer.
        const std::string from = includer ? includer : "";
        if (depth == 0 || depth > chain_.size() || chain_[depth - 1] != from) {
            chain_.assign(1, from);
            depth = 1;
        }
        chain_.resize(depth);
        std::string headerName, text;
        if (!(handler_ ? FromHandler(name, &headerName, &text) : FromDisk(name, &headerName, &text))) return nullptr;
        ++includes_;
        includedBytes_ += text.size();
        if (includedBytes_ > limits::kIncludedBytes) {
            limitError_ = "the included files come to more than " + std::to_string(limits::kIncludedBytes >> 20) +
                          " MB (a file included too often, or including itself)";
            return nullptr;
        }
        EndWithLineBreak(&text);
        if (!CheckNesting(text, headerName, &fileError_) || !strings_->Hide(&text, headerName, &fileError_))
            return nullptr;
        budget_->Raise(text.size() * limits::kPreprocessorAllocationPerInputByte);
        chain_.push_back(headerName);
        auto* held = new std::string(std::move(text));
        return new IncludeResult(headerName, held->data(), held->size(), held);
    }

    bool FromHandler(const char* name, std::string* headerName, std::string* text) {
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (FAILED(handler_->Open(0, name, nullptr, &data, &bytes)) || !data) return false;
        text->assign(static_cast<const char*>(data), bytes);
        // The handler's memory is given back at once; the copy serves glslang.
        handler_->Close(data);
        *headerName = name;
        return true;
    }

    bool FromDisk(const char* name, std::string* headerName, std::string* text) {
        std::vector<std::string> folders;
        for (std::size_t i = chain_.size(); i-- > 0;) folders.push_back(FolderOf(chain_[i]));
        folders.push_back(std::string());  // the working folder
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (std::find(folders.begin(), folders.begin() + long(i), folders[i]) != folders.begin() + long(i)) continue;
            const std::string windowsName = folders[i] + name;
            std::vector<std::uint8_t> bytes;
            std::string error;
            if (!formats::ReadFileBytes(win32::ResolvePath(windowsName.c_str()), bytes, error)) continue;
            *headerName = windowsName;
            text->assign(bytes.begin(), bytes.end());
            return true;
        }
        return false;
    }

    LPD3DXINCLUDE handler_;
    LongStrings* strings_;
    AllocationBudget* budget_;
    std::vector<std::string> chain_;
    std::size_t includes_ = 0, includedBytes_ = 0;
    std::string limitError_, fileError_;
};

// "file(line): message" with its message replaced.
std::string WithMessage(const std::string& located, const std::string& message) {
    std::size_t at = located.find("): ");
    return (at == std::string::npos ? located.substr(0, located.find(": ")) : located.substr(0, at + 1)) + ": " + message;
}

}  // namespace

bool Preprocess(const std::string& text, const std::string& name, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                std::string* out, std::string* error) {
    EnsureGlslang();
    std::string source = text;
    EndWithLineBreak(&source);
    // Nesting is checked before macros too: glslang's preprocessor recurses
    // through nested macro arguments.
    LongStrings strings;
    if (!CheckNesting(source, name, error) || !strings.Hide(&source, name, error)) return false;
    std::string preamble;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        preamble += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "") + "\n";

    // One run of glslang's preprocessor over `text`, within the budget.
    struct Run {
        bool done = false, outOfBudget = false;
        std::string log, fileError, limitError;
    };
    auto preprocess = [&](const std::string& part, std::string* result) {
        Run run;
        glslang::TShader shader(EShLangFragment);
        SetUp(shader, EShLangFragment);
        const char* sourceText = part.c_str();
        const int length = int(std::min<std::size_t>(part.size(), 0x7FFFFFFF));
        const char* names = name.c_str();
        shader.setStringsWithLengthsAndNames(&sourceText, &length, &names, 1);
        if (!preamble.empty()) shader.setPreamble(preamble.c_str());
        const std::size_t given = part.size() + preamble.size();
        AllocationBudget budget(limits::kPreprocessorAllocation + given * limits::kPreprocessorAllocationPerInputByte);
        Includer includer(name, include, &strings, &budget);
        // glslang is built without exceptions: a budget stop unwinds its
        // frames without their destructors, and what they held (at most the
        // budget, once per such file) stays allocated. The leak checker is
        // told not to count it.
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
        try {
            run.done = shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, result, includer);
        } catch (const std::bad_alloc&) {
            run.done = false;
        }
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
        run.outOfBudget = budget.exceeded() || result->size() > limits::kPreprocessedBytes;
        run.fileError = includer.fileError();
        run.limitError = includer.limitError();
        if (!run.done && !run.outOfBudget) run.log = shader.getInfoLog();
        return run;
    };

    const Run run = preprocess(source, out);
    const bool done = run.done;
    if (!run.fileError.empty()) {
        *error = run.fileError;
        return false;
    }
    if (!done && !run.outOfBudget) {
        *error = FirstError(run.log, name);
        if (!run.limitError.empty()) {
            *error = WithMessage(*error, run.limitError);
            return false;
        }
    }
    if (run.outOfBudget) {
        // Where expansion ran away: the first line of the file whose text up
        // to it runs away too, found by halving (each try is bounded by the
        // same budget, and only a file that failed pays for them).
        out->clear();
        std::vector<std::size_t> lineEnds;
        for (std::size_t i = 0; i < source.size(); ++i)
            if (source[i] == '\n') lineEnds.push_back(i + 1);
        std::size_t good = 0, bad = lineEnds.size();  // lines: the first `good` stay in bounds, the first `bad` do not
        while (bad - good > 1) {
            const std::size_t mid = good + (bad - good) / 2;
            std::string part;
            if (preprocess(source.substr(0, lineEnds[mid - 1]), &part).outOfBudget)
                bad = mid;
            else
                good = mid;
        }
        *error = name + "(" + std::to_string(bad) + "): macros expand to more than " +
                 std::to_string(limits::kPreprocessedBytes >> 20) +
                 " MB of text, or past the preprocessor's memory bound";
        return false;
    }
    if (!done) {
        const std::string unopened = "Could not process include directive for header name: ";
        const std::size_t at = error->find(unopened);
        if (at != std::string::npos)
            *error = WithMessage(*error, "cannot open the include file '" + error->substr(at + unopened.size()) + "'");
        return false;
    }
    strings.Restore(out);
    return CheckNesting(*out, name, error);
}

}  // namespace d3dx
