// Any bytes given as a translated stage (from the translator process or the
// disk cache) are refused or read as a stage that writes back to the very
// same bytes, with every parameter index inside the effect. The same bytes
// as a request to the translator process: refused, or read as one that
// writes back to them.
#include "platform/d3dx9/effect/stage_code_io.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kParameters = 8;
    d3dx::TranslationRequest request;
    if (d3dx::ReadTranslationRequest(data, size, &request) &&
        d3dx::WriteTranslationRequest(request) != std::string(reinterpret_cast<const char*>(data), size)) {
        std::fprintf(stderr, "read a request that writes back differently\n");
        std::abort();
    }
    d3dx::StageOutcome outcome;
    if (!d3dx::ReadStageOutcome(data, size, kParameters, &outcome)) return 0;
    const std::string again = d3dx::WriteStageOutcome(outcome.translated ? &outcome.code : nullptr, outcome.error);
    if (again != std::string(reinterpret_cast<const char*>(data), size)) {
        std::fprintf(stderr, "read a stage that writes back differently\n");
        std::abort();
    }
    for (const d3dx::FxUniformLeaf& leaf : outcome.code.block.leaves)
        if (leaf.parameter >= kParameters) std::abort();
    for (const d3dx::FxSamplerUse& s : outcome.code.samplers)
        if (s.parameter >= kParameters) std::abort();
    return 0;
}
