// Shared by the translator-process and translation-cache tests: an effect
// with a bit of everything a stage's code carries, and a scoped environment.
#pragma once

#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/isolated_translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace effect_test {

// Two stages: a vertex stage with a matrix and an array in its block, a
// pixel stage with samplers (one with a register) and two render targets.
inline const char* kRichEffect = R"(
float4x4 g_world;
float4 g_tints[3];
int g_mode = 1;
texture g_texture;
sampler2D g_base = sampler_state { Texture = <g_texture>; };
sampler2D g_detail : register(s3);
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
    VOut o;
    o.pos = mul(pos, g_world) + g_tints[g_mode];
    o.uv = uv;
    return o;
}
void PS(float2 uv : TEXCOORD0, out float4 c0 : COLOR0, out float4 c1 : COLOR1) {
    c0 = tex2D(g_base, uv);
    c1 = tex2D(g_detail, uv) * 0.5;
}
technique T { pass P { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
)";

inline std::vector<std::shared_ptr<const d3dx::FxStageCode>> Stages(const d3dx::CompiledEffect& effect) {
    std::vector<std::shared_ptr<const d3dx::FxStageCode>> out;
    for (const auto& t : effect.techniques)
        for (const auto& p : t.passes) {
            for (const auto& s : p.vertex) out.push_back(s);
            for (const auto& s : p.pixel) out.push_back(s);
        }
    return out;
}

inline void ExpectSameCode(const d3dx::FxStageCode& a, const d3dx::FxStageCode& b) {
    EXPECT_EQ(a.vertex, b.vertex);
    EXPECT_EQ(a.glsl, b.glsl);
    EXPECT_EQ(a.block.size, b.block.size);
    ASSERT_EQ(a.block.leaves.size(), b.block.leaves.size());
    for (std::size_t i = 0; i < a.block.leaves.size(); ++i) {
        const d3dx::FxUniformLeaf &x = a.block.leaves[i], &y = b.block.leaves[i];
        EXPECT_EQ(x.parameter, y.parameter);
        EXPECT_EQ(x.packedOffset, y.packedOffset);
        EXPECT_EQ(x.blockOffset, y.blockOffset);
        EXPECT_EQ(x.rows, y.rows);
        EXPECT_EQ(x.columns, y.columns);
        EXPECT_EQ(x.columnStride, y.columnStride);
        EXPECT_EQ(x.rowMajor, y.rowMajor);
        EXPECT_EQ(x.integer, y.integer);
    }
    ASSERT_EQ(a.samplers.size(), b.samplers.size());
    for (std::size_t i = 0; i < a.samplers.size(); ++i) {
        EXPECT_EQ(a.samplers[i].parameter, b.samplers[i].parameter);
        EXPECT_EQ(a.samplers[i].unit, b.samplers[i].unit);
    }
    EXPECT_EQ(a.renderTargets, b.renderTargets);
}

// Sets (or with nullptr unsets) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Puts the translator's settings back, however the test ends.
class KeepTranslatorSettings {
public:
    ~KeepTranslatorSettings() { d3dx::SetTranslatorSettings(saved_); }
    const d3dx::IsolationSettings& saved() const { return saved_; }

private:
    d3dx::IsolationSettings saved_ = d3dx::TranslatorSettings();
};

}  // namespace effect_test
