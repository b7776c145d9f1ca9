// An entry point's share of an effect's HLSL: the file with the bodies of
// the functions the entry point cannot reach blanked out. glslang's HLSL
// front end parses, translates and optimises every function of the source
// it is given for each entry point; a large file with many shaders pays for
// all of them on every one.
//
// Only function definitions go: every other top-level declaration (globals,
// structs, samplers, typedefs, prototypes) stays, so the parameter block and
// everything else the translation produces are what the whole file gives.
// A function is kept when its name appears in a kept declaration, in the
// given roots (the generated wrapper) or in another kept function; overloads
// go or stay together. Over-keeping costs time only, never correctness.
//
// Blanked text becomes spaces with every newline and preprocessor line (#line)
// left in place, so the compiler's line numbers still point into the file.
//
// Pure text in, text out.
#pragma once

#include <string>

namespace d3dx {

// `hlsl` with the functions neither `roots` nor the file's other declarations
// reach blanked out. `removed` (may be null) gets how many definitions went.
std::string KeepReachableFunctions(const std::string& hlsl, const std::string& roots, int* removed);

}  // namespace d3dx
