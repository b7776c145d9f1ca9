// The effect framework's own syntax in a preprocessed .fx file: techniques,
// passes and their states, texture and sampler objects, annotations,
// parameter defaults and `compile` arguments. What it reads it records and
// strips, leaving plain HLSL for the shader compiler with every line where
// it was, so the compiler's line numbers still point into the file.
//
// Pure text in, plain data out: no GL, no compiler (the fuzz target runs it).
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

// Where a piece of text came from: the file (after #include) and its line.
struct FxLocation {
    std::string file;
    int line = 0;
};

struct FxAnnotation {
    std::string type, name, value;  // value as written ("\"Diffuse\"", "0.5")
};

enum class FxBaseType { kFloat, kInt, kBool, kStruct, kTexture, kSampler, kString, kShader, kOther };
// The texture kind a sampler or texture declares or its use implies.
enum class FxTextureKind { kUnknown, k1D, k2D, k3D, kCube };

// A sampler_state or pass state: `Name = value;` or `Name[index] = value;`.
struct FxState {
    std::string name;   // as written
    int index = 0;
    std::string value;  // tokens as written, joined by blanks ("LINEAR", "< g_tx >", "0x0000000F")
    // The value as numbers when it is a constant expression: a constructor,
    // a brace list, a static const of the file, arithmetic on them.
    bool constant = false;
    std::vector<float> numbers;
    // The value when it names a variable: `<g_fog.x>`, `bias`, `(param)`.
    // The name may be a symbolic value as well (TRUE); the state decides.
    std::string reference;
    std::vector<int> components;  // the swizzle's components (0..3), empty for all
    FxLocation where;
};

struct FxParameter {
    std::string name;
    std::string typeName;  // "float4x4", "texture", "sampler2D", "Light"
    FxBaseType base = FxBaseType::kOther;
    int rows = 1, columns = 1;  // float3: 1 x 3; float4x4: 4 x 4; scalars 1 x 1
    int arraySize = 0;          // 0: not an array
    std::string semantic;
    std::vector<FxAnnotation> annotations;
    bool hasDefault = false;
    std::vector<float> defaults;  // the initialiser, flattened in declaration order
    // Samplers: the texture parameter their state names, and their other states.
    FxTextureKind textureKind = FxTextureKind::kUnknown;
    std::string samplerTexture;
    std::vector<FxState> samplerStates;
    int samplerRegister = -1;  // register(sN) when given
    FxLocation where;
};

// `VertexShader = compile vs_2_0 Fn(1, true);`, `= NULL;` or `= (array[param]);`.
struct FxShaderRef {
    bool present = false;  // the pass names this stage at all
    bool null = false;     // explicitly no shader
    std::string profile;   // "vs_2_0"
    std::string entry;     // "Fn"
    std::vector<std::string> arguments;  // as written
    // A shader chosen from an array of compiled shaders by an integer parameter.
    std::string arrayName, indexParameter;
    int fixedIndex = -1;  // `= array[2]`
    bool assembly = false;  // asm { } or a shader model 1 assembly block
    FxLocation where;
};

struct FxPass {
    std::string name;
    std::vector<FxAnnotation> annotations;
    FxShaderRef vertexShader, pixelShader;
    std::vector<FxState> states;
    FxLocation where;
};

struct FxTechnique {
    std::string name;
    std::vector<FxAnnotation> annotations;
    std::vector<FxPass> passes;
    // technique10/technique11 and the like: other compilers' dialects, skipped.
    bool otherDialect = false;
    FxLocation where;
};

// An array of compiled shaders: `VertexShader vsArray[2] = { compile ..., compile ... };`.
struct FxShaderArray {
    std::string name;
    bool vertex = true;
    std::vector<FxShaderRef> shaders;
};

// A function's signature, for entry points: compile arguments, semantics.
struct FxFunctionParameter {
    std::string qualifiers;  // "in", "out", "inout", "uniform" (space-joined, lower case)
    std::string type, name, semantic;
    int arraySize = 0;  // `float2 taps[4] : TEXCOORD1`: 4 (on TEXCOORD1..4); 0: not an array
    bool IsUniform() const { return qualifiers.find("uniform") != std::string::npos; }
    bool IsOutput() const { return qualifiers.find("out") != std::string::npos; }
};

struct FxFunction {
    std::string name, returnType, returnSemantic;
    std::vector<FxFunctionParameter> parameters;
};

struct FxStructMember {
    std::string type, name, semantic;
    int arraySize = 0;  // as FxFunctionParameter::arraySize
};
struct FxStruct {
    std::string name;
    std::vector<FxStructMember> members;
};

struct FxError {
    FxLocation where;
    std::string message;
};

struct FxFile {
    std::vector<FxParameter> parameters;  // numeric, struct, texture, sampler and string globals, in order
    std::vector<FxTechnique> techniques;
    std::vector<FxShaderArray> shaderArrays;
    std::vector<FxFunction> functions;
    std::vector<FxStruct> structs;
    std::string hlsl;  // the source with the effect syntax stripped, same lines
    // What the file does that is ignored (a state of another effect format).
    std::vector<FxError> warnings;
    // A function of `hlsl` every generated entry point calls first ("" when none).
    std::string startFunction;
};

// Parses preprocessed effect text (`#line N "file"` lines mark where text
// came from; `file` names the text before the first). False with the first
// error in `error`; `out` is then partly filled.
bool ParseEffect(const std::string& text, const std::string& file, FxFile* out, FxError* error);

// The state tables: a pass or sampler state by its name (case-insensitive) and
// its value. Render states give their D3DRS number, sampler states their
// D3DSAMP number, texture stage states their D3DTSS number, light and
// material fields the field's 4-byte word in D3DLIGHT9 or D3DMATERIAL9,
// transforms their D3DTS number (the world and texture ones before the
// state's index is added); states the device has no call for (clip planes,
// shader constants by register) are known and accepted as kIgnored.
enum class FxStateKind { kUnknown, kRender, kSampler, kIgnored, kShader, kTexture, kTextureStage,
                         kLight, kLightEnable, kMaterial, kTransform };
struct FxStateTarget {
    FxStateKind kind = FxStateKind::kUnknown;
    DWORD number = 0;  // D3DRS_, D3DSAMP_, D3DTSS_ or D3DTS_ number, or a field's word
};
FxStateTarget LookUpState(const std::string& name);
// A state's value: a symbolic name of that state (LINEAR, CCW, INVSRCALPHA,
// TRUE), a number (decimal, hex, float for float states), or false when
// it is neither.
bool StateValue(const FxStateTarget& target, const std::string& value, DWORD* out);
// How many numbers a state's value holds: 1 (a DWORD) for every state but a
// light's or the material's colour (4 floats), a light's position or
// direction (3) and a transform (16).
int StateWidth(const FxStateTarget& target);
// A one-DWORD state's value from numbers (a constructor's, a list's, a
// parameter's components): a colour state (Ambient, FogColor, ...) takes r,
// g, b[, a] as a D3DCOLOR, a float state the first number's bits, any other
// state the first number as an integer. False without numbers.
bool StateValueFromNumbers(const FxStateTarget& target, const double* numbers, std::size_t count, DWORD* out);

// A numeric type name: base type and shape ("float4x3" is kFloat 4 x 3,
// "half2" kFloat 1 x 2, "matrix" kFloat 4 x 4, "bool" kBool 1 x 1). False for
// anything else.
bool NumericType(const std::string& name, FxBaseType* base, int* rows, int* columns);

// The name of element `index` of the sampler array `array`: each element
// of `sampler s[2] = { sampler_state {...}, ... }` is a sampler parameter of its own.
std::string SamplerElementName(const std::string& array, int index);

// The index of the parameter `name` in `file.parameters`, or -1.
int ParameterIndex(const FxFile& file, const std::string& name);

}  // namespace d3dx
