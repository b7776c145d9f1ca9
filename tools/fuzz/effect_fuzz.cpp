// Any text given to the effect-syntax parser either fails with a reason and
// a line, or gives plain HLSL with every line where it was and states that
// all have a known kind. Cutting that HLSL down to what each technique's
// shaders reach keeps its length and every newline.
#include "platform/d3dx9/effect/parser.h"
#include "platform/d3dx9/effect/reach.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    d3dx::FxFile file;
    d3dx::FxError error;
    if (!d3dx::ParseEffect(text, "fuzz.fx", &file, &error)) {
        if (error.message.empty() || error.where.file.empty()) {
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
