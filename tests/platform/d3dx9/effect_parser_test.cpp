// The effect syntax: what the parser records from small effect sources, and
// the failures, with the file and line they name. Then the whole chain
// (preprocessor, parser, translation) on sources that must load or fail.
#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/parser.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

using d3dx::FxFile;

const d3dx::FxParameter* Param(const FxFile& f, const std::string& name) {
    for (const auto& p : f.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

struct ParseCase {
    const char* name;
    const char* source;
    std::function<void(const FxFile&)> check;
};

const char* const kPixel = "float4 PS(float2 t : TEXCOORD0) : COLOR0 { return float4(t, 0, 1); }\n";

const ParseCase kParses[] = {
    {"technique, passes, shaders, states",
     "float4 PS() : COLOR { return 1; }\n"
     "technique T < string Script = \"x\"; > {\n"
     "  pass P0 { PixelShader = compile ps_2_0 PS(); ZEnable = false; SrcBlend = SRCALPHA; }\n"
     "  pass P1 { VertexShader = NULL; PixelShader = compile ps_3_0 PS(); CullMode = ccw; }\n"
     "}\n",
     [](const FxFile& f) {
         ASSERT_EQ(f.techniques.size(), 1u);
         const auto& t = f.techniques[0];
         EXPECT_EQ(t.name, "T");
         ASSERT_EQ(t.annotations.size(), 1u);
         EXPECT_EQ(t.annotations[0].name, "Script");
         ASSERT_EQ(t.passes.size(), 2u);
         EXPECT_EQ(t.passes[0].name, "P0");
         EXPECT_EQ(t.passes[0].pixelShader.profile, "ps_2_0");
         EXPECT_EQ(t.passes[0].pixelShader.entry, "PS");
         EXPECT_FALSE(t.passes[0].vertexShader.present);
         ASSERT_EQ(t.passes[0].states.size(), 2u);
         EXPECT_EQ(t.passes[0].states[1].name, "SrcBlend");
         EXPECT_EQ(t.passes[0].states[1].value, "SRCALPHA");
         EXPECT_TRUE(t.passes[1].vertexShader.null);
         EXPECT_EQ(t.passes[1].where.line, 4);
         // The technique is gone from what the shader compiler sees; lines stay.
         EXPECT_EQ(f.hlsl.find("technique"), std::string::npos);
         EXPECT_EQ(std::count(f.hlsl.begin(), f.hlsl.end(), '\n'), 5);
     }},
    {"compile arguments",
     "float4 VS(float4 p : POSITION, uniform int n, uniform bool b) : POSITION { return p * n; }\n"
     "technique T { pass { VertexShader = compile vs_1_1 VS(2, true); } }\n",
     [](const FxFile& f) {
         const auto& vs = f.techniques.at(0).passes.at(0).vertexShader;
         EXPECT_EQ(vs.arguments, (std::vector<std::string>{"2", "true"}));
         ASSERT_EQ(f.functions.size(), 1u);
         ASSERT_EQ(f.functions[0].parameters.size(), 3u);
         EXPECT_TRUE(f.functions[0].parameters[1].IsUniform());
         EXPECT_EQ(f.functions[0].returnSemantic, "POSITION");
     }},
    {"textures, samplers and their states",
     "texture T < string ResourceName = \"a.dds\"; >;\n"
     "textureCUBE C;\n"
     "sampler2D S = sampler_state { Texture = <T>; MinFilter = LINEAR; AddressU = Clamp; };\n"
     "sampler U = sampler_state { Texture = (C); };\n"
     "float4 PS(float3 d : TEXCOORD0) : COLOR { return tex2D(S, d.xy) + texCUBE(U, d); }\n",
     [](const FxFile& f) {
         const auto* t = Param(f, "T");
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->base, d3dx::FxBaseType::kTexture);
         ASSERT_EQ(t->annotations.size(), 1u);
         EXPECT_EQ(t->annotations[0].value, "\"a.dds\"");
         EXPECT_EQ(Param(f, "C")->textureKind, d3dx::FxTextureKind::kCube);
         const auto* s = Param(f, "S");
         EXPECT_EQ(s->samplerTexture, "T");
         ASSERT_EQ(s->samplerStates.size(), 2u);
         EXPECT_EQ(s->samplerStates[1].value, "Clamp");
         // An untyped sampler read by texCUBE is a cube sampler.
         EXPECT_EQ(Param(f, "U")->textureKind, d3dx::FxTextureKind::kCube);
         EXPECT_NE(f.hlsl.find("samplerCUBE U;"), std::string::npos);
         EXPECT_EQ(f.hlsl.find("sampler_state"), std::string::npos);
     }},
    {"defaults, semantics and annotations",
     "float4 Colour : Diffuse < string UIName = \"Colour\"; float UIMin = 0.0; > = {1, 0.5f, 0, 1};\n"
     "float3 Dir = normalize(float3(1, 1, 1));\n"
     "float Scale = -2 * 0.5 + 3;\n"
     "float4x4 WorldITXf : WorldInverseTranspose;\n"
     "bool On = true;\n"
     "int Count = 0x10;\n"
     "static const float K = 4.0;\n"
     "float Arr[2] = {1, 2};\n",
     [](const FxFile& f) {
         const auto* c = Param(f, "Colour");
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->semantic, "Diffuse");
         EXPECT_EQ(c->annotations.size(), 2u);
         EXPECT_EQ(c->defaults, (std::vector<float>{1, 0.5f, 0, 1}));
         const auto* d = Param(f, "Dir");
         ASSERT_EQ(d->defaults.size(), 3u);
         EXPECT_NEAR(d->defaults[0], 0.57735f, 1e-5);
         EXPECT_EQ(Param(f, "Scale")->defaults, std::vector<float>{2});
         const auto* w = Param(f, "WorldITXf");
         EXPECT_EQ(w->semantic, "WorldInverseTranspose");
         EXPECT_EQ(w->rows, 4);
         EXPECT_FALSE(w->hasDefault);
         EXPECT_EQ(Param(f, "On")->defaults, std::vector<float>{1});
         EXPECT_EQ(Param(f, "Count")->defaults, std::vector<float>{16});
         EXPECT_EQ(Param(f, "K"), nullptr) << "a static constant is no parameter";
         EXPECT_EQ(Param(f, "Arr")->arraySize, 2);
         // Initialisers of parameters are the effect's; the compiler sees plain declarations.
         EXPECT_EQ(f.hlsl.find("0.5f"), std::string::npos);
         EXPECT_NE(f.hlsl.find("static const float K = 4.0;"), std::string::npos);
     }},
    {"shader arrays chosen by a parameter",
     "int Bones = 1;\n"
     "float4 VS(float4 p : POSITION, uniform int n) : POSITION { return p * n; }\n"
     "VertexShader vsArray[2] = { compile vs_2_0 VS(1), compile vs_2_0 VS(2) };\n"
     "technique T { pass { VertexShader = (vsArray[Bones]); } }\n",
     [](const FxFile& f) {
         ASSERT_EQ(f.shaderArrays.size(), 1u);
         EXPECT_EQ(f.shaderArrays[0].shaders.size(), 2u);
         const auto& vs = f.techniques.at(0).passes.at(0).vertexShader;
         EXPECT_EQ(vs.arrayName, "vsArray");
         EXPECT_EQ(vs.indexParameter, "Bones");
     }},
    {"other dialects are skipped, not fatal",
     "technique10 T10 { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n"
     "fxgroup G { technique11 T11 { pass { } } }\n"
     "technique T9 { pass { } }\n",
     [](const FxFile& f) {
         ASSERT_EQ(f.techniques.size(), 2u);
         EXPECT_TRUE(f.techniques[0].otherDialect);
         EXPECT_FALSE(f.techniques[1].otherDialect);
     }},
    {"indexed and parameter-valued states",
     "bool Z = true;\n"
     "technique T { pass { ZEnable = <Z>; ColorWriteEnable = RED | GREEN; MinFilter[0] = POINT; } }\n",
     [](const FxFile& f) {
         const auto& states = f.techniques.at(0).passes.at(0).states;
         ASSERT_EQ(states.size(), 3u);
         EXPECT_EQ(states[0].value, "< Z >");
         EXPECT_EQ(states[2].index, 0);
     }},
};

TEST(EffectParser, RecordsTheEffectSyntax) {
    for (const ParseCase& c : kParses) {
        SCOPED_TRACE(c.name);
        FxFile file;
        d3dx::FxError error;
        ASSERT_TRUE(d3dx::ParseEffect(c.source, "a.fx", &file, &error)) << error.message;
        c.check(file);
    }
}

struct FailCase {
    const char* name;
    const char* source;
    int line;
    const char* message;  // part of the message
};

const FailCase kParseFailures[] = {
    {"missing brace", "technique T {\n pass P { ZEnable = true; }\n", 1, "missing '}' for the technique"},
    {"unknown state", "technique T {\n pass P {\n  ZEnabel = true; } }\n", 3, "unknown state 'ZEnabel'"},
    {"unknown sampler state", "sampler S = sampler_state {\n Texture = <T>;\n Filtr = LINEAR; };\n", 3,
     "unknown sampler state 'Filtr'"},
    {"no pass", "technique T { ZEnable = true; }\n", 1, "expected 'pass'"},
    {"missing semicolon", "technique T { pass { ZEnable = true } }\n", 1, "expected ';'"},
    {"unterminated string", "float4 c < string n = \"abc; > ;\n", 1, "unterminated string"},
    {"declaration without end", "float4 c = {1, 2", 1, "missing"},
    {"line directives", "#line 40 \"inc.fxh\"\ntechnique T { pass { Bogus = 1; } }\n", 40, "unknown state 'Bogus'"},
    // Found by fuzzing: an empty file name left the location without one.
    {"line directive without a name", "#line 40 \"\"\ntechnique T { pass { Bogus = 1; } }\n", 40, "unknown state 'Bogus'"},
};

TEST(EffectParser, FailsWithFileLineAndReason) {
    for (const FailCase& c : kParseFailures) {
        SCOPED_TRACE(c.name);
        FxFile file;
        d3dx::FxError error;
        EXPECT_FALSE(d3dx::ParseEffect(c.source, "a.fx", &file, &error));
        EXPECT_EQ(error.where.line, c.line);
        EXPECT_FALSE(error.where.file.empty());
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        if (std::string(c.name) == "line directives") {
            EXPECT_EQ(error.where.file, "inc.fxh");
        }
    }
}

// Found by fuzzing: a run of thousands of minus signs in an initialiser
// recursed once per sign until the stack ran out. Nesting is bounded: the
// initialiser is not evaluated (the value stays 0) and the file still parses.
TEST(EffectParser, DeeplyNestedInitialisersAreBounded) {
    for (const std::string& deep : {std::string(20000, '-') + "1", std::string(20000, '(') + "1" + std::string(20000, ')'),
                                    std::string(20000, '{') + "1" + std::string(20000, '}')}) {
        SCOPED_TRACE(deep.substr(0, 3));
        FxFile file;
        d3dx::FxError error;
        ASSERT_TRUE(d3dx::ParseEffect("float x = " + deep + ";\n", "a.fx", &file, &error)) << error.message;
        ASSERT_EQ(file.parameters.size(), 1u);
        EXPECT_FALSE(file.parameters[0].hasDefault);
    }
}

TEST(EffectStates, NamesAndValues) {
    struct Row {
        const char* state;
        const char* value;
        d3dx::FxStateKind kind;
        DWORD number, expected;
    } rows[] = {
        {"ZEnable", "TRUE", d3dx::FxStateKind::kRender, 7, 1},
        {"zwriteenable", "false", d3dx::FxStateKind::kRender, 14, 0},
        {"CullMode", "CCW", d3dx::FxStateKind::kRender, 22, 3},
        {"SrcBlend", "D3DBLEND_INVSRCALPHA", d3dx::FxStateKind::kRender, 19, 6},
        {"AlphaRef", "0x80", d3dx::FxStateKind::kRender, 24, 128},
        {"ColorWriteEnable", "RED | BLUE | ALPHA", d3dx::FxStateKind::kRender, 168, 13},
        {"BlendOp", "REVSUBTRACT", d3dx::FxStateKind::kRender, 171, 3},
        {"MinFilter", "Anisotropic", d3dx::FxStateKind::kSampler, 6, 3},
        {"AddressU", "(Mirror)", d3dx::FxStateKind::kSampler, 1, 2},
        {"PointSize", "1.0", d3dx::FxStateKind::kRender, 154, 0x3F800000},
        {"ColorOp", "SelectArg1", d3dx::FxStateKind::kTextureStage, 1, 2},
        {"AlphaArg2", "D3DTA_TEXTURE | AlphaReplicate", d3dx::FxStateKind::kTextureStage, 6, 0x22},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.state) + " = " + r.value);
        d3dx::FxStateTarget target = d3dx::LookUpState(r.state);
        EXPECT_EQ(target.kind, r.kind);
        EXPECT_EQ(target.number, r.number);
        DWORD value = 0;
        EXPECT_TRUE(d3dx::StateValue(target, r.value, &value));
        EXPECT_EQ(value, r.expected);
    }
    DWORD value = 0;
    EXPECT_FALSE(d3dx::StateValue(d3dx::LookUpState("CullMode"), "SIDEWAYS", &value));
    EXPECT_EQ(d3dx::LookUpState("LightEnable").kind, d3dx::FxStateKind::kIgnored);
}

// The whole chain on text: preprocessing, parsing, translation.
struct ChainCase {
    const char* name;
    std::string source;
    const char* error;  // null: must load
};

const ChainCase kChain[] = {
    {"pixel shader of every profile from 1.1 to 3.0",
     std::string(kPixel) + "technique A { pass { PixelShader = compile ps_1_1 PS(); } }\n"
                           "technique B { pass { PixelShader = compile ps_2_b PS(); } }\n"
                           "technique C { pass { PixelShader = compile ps_3_0 PS(); } }\n",
     nullptr},
    {"vertex shader with compile arguments and out parameters",
     "float4x4 M;\n"
     "void VS(float4 p : POSITION, out float4 o : POSITION, out float2 t : TEXCOORD0, uniform float s) {\n"
     "  o = mul(p, M) * s; t = p.xy; }\n" +
         std::string(kPixel) + "technique T { pass { VertexShader = compile vs_1_1 VS(2.0); PixelShader = compile ps_2_0 PS(); } }\n",
     nullptr},
    {"macros", "#define PROFILE ps_2_0\n" + std::string(kPixel) + "technique T { pass { PixelShader = compile PROFILE PS(); } }\n",
     nullptr},
    {"missing entry function", std::string(kPixel) + "technique T { pass { PixelShader = compile ps_2_0 Nope(); } }\n",
     "the shader function 'Nope' does not exist"},
    {"assembly shader", "technique T { pass { PixelShader = asm { ps_1_1 mov r0, v0 }; } }\n",
     "assembly shaders cannot be run"},
    {"an HLSL error names its line", "float4 PS() : COLOR {\n  return undefinedThing;\n}\n"
                                     "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n",
     "(2)"},
    {"a vertex profile for a pixel shader", std::string(kPixel) + "technique T { pass { PixelShader = compile vs_2_0 PS(); } }\n",
     "no pixel shader profile"},
    {"only other dialects", "technique10 T { pass { } }\n", "no technique"},
    {"a struct that contains itself", "struct S { S inner; float4 c : COLOR0; };\nS PS() { S s = (S)0; return s; }\n"
                                      "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n",
     "t.fx"},
    {"too many compile arguments", std::string(kPixel) + "technique T { pass { PixelShader = compile ps_2_0 PS(1); } }\n",
     "fewer uniform parameters"},
    {"a function no pass calls still has to compile",
     "float4 Unused() : COLOR {\n  return undefinedThing;\n}\n" + std::string(kPixel) +
         "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n",
     "(2)"},
    {"an error in the second shader, after the first translated",
     std::string(kPixel) + "float4 Broken() : COLOR {\n  return alsoUndefined;\n}\n"
                           "technique A { pass { PixelShader = compile ps_2_0 PS(); } }\n"
                           "technique B { pass { PixelShader = compile ps_2_0 Broken(); } }\n",
     "(3)"},
    {"the first failure in file order wins over a later one",
     "float4 Broken() : COLOR {\n  return undefinedThing;\n}\n"
     "technique A { pass { PixelShader = compile ps_2_0 Broken(); } }\n"
     "technique B { pass { PixelShader = asm { ps_1_1 mov r0, v0 }; } }\n",
     "(2)"},
};

// Passes naming the same function share one translation only when profile
// and arguments agree too: below shader model 3 colour outputs are clamped.
TEST(EffectCompiler, OneTranslationPerFunctionProfileAndArguments) {
    const std::string source =
        "float4 VS(float4 p : POSITION, out float4 c : COLOR0, uniform float s) : POSITION { c = p * s; return p; }\n" +
        std::string(kPixel) +
        "technique T {\n"
        "  pass A { VertexShader = compile vs_2_0 VS(2.0); PixelShader = compile ps_2_0 PS(); }\n"
        "  pass B { VertexShader = compile vs_2_0 VS(2.0); PixelShader = compile ps_3_0 PS(); }\n"
        "  pass C { VertexShader = compile vs_3_0 VS(2.0); }\n"
        "  pass D { VertexShader = compile vs_2_0 VS(0.5); }\n"
        "}\n";
    std::string error;
    auto effect = d3dx::CompileEffectText(source, "t.fx", nullptr, &error);
    ASSERT_NE(effect, nullptr) << error;
    const auto& passes = effect->techniques.at(0).passes;
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0].vertex.at(0), passes[1].vertex.at(0)) << "same profile and arguments: shared";
    EXPECT_NE(passes[0].pixel.at(0), passes[1].pixel.at(0)) << "ps_2_0 and ps_3_0";
    EXPECT_NE(passes[0].vertex.at(0), passes[2].vertex.at(0)) << "vs_2_0 and vs_3_0";
    EXPECT_NE(passes[0].vertex.at(0), passes[3].vertex.at(0)) << "other arguments";
    EXPECT_NE(passes[0].vertex.at(0)->glsl.find("clamp"), std::string::npos) << "vs_2_0 clamps its colour";
    EXPECT_EQ(passes[2].vertex.at(0)->glsl.find("clamp"), std::string::npos) << "vs_3_0 does not";
}

TEST(EffectCompiler, LoadsOrFailsWithAReason) {
    for (const ChainCase& c : kChain) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto effect = d3dx::CompileEffectText(c.source, "t.fx", nullptr, &error);
        if (!c.error) {
            EXPECT_NE(effect, nullptr) << error;
        } else {
            EXPECT_EQ(effect, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find("t.fx"), 0u) << "the message names the file: " << error;
        }
    }
}

TEST(EffectCompiler, IncludesRelativeToTheIncludingFileAndCachesByContents) {
    testing_support::TempFolder folder;
    folder.Write("fx/common.fxh", std::string("float4 Tint = {1, 0, 0, 1};\n") + kPixel);
    folder.Write("fx/main.fx", "#include \"common.fxh\"\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    std::string path = folder / "fx/main.fx", error;
    auto first = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
    ASSERT_NE(first, nullptr) << error;
    bool found = false;
    for (const auto& p : first->file.parameters) found = found || p.name == "Tint";
    EXPECT_TRUE(found) << "the included parameter";
    auto second = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(first.get(), second.get()) << "the same file is translated once";

    std::string missing = folder / "missing.fx";
    EXPECT_EQ(d3dx::CompileEffectFile(missing.c_str(), nullptr, nullptr, &error), nullptr);
    EXPECT_NE(error.find("missing.fx"), std::string::npos) << error;
}

}  // namespace
