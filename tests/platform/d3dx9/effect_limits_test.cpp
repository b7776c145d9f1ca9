// Hostile effect text stops at its limit, fails with the file, the line and
// the limit it hit, and takes neither the stack, the memory nor the time:
// each family with an input at its bound (accepted) and one just past it.
// Inputs are generated here, never stored.
#include "platform/d3dx9/effect/compiler.h"
#include "platform/d3dx9/effect/limits.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>

namespace {

namespace limits = d3dx::limits;

// kShaders holds only VS; each test adds its own PS, and kTechnique compiles both, so a generated
// file is a whole effect that fails for the construct under test, not for a missing shader.
const std::string kShaders = "float4 VS(float4 p : POSITION) : POSITION { return p; }\n";
const std::string kTechnique =
    "\ntechnique Main { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";

// Reserved up front because some inputs repeat a piece 200000 times.
std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// A pixel shader returning `expression`, its body at nesting depth 2.
std::string Returning(const std::string& declarations, const std::string& expression) {
    return kShaders + declarations + "float4 PS() : COLOR { float a = 1; return " + expression + "; }" + kTechnique;
}

struct Outcome {
    bool ok;
    std::string error;
};

// Every text is named "hostile.fx", the prefix each expected message begins with.
Outcome CompileText(const std::string& text) {
    std::string error;
    auto effect = d3dx::CompileEffectText(text, "hostile.fx", nullptr, &error);
    return {effect != nullptr, error};
}

// At the bound the text is accepted, past it refused with `message`, at the
// right line; `make(n)` writes the construct n deep.
struct DepthCase {
    const char* name;
    // make(limit - base) puts the innermost construct at exactly the nesting limit, counting the
    // PS body's own depth.
    int base;  // depth of the construct's surroundings
    std::function<std::string(int)> make;
    // 0 skips the line check: the if chain spans many lines.
    int line;
};

TEST(EffectLimits, NestingStopsBeforeTheCompilersRecurse) {
    const int limit = limits::kNestingDepth;
    const DepthCase cases[] = {
        {"brackets", 2, [](int n) { return Returning("", Repeat("(", n) + "a" + Repeat(")", n)); }, 2},
        {"conditions", 2, [](int n) { return Returning("", Repeat("a > 0 ? a : ", n) + "0"); }, 2},
        {"if chains", 2,
         [](int n) {
             // Each "else if" nests one level deeper than the last, one per line.
             return kShaders + "float4 PS() : COLOR { float a = 1, r = 0;\n" + Repeat("if (a > 2) r = 1;\nelse ", n) +
                    "r = 2;\nreturn r; }" + kTechnique;
         },
         0},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the absence of a nesting error is required at the bound; success is not checked.
        const Outcome at = CompileText(c.make(limit - c.base));
        EXPECT_EQ(at.error.find("nested"), std::string::npos) << at.error;
        // Just past the bound and far past it: 20000 must fail with the same message rather than
        // bring the process down.
        for (int n : {limit - c.base + 1, 20000}) {
            const Outcome past = CompileText(c.make(n));
            EXPECT_FALSE(past.ok);
            EXPECT_NE(past.error.find("nested more than " + std::to_string(limit) + " deep"), std::string::npos)
                << past.error;
            if (c.line > 0) {
                // rfind with position 0 returns 0 only when the error starts with the given file
                // and line.
                EXPECT_EQ(past.error.rfind("hostile.fx(" + std::to_string(c.line) + "): ", 0), 0u) << past.error;
            }
        }
    }
    // Calls and initialisers nest less deep: glslang's work grows
    // exponentially with them.
    struct Steep {
        const char* name;
        int limit;
        std::function<std::string(int)> make;
        std::string message;
    } steep[] = {
        {"calls", limits::kCallDepth,
         [](int n) {
             return Returning("float f(float x) { return x; }\n", Repeat("f(", std::size_t(n)) + "a" + Repeat(")", std::size_t(n)));
         },
         "hostile.fx(3): calls nested more than " + std::to_string(limits::kCallDepth) + " deep"},
        {"initialisers", limits::kInitialiserDepth,
         [](int n) {
             return Returning("static const float s = " + Repeat("{", std::size_t(n)) + "1" + Repeat("}", std::size_t(n)) + ";\n", "s");
         },
         "hostile.fx(2): braces nested more than " + std::to_string(limits::kInitialiserDepth) + " deep in an initialiser"},
    };
    for (const Steep& c : steep) {
        SCOPED_TRACE(c.name);
        // Here make(n) nests exactly n, with no surrounding depth to subtract: c.limit is accepted
        // and c.limit + 1 refused.
        const Outcome at = CompileText(c.make(c.limit));
        EXPECT_EQ(at.error.find("nested"), std::string::npos) << at.error;
        for (int n : {c.limit + 1, 20000}) {
            const Outcome past = CompileText(c.make(n));
            EXPECT_FALSE(past.ok);
            EXPECT_NE(past.error.find(c.message), std::string::npos) << past.error;
        }
    }
    // What real shaders nest compiles: the bound is not in the way.
    EXPECT_TRUE(CompileText(Returning("", Repeat("(", 40) + "a" + Repeat(")", 40))).ok);
    EXPECT_TRUE(CompileText(Returning("", Repeat("a > 0 ? a : ", 40) + "0")).ok);
}

TEST(EffectLimits, OperatorChainsStopAtTheBound) {
    // "a" followed by kStatementOperators copies of " + a" holds exactly kStatementOperators
    // operators; one more copy is refused.
    const std::string sum = "a" + Repeat(" + a", limits::kStatementOperators);
    EXPECT_TRUE(CompileText(Returning("", sum)).ok);
    for (std::size_t n : {std::size_t(limits::kStatementOperators) + 1, std::size_t(200000)}) {
        const Outcome past = CompileText(Returning("", "a" + Repeat(" + a", n)));
        EXPECT_FALSE(past.ok);
        EXPECT_NE(past.error.find("hostile.fx(2): more than " + std::to_string(limits::kStatementOperators) +
                                  " operators in one statement"),
                  std::string::npos)
            << past.error;
    }
}

// Counts whose cost in glslang grows with their square.
TEST(EffectLimits, NumbersAndGlobalsAreCounted) {
    // The kNumbers + 1 literals 0 to kNumbers, plus the array size, put the initialiser past the
    // bound.
    std::string numbers = "static const float table[" + std::to_string(limits::kNumbers + 1) + "] = {";
    for (std::size_t i = 0; i <= limits::kNumbers; ++i) numbers += std::to_string(i) + ",";
    numbers += "};\n";
    std::string globals;
    for (std::size_t i = 0; i <= limits::kGlobalDeclarations; ++i) globals += "float g" + std::to_string(i) + ";";
    globals += "\n";
    const Outcome tooManyNumbers = CompileText(Returning(numbers, "table[0]"));
    EXPECT_NE(tooManyNumbers.error.find("hostile.fx(2): more than " + std::to_string(limits::kNumbers) + " numbers"),
              std::string::npos)
        << tooManyNumbers.error;
    const Outcome tooManyGlobals = CompileText(Returning(globals, "g0"));
    EXPECT_NE(tooManyGlobals.error.find("hostile.fx(2): more than " + std::to_string(limits::kGlobalDeclarations) +
                                        " declarations at file scope"),
              std::string::npos)
        << tooManyGlobals.error;
}

// Loops with constant bounds: as many iterations as the profile could run.
TEST(EffectLimits, LoopsTheProfileCannotRunAreRefused) {
    auto loops = [](const char* profile, int outer, int inner) {
        return kShaders + "float4 PS() : COLOR {\n float r = 0;\n for (int i = 0; i < " + std::to_string(outer) +
               "; i++) {\n  for (int j = " + std::to_string(inner) + "; j > 0; j -= 1) r += 0.001; }\n return r; }\n" +
               "technique Main { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile " + profile +
               " PS(); } }\n";
    };
    struct Case {
        const char* profile;
        int outer, inner;
        std::string expected;  // empty: loads
    } cases[] = {
        {"ps_2_0", 32, 32, ""},
        {"ps_2_0", 32, 33, "hostile.fx(5): a loop of 1056 iterations (with the loops around it): ps_2_0 runs at most 1024"},
        {"ps_3_0", 255, 257, ""},
        {"ps_3_0", 256, 256, "hostile.fx(5): a loop of 65536 iterations (with the loops around it): ps_3_0 runs at most 65535"},
        {"ps_3_0", 100000, 1000, "hostile.fx(4): a loop of 100000 iterations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.outer) + " x " + std::to_string(c.inner));
        const Outcome o = CompileText(loops(c.profile, c.outer, c.inner));
        if (c.expected.empty()) {
            EXPECT_TRUE(o.ok) << o.error;
        } else {
            EXPECT_FALSE(o.ok);
            EXPECT_NE(o.error.find(c.expected), std::string::npos) << o.error;
        }
    }
}

// Macros that double at every step: bounded by the size of what they
// expand to, not by the machine's memory.
TEST(EffectLimits, MacroExpansionIsBounded) {
    // Each define doubles the last, so A_n expands to 2^n copies of a: 2^40 for chain(40), more
    // than memory holds. "* 0 + 1" keeps the value harmless if the expansion were allowed.
    auto chain = [](int steps) {
        std::string defines = "#define A0 a\n";
        for (int i = 1; i <= steps; ++i)
            defines += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" + std::to_string(i - 1) + "\n";
        return defines + Returning("", "(A" + std::to_string(steps) + ") * 0 + 1");
    };
    // The same doubling through function-like macros, where each expands its argument twice.
    auto twice = [](int steps) {
        std::string defines = "#define F0(x) x\n";
        for (int i = 1; i <= steps; ++i)
            defines += "#define F" + std::to_string(i) + "(x) F" + std::to_string(i - 1) + "(x)+F" + std::to_string(i - 1) + "(x)\n";
        return defines + Returning("", "(F" + std::to_string(steps) + "(a)) * 0 + 1");
    };
    struct Case {
        const char* name;
        std::string text;
        const char* use;  // where the expansion runs away: the message names its line
    } past[] = {{"object-like, doubling 40 times", chain(40), "(A40)"},
                {"function-like, doubling 40 times", twice(40), "(F40(a))"}};
    for (const Case& c : past) {
        SCOPED_TRACE(c.name);
        const Outcome o = CompileText(c.text);
        EXPECT_FALSE(o.ok);
        const std::string before = c.text.substr(0, c.text.find(c.use));
        const std::string line = std::to_string(std::count(before.begin(), before.end(), '\n') + 1);
        EXPECT_NE(o.error.find("hostile.fx(" + line + "): macros expand to more than"), std::string::npos) << o.error;
    }
    // Expansions of a real file's size are untouched (the sum stays in the
    // operator bound: 2^11 terms).
    EXPECT_EQ(CompileText(chain(11)).error, "");
}

TEST(EffectLimits, IncludesAreBoundedInDepthCountAndBytes) {
    testing_support::TempFolder folder;
    const std::string body = Returning("", "a");
    folder.Write("self.fx", "#include \"self.fx\"\n#include \"self.fx\"\n" + body);
    folder.Write("wide.fxh", "\n");
    // One directive per line, so the one past the bound is on line kIncludes + 1; wide_ok stops
    // exactly at the bound and loads.
    folder.Write("wide.fx", Repeat("#include \"wide.fxh\"\n", limits::kIncludes + 1) + body);
    folder.Write("wide_ok.fx", Repeat("#include \"wide.fxh\"\n", limits::kIncludes) + body);
    // One comment line: a quarter of the byte bound.
    folder.Write("big.fxh", "//" + std::string(limits::kIncludedBytes / 4 - 3, 'x') + "\n");
    folder.Write("big.fx", Repeat("#include \"big.fxh\"\n", 5) + body);
    folder.Write("big_ok.fx", Repeat("#include \"big.fxh\"\n", 4) + body);
    struct Case {
        const char* file;
        std::string expected;  // empty: loads
    } cases[] = {
        {"self.fx", "self.fx(1): #include nested deeper than " + std::to_string(limits::kIncludeDepth) + " files"},
        {"wide.fx", "wide.fx(" + std::to_string(limits::kIncludes + 1) + "): more than " +
                        std::to_string(limits::kIncludes) + " #include directives"},
        {"wide_ok.fx", ""},
        {"big.fx", "big.fx(5): the included files come to more than"},
        {"big_ok.fx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        // Read from disk, so the include directives resolve against the temporary folder.
        auto effect = d3dx::CompileEffectFile((folder / c.file).c_str(), nullptr, nullptr, &error);
        if (c.expected.empty()) {
            EXPECT_NE(effect, nullptr) << error;
            continue;
        }
        EXPECT_EQ(effect, nullptr);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// Strings past glslang's 1,024 characters are the effect's to read, up to
// the bound; past it the file fails saying so, not "End of line in string".
TEST(EffectLimits, LongStringsAreReadUpToTheBound) {
    // The long string is an annotation, so its length can be read back from the compiled
    // parameter.
    auto withString = [](std::size_t length) {
        return Returning("float4 c < string Description = \"" + std::string(length, 'y') + "\"; > = 1;\n", "c");
    };
    // 1025 is one past glslang's 1024; the bound itself must also load in full.
    for (std::size_t length : {std::size_t(1025), std::size_t(5000), limits::kStringLength}) {
        SCOPED_TRACE(length);
        std::string error;
        auto effect = d3dx::CompileEffectText(withString(length), "hostile.fx", nullptr, &error);
        ASSERT_NE(effect, nullptr) << error;
        const d3dx::FxParameter* c = nullptr;
        for (const auto& p : effect->file.parameters)
            if (p.name == "c") c = &p;
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->annotations.size(), 1u);
        // The annotation keeps its quotes, so the stored value is two characters longer than the
        // string.
        EXPECT_EQ(c->annotations[0].value, "\"" + std::string(length, 'y') + "\"");
    }
    const Outcome past = CompileText(withString(limits::kStringLength + 1));
    EXPECT_FALSE(past.ok);
    EXPECT_NE(past.error.find("hostile.fx(2): a string of more than " + std::to_string(limits::kStringLength) + " characters"),
              std::string::npos)
        << past.error;
}

}  // namespace
