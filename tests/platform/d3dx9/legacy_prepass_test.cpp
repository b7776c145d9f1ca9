// HLSL forms of the Direct3D 9 compiler rewritten for glslang: the text that
// comes out for each, the lines that stay where they were, and the forms
// that cannot be rewritten, refused with the place they stand.
#include "platform/d3dx9/effect/const_eval.h"
#include "platform/d3dx9/effect/legacy_prepass.h"
#include "platform/d3dx9/effect/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// start is the expected name of the generated start function, or empty when a row needs none.
struct RewriteCase {
    const char* name;
    std::string source;    // effect text (plain HLSL here: no effect syntax)
    std::string expected;  // FxFile::hlsl after the rewrite
    std::string start;     // FxFile::startFunction
};

// Statics whose initialisers read parameters or call file functions keep only their declaration,
// and the assignment moves to FxStart in source order: half, then twice, which reads half, then
// on. k is built from literals and stays. Each parameter's declaration loses its initialiser and
// gains a trailing space. A written parameter gets a static FxCopy_ declared after it, used
// everywhere except where a function parameter of the same name hides it. Folded sizes: M = 3 * 2
// - 1 = 5, (2 * (1 + 2 / 2)) = 4, N + 1 = 4, L = 7 / 2 = 3.
const RewriteCase kRewrites[] = {
    // ---- static initialisers computed by the shader ----
    {"a call of a function of the file moves to the start function",
     "float g_level = 1.0;\n"
     "float3 Tint(float l) { return float3(l, l, l); }\n"
     "static float3 g_tint = Tint(g_level);\n",
     "float g_level; \n"
     "float3 Tint(float l) { return float3(l, l, l); }\n"
     "static float3 g_tint ;\n"
     "void FxStart() { g_tint = Tint(g_level); }",
     "FxStart"},
    {"reading a parameter moves; a constant stays; const goes with the move; later statics that read a moved one follow",
     "float4 g_colour;\n"
     "static const float k = 2 * 0.5;\n"
     "static const float4 half = g_colour * k, full = 1;\n"
     "static float4 twice = half * 2;\n"
     "static bool on = g_colour.x >= k && twice.y != 0;\n",
     "float4 g_colour; \n"
     "static const float k = 2 * 0.5;\n"
     "static  float4 half , full = 1;\n"
     "static float4 twice ;\n"
     "static bool on ;\n"
     "void FxStart() { half = g_colour * k; twice = half * 2; on = g_colour.x >= k && twice.y != 0; }",
     "FxStart"},
    {"braced initialisers of arrays and structs become element and member assignments",
     "struct Light { float3 colour; float power; };\n"
     "float g_p;\n"
     "float3 F(float x) { return x; }\n"
     "static float3 pair[2] = { F(1), {g_p, 0, 1} };\n"
     "static Light light = { F(2), g_p };\n",
     "struct Light { float3 colour; float power; };\n"
     "float g_p; \n"
     "float3 F(float x) { return x; }\n"
     "static float3 pair[2] ;\n"
     "static Light light ;\n"
     "void FxStart() { pair[0] = F(1); pair[1] = float3(g_p, 0, 1); light.colour = F(2); light.power = g_p; }",
     "FxStart"},
    {"a template type keeps its arguments",
     "float g;\n"
     "static matrix<float, 2, 2> m = { g, 0, 0, g };\n",
     "float g; \n"
     "static matrix<float, 2, 2> m ;\n"
     "void FxStart() { m = matrix<float, 2, 2>(g, 0, 0, g); }",
     "FxStart"},
    {"an initialiser spread over lines keeps the lines",
     "float a;\n"
     "static float b = a\n"
     "    + 1;\n"
     "float4 PS() : COLOR { return b; }\n",
     "float a; \n"
     "static float b \n"
     ";\n"
     "float4 PS() : COLOR { return b; }\n"
     "void FxStart() { b = a + 1; }",
     "FxStart"},

    // ---- parameters a shader writes ----
    {"a parameter written in one function is a copy in all of them, set at the start",
     "float4 g_tint = float4(1, 1, 1, 1);\n"
     "void Darken() { g_tint.g *= 0.5; }\n"
     "float4 PS() : COLOR { Darken(); return g_tint; }\n"
     "float4 Other(float4 g_tint) : COLOR { return g_tint; }\n",
     "float4 g_tint; static float4 FxCopy_g_tint; \n"
     "void Darken() { FxCopy_g_tint.g *= 0.5; }\n"
     "float4 PS() : COLOR { Darken(); return FxCopy_g_tint; }\n"
     "float4 Other(float4 g_tint) : COLOR { return g_tint; }\n"
     "void FxStart() { FxCopy_g_tint = g_tint; }",
     "FxStart"},
    {"increments, array elements and out arguments are writes; reads and members of that name are not",
     "float g_count; float g_read; float4 g_list[2]; float g_out; float g_sin;\n"
     "struct S { float g_read; };\n"
     "void Set(out float x) { x = 1; }\n"
     "float4 PS() : COLOR { S s; s.g_read = 1; g_count++; g_list[1].x = g_read; Set(g_out); return g_count; }\n"
     "float4 PS2() : COLOR { float c; sincos(g_read, g_sin, c); return g_sin; }\n",
     "float g_count; static float FxCopy_g_count;  float g_read;  float4 g_list[2]; static float4 FxCopy_g_list[2];  "
     "float g_out; static float FxCopy_g_out;  float g_sin; static float FxCopy_g_sin; \n"
     "struct S { float g_read; };\n"
     "void Set(out float x) { x = 1; }\n"
     "float4 PS() : COLOR { S s; s.g_read = 1; FxCopy_g_count++; FxCopy_g_list[1].x = g_read; Set(FxCopy_g_out); "
     "return FxCopy_g_count; }\n"
     "float4 PS2() : COLOR { float c; sincos(g_read, FxCopy_g_sin, c); return FxCopy_g_sin; }\n"
     "void FxStart() { FxCopy_g_count = g_count; FxCopy_g_list = g_list; FxCopy_g_out = g_out; FxCopy_g_sin = g_sin; }",
     "FxStart"},

    // ---- array sizes ----
    {"constant expressions in sizes of locals, statics, members and parameters become numbers",
     "static const int N = 3;\n"
     "const int M = N * 2 - 1;\n"
     "struct S { float4 v[M]; };\n"
     "static const float k[N] = { 1, 2, 3 };\n"
     "float4 c[(2 * (1 + 2 / 2))] : register(c0);\n"
     "float F(float w[N + 1]) { const int L = 7 / 2; float t[L]; return w[N]; }\n",
     "static const int N = 3;\n"
     "const int M = N * 2 - 1;\n"
     "struct S { float4 v[5]; };\n"
     "static const float k[3] = { 1, 2, 3 };\n"
     "float4 c[4]; \n"
     "float F(float w[4]) { const int L = 7 / 2; float t[3]; return w[3]; }\n",
     ""},
    {"a constant is seen from its declaration to the end of its block: each function its own",
     "static const int N = 8;\n"
     "float A() { const int N = 2; float t[N]; return t[N - 1]; }\n"
     "float B() { const int N = 4; float t[N]; return t[N - 1]; }\n"
     "float C() { float t[N]; return t[N / 2]; }\n",
     "static const int N = 8;\n"
     "float A() { const int N = 2; float t[2]; return t[1]; }\n"
     "float B() { const int N = 4; float t[4]; return t[3]; }\n"
     "float C() { float t[8]; return t[4]; }\n",
     ""},
    {"indices that are not constants stay as written",
     "float4 g[4];\n"
     "float4 PS(int i : TEXCOORD0) : COLOR { return g[i] + g[i + 1] + g[0]; }\n",
     "float4 g[4]; \n"
     "float4 PS(int i : TEXCOORD0) : COLOR { return g[i] + g[i + 1] + g[0]; }\n",
     ""},

    // ---- casts to arrays, constructors as targets ----
    {"a cast to an array initialises element by element, converting each",
     "float4 PS() : COLOR {\n"
     "  float3 p = 1; int4 r = 2; float4x4 m = 0;\n"
     "  float w[3] = (float[3]) p; int i[2] = (int[2]) r.yx;\n"
     "  float e[2]; e = (float[2]) m;\n"
     "  return w[0]; }\n",
     "float4 PS() : COLOR {\n"
     "  float3 p = 1; int4 r = 2; float4x4 m = 0;\n"
     "  float w[3] = { float((p)[0]), float((p)[1]), float((p)[2]) }; int i[2] = { int((r.yx)[0]), int((r.yx)[1]) };\n"
     "  float e[2]; e[0] = float((m)[0][0]); e[1] = float((m)[0][1]); \n"
     "  return w[0]; }\n",
     ""},
    {"a constructor as a target takes its parts from one value, in order",
     "struct Pair { float2 uv; float z; };\n"
     "float4 PS(float2 uv : TEXCOORD0) : COLOR {\n"
     "  Pair a; float b; float4 c;\n"
     "  float4(a.uv, b, c.w) = float4(1, 2,\n"
     "                             3, 4);\n"
     "  return c; }\n",
     "struct Pair { float2 uv; float z; };\n"
     "float4 PS(float2 uv : TEXCOORD0) : COLOR {\n"
     "  Pair a; float b; float4 c;\n"
     "  { float4 FxTarget = float4(1, 2, 3, 4); a.uv = FxTarget.xy; b = FxTarget.z; c.w = FxTarget.w; }\n"
     "\n"
     "  return c; }\n",
     ""},
    {"a wider vector passed where the function takes fewer components gets a swizzle",
     "float Half(float x) { return x * 0.5; }\n"
     "float2 Pair(float2 a, float4 b) { return a; }\n"
     "void Out(out float x) { x = 1; }\n"
     "float4 g;\n"
     "float4 PS() : COLOR { float3 rgb = 1; float4x4 m = 0; float o;\n"
     "  return Half(rgb) + Half(Pair(g, rgb).x) + Pair(float3(1, 2, 3), g).x + Half(rgb.xy) + Half(m) + Half(o); }\n",
     "float Half(float x) { return x * 0.5; }\n"
     "float2 Pair(float2 a, float4 b) { return a; }\n"
     "void Out(out float x) { x = 1; }\n"
     "float4 g; \n"
     "float4 PS() : COLOR { float3 rgb = 1; float4x4 m = 0; float o;\n"
     "  return Half((rgb).x) + Half(Pair((g).xy, rgb).x) + Pair((float3(1, 2, 3)).xy, g).x + Half((rgb.xy).x) + Half(m) + Half(o); }\n",
     ""},
    // ---- arrays of samplers ----
    {"a loop with a constant bound over a sampler array unrolls; each index names its element sampler",
     "static const int kCount = 2;\n"
     "sampler s[kCount] = { sampler_state { MinFilter = POINT; }, sampler_state { MinFilter = LINEAR; } };\n"
     "float4 PS() : COLOR { float4 sum = 0;\n"
     "  [unroll] for (int k = kCount - 1; k >= 0; k--)\n"
     "    sum += tex2D(s[k], float2(k, 0));\n"
     "  return sum + tex2D(s[kCount - 1], 0); }\n",
     "static const int kCount = 2;\n"
     "sampler2D FxElement0_s; sampler2D FxElement1_s; \n"
     "float4 PS() : COLOR { float4 sum = 0;\n"
     "  { int k; k = 1; { sum += tex2D(FxElement1_s, float2(1, 0)); } k = 0; { sum += tex2D(FxElement0_s, float2(0, 0)); } }\n"
     "\n"
     "  return sum + tex2D(FxElement1_s, 0); }\n",
     ""},
    {"a text with none of these forms is left alone",
     "float4 g;\nstatic float s = 2;\nfloat4 PS() : COLOR { float4 a = float4(1, 2, 3, 4); return a * g[0] * s; }\n",
     "float4 g; \nstatic float s = 2;\nfloat4 PS() : COLOR { float4 a = float4(1, 2, 3, 4); return a * g[0] * s; }\n", ""},
};

// Each row must parse, be rewritten, and match its expected text and start-function name exactly.
TEST(LegacyPrepass, RewritesEachFormKeepingTheLines) {
    for (const RewriteCase& c : kRewrites) {
        SCOPED_TRACE(c.name);
        d3dx::FxFile file;
        d3dx::FxError parseError;
        ASSERT_TRUE(d3dx::ParseEffect(c.source, "t.fx", &file, &parseError)) << parseError.message;
        std::string error;
        ASSERT_TRUE(d3dx::RewriteLegacyHlsl(&file, "t.fx", &error)) << error;
        EXPECT_EQ(file.hlsl, c.expected);
        EXPECT_EQ(file.startFunction, c.start);
        // Every line of the file stays where it was; the start function is one line after them.
        const std::string lines = file.startFunction.empty() ? file.hlsl : file.hlsl.substr(0, file.hlsl.rfind('\n') + 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), std::count(c.source.begin(), c.source.end(), '\n'));
    }
}

// error is matched only as a prefix, so the full message may carry more text, as in the last row.
struct RefusedCase {
    const char* name;
    std::string source;
    const char* error;
};

const RefusedCase kRefused[] = {
    {"a cast to an array inside a larger expression",
     "float4 PS() : COLOR {\n  float3 p = 1;\n  float w = ((float[3]) p)[0];\n  return w; }\n",
     "t.fx(3): a cast to an array is understood only as an initialiser or the value of an assignment"},
    {"a cast to more elements than the value has",
     "float4 PS() : COLOR {\n  float2 p = 1;\n  float w[3] = (float[3]) p;\n  return w[0]; }\n",
     "t.fx(3): a cast to 3 elements of a value of 2 components"},
    {"a constructor target whose part has no known size",
     "float4 PS() : COLOR {\n  float2 a;\n\n  float4(a, Unknown) = 1;\n  return 0; }\n",
     "t.fx(4): 'Unknown' cannot be a part of a constructor that is assigned to"},
    {"a constructor target whose parts do not fill it",
     "float4 PS() : COLOR { float2 a;\n  float4(a, a.x) = 1;\n  return 0; }\n",
     "t.fx(2): the parts of the constructor do not make a float4"},
    {"a sampler array without sampler states has its samplers too",
     "sampler2D s[2] : register(s3);\nfloat4 PS(float i : TEXCOORD0) : COLOR {\n  return tex2D(s[i], 0); }\n",
     "t.fx(3): the sampler array 's' is indexed by a value that is not constant"},
    {"a sampler array indexed by a value that is not constant",
     "sampler s[2] = { sampler_state { MinFilter = POINT; }, sampler_state { MinFilter = POINT; } };\n"
     "float4 PS(float i : TEXCOORD0) : COLOR {\n  return tex2D(s[i], 0); }\n",
     "t.fx(3): the sampler array 's' is indexed by a value that is not constant"},
    {"a sampler array indexed past its end",
     "sampler s[2] = { sampler_state { MinFilter = POINT; }, sampler_state { MinFilter = POINT; } };\n"
     "float4 PS() : COLOR { float4 r = 0;\n  for (int k = 0; k <= 2; ++k) r += tex2D(s[k], 0);\n  return r; }\n",
     "t.fx(3): index 2 is outside the sampler array 's'"},
    {"a loop over a sampler array without a constant bound",
     "float n;\nsampler s[2] = { sampler_state { MinFilter = POINT; }, sampler_state { MinFilter = POINT; } };\n"
     "float4 PS() : COLOR { float4 r = 0;\n  for (int k = 0; k < n; ++k) r += tex2D(s[k], 0);\n  return r; }\n",
     "t.fx(4): a loop that indexes a sampler array needs a constant start and bound"},
    {"a static array computed from one expression, which glslang cannot take at file scope",
     "float g;\nfloat3 F(float x) { return x; }\nstatic float3 t[2] =\n  F(g);\n",
     "t.fx(4): the initialiser of the static 't' reads functions or parameters in a form the shader cannot compute"},
    {"the place of an error in an included file",
     "float4 PS() : COLOR {\n#line 20 \"inc.fxh\"\n  float2 p = 1; float w[3] = (float[3]) p;\n  return 0; }\n",
     "inc.fxh(20): a cast to 3 elements"},
};

TEST(LegacyPrepass, FormsItCannotRewriteAreRefusedWithTheirPlace) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        d3dx::FxFile file;
        d3dx::FxError parseError;
        ASSERT_TRUE(d3dx::ParseEffect(c.source, "t.fx", &file, &parseError)) << parseError.message;
        std::string error;
        EXPECT_FALSE(d3dx::RewriteLegacyHlsl(&file, "t.fx", &error));
        // compare returns 0 only when the first size characters of error equal the expected text.
        EXPECT_EQ(error.compare(0, std::string(c.error).size(), c.error), 0) << error;
    }
}

// Each element of a sampler array is a sampler parameter of its own, with
// its element's states and the registers after the array's.
TEST(LegacyPrepass, SamplerArrayElementsAreSamplersOfTheirOwn) {
    d3dx::FxFile file;
    d3dx::FxError error;
    // Two elements sharing register(s3), each with its own sampler_state.
    ASSERT_TRUE(d3dx::ParseEffect("texture a; texture b;\n"
                                  "sampler s[2] : register(s3) = { sampler_state { Texture = <a>; },\n"
                                  "  sampler_state { Texture = <b>; MinFilter = POINT; } };\n",
                                  "t.fx", &file, &error))
        << error.message;
    // SamplerElementName gives the parameter name of element i, so each element is looked up like
    // any other parameter.
    const int first = d3dx::ParameterIndex(file, d3dx::SamplerElementName("s", 0));
    const int second = d3dx::ParameterIndex(file, d3dx::SamplerElementName("s", 1));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(file.parameters[std::size_t(first)].samplerTexture, "a");
    // The first element takes the array's register, s3, and the second the next one, 4.
    EXPECT_EQ(file.parameters[std::size_t(first)].samplerRegister, 3);
    EXPECT_EQ(file.parameters[std::size_t(second)].samplerTexture, "b");
    EXPECT_EQ(file.parameters[std::size_t(second)].samplerRegister, 4);
    // Texture = <b> becomes samplerTexture, so only MinFilter counts among the second element's
    // states.
    EXPECT_EQ(file.parameters[std::size_t(second)].samplerStates.size(), 1u);
    // The element's line is 3, where its own sampler_state starts, not 2, where the array is
    // declared.
    EXPECT_EQ(file.parameters[std::size_t(second)].where.line, 3);
}

// Constant expressions as the compiler folded them: integers stay integers.
TEST(ConstEval, FoldsAsTheCompilerDid) {
    // Each row gives the folded components and whether the result is an integer. -N % 2 with N = 3
    // gives -1, truncating toward zero. (int) 2.75 gives 2. 1 / 0 gives the integer 0 instead of
    // failing. N.x * 2 reads N's single component and gives 6.
    struct Row {
        const char* expression;
        std::vector<double> value;
        bool integer;
    } rows[] = {
        {"7 / 2", {3}, true},
        {"7 / 2.0", {3.5}, false},
        {"(2 * (1 + 2 / 2))", {4}, true},
        {"N * 2 + 1", {7}, true},
        {"-N % 2", {-1}, true},
        {"float3(1, 2, 3) * 2", {2, 4, 6}, false},
        {"(int) 2.75", {2}, true},
        {"{ 1, 2 } * 0.5", {0.5, 1}, false},
        {"0x10 + 1", {17}, true},
        {"1 / 0", {0}, true},
        {"N.x * 2", {6}, true},  // a swizzle of a named constant (pass states read FogStart = kFog.x)
    };
    // Only N is known, as the one-component integer 3; every other name fails, which is why "M +
    // 1" is refused.
    const d3dx::ConstLookup lookup = [](const std::string& name, d3dx::ConstValue* v) {
        if (name != "N") return false;
        v->components = {3};
        v->integer = true;
        return true;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expression);
        const std::string text = r.expression;
        const d3dx::LexedText lexed = d3dx::Lex(text, "t");
        std::size_t k = 0;
        d3dx::ConstValue v;
        // k starts at 0 and must end exactly at index tokens.size() - 1, so the whole expression
        // is read, not just a prefix.
        ASSERT_TRUE(d3dx::EvaluateConstant(text, lexed.tokens, &k, lexed.tokens.size() - 1, lookup, &v));
        EXPECT_EQ(k, lexed.tokens.size() - 1);
        EXPECT_EQ(v.components, r.value);
        EXPECT_EQ(v.integer, r.integer);
    }
    // Each is refused: M is unknown, N has no .y component, a call is not a constant, and "1 +"
    // and "(1" are incomplete.
    for (const char* refused : {"M + 1", "N.y", "f(2)", "1 +", "(1"}) {
        SCOPED_TRACE(refused);
        const std::string text = refused;
        const d3dx::LexedText lexed = d3dx::Lex(text, "t");
        long value = 0;
        // EvaluateInteger takes its start index, 0, by value and writes its result to value.
        EXPECT_FALSE(d3dx::EvaluateInteger(text, lexed.tokens, 0, lexed.tokens.size() - 1, lookup, &value));
    }
}

}  // namespace
