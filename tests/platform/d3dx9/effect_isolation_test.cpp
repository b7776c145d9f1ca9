// The shader translator runs in a process of its own: whatever happens to it
// fails one effect with a reason, and the process that asked goes on.
#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/isolated_translation.h"

#include "effect_translation_test_support.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class TranslatorProcess : public ::testing::Test {
protected:
    const effect_test::KeepTranslatorSettings keep_;
    const d3dx::IsolationSettings saved_ = keep_.saved();
    effect_test::ScopedEnv cacheOff_{"VANTRELKOR_FX_CACHE", "0"};
    effect_test::ScopedEnv isolated_{"VANTRELKOR_FX_ISOLATE", nullptr};
};

struct FaultCase {
    const char* name;
    d3dx::TranslatorFault fault;
    std::string expected;  // the error after the file's name
};

TEST_F(TranslatorProcess, AFaultFailsTheEffectWithAReasonAndNothingElse) {
    const FaultCase cases[] = {
        {"segmentation fault", d3dx::TranslatorFault::kSegv,
         "the shader translator failed (signal " + std::to_string(SIGSEGV) + ")"},
        {"abort", d3dx::TranslatorFault::kAbort, "the shader translator failed (signal " + std::to_string(SIGABRT) + ")"},
        {"endless loop", d3dx::TranslatorFault::kHang, "the shader translator took longer than 1 s"},
        {"unbounded allocation", d3dx::TranslatorFault::kAllocate,
         // The sanitizer's allocator reports and exits on its own terms.
         kSanitized ? "the shader translator " : "the shader translator ran out of memory"},
        {"stack overflow", d3dx::TranslatorFault::kStack,
         kSanitized ? "the shader translator failed" : "the shader translator failed (signal " + std::to_string(SIGSEGV) + ")"},
        {"abnormal exit", d3dx::TranslatorFault::kExit, "the shader translator failed (exit status 1)"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        d3dx::IsolationSettings settings = saved_;
        settings.fault = c.fault;
        settings.timeoutSeconds = 1;
        settings.memoryBytes = std::uint64_t(256) << 20;
        d3dx::SetTranslatorSettings(settings);
        std::string error;
        auto effect = d3dx::CompileEffectText(effect_test::kRichEffect, "faulty.fx", nullptr, &error);
        EXPECT_FALSE(effect);
        EXPECT_EQ(error.rfind("faulty.fx: " + c.expected, 0), 0u) << error;

        // The process is whole: the same effect translates once the fault is gone.
        settings.fault = d3dx::TranslatorFault::kNone;
        d3dx::SetTranslatorSettings(settings);
        error.clear();
        effect = d3dx::CompileEffectText(effect_test::kRichEffect, "faulty.fx", nullptr, &error);
        ASSERT_TRUE(effect) << error;
        EXPECT_EQ(effect_test::Stages(*effect).size(), 2u);
    }
}

// Translation errors come back from the translator process as they are made
// in this one, and both give the same code.
TEST_F(TranslatorProcess, GivesWhatTranslatingInThisProcessGives) {
    const std::string broken = "float4 PS() : COLOR { return undeclared; }\n"
                               "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    std::string isolatedCode, localCode, isolatedError, localError;
    std::shared_ptr<const d3dx::CompiledEffect> isolated, local;
    isolated = d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &isolatedError);
    EXPECT_FALSE(d3dx::CompileEffectText(broken, "broken.fx", nullptr, &isolatedError));
    {
        effect_test::ScopedEnv here("VANTRELKOR_FX_ISOLATE", "0");
        local = d3dx::CompileEffectText(effect_test::kRichEffect, "rich.fx", nullptr, &localError);
        EXPECT_FALSE(d3dx::CompileEffectText(broken, "broken.fx", nullptr, &localError));
    }
    ASSERT_TRUE(isolated);
    ASSERT_TRUE(local);
    const auto a = effect_test::Stages(*isolated), b = effect_test::Stages(*local);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) effect_test::ExpectSameCode(*a[i], *b[i]);
    EXPECT_EQ(isolatedError, localError);
    EXPECT_NE(isolatedError.find("broken.fx(1)"), std::string::npos) << isolatedError;
}

// A legacy construct that once crashed glslang's SPIR-V builder: the file
// either translates or fails with a reason; this process goes on either way.
TEST_F(TranslatorProcess, AFileThatCrashedTheTranslatorCostsOnlyItself) {
    const std::string path = testing_support::TestDataPath("fx-legacy/crash_static_init_call.fx");
    std::string error;
    auto effect = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
    if (!effect) {
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;  // names the file
    }
    error.clear();
    EXPECT_TRUE(d3dx::CompileEffectText(effect_test::kRichEffect, "after.fx", nullptr, &error)) << error;
}

}  // namespace
