// From an effect file to GLSL 3.30: preprocessing (glslang's preprocessor,
// #include relative to the including file), the effect syntax (effect_parser),
// and each pass's shaders through glslang's HLSL front end and SPIRV-Cross.
//
// Every stage gets a generated entry point around the file's own function:
// it binds `compile` arguments to the function's uniform parameters, and
// speaks the device's conventions at the stage boundaries: vertex inputs at
// the device's attribute locations, varyings as vec4 named by semantic (so
// any vertex stage of the effect, or the fixed-function one, links with any
// pixel stage), POSITION as the clip position, COLORn as render target n.
//
// Results are plain data and shared: a file loaded by many objects is
// preprocessed, parsed and translated once per process (CompileEffectFile
// caches by path, macros and file contents).
#pragma once

#include "platform/d3dx9/d3dx9effect.h"
#include "platform/d3dx9/effect/parser.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace d3dx {

// One scalar, vector or matrix of a stage's uniform block: where a
// parameter's value holds it (tightly packed, as D3DX lays out parameter
// values: rows one after the other, arrays and struct members in order) and
// where the std140 block wants it.
struct FxUniformLeaf {
    std::size_t parameter = 0;       // index into FxFile::parameters
    std::size_t packedOffset = 0;    // bytes into the parameter's value
    std::size_t blockOffset = 0;     // bytes into the block
    int rows = 1, columns = 1;       // the HLSL shape
    std::size_t columnStride = 0;    // bytes between GL matrix columns (matrices)
    bool rowMajor = false;           // the GL member is row-major
    bool integer = false;            // int or bool: values go in as integers
};

struct FxStageBlock {
    std::size_t size = 0;  // 0: the stage reads no parameter
    std::vector<FxUniformLeaf> leaves;
};

struct FxSamplerUse {
    std::size_t parameter = 0;  // the sampler's index in FxFile::parameters
    int unit = 0;               // texture unit (the Direct3D sampler register)
};

// The name of a stage's uniform block in the GLSL the translator writes.
constexpr const char* kVertexBlockName = "FxVertexParameters";
constexpr const char* kPixelBlockName = "FxPixelParameters";

struct FxStageCode {
    bool vertex = true;
    std::string glsl;
    FxStageBlock block;
    std::vector<FxSamplerUse> samplers;
    int renderTargets = 1;  // pixel stage: colour outputs written (COLOR0..COLORn)
};

// A pass's stages after translation; null stages are absent (fixed function).
struct FxPassCode {
    // Vertex stages: one, or one per element of a shader array chosen by an
    // integer parameter (`arrayIndexParameter`) at BeginPass.
    std::vector<std::shared_ptr<const FxStageCode>> vertex;
    std::vector<std::shared_ptr<const FxStageCode>> pixel;
    int vertexIndexParameter = -1, pixelIndexParameter = -1;  // index into parameters, or -1
};

struct FxTechniqueCode {
    bool usable = false;  // false: another dialect, or a shader that could not be translated
    std::string reason;   // why not, for the diagnostics
    std::vector<FxPassCode> passes;
};

struct CompiledEffect {
    FxFile file;
    std::vector<FxTechniqueCode> techniques;  // parallel to file.techniques
    double parseMilliseconds = 0, translateMilliseconds = 0;
};

// Loads, preprocesses, parses and translates `path` (as the system names it,
// resolved like every file the system opens). On failure returns null and
// sets `error` to "file(line): what failed". Cached: the same file, macros
// and contents give the same object without new work. `include` (may be
// null) serves #include as ID3DXInclude does; otherwise includes are read
// relative to the including file.
std::shared_ptr<const CompiledEffect> CompileEffectFile(const char* path, const D3DXMACRO* defines,
                                                        LPD3DXINCLUDE include, std::string* error);

// The same from text in memory (tests, the benchmark); `name` stands for the file.
std::shared_ptr<const CompiledEffect> CompileEffectText(const std::string& text, const std::string& name,
                                                        const D3DXMACRO* defines, std::string* error);

// Starts the shader translator's process (isolated_translation.h) now:
// called first thing in main, while the process is small and has one
// thread, it makes every later translation cheaper. Optional.
void StartEffectTranslator();

// Forgets the cache (the benchmark measures first and later loads).
void ClearEffectCache();

// Every parameter's value in one buffer: parameter i's value, tightly
// packed, is the sizes[i] bytes at offsets[i].
struct PackedValues {
    const unsigned char* bytes = nullptr;
    const std::size_t* offsets = nullptr;
    const std::size_t* sizes = nullptr;
    std::size_t count = 0;
};

// Packs the parameter values into a stage's block; `block` gets block.size bytes.
void PackBlock(const FxStageBlock& layout, const PackedValues& values, unsigned char* block);

}  // namespace d3dx
