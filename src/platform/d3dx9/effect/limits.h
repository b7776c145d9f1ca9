// Every bound an effect file is held to, in one place. Effect files come from
// folders made by other people: each stage that could be made to take
// unbounded time, memory or stack by its input stops at one of these, and the
// effect fails with the file, the line and the limit. Real effect files of
// the era stay far below every one of them.
#pragma once

#include <cstddef>

namespace d3dx {
namespace limits {

// ---- #include ----
// Files open inside one another. The old compiler's own bound was of this order.
constexpr std::size_t kIncludeDepth = 32;
// #include directives served for one effect, and the bytes of all of them
// together: a file including itself twice, or one header included thousands
// of times, stops here. The largest real effect with all its headers is well
// under a megabyte.
constexpr std::size_t kIncludes = 1024;
constexpr std::size_t kIncludedBytes = 16u << 20;

// ---- Preprocessing ----
// The text after macros and includes are expanded: a doubling #define chain
// stops here, not at the machine's memory.
constexpr std::size_t kPreprocessedBytes = 32u << 20;
// The memory glslang's preprocessor may allocate (all allocations added up)
// on top of what it is given: a macro that expands to itself many times over
// inside one call is stopped by this, as expansion allocates as it goes.
// Real files take a few times their size.
constexpr std::size_t kPreprocessorAllocation = 64u << 20;
constexpr std::size_t kPreprocessorAllocationPerInputByte = 16;

// ---- Nesting ----
// The compilers behind the effect reader (glslang's parser, SPIR-V
// generation, SPIRV-Cross) recurse once per level of an expression or
// statement: brackets, calls, `?:`, `if`/`else if` chains and braced
// initialisers nested ten thousand deep overflow the stack. Depth is counted
// on the tokens before any of them sees the text; real shaders nest a dozen
// levels, a long `else if` chain a few dozen.
constexpr int kNestingDepth = 128;
// Calls nested in the arguments of calls: glslang's SPIR-V generation visits
// a call's arguments more than once, so its work doubles with each level.
// Real shaders nest calls a handful deep (saturate(dot(normalize(...)))).
constexpr int kCallDepth = 16;
// Braces nested in an initialiser ({ { {1, 0}, ... } }): glslang folds
// them with work that grows far faster than their depth. Real tables of
// structs of matrices nest three or four.
constexpr int kInitialiserDepth = 12;
// Binary operators in one statement: `a + a + ... + a` is as deep as it is
// long to the compilers. Real statements have tens; large constant tables
// use commas, which do not nest.
constexpr int kStatementOperators = 4096;

// Numbers written in the text, and declarations at file scope: glslang's
// SPIR-V builder looks each constant up among all before it, so its work
// grows with their square (100,000 `static const` lines took minutes).
// Real files hold a few thousand numbers and a few hundred globals.
constexpr std::size_t kNumbers = 32768;
constexpr std::size_t kGlobalDeclarations = 16384;

// ---- Loops ----
// Iterations of a loop nest with constant bounds. Shader models 1 and 2 have
// no loops a pixel shader can run: the Direct3D compiler unrolled them and
// gave up past 1,024 iterations. Shader model 3 runs at most 65,535
// instructions, each iteration at least one. Without these a loop of a
// hundred million iterations in a 400-byte shader takes seconds a frame.
constexpr double kUnrolledIterations = 1024;
constexpr double kExecutedIterations = 65535;

// ---- Strings ----
// glslang stops at strings of 1,024 characters; effect files carry longer
// ones in annotations (descriptions, UI scripts), hidden from glslang and
// kept for the effect parser up to this length.
constexpr std::size_t kStringLength = 64u << 10;

// ---- Shaders and the effect object ----
// Struct members walked for one entry point's inputs and outputs: structs of
// structs fan out as fast as they nest. Direct3D 9 stages have 16 inputs
// and at most a dozen outputs.
constexpr std::size_t kStructLeaves = 1024;
// The parameters a stage reads, in bytes: GL_MAX_UNIFORM_BLOCK_SIZE of the
// drivers the viewer runs on (the GL minimum is 16 KB; Direct3D 9 shaders
// have at most 256 constant registers, 4 KB).
constexpr std::size_t kUniformBlockBytes = 64u << 10;
// Parameters of one effect, and the bytes of all their values together.
constexpr std::size_t kParameters = 16384;
constexpr std::size_t kParameterBytes = 16u << 20;
// Programs are linked when a pass first draws with a combination of its
// shaders (shader arrays make many); one effect links at most this many.
constexpr std::size_t kLinkedPrograms = 1024;
// At creation the passes of the technique drawn first are linked (so that a
// file whose shaders do not link fails to load), up to this many.
constexpr std::size_t kProgramsLinkedAtCreation = 16;

}  // namespace limits
}  // namespace d3dx
