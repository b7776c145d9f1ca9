// Cutting an effect's HLSL down to what an entry point reaches: which
// function definitions go, and that everything else (other declarations,
// line numbers, #line) stays where it was.
#include "platform/d3dx9/effect/reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// removed counts function definitions blanked out, with each overload counted on its own. roots is
// HLSL text rather than a list of names: the last row passes a whole wrapper, and whatever it
// calls or reads counts as reached.
struct ReachCase {
    const char* name;
    std::string source;
    const char* roots;                // what the generated wrapper names
    int removed;                      // definitions blanked out
    std::vector<const char*> kept;    // text that must stay
    std::vector<const char*> gone;    // text that must go
};

// In the first row PS reaches Mid, and Mid reaches Leaf. Unused calls Mid, but nothing calls
// Unused, so removed is 1. With a prototype, Later's definition stays and removed is 0. Text that
// ends inside PS keeps PS whole and still removes Unused.
const ReachCase kCases[] = {
    {"calls are followed, the rest goes",
     "float Leaf(float x) { return x * 2; }\n"
     "float Mid(float x) { return Leaf(x) + 1; }\n"
     "float Unused(float x) { return Mid(x); }\n"
     "float4 PS(float2 t : TEXCOORD0) : COLOR0 { return Mid(t.x); }\n",
     "PS", 1, {"Leaf(float x)", "Mid(float x)", "PS(float2 t"}, {"Unused"}},
    {"globals, structs and samplers stay; their initialisers reach functions",
     "struct V { float4 p : POSITION; };\n"
     "float4x4 World;\n"
     "texture Tex;\n"
     "sampler S = sampler_state { Texture = <Tex>; };\n"
     "static const float K = Half(4);\n"
     "float Half(float x) { return x / 2; }\n"
     "float Other() { return 1; }\n"
     "float4 PS() : COLOR { return K; }\n",
     "PS", 1, {"struct V", "float4x4 World;", "sampler S", "Half(float x)"}, {"Other"}},
    {"overloads stay or go together",
     "float F(float x) { return x; }\n"
     "float2 F(float2 x) { return x; }\n"
     "float G(float x) { return x; }\n"
     "float2 G(float2 x) { return x; }\n"
     "float4 PS() : COLOR { return F(1); }\n",
     "PS", 2, {"float F(float x)", "float2 F(float2 x)"}, {"G(float x)", "G(float2 x)"}},
    {"a cbuffer with a register is no function; a semantic after the signature is",
     "cbuffer Globals : register(b0) { float4 Tint; }\n"
     "float4 Unused(float4 p : POSITION) : POSITION { return p; }\n"
     "float4 PS() : COLOR0 { return Tint; }\n",
     "PS", 1, {"cbuffer Globals", "float4 Tint;"}, {"Unused"}},
    {"braces and names in comments and strings do not count",
     "// float Fake() { Unused(); }\n"
     "string Note = \"} Unused() {\";\n"
     "/* { */ float Unused() { return 1; }\n"
     "float4 PS() : COLOR { return 0; }\n",
     "PS", 1, {"string Note", "// float Fake"}, {"return 1"}},
    {"a #line inside a removed body stays",
     "float Unused()\n{\n#line 40 \"other.fxh\"\n  return 1;\n}\n"
     "float4 PS() : COLOR { return 0; }\n",
     "PS", 1, {"#line 40 \"other.fxh\""}, {"return 1"}},
    {"a prototype keeps its definition",
     "float Later(float x);\n"
     "float4 PS() : COLOR { return 0; }\n"
     "float Later(float x) { return x; }\n",
     "PS", 0, {"return x;"}, {}},
    {"text that ends inside a function keeps it for the compiler to reject",
     "float Unused() { return 1; }\n"
     "float4 PS() : COLOR { return 0;\n",
     "PS", 1, {"return 0;"}, {"Unused"}},
    {"the roots reach what the wrapper calls and reads",
     "float4 Tint;\n"
     "float4 Shade(float4 c) { return c; }\n"
     "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
     "float4 PS(uniform float4 c) : COLOR { return Shade(c); }\n",
     "struct Out { float4 o : SV_Target0; }; Out Main() { Out o; o.o = PS((Tint)); return o; }", 1,
     {"Shade(float4 c)", "PS(uniform"}, {"VS(float4"}},
};

TEST(HlslReach, KeepsWhatTheEntryPointReachesAndEveryLine) {
    for (const ReachCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The -1 starting value makes a call that never writes removed fail the check.
        int removed = -1;
        // Removed definitions are blanked in place rather than cut out, so the result is exactly
        // as long as the source.
        const std::string out = d3dx::KeepReachableFunctions(c.source, c.roots, &removed);
        EXPECT_EQ(removed, c.removed);
        // Equal sizes let the source and the output be compared position by position below.
        ASSERT_EQ(out.size(), c.source.size()) << out;
        // Every newline where it was: the compiler's line numbers stay right.
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Only positions where either text has a newline are checked. At each one both texts
            // must have a newline, so blanking neither drops nor adds one; in the #line row, the
            // removed body keeps its newlines and the #line directive.
            if (c.source[i] != '\n' && out[i] != '\n') continue;
            ASSERT_EQ(out[i], c.source[i]) << "newline moved at " << i;
        }
        // kept and gone are plain substring searches over the whole output.
        for (const char* text : c.kept) EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
        for (const char* text : c.gone) EXPECT_EQ(out.find(text), std::string::npos) << text << " in\n" << out;
    }
}

}  // namespace
