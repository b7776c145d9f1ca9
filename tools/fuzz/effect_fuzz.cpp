// Any text given to the effect-syntax parser either fails with a reason and
// a line, or gives plain HLSL with every line where it was and states that
// all have a known kind. Cutting that HLSL down to what each technique's
// shaders reach keeps its length and every newline. The legacy pre-pass over
// that HLSL either refuses with a place and a reason or keeps every line,
// adding at most its start function on one line after them. The checks in
// front of glslang (nesting, loops, long strings) end on any text, long
// strings come back exactly as they were, and hiding them moves no line.
#include "platform/d3dx9/effect/bounds.h"
#include "platform/d3dx9/effect/legacy_prepass.h"
#include "platform/d3dx9/effect/parser.h"
#include "platform/d3dx9/effect/reach.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// "file(line): ..." for some file and a line number.
bool HasPlace(const std::string& error) {
    const std::size_t close = error.find("): ");
    if (close == std::string::npos) return false;
    const std::size_t open = error.rfind('(', close);
    return open != std::string::npos && open + 1 < close &&
           error.find_first_not_of("0123456789", open + 1) == close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    // The place may name another file: `#line 7 "a.fxh"` marks what follows as a.fxh's.
    if (!d3dx::CheckNesting(text, "fuzz.fx", &error) && !HasPlace(error)) {
        std::fprintf(stderr, "a nesting failure without its place: %s\n", error.c_str());
        std::abort();
    }
    d3dx::CheckLoops(text, "fuzz.fx", "ps_2_0", &error);
    {
        d3dx::LongStrings strings;
        std::string hidden = text;
        if (strings.Hide(&hidden, "fuzz.fx", &error)) {
            if (std::count(hidden.begin(), hidden.end(), '\n') != std::count(text.begin(), text.end(), '\n')) {
                std::fprintf(stderr, "hiding strings moved lines\n");
                std::abort();
            }
            strings.Restore(&hidden);
            if (hidden != text) {
                std::fprintf(stderr, "long strings did not come back as they were\n");
                std::abort();
            }
        }
    }
    d3dx::FxFile file;
    d3dx::FxError parseError;
    if (!d3dx::ParseEffect(text, "fuzz.fx", &file, &parseError)) {
        if (parseError.message.empty() || parseError.where.file.empty()) {
            std::fprintf(stderr, "failure without a reason or a file\n");
            std::abort();
        }
        return 0;
    }
    if (std::count(file.hlsl.begin(), file.hlsl.end(), '\n') != std::count(text.begin(), text.end(), '\n')) {
        std::fprintf(stderr, "the stripped text moved lines\n");
        std::abort();
    }
    for (const d3dx::FxTechnique& t : file.techniques)
        for (const d3dx::FxPass& p : t.passes)
            for (const d3dx::FxState& s : p.states)
                if (d3dx::LookUpState(s.name).kind == d3dx::FxStateKind::kUnknown) {
                    std::fprintf(stderr, "unknown state '%s' accepted\n", s.name.c_str());
                    std::abort();
                }
    for (const d3dx::FxParameter& p : file.parameters)
        if (p.arraySize < 0 || p.arraySize > 4096 || p.defaults.size() > 65536) {
            std::fprintf(stderr, "parameter '%s' out of bounds\n", p.name.c_str());
            std::abort();
        }
    d3dx::FxFile rewritten = file;
    std::string prepassError;
    if (!d3dx::RewriteLegacyHlsl(&rewritten, "fuzz.fx", &prepassError)) {
        if (prepassError.find("): ") == std::string::npos) {
            std::fprintf(stderr, "pre-pass failure without a place: %s\n", prepassError.c_str());
            std::abort();
        }
    } else {
        std::string lines = rewritten.hlsl;
        if (!rewritten.startFunction.empty()) {
            const std::size_t last = lines.rfind('\n');
            const std::string tail = last == std::string::npos ? lines : lines.substr(last + 1);
            if (tail.compare(0, 5 + rewritten.startFunction.size(), "void " + rewritten.startFunction) != 0) {
                std::fprintf(stderr, "the start function is not the last line\n");
                std::abort();
            }
            lines = last == std::string::npos ? std::string() : lines.substr(0, last);
        }
        // The start function's line follows the text's last line break, or one of its own.
        long expected = std::count(file.hlsl.begin(), file.hlsl.end(), '\n');
        if (!rewritten.startFunction.empty() && !file.hlsl.empty() && file.hlsl.back() == '\n') --expected;
        if (std::count(lines.begin(), lines.end(), '\n') != expected) {
            std::fprintf(stderr, "the pre-pass moved lines\n");
            std::abort();
        }
    }
    int cuts = 0;  // a few: each is a pass over the whole text
    for (const d3dx::FxTechnique& t : file.techniques)
        for (const d3dx::FxPass& p : t.passes) {
            if (++cuts > 4) break;
            const std::string cut = d3dx::KeepReachableFunctions(file.hlsl, p.vertexShader.entry + " " + p.pixelShader.entry, nullptr);
            if (cut.size() != file.hlsl.size()) {
                std::fprintf(stderr, "the cut changed the length\n");
                std::abort();
            }
            for (std::size_t i = 0; i < cut.size(); ++i)
                if ((cut[i] == '\n') != (file.hlsl[i] == '\n')) {
                    std::fprintf(stderr, "the cut moved a line\n");
                    std::abort();
                }
        }
    return 0;
}
