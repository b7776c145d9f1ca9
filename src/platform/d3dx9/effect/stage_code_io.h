// A stage's translation as bytes: what the translator process sends back and
// what the translation cache keeps on disk. Reading checks every length and
// count against the bytes there are, so a cut short or damaged blob is
// refused, never trusted.
#pragma once

#include "platform/d3dx9/effect/compiler.h"

#include <cstddef>
#include <string>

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

}  // namespace d3dx
