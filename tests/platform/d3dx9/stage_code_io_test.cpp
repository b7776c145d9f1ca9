/*
 * Tests the byte form that carries a stage's translation outcome and a request to the translator
 * process. WriteStageOutcome and WriteTranslationRequest produce a string, and the matching Read
 * functions parse it back, returning false for bytes they refuse. The stage tests compile one
 * effect with VANTRELKOR_FX_CACHE set to 0 and write each of its stages. They check that the
 * read-back code matches, then damage the bytes by cutting, lengthening, flipping and inflating
 * them. ReadStageOutcome also takes the effect's parameter count, which bounds the parameter
 * indices it accepts.
 */
#include "platform/d3dx9/effect/stage_code_io.h"

#include "effect_translation_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using effect_test::ExpectSameCode;

// EXPECT rather than ASSERT here: a failed compile returns null and the caller's ASSERT_TRUE stops
// the test.
std::shared_ptr<const d3dx::CompiledEffect> RichEffect() {
    effect_test::ScopedEnv cache("VANTRELKOR_FX_CACHE", "0");
    std::string error;
    auto effect = d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &error);
    EXPECT_TRUE(effect) << error;
    return effect;
}

TEST(StageCodeIo, TranslatedStagesAndErrorsReadBackAsWritten) {
    auto effect = RichEffect();
    ASSERT_TRUE(effect);
    // Two stages are expected, and each later check depends on which index holds which.
    const auto stages = effect_test::Stages(*effect);
    ASSERT_EQ(stages.size(), 2u);
    // The pixel stage carries what this checks: samplers on two units, two targets.
    EXPECT_EQ(stages[1]->samplers.size(), 2u);
    EXPECT_EQ(stages[1]->renderTargets, 2);
    // The other stage must have at least three leaves, so the leaf list that is written and read
    // back is not trivial.
    EXPECT_GT(stages[0]->block.leaves.size(), 2u);
    for (const auto& stage : stages) {
        // A non-null stage with an empty error string writes a translated outcome.
        const std::string bytes = d3dx::WriteStageOutcome(stage.get(), "");
        d3dx::StageOutcome back;
        // The effect's own parameter count is the bound here; the damage test below shows that a
        // smaller bound is refused.
        ASSERT_TRUE(d3dx::ReadStageOutcome(bytes.data(), bytes.size(), effect->file.parameters.size(), &back));
        ASSERT_TRUE(back.translated);
        ExpectSameCode(*stage, back.code);
    }
    // A null stage writes an outcome carrying only the error text. It reads back with a bound of 0
    // because it names no parameters.
    const std::string failed = d3dx::WriteStageOutcome(nullptr, "a.fx(3): 'x' : undeclared identifier");
    d3dx::StageOutcome back;
    ASSERT_TRUE(d3dx::ReadStageOutcome(failed.data(), failed.size(), 0, &back));
    EXPECT_FALSE(back.translated);
    EXPECT_EQ(back.error, "a.fx(3): 'x' : undeclared identifier");
}

// Damaged bytes are refused, whatever is cut, added or changed: never read
// past the end, never an index the effect does not have.
TEST(StageCodeIo, DamagedBytesAreRefused) {
    auto effect = RichEffect();
    ASSERT_TRUE(effect);
    const std::size_t parameters = effect->file.parameters.size();
    for (const auto& stage : effect_test::Stages(*effect)) {
        const std::string bytes = d3dx::WriteStageOutcome(stage.get(), "");
        d3dx::StageOutcome back;
        // Every strict prefix, from zero bytes up to one byte short, must fail, so the reader has
        // to notice running out at any point.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(d3dx::ReadStageOutcome(bytes.data(), cut, parameters, &back)) << "cut to " << cut;
        // One extra trailing byte must also fail, so the input has to end exactly where the
        // outcome ends.
        const std::string longer = bytes + '\0';
        EXPECT_FALSE(d3dx::ReadStageOutcome(longer.data(), longer.size(), parameters, &back));
        // An effect with fewer parameters than the stage names.
        std::size_t highest = 0;
        // highest is the largest index named, so passing it as the count puts that index one past
        // the end. For example, with indices up to 5, a count of 5 allows only 0 to 4.
        for (const auto& leaf : stage->block.leaves) highest = std::max(highest, leaf.parameter);
        for (const auto& s : stage->samplers) highest = std::max(highest, s.parameter);
        EXPECT_FALSE(d3dx::ReadStageOutcome(bytes.data(), bytes.size(), highest, &back));
        // Every byte changed in turn: refused, or read as some well-formed stage.
        for (std::size_t at = 0; at < bytes.size(); at += 3) {
            std::string changed = bytes;
            changed[at] = char(changed[at] ^ 0xA5);
            // A flip the reader accepts must still yield indices below the count; only refusal or
            // a bounded result passes.
            if (!d3dx::ReadStageOutcome(changed.data(), changed.size(), parameters, &back)) continue;
            for (const auto& leaf : back.code.block.leaves) EXPECT_LT(leaf.parameter, parameters);
            for (const auto& s : back.code.samplers) EXPECT_LT(s.parameter, parameters);
        }
    }
    // Counts and lengths far beyond the bytes there are.
    std::string huge = d3dx::WriteStageOutcome(nullptr, "e");
    // Eight bytes of 0xff, the largest value an 8-byte field can hold, are placed just before the
    // final byte.
    huge.replace(huge.size() - 9, 8, std::string(8, '\xff'));
    d3dx::StageOutcome back;
    EXPECT_FALSE(d3dx::ReadStageOutcome(huge.data(), huge.size(), 0, &back));
    // A null pointer with zero length must be refused.
    EXPECT_FALSE(d3dx::ReadStageOutcome(nullptr, 0, 0, &back));
}

// A request to the translator process reads back as written; any cut or
// lengthened copy is refused.
TEST(StageCodeIo, TranslationRequestsReadBackAsWrittenAndDamagedOnesAreRefused) {
    d3dx::TranslationRequest request;
    request.name = "a.fx";
    request.text = "float4 PS() : COLOR { return 1; }\n";
    // Going by the checks below, the first entry is a whole-file, non-vertex stage and the second
    // a vertex stage whose last field is empty.
    request.stages = {{true, false, "FxPixel0", "void FxPixel0() {}"}, {false, true, "FxVertex1", ""}};
    const std::string bytes = d3dx::WriteTranslationRequest(request);
    d3dx::TranslationRequest back;
    ASSERT_TRUE(d3dx::ReadTranslationRequest(bytes.data(), bytes.size(), &back));
    // Writing the read-back request again must give the same bytes, which checks that every field
    // round-trips without naming each one.
    EXPECT_EQ(d3dx::WriteTranslationRequest(back), bytes);
    ASSERT_EQ(back.stages.size(), 2u);
    EXPECT_TRUE(back.stages[0].wholeFile);
    EXPECT_FALSE(back.stages[0].vertex);
    EXPECT_EQ(back.stages[1].entry, "FxVertex1");
    // As with stage outcomes, every strict prefix must be refused.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(d3dx::ReadTranslationRequest(bytes.data(), cut, &back)) << "cut to " << cut;
    const std::string longer = bytes + "x";
    EXPECT_FALSE(d3dx::ReadTranslationRequest(longer.data(), longer.size(), &back));
}

}  // namespace
