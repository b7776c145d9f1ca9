// The effect syntax: what the parser records from small effect sources, and
// the failures, with the file and line they name. Then the whole chain
// (preprocessor, parser, translation) on sources that must load or fail.
#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/parser.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using d3dx::FxFile;

// Scans the parsed parameters in declaration order and returns the first with an exactly matching
// name, or nullptr when none matches. Callers that dereference the result without an ASSERT_NE
// first rely on the case's source declaring that name.
const d3dx::FxParameter* Param(const FxFile& f, const std::string& name) {
    for (const auto& p : f.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// One table row for RecordsTheEffectSyntax: the source is parsed as "a.fx", and check then asserts
// on the resulting FxFile, so a failed ASSERT inside check only ends that row's lambda.
struct ParseCase {
    const char* name;
    const char* source;
    std::function<void(const FxFile&)> check;
};

// A pixel shader with a TEXCOORD0 input and a COLOR0 output; several chain cases prepend it so
// that a technique has an entry function to compile.
const char* const kPixel = "float4 PS(float2 t : TEXCOORD0) : COLOR0 { return float4(t, 0, 1); }\n";

const ParseCase kParses[] = {
    {"technique, passes, shaders, states",
     "float4 PS() : COLOR { return 1; }\n"
     "technique T < string Script = \"x\"; > {\n"
     "  pass P0 { PixelShader = compile ps_2_0 PS(); ZEnable = false; SrcBlend = SRCALPHA; }\n"
     "  pass P1 { VertexShader = NULL; PixelShader = compile ps_3_0 PS(); CullMode = ccw; }\n"
     "}\n",
     [](const FxFile& f) {
         // ASSERT rather than EXPECT so that the indexing into techniques[0] below never runs on
         // an empty vector.
         ASSERT_EQ(f.techniques.size(), 1u);
         const auto& t = f.techniques[0];
         EXPECT_EQ(t.name, "T");
         ASSERT_EQ(t.annotations.size(), 1u);
         EXPECT_EQ(t.annotations[0].name, "Script");
         ASSERT_EQ(t.passes.size(), 2u);
         EXPECT_EQ(t.passes[0].name, "P0");
         EXPECT_EQ(t.passes[0].pixelShader.profile, "ps_2_0");
         EXPECT_EQ(t.passes[0].pixelShader.entry, "PS");
         // P0 assigns only a PixelShader, so its vertexShader slot must stay absent; P1 assigns
         // NULL, which counts as present but null (see the last test of StateValueForms).
         EXPECT_FALSE(t.passes[0].vertexShader.present);
         // P0 holds two states, ZEnable and SrcBlend; the shader assignment is stored in
         // pixelShader, not among the states. The value keeps the source's spelling, e.g.
         // "SRCALPHA", unresolved.
         ASSERT_EQ(t.passes[0].states.size(), 2u);
         EXPECT_EQ(t.passes[0].states[1].name, "SrcBlend");
         EXPECT_EQ(t.passes[0].states[1].value, "SRCALPHA");
         EXPECT_TRUE(t.passes[1].vertexShader.null);
         // Lines count from 1, and the P1 line is the fourth line of the source.
         EXPECT_EQ(t.passes[1].where.line, 4);
         // The technique is gone from what the shader compiler sees; lines stay.
         EXPECT_EQ(f.hlsl.find("technique"), std::string::npos);
         // The source has five lines and so five newlines. Keeping all of them after the technique
         // text is removed means HLSL compiler errors still name the effect file's own line
         // numbers.
         EXPECT_EQ(std::count(f.hlsl.begin(), f.hlsl.end(), '\n'), 5);
     }},
    {"compile arguments",
     "float4 VS(float4 p : POSITION, uniform int n, uniform bool b) : POSITION { return p * n; }\n"
     "technique T { pass { VertexShader = compile vs_1_1 VS(2, true); } }\n",
     [](const FxFile& f) {
         // at() rather than [] so that a missing technique or pass throws inside the check instead
         // of reading out of range.
         const auto& vs = f.techniques.at(0).passes.at(0).vertexShader;
         // The compile arguments are kept as source text, "2" and "true", not as values.
         EXPECT_EQ(vs.arguments, (std::vector<std::string>{"2", "true"}));
         ASSERT_EQ(f.functions.size(), 1u);
         ASSERT_EQ(f.functions[0].parameters.size(), 3u);
         // Index 1 is "uniform int n": only the parameters marked uniform can be bound by compile
         // arguments.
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
         // The annotation value keeps its quotes, so string and numeric annotations are both
         // stored as raw text.
         EXPECT_EQ(t->annotations[0].value, "\"a.dds\"");
         EXPECT_EQ(Param(f, "C")->textureKind, d3dx::FxTextureKind::kCube);
         const auto* s = Param(f, "S");
         // The angle brackets around <T> are stripped to the bare texture name; U's (C) uses the
         // parenthesised form of the same assignment.
         EXPECT_EQ(s->samplerTexture, "T");
         // Texture is held in samplerTexture, not counted among samplerStates, so MinFilter and
         // AddressU are the two states and index 1 is AddressU.
         ASSERT_EQ(s->samplerStates.size(), 2u);
         EXPECT_EQ(s->samplerStates[1].value, "Clamp");
         // An untyped sampler read by texCUBE is a cube sampler.
         EXPECT_EQ(Param(f, "U")->textureKind, d3dx::FxTextureKind::kCube);
         // The emitted declaration of U carries the cube type inferred from its use, and no
         // sampler_state block reaches the HLSL text at all.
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
         // The brace initialiser "0.5f" is read with its float suffix dropped, giving the four
         // floats in order.
         EXPECT_EQ(c->defaults, (std::vector<float>{1, 0.5f, 0, 1}));
         const auto* d = Param(f, "Dir");
         ASSERT_EQ(d->defaults.size(), 3u);
         // normalize(float3(1, 1, 1)) is folded at parse time: each component is 1 / sqrt(3),
         // about 0.57735.
         EXPECT_NEAR(d->defaults[0], 0.57735f, 1e-5);
         // -2 * 0.5 + 3 is evaluated with the usual precedence: -1 + 3 = 2.
         EXPECT_EQ(Param(f, "Scale")->defaults, std::vector<float>{2});
         const auto* w = Param(f, "WorldITXf");
         EXPECT_EQ(w->semantic, "WorldInverseTranspose");
         EXPECT_EQ(w->rows, 4);
         // Without an initialiser hasDefault stays false; the semantic and the four rows are still
         // recorded.
         EXPECT_FALSE(w->hasDefault);
         EXPECT_EQ(Param(f, "On")->defaults, std::vector<float>{1});
         // The hexadecimal literal 0x10 is read as 16.
         EXPECT_EQ(Param(f, "Count")->defaults, std::vector<float>{16});
         EXPECT_EQ(Param(f, "K"), nullptr) << "a static constant is no parameter";
         // Only the element count is checked here; the defaults of the array are not.
         EXPECT_EQ(Param(f, "Arr")->arraySize, 2);
         // Initialisers of parameters are the effect's; the compiler sees plain declarations.
         EXPECT_EQ(f.hlsl.find("0.5f"), std::string::npos);
         // A static const stays in the HLSL text exactly as written, because it is shader code
         // rather than an effect parameter.
         EXPECT_NE(f.hlsl.find("static const float K = 4.0;"), std::string::npos);
     }},
    {"shader arrays chosen by a parameter",
     "int Bones = 1;\n"
     "float4 VS(float4 p : POSITION, uniform int n) : POSITION { return p * n; }\n"
     "VertexShader vsArray[2] = { compile vs_2_0 VS(1), compile vs_2_0 VS(2) };\n"
     "technique T { pass { VertexShader = (vsArray[Bones]); } }\n",
     [](const FxFile& f) {
         // The VertexShader array is recorded separately from the parameters, with one entry per
         // compile expression in its initialiser.
         ASSERT_EQ(f.shaderArrays.size(), 1u);
         EXPECT_EQ(f.shaderArrays[0].shaders.size(), 2u);
         const auto& vs = f.techniques.at(0).passes.at(0).vertexShader;
         // The pass stores the array name and the name of the parameter that indexes it, not a
         // chosen shader, so the pick depends on the value of Bones when the pass runs.
         EXPECT_EQ(vs.arrayName, "vsArray");
         EXPECT_EQ(vs.indexParameter, "Bones");
     }},
    {"other dialects are skipped, not fatal",
     "technique10 T10 { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n"
     "fxgroup G { technique11 T11 { pass { } } }\n"
     "technique T9 { pass { } }\n",
     [](const FxFile& f) {
         // Three techniques are written but only two are recorded. The first is flagged as another
         // dialect and the plain technique is not, so the parser skips over the unknown syntax
         // inside technique10 and fxgroup bodies.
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
         // A parameter-valued state keeps its value text re-joined from tokens with single spaces,
         // hence "< Z >" rather than "<Z>".
         EXPECT_EQ(states[0].value, "< Z >");
         // The bracketed number after MinFilter is stored as the state's index.
         EXPECT_EQ(states[2].index, 0);
     }},
};

// SCOPED_TRACE puts the case name on every failure. The ASSERT ends the whole test at the first
// source that fails to parse, and prints the parser's message.
TEST(EffectParser, RecordsTheEffectSyntax) {
    for (const ParseCase& c : kParses) {
        SCOPED_TRACE(c.name);
        FxFile file;
        d3dx::FxError error;
        // "a.fx" is the file name the parser writes into locations in the FxFile and the error.
        ASSERT_TRUE(d3dx::ParseEffect(c.source, "a.fx", &file, &error)) << error.message;
        c.check(file);
    }
}

// One parse that must fail. line is the line the error must name, and message only has to occur
// somewhere inside the error's text.
struct FailCase {
    const char* name;
    const char* source;
    int line;
    const char* message;  // part of the message
};

const FailCase kParseFailures[] = {
    {"missing brace", "technique T {\n pass P { ZEnable = true; }\n", 1, "missing '}' for the technique"},
    {"state without a value", "technique T {\n pass P {\n  ZEnable = ; } }\n", 3, "missing value for the state 'ZEnable'"},
    {"no pass", "technique T { ZEnable = true; }\n", 1, "expected 'pass'"},
    {"missing semicolon", "technique T { pass { ZEnable = true } }\n", 1, "expected ';'"},
    {"unterminated string", "float4 c < string n = \"abc; > ;\n", 1, "unterminated string"},
    {"declaration without end", "float4 c = {1, 2", 1, "missing"},
    {"line directives", "#line 40 \"inc.fxh\"\ntechnique T { pass { Bogus = ; } }\n", 40, "missing value for the state 'Bogus'"},
    // Found by fuzzing: an empty file name left the location without one.
    {"line directive without a name", "#line 40 \"\"\ntechnique T { pass { Bogus = ; } }\n", 40, "missing value"},
    {"a shader that is a number but 0", "technique T { pass { PixelShader = 1; } }\n", 1, "expected 'compile'"},
};

TEST(EffectParser, FailsWithFileLineAndReason) {
    for (const FailCase& c : kParseFailures) {
        SCOPED_TRACE(c.name);
        FxFile file;
        d3dx::FxError error;
        // EXPECT rather than ASSERT, so every row is checked even after one of them parses when it
        // should not.
        EXPECT_FALSE(d3dx::ParseEffect(c.source, "a.fx", &file, &error));
        EXPECT_EQ(error.where.line, c.line);
        // Every error must name some file. This covers the row whose #line gives an empty name.
        EXPECT_FALSE(error.where.file.empty());
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        // Only this row checks the file name, because it is the only one whose #line gives a
        // non-empty name different from "a.fx".
        if (std::string(c.name) == "line directives") {
            EXPECT_EQ(error.where.file, "inc.fxh");
        }
    }
}

// A state the framework does not know (Target[0] of the earlier effect
// format, a misspelling) is a warning naming file and line, and is left out;
// the file still parses, as the old compiler accepted it.
TEST(EffectParser, UnknownStatesAreWarningsWithFileAndLine) {
    // file and line are where the single warning must point. The parse is always given "a.fx", so
    // "inc.fxh" can only come from the #line directive.
    const struct {
        const char* name;
        const char* source;
        const char* file;
        int line;
        const char* message;
    } rows[] = {
        {"pass state", "technique T {\n pass P {\n  Target[0] = Texture2D;\n  ZEnable = true; } }\n", "a.fx", 3,
         "unknown state 'Target' ignored"},
        {"sampler state", "sampler S = sampler_state {\n Texture = <T>;\n Filtr = LINEAR;\n MinFilter = POINT; };\n", "a.fx", 3,
         "unknown sampler state 'Filtr' ignored"},
        {"after a line directive", "#line 40 \"inc.fxh\"\ntechnique T { pass { Bogus = 1; ZEnable = true; } }\n", "inc.fxh",
         40, "unknown state 'Bogus' ignored"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FxFile file;
        d3dx::FxError error;
        // Unknown states must not fail the parse; ParseEffect returns true and only adds to
        // warnings.
        ASSERT_TRUE(d3dx::ParseEffect(r.source, "a.fx", &file, &error)) << error.message;
        // Each source holds exactly one unknown state, so exactly one warning is expected, and its
        // message is compared whole, not as a substring.
        ASSERT_EQ(file.warnings.size(), 1u);
        EXPECT_EQ(file.warnings[0].where.file, r.file);
        EXPECT_EQ(file.warnings[0].where.line, r.line);
        EXPECT_EQ(file.warnings[0].message, r.message);
        // The known state beside it is kept, the unknown one is not.
        if (!file.techniques.empty()) {
            ASSERT_EQ(file.techniques[0].passes[0].states.size(), 1u);
            EXPECT_EQ(file.techniques[0].passes[0].states[0].name, "ZEnable");
        } else {
            // S is the only declaration in the sampler row. Texture is not counted among its
            // states and Filtr is dropped, which leaves MinFilter alone.
            ASSERT_EQ(file.parameters.size(), 1u);
            ASSERT_EQ(file.parameters[0].samplerStates.size(), 1u);
            EXPECT_EQ(file.parameters[0].samplerStates[0].name, "MinFilter");
        }
    }
}

// Keywords in any letter case, and each form a state value is written in:
// what the parser makes of it as numbers (a constant) or as a variable.
TEST(EffectParser, StateValueForms) {
    // Technique, PASS, Pass, Compile and vertexshader test that keywords match in any case. The
    // fourteen assignments in P0 include two shader slots that do not enter states, which leaves
    // the twelve rows below.
    const char* source =
        "static const float4 kAmbient = float4(0.75, 0.5, 0.25, 1);\n"
        "const float kBias = -0.5 * 2;\n"
        "float2 g_fog = float2(10, 100);\n"
        "float bias;\n"
        "int g_white = 0x00FFFFFF;\n"
        "Technique Main {\n"
        " PASS P0 {\n"
        "  Ambient = float4(0.25, 0.25, 0.25, 1.0);\n"
        "  Ambient = { 0.2, 0.2, 0.2, 1 };\n"
        "  FogStart = <g_fog.x>;\n"
        "  FogEnd = g_fog.y;\n"
        "  DepthBias = bias;\n"
        "  Ambient = kAmbient;\n"
        "  FogDensity = kAmbient.g;\n"
        "  SlopeScaleDepthBias = (kBias);\n"
        "  DepthBias = -0.0005;\n"
        "  ZEnable = (TRUE);\n"
        "  TextureFactor = 0xFF808080;\n"
        "  LightDiffuse[2] = (g_fog.yx);\n"
        "  VertexShader = 0;\n"
        "  PixelShader = NULL;\n"
        " }\n"
        " Pass P1 { vertexshader = Compile vs_2_0 VS(); }\n"
        "}\n";
    FxFile file;
    d3dx::FxError error;
    ASSERT_TRUE(d3dx::ParseEffect(source, "a.fx", &file, &error)) << error.message;
    ASSERT_EQ(file.techniques.size(), 1u);
    ASSERT_EQ(file.techniques[0].passes.size(), 2u);
    const d3dx::FxPass& pass = file.techniques[0].passes[0];
    // kAmbient is still used below as a state value even though it is no parameter: its numbers
    // come from its initialiser.
    EXPECT_EQ(Param(file, "kAmbient"), nullptr) << "a static const is no parameter";
    ASSERT_NE(Param(file, "g_white"), nullptr);
    ASSERT_EQ(Param(file, "g_white")->defaults.size(), 1u);
    // The parser must not take the trailing F digits of 0x00FFFFFF as a float suffix, so the
    // default is the whole number.
    EXPECT_EQ(Param(file, "g_white")->defaults[0], float(0x00FFFFFF)) << "F is a hexadecimal digit, no suffix";
    // One expected entry per recorded state, in source order. reference is the name the value
    // refers to, or "" for a literal; components are the swizzle indexes, so x or r is 0 and y or
    // g is 1.
    struct Row {
        const char* name;
        int index;
        std::vector<float> numbers;  // empty: not a constant
        const char* reference;
        std::vector<int> components;
    } rows[] = {
        {"Ambient", 0, {0.25f, 0.25f, 0.25f, 1.0f}, "", {}},
        {"Ambient", 0, {0.2f, 0.2f, 0.2f, 1.0f}, "", {}},
        {"FogStart", 0, {}, "g_fog", {0}},
        {"FogEnd", 0, {}, "g_fog", {1}},
        {"DepthBias", 0, {}, "bias", {}},
        {"Ambient", 0, {0.75f, 0.5f, 0.25f, 1.0f}, "kAmbient", {}},
        {"FogDensity", 0, {0.5f}, "kAmbient", {1}},
        {"SlopeScaleDepthBias", 0, {-1.0f}, "kBias", {}},
        {"DepthBias", 0, {-0.0005f}, "", {}},
        {"ZEnable", 0, {}, "TRUE", {}},
        {"TextureFactor", 0, {float(0xFF808080u)}, "", {}},
        {"LightDiffuse", 2, {}, "g_fog", {1, 0}},
    };
    // The row count is computed from the array, so adding a state to the source without a row
    // makes this assertion fail.
    ASSERT_EQ(pass.states.size(), sizeof rows / sizeof rows[0]);
    for (std::size_t i = 0; i < pass.states.size(); ++i) {
        const d3dx::FxState& st = pass.states[i];
        const Row& r = rows[i];
        SCOPED_TRACE(st.name + " = " + st.value);
        EXPECT_EQ(st.name, r.name);
        EXPECT_EQ(st.index, r.index);
        // A state counts as constant exactly when numbers could be computed. kAmbient and kBias
        // carry both numbers and a reference, g_fog and bias only a reference because their values
        // can change, and (TRUE) is kept as a reference named "TRUE" with no numbers.
        EXPECT_EQ(st.constant, !r.numbers.empty());
        ASSERT_EQ(st.numbers.size(), r.numbers.size());
        // EXPECT_FLOAT_EQ allows a few units in the last place, so -0.0005 and 0.2 parsed into
        // float compare equal to the literals above.
        for (std::size_t k = 0; k < r.numbers.size(); ++k) EXPECT_FLOAT_EQ(st.numbers[k], r.numbers[k]);
        EXPECT_EQ(st.reference, r.reference);
        EXPECT_EQ(st.components, r.components);
    }
    // VertexShader = 0 is stored like NULL: present and null. It does not become a state with the
    // number 0.
    EXPECT_TRUE(pass.vertexShader.present && pass.vertexShader.null) << "the number 0 is no shader";
    EXPECT_TRUE(pass.pixelShader.present && pass.pixelShader.null);
    EXPECT_EQ(file.techniques[0].passes[1].vertexShader.entry, "VS");
}

// Found by fuzzing: a run of thousands of minus signs in an initialiser
// recursed once per sign until the stack ran out. Nesting is bounded: the
// initialiser is not evaluated (the value stays 0) and the file still parses.
TEST(EffectParser, DeeplyNestedInitialisersAreBounded) {
    // Three forms, each 20000 deep: a chain of unary minus signs, nested parentheses and nested
    // braces around a single 1.
    for (const std::string& deep : {std::string(20000, '-') + "1", std::string(20000, '(') + "1" + std::string(20000, ')'),
                                    std::string(20000, '{') + "1" + std::string(20000, '}')}) {
        SCOPED_TRACE(deep.substr(0, 3));
        FxFile file;
        d3dx::FxError error;
        ASSERT_TRUE(d3dx::ParseEffect("float x = " + deep + ";\n", "a.fx", &file, &error)) << error.message;
        ASSERT_EQ(file.parameters.size(), 1u);
        // The declaration is still recorded as a parameter, just without a default value.
        EXPECT_FALSE(file.parameters[0].hasDefault);
    }
}

// Each row gives the state name, its value text, and the kind and number LookUpState must return,
// followed by the DWORD that StateValue must produce from the text. Names and values both match in
// any letter case, with or without the D3D prefix, and in parentheses.
TEST(EffectStates, NamesAndValues) {
    struct Row {
        const char* state;
        const char* value;
        d3dx::FxStateKind kind;
        // number is the target's slot within its kind; expected is the DWORD written to it after
        // names are resolved and '|' terms are combined.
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
        {"CULLMODE", "ccw", d3dx::FxStateKind::kRender, 22, 3},
        {"AlphaBlendEnable", "True", d3dx::FxStateKind::kRender, 27, 1},
        {"TexCoordIndex", "CameraSpaceNormal | 1", d3dx::FxStateKind::kTextureStage, 11, 0x10001},
        {"ResultArg", "Temp", d3dx::FxStateKind::kTextureStage, 28, 5},
        {"ColorArg0", "D3DTA_SPECULAR", d3dx::FxStateKind::kTextureStage, 26, 4},
        {"TextureTransformFlags", "Count2 | Projected", d3dx::FxStateKind::kTextureStage, 24, 0x102},
        {"LightType", "Directional", d3dx::FxStateKind::kLight, 0, 3},
        {"LightEnable", "TRUE", d3dx::FxStateKind::kLightEnable, 0, 1},
        {"FogColor", "0xFF808080", d3dx::FxStateKind::kRender, 34, 0xFF808080u},
        {"VertexBlend", "Tweening", d3dx::FxStateKind::kRender, 151, 255},
        {"TexCoordIndex", "D3DTSS_TCI_CAMERASPACEPOSITION | 2", d3dx::FxStateKind::kTextureStage, 11, 0x20002},
        {"FogTableMode", "D3DFOG_EXP2", d3dx::FxStateKind::kRender, 35, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.state) + " = " + r.value);
        // LookUpState takes only the name. Any index is supplied separately, so a target carries
        // no stage or light number.
        d3dx::FxStateTarget target = d3dx::LookUpState(r.state);
        EXPECT_EQ(target.kind, r.kind);
        EXPECT_EQ(target.number, r.number);
        DWORD value = 0;
        // AlphaRef "0x80" gives 128, and PointSize "1.0" gives 0x3F800000, the bit pattern of the
        // float 1.0, rather than an integer.
        EXPECT_TRUE(d3dx::StateValue(target, r.value, &value));
        EXPECT_EQ(value, r.expected);
    }
    DWORD value = 0;
    // A name that the state does not know as a value makes StateValue return false instead of
    // guessing a number.
    EXPECT_FALSE(d3dx::StateValue(d3dx::LookUpState("CullMode"), "SIDEWAYS", &value));
    // Known, with no device call to apply them; and one of another effect format.
    EXPECT_EQ(d3dx::LookUpState("NPatchMode").kind, d3dx::FxStateKind::kIgnored);
    EXPECT_EQ(d3dx::LookUpState("ClipPlane").kind, d3dx::FxStateKind::kIgnored);
    EXPECT_EQ(d3dx::LookUpState("Target").kind, d3dx::FxStateKind::kUnknown);
}

// Every group of fixed-function state, its target and how many numbers it takes.
TEST(EffectStates, FixedFunctionStateTargets) {
    using K = d3dx::FxStateKind;
    // width is how many 32-bit numbers the target takes: 1 for a scalar, 3 for a position or
    // direction, 4 for a colour, 16 for a 4x4 matrix.
    struct Row {
        const char* state;
        K kind;
        DWORD number;
        int width;
    } rows[] = {
        {"LightEnable", K::kLightEnable, 0, 1},
        {"LightType", K::kLight, 0, 1},
        {"lightdiffuse", K::kLight, 1, 4},
        {"LightSpecular", K::kLight, 5, 4},
        {"LightAmbient", K::kLight, 9, 4},
        {"LightPosition", K::kLight, 13, 3},
        {"LightDirection", K::kLight, 16, 3},
        {"LightRange", K::kLight, 19, 1},
        {"LightPhi", K::kLight, 25, 1},
        {"MaterialDiffuse", K::kMaterial, 0, 4},
        {"MaterialEmissive", K::kMaterial, 12, 4},
        {"MaterialPower", K::kMaterial, 16, 1},
        {"WorldTransform", K::kTransform, 256, 16},
        {"ViewTransform", K::kTransform, 2, 16},
        {"PROJECTIONTRANSFORM", K::kTransform, 3, 16},
        {"TextureTransform", K::kTransform, 16, 16},
        {"TexCoordIndex", K::kTextureStage, 11, 1},
        {"ColorArg0", K::kTextureStage, 26, 1},
        {"ResultArg", K::kTextureStage, 28, 1},
        {"TextureTransformFlags", K::kTextureStage, 24, 1},
        {"Wrap15", K::kRender, 205, 1},
        {"ElementIndex", K::kSampler, 12, 1},
    };
    // For light and material states the number is a word offset into the D3D9 structure. These
    // asserts tie it to the real layout, e.g. Position at byte 52 is word 13, so a number in the
    // table stays in step with the header.
    static_assert(offsetof(D3DLIGHT9, Diffuse) == 4 && offsetof(D3DLIGHT9, Position) == 13 * 4 &&
                      offsetof(D3DLIGHT9, Range) == 19 * 4 && offsetof(D3DLIGHT9, Phi) == 25 * 4,
                  "light fields by their word");
    static_assert(offsetof(D3DMATERIAL9, Emissive) == 12 * 4 && offsetof(D3DMATERIAL9, Power) == 16 * 4,
                  "material fields by their word");
    // The numbers of the light and material rows match the word offsets the static asserts prove,
    // e.g. LightPhi 25 and MaterialPower 16.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        d3dx::FxStateTarget target = d3dx::LookUpState(r.state);
        EXPECT_EQ(target.kind, r.kind);
        EXPECT_EQ(target.number, r.number);
        // StateWidth goes by the target alone, so LightPosition takes 3 words where LightDiffuse
        // takes 4.
        EXPECT_EQ(d3dx::StateWidth(target), r.width);
    }
}

// A one-word state's value from numbers: colours become a D3DCOLOR, float
// states keep the float's bits, the rest round to an integer.
TEST(EffectStates, ValuesFromNumbers) {
    // memcpy copies the float's bits into the DWORD without reinterpreting through a pointer of
    // another type; it relies on float being 4 bytes.
    auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, 4);
        return d;
    };
    // Colours map each channel in 0..1 to 0..255 with rounding, packed as alpha, red, green, blue.
    // Ambient {0.25, 0.5, 0.75, 1} gives 64, 128, 191, 255, which is 0xFF4080BF; out-of-range
    // channels saturate, as the -1 of TextureFactor becomes 0.
    struct Row {
        const char* state;
        std::vector<double> numbers;
        // For non-float states the number is rounded, so AlphaRef 127.6 gives 128, and negatives
        // wrap, so StencilMask -1 gives 0xFFFFFFFF.
        DWORD expected;
    } rows[] = {
        {"Ambient", {0.25, 0.5, 0.75, 1.0}, 0xFF4080BFu},
        {"FogColor", {1.0, 0.0, 2.0}, 0xFFFF00FFu},  // saturated, opaque without alpha
        {"TextureFactor", {-1.0, 0.5, 0.0, 0.0}, 0x00008000u},
        {"Ambient", {double(0x00404040)}, 0x00404040u},  // one number is the DWORD itself
        {"FogStart", {10.0}, bits(10.0f)},
        {"DepthBias", {-0.0005}, bits(-0.0005f)},
        {"AlphaRef", {127.6}, 128u},
        {"StencilMask", {-1.0}, 0xFFFFFFFFu},
        {"ZEnable", {1.0, 5.0}, 1u},  // a vector for a scalar: its first component
        {"LightRange", {50.0}, bits(50.0f)},
        {"LightType", {2.0}, 2u},
        {"TexCoordIndex", {1.0}, 1u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        DWORD value = 0;
        // numbers holds doubles, so the count passed is the element count, not a byte size.
        ASSERT_TRUE(d3dx::StateValueFromNumbers(d3dx::LookUpState(r.state), r.numbers.data(), r.numbers.size(), &value));
        EXPECT_EQ(value, r.expected);
    }
    DWORD value = 0;
    // An empty list of numbers is refused, and a null pointer with a count of 0 does not fault.
    EXPECT_FALSE(d3dx::StateValueFromNumbers(d3dx::LookUpState("Ambient"), nullptr, 0, &value));
}

// The whole chain on text: preprocessing, parsing, translation.
struct ChainCase {
    // Each case runs the whole chain. error is a substring the message must contain, "(2)" style
    // entries are the HLSL line the compiler error names, and every failure must start with the
    // file name "t.fx".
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
    // Pass A and pass B share vs_2_0 and VS(2.0). Pass C changes only the profile and pass D only
    // the argument, so each of them must get a translation of its own.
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
    // CompileEffectText returns a null effect on failure and fills error, which is why the message
    // is printed when the assertion fails.
    auto effect = d3dx::CompileEffectText(source, "t.fx", nullptr, &error);
    ASSERT_NE(effect, nullptr) << error;
    const auto& passes = effect->techniques.at(0).passes;
    ASSERT_EQ(passes.size(), 4u);
    // The translations are compared by pointer, so equal means one shared object, not two equal
    // ones.
    EXPECT_EQ(passes[0].vertex.at(0), passes[1].vertex.at(0)) << "same profile and arguments: shared";
    EXPECT_NE(passes[0].pixel.at(0), passes[1].pixel.at(0)) << "ps_2_0 and ps_3_0";
    EXPECT_NE(passes[0].vertex.at(0), passes[2].vertex.at(0)) << "vs_2_0 and vs_3_0";
    EXPECT_NE(passes[0].vertex.at(0), passes[3].vertex.at(0)) << "other arguments";
    // Below shader model 3 the colour output is clamped in the GLSL, which is why the profile is
    // part of what decides sharing.
    EXPECT_NE(passes[0].vertex.at(0)->glsl.find("clamp"), std::string::npos) << "vs_2_0 clamps its colour";
    EXPECT_EQ(passes[2].vertex.at(0)->glsl.find("clamp"), std::string::npos) << "vs_3_0 does not";
}

TEST(EffectCompiler, LoadsOrFailsWithAReason) {
    for (const ChainCase& c : kChain) {
        SCOPED_TRACE(c.name);
        std::string error;
        // "t.fx" is the name that every failure message must begin with (checked below).
        auto effect = d3dx::CompileEffectText(c.source, "t.fx", nullptr, &error);
        if (!c.error) {
            EXPECT_NE(effect, nullptr) << error;
        } else {
            EXPECT_EQ(effect, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // find returning 0 means the file name starts the message, not just that it appears
            // somewhere in it.
            EXPECT_EQ(error.find("t.fx"), 0u) << "the message names the file: " << error;
        }
    }
}

TEST(EffectCompiler, IncludesRelativeToTheIncludingFileAndCachesByContents) {
    // The folder holds the two files written below. main.fx includes common.fxh by a bare name,
    // which resolves only next to main.fx.
    testing_support::TempFolder folder;
    folder.Write("fx/common.fxh", std::string("float4 Tint = {1, 0, 0, 1};\n") + kPixel);
    folder.Write("fx/main.fx", "#include \"common.fxh\"\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    std::string path = folder / "fx/main.fx", error;
    // The path is absolute, in the temporary folder, so the include search cannot depend on the
    // working directory.
    auto first = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
    ASSERT_NE(first, nullptr) << error;
    bool found = false;
    // Tint is declared only in the included file, so finding it shows the include was read and
    // parsed together with main.fx.
    for (const auto& p : first->file.parameters) found = found || p.name == "Tint";
    EXPECT_TRUE(found) << "the included parameter";
    auto second = d3dx::CompileEffectFile(path.c_str(), nullptr, nullptr, &error);
    // A second compile of the unchanged file returns the very same object, so the cache hit is
    // checked by pointer identity.
    EXPECT_EQ(first.get(), second.get()) << "the same file is translated once";

    std::string missing = folder / "missing.fx";
    // A path that does not exist gives a null effect, and the error names the missing file.
    EXPECT_EQ(d3dx::CompileEffectFile(missing.c_str(), nullptr, nullptr, &error), nullptr);
    EXPECT_NE(error.find("missing.fx"), std::string::npos) << error;
}

}  // namespace
