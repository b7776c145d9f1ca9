// A stage's translation as bytes: what the translator process sends back and
// what the translation cache keeps on disk; and the request that asks for
// translations. Reading checks every length and
// count against the bytes there are, so a cut short or damaged blob is
// refused, never trusted.
#pragma once

#include "platform/d3dx9/effect/compiler.h"

#include <cstddef>
#include <string>
#include <vector>

namespace d3dx {

// The outcome of translating one stage: its code, or the translator's error.
struct StageOutcome {
    bool translated = false;
    FxStageCode code;   // when translated
    std::string error;  // when not
};

// `code` null: the translation failed with `error`.
std::string WriteStageOutcome(const FxStageCode* code, const std::string& error);

// False when `data` is not exactly one well-formed outcome whose parameter
// indices are below `parameterCount`.
bool ReadStageOutcome(const void* data, std::size_t size, std::size_t parameterCount, StageOutcome* out);

// What the translator process is asked: the preprocessed effect (which it
// parses again as this process did) and the stages to translate from it.
struct StageRequest {
    bool wholeFile = false;  // translate from the whole source, not the part the entry reaches
    bool vertex = true;
    std::string entry, wrapper;
};
struct TranslationRequest {
    std::string name, text;
    std::vector<StageRequest> stages;
};

std::string WriteTranslationRequest(const TranslationRequest& request);

// False when `data` is not exactly one well-formed request.
bool ReadTranslationRequest(const void* data, std::size_t size, TranslationRequest* out);

}  // namespace d3dx
