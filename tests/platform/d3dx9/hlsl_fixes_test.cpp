// The HLSL rewrites made before glslang sees an effect's shaders: text in,
// text out, lines kept; and the constructs refused with file and line.
#include "platform/d3dx9/effect/hlsl_fixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One text rewrite checked by the table: name labels the row in failure traces, input goes to
// FixHlslText, and expected must equal its output byte for byte.
struct FixCase {
    const char* name;
    std::string input, expected;
};

// Rows for the pure text rewrites. In the remainder rows, a % b becomes a - b * trunc(a / b): with
// a = -7 and b = 2.5, trunc(-2.8) = -2 and the result is -7 + 5 = -2, keeping the left operand's
// sign. Integer literals keep %, and a switch condition drops trunc so the value stays an integer.
// In the last remainder row the newline inside the expression moves after it, so the line count
// does not change.
const FixCase kFixes[] = {
    // `main` as a shader function.
    {"a function named main is renamed, calls too, members not",
     "float4 main(float2 t) : COLOR { return s.main(t); }\nfloat4 PS() : COLOR { return main(0); }",
     "float4 FxMainFunction(float2 t) : COLOR { return s.main(t); }\nfloat4 PS() : COLOR { return FxMainFunction(0); }"},
    {"a variable named main stays", "float main; float4 PS() : COLOR { return main; }",
     "float main; float4 PS() : COLOR { return main; }"},

    // % and fmod truncate.
    {"float remainder", "x = a % 2.5;", "x = ((a) - (2.5) * trunc((a) / (2.5)));"},
    {"the left operand is the multiplicative chain, the right one a unary expression",
     "x = b + c * d % e.y * f;", "x = b + ((c * d) - (e.y) * trunc((c * d) / (e.y))) * f;"},
    {"signs, casts, calls and brackets belong to their operand",
     "return -a[i] % (float)g(1, 2);", "return ((-a[i]) - ((float)g(1, 2)) * trunc((-a[i]) / ((float)g(1, 2))));"},
    {"chains go left to right", "x = a % b % c;",
     "x = ((((a) - (b) * trunc((a) / (b)))) - (c) * trunc((((a) - (b) * trunc((a) / (b)))) / (c)));"},
    {"compound assignment", "v.xy %= t + 1;", "v.xy = ((v.xy) - (t + 1) * trunc((v.xy) / (t + 1)));"},
    {"fmod", "x = fmod(p.x, 3);", "x = ((p.x) - (3) * trunc((p.x) / (3)));"},
    {"integer constants stay", "int x = 7 % 4;", "int x = 7 % 4;"},
    {"a switch condition stays an integer", "switch (i % 4) { }", "switch (((i) - (4) * ((i) / (4)))) { }"},
    {"percent signs in comments and strings stay", "// a % b\nstring s = \"%\";", "// a % b\nstring s = \"%\";"},
    {"lines stay where they were", "x = a %\n  b;\ny = 1;", "x = ((a) - (b) * trunc((a) / (b)))\n;\ny = 1;"},

    // Matrix swizzles that are read.
    {"a read matrix swizzle becomes a constructor",
     "float4x4 M; float4 v = M._m00_m11_m22_m33[i];",
     "float4x4 M; float4 v = (float4((M)._m00, (M)._m11, (M)._m22, (M)._m33))[i];"},
    {"one-based elements, the matrix's own scalar type",
     "int3x3 N; int2 v = s.N._11_32;", "int3x3 N; int2 v = (int2((s.N)._m00, (s.N)._m21));"},
    {"a written swizzle and a single element stay", "m._m00_m11 = 7; x = m._m00;", "m._m00_m11 = 7; x = m._m00;"},

    // mul() with a one-component vector.
    {"a float1 row vector times a matrix: the first row, scaled",
     "float4x4 M; float1 a; x = mul(a, M);", "float4x4 M; float1 a; x = ((a).x * (M)[0]);"},
    {"a matrix times a float1 column vector: the first column, scaled",
     "float4x4 M; float1 a; x = mul(M, a);", "float4x4 M; float1 a; x = ((a).x * transpose((M))[0]);"},
    {"casts, constructors and functions of float1",
     "float1 F(); y = mul((float1)t.x, M) + mul(F(), M) + mul(float1(2), M);",
     "float1 F(); y = (((float1)t.x).x * (M)[0]) + ((F()).x * (M)[0]) + ((float1(2)).x * (M)[0]);"},
    {"two float1", "float1 a, b; x = mul(a, b);", "float1 a, b; x = ((a).x * (b).x);"},
    {"float1xN and scalars stay (glslang gets them right)",
     "float1x4 R; float1 a; x = mul(a, R) + mul(t.x, M);", "float1x4 R; float1 a; x = mul(a, R) + mul(t.x, M);"},
};

// Every row must succeed and must keep the number of newlines, so later compiler messages still
// point at the source's own lines; error is only printed when a row fails.
TEST(HlslFixes, RewritesKeepLinesAndMeaning) {
    for (const FixCase& c : kFixes) {
        // All rows share one test, so the row name is attached to any failure inside the loop.
        SCOPED_TRACE(c.name);
        std::string out, error;
        ASSERT_TRUE(d3dx::FixHlslText(c.input, "fx.fx", &out, &error)) << error;
        EXPECT_EQ(out, c.expected);
        // For example, "x = a %\n  b;\ny = 1;" has two newlines, and its output "x = ((a) -
        // ...)\n;\ny = 1;" also has two.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(c.input.begin(), c.input.end(), '\n'));
    }
}

// Hostile text ends in bounded time and size: a long chain whose every
// rewrite doubles the text, and a deep run of casts.
TEST(HlslFixes, LongChainsAndDeepCastsAreBounded) {
    // 5001 operands joined by 5000 '%', all in one left-to-right chain; each step puts its whole
    // left operand into the text twice.
    std::string chain = "x = a";
    for (int i = 0; i < 5000; ++i) chain += " % a";
    chain += ";";
    // 20000 casts stacked on the left operand; as the signs-and-casts row shows, all of them
    // belong to that operand.
    std::string casts = "x = ";
    for (int i = 0; i < 20000; ++i) casts += "(float)";
    casts += "a % b;";
    for (const std::string& text : {chain, casts}) {
        std::string out, error;
        ASSERT_TRUE(d3dx::FixHlslText(text, "fx.fx", &out, &error)) << error;
        // The output may grow to eight times the input plus 64 KiB. The chain's input is 5 + 5000
        // * 4 + 1 = 20006 characters, so it may be up to 225584; the casts' input is 4 + 20000 * 7
        // + 6 = 140010 characters, so it may be up to 1185616.
        EXPECT_LE(out.size(), text.size() * 8 + 65536);
    }
}

// Declarations placed before the shared body, and the exact message FixHlslText must give; the
// test expects success exactly when the message is empty.
struct CaseLabel {
    std::string source;
    const char* error;  // "" when accepted
};

TEST(HlslFixes, CaseLabelsMustBeConstants) {
    const char* body = "\nfloat4 PS(int i : TEXCOORD0) : COLOR {\n int k = 2;\n switch (i) {\n case LABEL: return 1;\n }\n return 0;\n}\n";
    // Refused labels: a uniform, a static that is not const, a static const set from the uniform
    // J, and the local k, which is not declared const. Accepted labels: B + 1, where B = A * 3 =
    // 6, the cast (int)C, and the literal -3.
    const CaseLabel rows[] = {
        {"int Uniform;", "fx.fx(5): case label 'Uniform' is not a constant"},
        {"static int NotConst = 2;", "fx.fx(5): case label 'NotConst' is not a constant"},
        {"int J; static const int FromUniform = J;", "fx.fx(5): case label 'FromUniform' is not a constant"},
        {"", "fx.fx(5): case label 'k' is not a constant"},
        {"static const int A = 2, B = A * 3;", ""},
        {"static const int C = 2;", ""},
        {"", ""},
    };
    // labels[i] belongs to rows[i]: both arrays must keep the same order, and the loop takes its
    // count from rows.
    const char* labels[] = {"Uniform", "NotConst", "FromUniform", "k", "B + 1", "(int)C", "-3"};
    for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        std::string text = rows[i].source + body;
        // 5 is the length of "LABEL", so exactly the placeholder is replaced.
        text.replace(text.find("LABEL"), 5, labels[i]);
        SCOPED_TRACE(labels[i]);
        std::string out, error;
        const bool ok = d3dx::FixHlslText(text, "fx.fx", &out, &error);
        // The first character is 0 only for an empty message, so a row with a message must fail;
        // the next check also requires error to stay empty on success.
        EXPECT_EQ(ok, *rows[i].error == 0);
        EXPECT_EQ(error, rows[i].error);
    }
}

// Rewrites that need the parsed effect: its parameters and structs.
d3dx::FxFile ParsedAndFixed(const std::string& source) {
    // Parses the effect, then runs FixHlsl on the parsed file. Failures use EXPECT rather than
    // ASSERT because gtest's ASSERT cannot return from a function that returns a value, so the
    // file is returned even after a failed step.
    d3dx::FxFile file;
    d3dx::FxError parseError;
    EXPECT_TRUE(d3dx::ParseEffect(source, "fx.fx", &file, &parseError)) << parseError.message;
    std::string error;
    EXPECT_TRUE(d3dx::FixHlsl(&file, "fx.fx", &error)) << error;
    return file;
}

// A negative index from ParameterIndex means no parameter of that name, and this returns nullptr;
// the first lookup in a test is ASSERTed before it is dereferenced.
const d3dx::FxParameter* Parameter(const d3dx::FxFile& file, const std::string& name) {
    const int i = d3dx::ParameterIndex(file, name);
    return i < 0 ? nullptr : &file.parameters[std::size_t(i)];
}

TEST(HlslFixes, TextureObjectsReadThroughTheirSampler) {
    // Each SamplerState takes the sampler type of the texture it samples. SampleLevel(Linear,
    // t.xyx, 2) becomes texCUBElod with the level in the fourth component, and SampleBias(Point,
    // t, 1) becomes tex2Dbias with t padded by a 0 and the bias 1 in w.
    const d3dx::FxFile file = ParsedAndFixed(
        "Texture2D Tex;\nTextureCube Sky;\nSamplerState Point;\nSamplerState Linear = sampler_state { MinFilter = LINEAR; };\n"
        "float4 PS(float2 t : TEXCOORD0) : COLOR {\n"
        "  return Tex.Sample(Point, t) + Sky.SampleLevel(Linear, t.xyx, 2) + Tex.SampleBias(Point, t, 1);\n}\n");
    EXPECT_NE(file.hlsl.find("sampler2D Point;"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("samplerCUBE Linear;"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("return tex2D(Point, t) + texCUBElod(Linear, float4(t.xyx, 2)) + "
                             "tex2Dbias(Point, float4(t, 0, 1));"),
              std::string::npos)
        << file.hlsl;
    ASSERT_NE(Parameter(file, "Point"), nullptr);
    EXPECT_EQ(Parameter(file, "Point")->samplerTexture, "Tex");
    EXPECT_EQ(Parameter(file, "Linear")->samplerTexture, "Sky");
    // The cube kind comes from Sky, the texture that Linear samples.
    EXPECT_EQ(Parameter(file, "Linear")->textureKind, d3dx::FxTextureKind::kCube);
    // The source has seven newlines (four declarations, the PS header, the return line, the
    // closing brace), and the rewritten text must have as many.
    EXPECT_EQ(std::count(file.hlsl.begin(), file.hlsl.end(), '\n'), 7);

    d3dx::FxFile mixed;
    d3dx::FxError parseError;
    ASSERT_TRUE(d3dx::ParseEffect("Texture2D A;\nTextureCube B;\nSamplerState S;\n"
                                  "float4 PS(float3 t : TEXCOORD0) : COLOR { return A.Sample(S, t.xy) +\n B.Sample(S, t); }\n",
                                  "fx.fx", &mixed, &parseError));
    std::string error;
    EXPECT_FALSE(d3dx::FixHlsl(&mixed, "fx.fx", &error));
    EXPECT_EQ(error, "fx.fx(5): sampler 'S' is used with textures of two kinds");
}

TEST(HlslFixes, FlatStructInitialisersAreGroupedByMember) {
    // The eight flat scalars are grouped by member size: 1 for a, the next three for float3 b, the
    // last four for float2x2 m. The newline from inside the list ends up after the closing brace.
    // The t initialiser already has a float3 for b and is left unchanged.
    const d3dx::FxFile file = ParsedAndFixed(
        "struct S { float a; float3 b; float2x2 m; };\n"
        "float4 PS() : COLOR { S s = {1, 2, 3,\n 4, 5, 6, 7, 8}; S t = {1, float3(1, 2, 3), 0}; return s.a; }\n");
    EXPECT_NE(file.hlsl.find("S s = {1, float3(2, 3, 4), float2x2(5, 6, 7, 8)}\n;"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("S t = {1, float3(1, 2, 3), 0};"), std::string::npos) << file.hlsl;
}

TEST(HlslFixes, VectorsCastToStructsFillTheMembersInOrder) {
    // (P)In over a float4 is split in member order: a takes .x and the float3 b takes .yzw. Q's
    // float2 takes .xy of In.xy. (P)0, the scalar (P)In.x, and f(P)(1), where (P) follows a name,
    // are all left as written.
    const d3dx::FxFile file = ParsedAndFixed(
        "struct P { float a; float3 b; };\nstruct Q { float2 a; };\nfloat4 In;\n"
        "float4 PS() : COLOR { P p = (P)In; P z = (P)0; Q q = (Q)In.xy; P n = (P)In.x; return p.a + f(P)(1); }\n");
    EXPECT_NE(file.hlsl.find("P p = P((In).x, (In).yzw);"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("P z = (P)0;"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("Q q = Q((In.xy).xy);"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("P n = (P)In.x;"), std::string::npos) << file.hlsl;
    EXPECT_NE(file.hlsl.find("return p.a + f(P)(1);"), std::string::npos) << file.hlsl;
}

TEST(HlslFixes, ConstantBufferMembersAreParameters) {
    // Tint and Scale become effect parameters, and Scale's initialiser 0.5 becomes its default.
    // The cbuffer wrapper and packoffset leave the text, but the six source newlines all remain.
    const d3dx::FxFile file = ParsedAndFixed(
        "cbuffer Frame : register(b0)\n{\n  float4 Tint : packoffset(c0);\n  float Scale = 0.5;\n};\n"
        "float4 PS() : COLOR { return Tint * Scale; }\n");
    ASSERT_NE(Parameter(file, "Tint"), nullptr);
    ASSERT_NE(Parameter(file, "Scale"), nullptr);
    EXPECT_EQ(Parameter(file, "Scale")->defaults, std::vector<float>{0.5f});
    EXPECT_EQ(file.hlsl.find("cbuffer"), std::string::npos) << file.hlsl;
    EXPECT_EQ(file.hlsl.find("packoffset"), std::string::npos) << file.hlsl;
    EXPECT_EQ(std::count(file.hlsl.begin(), file.hlsl.end(), '\n'), 6);
}

TEST(HlslFixes, EntryPointsNamedMainFollowTheRename) {
    d3dx::FxFile file;
    d3dx::FxError parseError;
    // A technique whose pass compiles main as its pixel shader.
    ASSERT_TRUE(d3dx::ParseEffect("float4 main() : COLOR { return 1; }\n"
                                  "technique T { pass { PixelShader = compile ps_2_0 main(); } }\n",
                                  "fx.fx", &file, &parseError));
    std::string error;
    ASSERT_TRUE(d3dx::FixHlsl(&file, "fx.fx", &error)) << error;
    // After the rename, the pass entry and the function list both use kRenamedMain, the name the
    // rewritten text now calls.
    EXPECT_EQ(file.techniques[0].passes[0].pixelShader.entry, d3dx::kRenamedMain);
    ASSERT_FALSE(file.functions.empty());
    EXPECT_EQ(file.functions[0].name, d3dx::kRenamedMain);
    EXPECT_NE(file.hlsl.find(std::string(d3dx::kRenamedMain) + "()"), std::string::npos);
}

}  // namespace
