/*
 * Compiles Direct3D 9 effect text into GLSL stages for the device. The text is preprocessed by
 * glslang with the caller's macros and include handler, then parsed into an FxFile. Each pass's
 * vertex and pixel shader references become deduplicated jobs, each with a generated HLSL wrapper
 * entry point. Each job is translated by glslang to SPIR-V and by SPIRV-Cross to GLSL 330, which
 * renames inputs, outputs, the parameter block and samplers and records the block's layout.
 * CompileEffectFile keeps finished effects in a process-wide map guarded by a mutex, and PackBlock
 * later uses a stage's recorded layout to lay parameter values into its uniform block.
 */
#include "platform/d3dx9/effect_compiler.h"

#include "platform/d3dx9/hlsl_reach.h"

#include "platform/d3d9/vertex_format.h"
#include "platform/formats/file_bytes.h"
#include "platform/win32/file_path.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace d3dx {

namespace {

using Clock = std::chrono::steady_clock;
// Steady clock, so changes to the wall clock do not skew the parse and translate timings stored on
// the effect.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on a copy, byte by byte; the cast to unsigned char keeps toupper defined for bytes above
// 127.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// glslang keeps process-wide tables: set up once, for the whole run.
void EnsureGlslang() {
    // call_once makes concurrent first compiles initialise the process tables exactly once;
    // nothing here ever finalises them.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Keeps the trailing separator so an include name can be appended directly: "fx\\a.fx" gives
// "fx\\"; a path with no separator gives "", leaving the include name as it is.
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// #include "x" as the effect compiler resolves it: relative to the including
// file, through the system's path rules; or through the caller's handler.
class Includer final : public glslang::TShader::Includer {
public:
    // topFile_ stands in for the includer when glslang gives none, which is the case for includes
    // in the top-level source.
    Includer(std::string topFile, LPD3DXINCLUDE handler) : topFile_(std::move(topFile)), handler_(handler) {}

    // Quoted and angle-bracket includes take the same lookup.
    IncludeResult* includeLocal(const char* name, const char* includer, std::size_t depth) override {
        return Open(name, includer, depth);
    }
    IncludeResult* includeSystem(const char* name, const char* includer, std::size_t depth) override {
        return Open(name, includer, depth);
    }
    // Frees the Held copy and the result together. Close runs only for a Held still marked
    // fromHandler; Open clears that mark after closing the handler's memory itself, so that memory
    // is never closed twice.
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        auto* held = static_cast<Held*>(result->userData);
        if (held && held->fromHandler && handler_) handler_->Close(held->text.data());
        delete held;
        delete result;
    }

private:
    // Owns the text glslang reads: the IncludeResult points into `text`, so a Held must live until
    // releaseInclude.
    struct Held {
        std::string text;
        bool fromHandler = false;
    };

    IncludeResult* Open(const char* name, const char* includer, std::size_t depth) {
        // Nesting deeper than 32 stops self-including files; nullptr makes glslang report the
        // include as not found.
        if (!name || depth > 32) return nullptr;
        if (handler_) {
            LPCVOID data = nullptr;
            UINT bytes = 0;
            // A failed Open or a null buffer counts as a missing file; the handler is asked with
            // type 0 and no parent data.
            if (FAILED(handler_->Open(0, name, nullptr, &data, &bytes)) || !data) return nullptr;
            auto* held = new Held{std::string(static_cast<const char*>(data), bytes), true};
            // The handler's memory is given back at once; the copy serves glslang.
            handler_->Close(data);
            held->fromHandler = false;
            return new IncludeResult(name, held->text.data(), held->text.size(), held);
        }
        // Relative to the including file's folder, or the top file's when glslang names no
        // includer.
        std::string from = includer && *includer ? includer : topFile_;
        std::string windowsName = FolderOf(from) + name;
        // The Windows-form name, not the host path, goes into the IncludeResult, so nested
        // includes and messages keep seeing Windows paths that FolderOf can split.
        std::string path = win32::ResolvePath(windowsName.c_str());
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (!formats::ReadFileBytes(path, bytes, error)) return nullptr;
        auto* held = new Held{std::string(bytes.begin(), bytes.end()), false};
        return new IncludeResult(windowsName, held->text.data(), held->text.size(), held);
    }

    std::string topFile_;
    LPD3DXINCLUDE handler_;
};

// One set of flags for preprocessing, parsing and linking, so all three read the HLSL with the
// same DX9-compatible rules.
constexpr EShMessages kMessages = EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                              EShMsgHlslDX9Compatible | EShMsgHlslLegalization);

// HLSL in, Vulkan 1.0 and SPIR-V 1.0 out, default version 100. The HLSL functionality extension
// keeps the user semantic decorations that CrossCompile reads back from the SPIR-V.
void SetUp(glslang::TShader& shader, EShLanguage stage) {
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
}

// The first error line of a glslang log, as "file(line): message".
std::string FirstError(const std::string& log, const std::string& fallbackFile) {
    // Without an "ERROR: " line the first 200 characters of the log stand in, tagged with the
    // fallback file.
    std::size_t at = log.find("ERROR: ");
    if (at == std::string::npos) return fallbackFile + ": " + log.substr(0, 200);
    std::size_t end = log.find('\n', at);
    // Skips the seven characters of "ERROR: " and stops at the end of that line.
    std::string line = log.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
    // glslang writes "file:line: 'x' : message"
    std::size_t c1 = line.find(':');
    std::size_t c2 = c1 == std::string::npos ? std::string::npos : line.find(':', c1 + 1);
    // Example: "fx.fx:12: 'x' : undeclared" splits into file "fx.fx", number "12" and rest "'x' :
    // undeclared", giving "fx.fx(12): 'x' : undeclared".
    if (c1 != std::string::npos && c2 != std::string::npos) {
        std::string file = line.substr(0, c1), number = line.substr(c1 + 1, c2 - c1 - 1);
        bool digits = !number.empty() && std::all_of(number.begin(), number.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
        if (digits) {
            // A file part that is empty or starts with a digit (glslang's string index instead of
            // a name) is replaced by the fallback.
            if (file.empty() || std::isdigit(static_cast<unsigned char>(file[0]))) file = fallbackFile;
            std::string rest = line.substr(c2 + 1);
            while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
            return file + "(" + number + "): " + rest;
        }
    }
    // A line whose second field is not a line number is passed through whole after the file name.
    return fallbackFile + ": " + line;
}

bool Preprocess(const std::string& text, const std::string& name, const D3DXMACRO* defines, LPD3DXINCLUDE include,
                std::string* out, std::string* error) {
    EnsureGlslang();
    glslang::TShader shader(EShLangFragment);
    SetUp(shader, EShLangFragment);
    const char* source = text.c_str();
    // glslang takes int lengths, so text beyond 0x7FFFFFFF bytes is cut off.
    const int length = int(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    const char* names = name.c_str();
    shader.setStringsWithLengthsAndNames(&source, &length, &names, 1);
    std::string preamble;
    // Each macro becomes a "#define Name Definition" line of the preamble; a null Definition
    // defines it empty, the list ends at the first null Name, and null `defines` adds nothing.
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        preamble += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "") + "\n";
    if (!preamble.empty()) shader.setPreamble(preamble.c_str());
    Includer includer(name, include);
    // Writes the expanded source into `out`; on failure only the log's first error reaches the
    // caller.
    if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, out, includer)) {
        *error = FirstError(shader.getInfoLog(), name);
        return false;
    }
    return true;
}

// ---- Generated entry points ----

int Components(const std::string& type) {
    // Only numeric types count; NumericType's failure gives 0.
    FxBaseType base;
    int rows = 1, columns = 1;
    if (!NumericType(type, &base, &rows, &columns)) return 0;
    // The width of a scalar or vector ("float3" gives 3); matrices and anything with more than one
    // row give 0.
    return rows == 1 ? columns : 0;
}

// A value of `type` as a float4 varying, with Direct3D's defaults (0, 0, 0, 1) for missing components.
std::string ToFloat4(const std::string& expression, const std::string& type) {
    // Example: "uv" of type float2 becomes "float4(uv, 0, 1)". Four components, matrices and
    // unknown types pass the expression to float4 unchanged.
    switch (Components(type)) {
        case 1: return "float4(" + expression + ", 0, 0, 1)";
        case 2: return "float4(" + expression + ", 0, 1)";
        case 3: return "float4(" + expression + ", 1)";
        default: return "float4(" + expression + ")";
    }
}

// A semantic split into upper-case base and trailing index.
struct SemanticName {
    std::string base;
    int index = 0;
};
// Example: "texcoord3" gives {"TEXCOORD", 3}, "COLOR" gives {"COLOR", 0}; more than two trailing
// digits are still cut from the base but leave the index 0, so "TEXCOORD123" gives {"TEXCOORD",
// 0}.
SemanticName SplitSemantic(const std::string& semantic) {
    std::string s = Upper(semantic);
    std::size_t d = s.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(s[d - 1]))) --d;
    SemanticName n;
    n.base = s.substr(0, d);
    n.index = d < s.size() && s.size() - d <= 2 ? std::atoi(s.c_str() + d) : 0;
    return n;
}

// The GLSL name of a varying: the fixed-function vertex stage's names for
// what it writes, the semantic otherwise.
std::string VaryingName(const std::string& semantic) {
    // Vertex outputs and pixel inputs both get their GLSL names here, so the two stages meet by
    // name: "COLOR0" gives "vDiffuse", "TEXCOORD2" gives "fxv_TEXCOORD2".
    SemanticName n = SplitSemantic(semantic);
    if (n.base == "COLOR" && n.index == 0) return "vDiffuse";
    if (n.base == "COLOR" && n.index == 1) return "vSpecular";
    if (n.base == "TEXCOORD" && n.index == 0) return "vTex0";
    return "fxv_" + n.base + std::to_string(n.index);
}

// First struct of that name, or nullptr when the type is not a struct.
const FxStruct* FindStruct(const FxFile& file, const std::string& name) {
    for (const FxStruct& s : file.structs)
        if (s.name == name) return &s;
    return nullptr;
}

// Overloads are not told apart: the last function of the name wins.
const FxFunction* FindFunction(const FxFile& file, const std::string& name) {
    const FxFunction* found = nullptr;
    for (const FxFunction& f : file.functions)
        if (f.name == name) found = &f;  // the last definition (prototypes come first)
    return found;
}

// A leaf of an entry point's interface: a parameter or struct member.
struct Port {
    std::string type, semantic, access;  // access: "p" or "p.member"
};

// Flattens a parameter or return value into leaves: a struct contributes its members' semantics
// (its own semantic is ignored), a leaf without a semantic is dropped. Example: struct VOut {
// float4 pos : POSITION; float2 uv : TEXCOORD0; } reached as "fxp1" gives (float4, POSITION,
// fxp1.pos) and (float2, TEXCOORD0, fxp1.uv).
void Ports(const FxFile& file, const std::string& type, const std::string& semantic, const std::string& access,
           std::vector<Port>* out, int depth = 0) {
    // A struct that names itself (invalid, and left to the compiler to say so) must not recurse forever.
    if (depth > 8) return;
    if (const FxStruct* s = FindStruct(file, type)) {
        for (const FxStructMember& m : s->members) Ports(file, m.type, m.semantic, access + "." + m.name, out, depth + 1);
        return;
    }
    if (!semantic.empty()) out->push_back({type, semantic, access});
}

// Only index 0 is the clip position; POSITION1 is an ordinary varying.
bool IsClipPosition(const SemanticName& n) {
    return (n.base == "POSITION" || n.base == "SV_POSITION") && n.index == 0;
}

// Writes the wrapper; returns its name, or "" with a message.
std::string Wrapper(const FxFile& file, const FxShaderRef& ref, bool vertex, int id, std::string* source,
                    std::string* error) {
    // The wrapper's HLSL is built from the shader function as FindFunction picks it, so it calls
    // that definition.
    const FxFunction* f = FindFunction(file, ref.entry);
    if (!f) {
        *error = "the shader function '" + ref.entry + "' does not exist";
        return "";
    }
    // Unique per job, since the id is the job's index: job 3 as a pixel stage is "FxPixelMain3".
    const std::string name = std::string(vertex ? "FxVertexMain" : "FxPixelMain") + std::to_string(id);
    // profile[3] is the major version digit: "vs_2_0" gives '2' and counts as old, "ps_3_0" does
    // not; profiles under six characters never count as old.
    const bool oldProfile = ref.profile.size() >= 6 && ref.profile[3] < '3';  // vs_1_1 .. vs_2_x, ps_1_x .. ps_2_x
    std::string inputs, prelude, call, outputs, structBody;
    // The next unused compile argument; uniform parameters take them in order.
    std::size_t argument = 0;
    int inputCount = 0, outputCount = 0;
    std::vector<Port> outs;
    std::string callArgs;
    for (std::size_t k = 0; k < f->parameters.size(); ++k) {
        const FxFunctionParameter& p = f->parameters[k];
        // Every parameter index gets a name "fxpK", but only varying parameters declare that
        // local.
        const std::string local = "fxp" + std::to_string(k);
        if (!callArgs.empty()) callArgs += ", ";
        if (p.IsUniform()) {
            if (argument < ref.arguments.size()) {
                // Parenthesised so an argument expression keeps its own grouping inside the call.
                callArgs += "(" + ref.arguments[argument++] + ")";
                continue;
            }
            // A uniform parameter without an argument reads the global of its name.
            callArgs += p.name;
            continue;
        }
        // Every varying parameter gets a local, passed to the call whether it is read, written or
        // both.
        prelude += "    " + p.type + " " + local + ";\n";
        callArgs += local;
        // Output leaves collect in `outs`; a plain out parameter is not fed from inputs, while
        // inout falls through to be read as well.
        if (p.IsOutput()) {
            std::vector<Port> ports;
            Ports(file, p.type, p.semantic, local, &ports);
            outs.insert(outs.end(), ports.begin(), ports.end());
            if (p.qualifiers.find("inout") == std::string::npos) continue;
        }
        std::vector<Port> ports;
        Ports(file, p.type, p.semantic, local, &ports);
        for (const Port& port : ports) {
            SemanticName n = SplitSemantic(port.semantic);
            std::string input = "fxi" + std::to_string(inputCount++);
            if (!inputs.empty()) inputs += ", ";
            // The vertex stage keeps each leaf's declared type and semantic, so CrossCompile can
            // place the attribute by that semantic.
            if (vertex) {
                inputs += port.type + " " + input + " : " + port.semantic;
                prelude += "    " + port.access + " = " + input + ";\n";
            } else if (n.base == "VPOS" || IsClipPosition(n)) {
                inputs += "float4 " + input + " : SV_Position";
                prelude += "    " + port.access + " = (" + port.type + ")" + input + ";\n";
            } else if (n.base == "VFACE") {
                inputs += "bool " + input + " : SV_IsFrontFace";
                prelude += "    " + port.access + " = " + input + " ? 1.0 : -1.0;\n";
            } else {
                // Other pixel inputs read as float4, the shape the vertex wrapper writes every
                // varying in, then cast to the declared type.
                inputs += "float4 " + input + " : " + port.semantic;
                prelude += "    " + port.access + " = (" + port.type + ")" + input + ";\n";
            }
        }
    }
    // Arguments left over after every uniform parameter is served are an error.
    if (argument < ref.arguments.size()) {
        *error = "'" + ref.entry + "' takes fewer uniform parameters than the " + std::to_string(ref.arguments.size()) +
                 " compile arguments";
        return "";
    }
    call = ref.entry + "(" + callArgs + ")";
    if (f->returnType != "void") {
        prelude += "    " + f->returnType + " fxr = " + call + ";\n";
        // The return value's leaves are read through "fxr" after the out parameters' leaves.
        Ports(file, f->returnType, f->returnSemantic, "fxr", &outs);
    } else {
        prelude += "    " + call + ";\n";
    }
    for (const Port& port : outs) {
        SemanticName n = SplitSemantic(port.semantic);
        std::string member = "o" + std::to_string(outputCount++);
        if (vertex) {
            // The clip position is always widened to float4 as SV_Position.
            if (IsClipPosition(n)) {
                structBody += "    float4 " + member + " : SV_Position;\n";
                outputs += "    fxo." + member + " = " + ToFloat4(port.access, port.type) + ";\n";
            } else if (n.base == "PSIZE") {
                // Dropped, and the count taken back so member names stay dense and a point size
                // alone counts as no output.
                --outputCount;  // point sizes are not drawn
            } else {
                std::string value = ToFloat4(port.access, port.type);
                // Shader models below 3 clamp colour outputs to 0..1.
                if (n.base == "COLOR" && oldProfile) value = "saturate(" + value + ")";
                // The semantic is rewritten in normalised form, so "color" becomes "COLOR0".
                structBody += "    float4 " + member + " : " + n.base + std::to_string(n.index) + ";\n";
                outputs += "    fxo." + member + " = " + value + ";\n";
            }
        } else {
            // Depth is written as a single float.
            if (n.base == "DEPTH" || n.base == "SV_DEPTH") {
                structBody += "    float " + member + " : SV_Depth;\n";
                outputs += "    fxo." + member + " = (float)" + port.access + ";\n";
            } else if (n.base == "COLOR" || n.base == "SV_TARGET") {
                // COLORn and SV_TARGETn both become SV_Targetn, so the index picks the render
                // target.
                structBody += "    float4 " + member + " : SV_Target" + std::to_string(n.index) + ";\n";
                outputs += "    fxo." + member + " = " + ToFloat4(port.access, port.type) + ";\n";
            } else {
                // Any other pixel output is dropped and not counted.
                --outputCount;
            }
        }
    }
    // A wrapper that would return an empty struct is refused.
    if (outputCount == 0) {
        *error = "'" + ref.entry + "' writes no " + (vertex ? "position" : "colour");
        return "";
    }
    *source += "\nstruct " + name + "Out {\n" + structBody + "};\n" + name + "Out " + name + "(" + inputs + ") {\n" +
               prelude + "    " + name + "Out fxo;\n" + outputs + "    return fxo;\n}\n";
    return name;
}

// ---- SPIR-V to GLSL ----

struct CrossContext {
    // Owns the SPIRV-Cross context; destroying it frees everything made from it, including the
    // compiler and the returned GLSL string.
    spvc_context context = nullptr;
    ~CrossContext() {
        if (context) spvc_context_destroy(context);
    }
};

// Every scalar counts as 4 bytes in a parameter's packed value, whatever its base type.
std::size_t ScalarBytes(spvc_basetype) { return 4; }

// Walks a block member's type, appending a leaf for every scalar, vector and matrix.
void FlattenMember(spvc_compiler compiler, spvc_type_id typeId, std::size_t blockOffset, std::size_t* packed,
                   std::size_t parameter, bool rowMajor, std::size_t matrixStride, std::size_t arrayStride,
                   std::vector<FxUniformLeaf>* leaves, int depth) {
    // Depth and leaf-count limits bound the walk on deep or huge types.
    if (depth > 16 || leaves->size() > 65536) return;
    spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
    unsigned dims = spvc_type_get_num_array_dimensions(type);
    // Each array element is walked at its own block offset, while the packed offset runs on
    // continuously, so elements lie back to back in the parameter's value.
    if (dims > 0) {
        // Arrays: the outermost dimension; its element type is the base type with one dimension less.
        unsigned count = spvc_type_get_array_dimension(type, dims - 1);
        spvc_type_id elementId = spvc_type_get_base_type_id(type);
        // For multi-dimensional arrays SPIRV-Cross keeps one type per level;
        // walking by element keeps it simple: treat it as one flat array.
        for (unsigned e = 0; e < count && e < 4096; ++e)
            FlattenMember(compiler, elementId, blockOffset + e * arrayStride, packed, parameter, rowMajor, matrixStride,
                          0, leaves, depth + 1);
        return;
    }
    spvc_basetype base = spvc_type_get_basetype(type);
    // Structs recurse per member with the member's offset, array stride, matrix stride and
    // row-major decoration, the decoration looked up on this struct's id.
    if (base == SPVC_BASETYPE_STRUCT) {
        unsigned members = spvc_type_get_num_member_types(type);
        for (unsigned m = 0; m < members; ++m) {
            unsigned offset = 0, mStride = 0, aStride = 0;
            spvc_compiler_type_struct_member_offset(compiler, type, m, &offset);
            spvc_type_id memberId = spvc_type_get_member_type(type, m);
            spvc_type memberType = spvc_compiler_get_type_handle(compiler, memberId);
            if (spvc_type_get_num_array_dimensions(memberType) > 0)
                spvc_compiler_type_struct_member_array_stride(compiler, type, m, &aStride);
            bool memberRowMajor = spvc_compiler_has_member_decoration(compiler, typeId, m, SpvDecorationRowMajor);
            if (spvc_type_get_columns(memberType) > 1)
                spvc_compiler_type_struct_member_matrix_stride(compiler, type, m, &mStride);
            FlattenMember(compiler, memberId, blockOffset + offset, packed, parameter, memberRowMajor, mStride, aStride,
                          leaves, depth + 1);
        }
        return;
    }
    // A leaf records where its bytes sit in the block and in the parameter's packed value.
    FxUniformLeaf leaf;
    leaf.parameter = parameter;
    leaf.blockOffset = blockOffset;
    leaf.packedOffset = *packed;
    unsigned vecSize = spvc_type_get_vector_size(type), columns = spvc_type_get_columns(type);
    // Any base type other than a float counts as integer.
    leaf.integer = base != SPVC_BASETYPE_FP32 && base != SPVC_BASETYPE_FP16 && base != SPVC_BASETYPE_FP64;
    // Example: a GL type of 3 columns of 4-vectors becomes a leaf of 3 rows by 4 columns.
    if (columns > 1) {
        // GL's matrix has `columns` columns of `vecSize`; HLSL's shape is the transpose.
        leaf.rows = int(columns);
        leaf.columns = int(vecSize);
        leaf.rowMajor = rowMajor;
        // A matrix without a stride decoration is taken as 16 bytes per column.
        leaf.columnStride = matrixStride ? matrixStride : 16;
    } else {
        leaf.rows = 1;
        leaf.columns = int(vecSize);
    }
    *packed += std::size_t(leaf.rows * leaf.columns) * ScalarBytes(base);
    leaves->push_back(leaf);
}

// Index of the first parameter of that name, or -1.
int ParameterIndex(const FxFile& file, const std::string& name) {
    for (std::size_t i = 0; i < file.parameters.size(); ++i)
        if (file.parameters[i].name == name) return int(i);
    return -1;
}

// Whether a module still needs glslang's HLSL legalisation before SPIRV-Cross
// can write GLSL from it: HLSL lets samplers and textures be passed to
// functions, kept in locals and structs and assigned, which GLSL does not;
// the legaliser inlines and forwards them away. Anything holding an opaque
// type outside UniformConstant storage (a global sampler) says so.
bool NeedsLegalisation(const std::vector<unsigned>& spirv) {
    // Five header words; spirv[3] is the id bound, so `opaque` can be indexed by any result id. A
    // module too short to hold a header counts as needing legalisation.
    if (spirv.size() < 5) return true;
    std::vector<std::uint8_t> opaque(spirv[3], 0);  // by result id: 1 opaque or holds one
    auto isOpaque = [&](unsigned id) { return id < opaque.size() && opaque[id]; };
    for (std::size_t at = 5; at < spirv.size();) {
        // Each instruction's first word holds its word count in the high 16 bits and its opcode in
        // the low 16; a zero count or one past the end is treated as malformed and so as needing
        // legalisation.
        const unsigned words = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
        if (words == 0 || at + words > spirv.size()) return true;
        const unsigned* w = &spirv[at];
        switch (op) {
            case SpvOpTypeImage:
            case SpvOpTypeSampler:
            case SpvOpTypeSampledImage:
                // w[1] is the result id of the type instruction.
                if (w[1] < opaque.size()) opaque[w[1]] = 1;
                break;
            case SpvOpTypeArray:
            case SpvOpTypeRuntimeArray:
                // An array of opaque elements is opaque too, so pointers to it are caught below.
                if (words >= 3 && isOpaque(w[2]) && w[1] < opaque.size()) opaque[w[1]] = 1;
                break;
            case SpvOpTypeStruct:
                for (unsigned m = 2; m < words; ++m)
                    if (isOpaque(w[m])) return true;
                break;
            case SpvOpTypePointer:
                if (words >= 4 && isOpaque(w[3])) {
                    // w[2] is the storage class and w[3] the pointee: a pointer to an opaque type
                    // is only acceptable in UniformConstant storage.
                    if (w[2] != SpvStorageClassUniformConstant) return true;
                    if (w[1] < opaque.size()) opaque[w[1]] = 1;
                }
                break;
            case SpvOpTypeFunction:  // opaque values or pointers as parameters or result
                for (unsigned m = 2; m < words; ++m)
                    if (isOpaque(w[m])) return true;
                break;
            default:
                break;
        }
        at += words;
    }
    return false;
}

// Declared ahead so Translate can hand each SPIR-V attempt to it.
bool CrossCompile(const FxFile& file, const std::vector<unsigned>& spirv, const std::string& entry, bool vertex,
                  const std::string& fileName, FxStageCode* out, std::string* error);

bool Translate(const FxFile& file, const std::string& source, const std::string& entry, bool vertex,
               const std::string& fileName, FxStageCode* out, std::string* error) {
    EnsureGlslang();
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    SetUp(shader, stage);
    const char* text = source.c_str();
    // Clamped to int for glslang, as in Preprocess.
    const int length = int(std::min<std::size_t>(source.size(), 0x7FFFFFFF));
    const char* names = fileName.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &names, 1);
    // The generated wrapper, not the effect's function, is the SPIR-V entry point.
    shader.setEntryPoint(entry.c_str());
    if (!shader.parse(GetDefaultResources(), 100, false, kMessages)) {
        *error = FirstError(shader.getInfoLog(), fileName);
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    // Linking a single shader checks the entry point and its interface.
    if (!program.link(kMessages)) {
        *error = FirstError(program.getInfoLog(), fileName);
        return false;
    }
    // Most shaders need no legalisation, and spirv-opt's passes cost most of
    // the translation (inlined matrix helpers leave many dead copies): try
    // without them first, and legalise only what needs it or what
    // SPIRV-Cross refuses as it is.
    for (bool legalise : {false, true}) {
        std::vector<unsigned> spirv;
        glslang::SpvOptions options;
        // With the optimiser disabled glslang emits unlegalised SPIR-V; the second round enables
        // it, and under EShMsgHlslLegalization that runs the legalisation passes.
        options.disableOptimizer = !legalise;
        spv::SpvBuildLogger logger;
        glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &options);
        if (spirv.empty()) {
            *error = fileName + ": '" + entry + "' produced no code";
            return false;
        }
        // A module that needs legalisation skips straight to the second round without a
        // SPIRV-Cross attempt.
        if (!legalise && NeedsLegalisation(spirv)) continue;
        FxStageCode code;
        // A failed first attempt overwrites `error` but falls through to the legalised one, whose
        // message is what remains if that fails too.
        if (CrossCompile(file, spirv, entry, vertex, fileName, &code, error)) {
            *out = std::move(code);
            return true;
        }
    }
    return false;
}

bool CrossCompile(const FxFile& file, const std::vector<unsigned>& spirv, const std::string& entry, bool vertex,
                  const std::string& fileName, FxStageCode* out, std::string* error) {
    // Everything after this returns early on error; the context's destructor frees what was made.
    CrossContext cross;
    if (spvc_context_create(&cross.context) != SPVC_SUCCESS) {
        *error = "out of memory";
        return false;
    }
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    // With TAKE_OWNERSHIP the parsed IR belongs to the compiler.
    if (spvc_context_parse_spirv(cross.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(cross.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS) {
        *error = fileName + ": '" + entry + "': " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    spvc_compiler_options opts = nullptr;
    spvc_compiler_create_compiler_options(compiler, &opts);
    // Desktop GLSL 330 without the 420pack extension, so bindings cannot be written as layout
    // qualifiers; they are removed below instead.
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, opts);

    // Only what the entry point reaches: an unlegalised module still declares
    // the samplers and inputs of functions it never calls.
    spvc_resources resources = nullptr;
    spvc_set active = nullptr;
    // Enabling only the active variables keeps unreached samplers and inputs out of the reflection
    // and of the written GLSL.
    if (spvc_compiler_get_active_interface_variables(compiler, &active) != SPVC_SUCCESS ||
        spvc_compiler_set_enabled_interface_variables(compiler, active) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources_for_active_variables(compiler, &resources, active) != SPVC_SUCCESS) {
        *error = fileName + ": '" + entry + "': " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    const spvc_reflected_resource* list = nullptr;
    std::size_t count = 0;

    // Stage inputs and outputs: renamed and relocated by semantic.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
        std::string sem = semantic ? semantic : "";
        if (vertex) {
            // Vertex inputs take the attribute location the device uses for their semantic and are
            // named "fxa_" plus the upper-case semantic, e.g. "fxa_TEXCOORD0"; a semantic with no
            // location loses its location decoration.
            int location = d3d9::AttributeLocationOfSemantic(sem.c_str());
            if (location >= 0)
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(location));
            else
                spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(compiler, list[i].id, ("fxa_" + Upper(sem)).c_str());
        } else {
            // Pixel inputs carry no location, so GLSL 330 links them to the vertex outputs by the
            // shared VaryingName.
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(compiler, list[i].id, VaryingName(sem).c_str());
        }
    }
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
        std::string sem = semantic ? semantic : "";
        if (vertex) {
            spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(compiler, list[i].id, VaryingName(sem).c_str());
        } else {
            SemanticName n = SplitSemantic(sem);
            // A pixel output's location is its semantic index: SV_Target1 gives location 1, name
            // "fxTarget1", and at least 2 render targets.
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(n.index));
            spvc_compiler_set_name(compiler, list[i].id, ("fxTarget" + std::to_string(n.index)).c_str());
            out->renderTargets = std::max(out->renderTargets, n.index + 1);
        }
    }

    // The parameters' block.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    // Each member of the block glslang gathers the globals into is matched to an effect parameter
    // by name; its leaves go into this stage's layout.
    for (std::size_t i = 0; i < count; ++i) {
        spvc_type blockType = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
        std::size_t size = 0;
        spvc_compiler_get_declared_struct_size(compiler, blockType, &size);
        out->block.size = size;
        unsigned members = spvc_type_get_num_member_types(blockType);
        for (unsigned m = 0; m < members; ++m) {
            const char* memberName = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
            int parameter = memberName ? ParameterIndex(file, memberName) : -1;
            if (parameter < 0) continue;  // not a parameter of ours: stays 0
            unsigned offset = 0, mStride = 0, aStride = 0;
            spvc_compiler_type_struct_member_offset(compiler, blockType, m, &offset);
            spvc_type_id memberId = spvc_type_get_member_type(blockType, m);
            spvc_type memberType = spvc_compiler_get_type_handle(compiler, memberId);
            if (spvc_type_get_num_array_dimensions(memberType) > 0)
                spvc_compiler_type_struct_member_array_stride(compiler, blockType, m, &aStride);
            if (spvc_type_get_columns(memberType) > 1)
                spvc_compiler_type_struct_member_matrix_stride(compiler, blockType, m, &mStride);
            bool rowMajor = spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor);
            // The packed offset restarts at 0 for each member, so leaf packed offsets are
            // positions within that parameter's own value bytes.
            std::size_t packed = 0;
            FlattenMember(compiler, memberId, offset, &packed, std::size_t(parameter), rowMajor, mStride, aStride,
                          &out->block.leaves, 0);
        }
        // The block and its variable get fixed per-stage names, and binding and set are dropped so
        // the device can bind the block by name.
        spvc_compiler_set_name(compiler, list[i].base_type_id, vertex ? kVertexBlockName : kPixelBlockName);
        spvc_compiler_set_name(compiler, list[i].id, vertex ? "fxVertexParameters" : "fxPixelParameters");
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
    }

    // Samplers: units in declaration order from 0 for the pixel stage (as
    // Direct3D numbers a shader's sampler registers), from 12 for the
    // vertex stage's texture reads; register(sN) keeps N.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    std::vector<std::pair<int, std::size_t>> used;  // parameter, resource
    for (std::size_t i = 0; i < count; ++i) {
        int parameter = ParameterIndex(file, list[i].name ? list[i].name : "");
        if (parameter < 0) {
            *error = fileName + ": '" + entry + "' samples '" + (list[i].name ? list[i].name : "?") +
                     "', which is no sampler of the effect";
            return false;
        }
        used.push_back({parameter, i});
    }
    // Sorting by parameter index gives units in parameter declaration order, whatever order
    // reflection listed them in.
    std::sort(used.begin(), used.end());
    int next = vertex ? 12 : 0;
    for (const auto& u : used) {
        const FxParameter& p = file.parameters[std::size_t(u.first)];
        // Only pixel samplers keep an explicit register; vertex samplers always count up from 12,
        // so at most four fit before unit 15.
        int unit = p.samplerRegister >= 0 && !vertex ? p.samplerRegister : next++;
        if (unit > 15) {
            *error = fileName + ": '" + entry + "' uses more samplers than there are texture units";
            return false;
        }
        out->samplers.push_back({std::size_t(u.first), unit});
        // The GLSL sampler name carries its unit, e.g. "fxSampler12", for the device to bind by.
        spvc_compiler_set_name(compiler, list[u.second].id, ("fxSampler" + std::to_string(unit)).c_str());
        spvc_compiler_unset_decoration(compiler, list[u.second].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(compiler, list[u.second].id, SpvDecorationDescriptorSet);
    }

    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl) {
        *error = fileName + ": '" + entry + "': " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    // Copied out before the context, which owns `glsl`, is destroyed.
    out->glsl = glsl;
    out->vertex = vertex;
    // The device's transform block, for the conventions applied below.
    std::size_t version = out->glsl.find('\n');
    out->glsl.insert(version + 1,
                     "layout(std140) uniform FfTransform {\n    mat4 worldView;\n    mat4 projection;\n"
                     "    mat4 normalMatrix;\n    vec4 viewport;\n    vec4 screen;\n    vec4 alphaTest;\n"
                     "    vec4 textureFactor;\n} fxFixed;\n");
    // The insertions below go before the last closing brace of the text, taken as the end of main.
    std::size_t last = out->glsl.rfind('}');
    if (last == std::string::npos) {
        *error = fileName + ": '" + entry + "': unexpected translation";
        return false;
    }
    // screen.xy shifts by pixel-centre offsets scaled by w, screen.z flips y, and z is remapped
    // from 0..w to -w..w: z = 0 becomes -w, z = w stays w.
    if (vertex) {
        // The clip position as the fixed-function stage makes it: Direct3D's
        // pixel centres, render targets drawn upside down, clip depth 0..w.
        out->glsl.insert(last,
                         "    gl_Position.xy += fxFixed.screen.xy * gl_Position.w;\n"
                         "    gl_Position.y *= fxFixed.screen.z;\n"
                         "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n");
    } else if (out->glsl.find("fxTarget0") != std::string::npos) {
        // Direct3D's alpha test stays a device state under pixel shaders of
        // these shader models: the 8-bit alpha of target 0 against ALPHAREF.
        out->glsl.insert(last,
                         "    if (fxFixed.alphaTest.x != 0.0) {\n"
                         "        int fxA = int(clamp(fxTarget0.a, 0.0, 1.0) * 255.0 + 0.5), fxRef = int(fxFixed.alphaTest.z),"
                         " fxF = int(fxFixed.alphaTest.y);\n"
                         "        bool fxPass = fxF == 1 ? false : fxF == 2 ? fxA < fxRef : fxF == 3 ? fxA == fxRef :"
                         " fxF == 4 ? fxA <= fxRef : fxF == 5 ? fxA > fxRef : fxF == 6 ? fxA != fxRef :"
                         " fxF == 7 ? fxA >= fxRef : true;\n"
                         "        if (!fxPass) discard;\n    }\n");
    }
    return true;
}

// ---- The cache ----

struct CacheKey {
    // Key of the in-memory effect cache: the path as given, the macro text and a hash of the
    // file's bytes.
    std::string path, macros;
    std::size_t contentHash;
    // Compares all three fields in order, as std::map needs.
    bool operator<(const CacheKey& o) const {
        return std::tie(path, macros, contentHash) < std::tie(o.path, o.macros, o.contentHash);
    }
};

// Guards every access to Cache().
std::mutex g_cacheMutex;
// A function-local static, built on first use.
std::map<CacheKey, std::shared_ptr<const CompiledEffect>>& Cache() {
    static std::map<CacheKey, std::shared_ptr<const CompiledEffect>> cache;
    return cache;
}

// One stage to translate: every pass naming the same function with the
// same profile and arguments shares it.
struct StageJob {
    // Which stage the wrapper is written for.
    bool vertex = true;
    std::string entry, wrapper;  // the generated entry point and its source
    // Null until translation succeeds; shared, so every pass naming the job holds the same code.
    std::shared_ptr<FxStageCode> code;
    std::string error;  // when the translation failed
};

// The walk over techniques and passes: which stages each pass uses, as
// indices into `jobs`, made in the order the passes name them.
struct StagePlan {
    // Points at the effect's parsed file, which must outlive the plan.
    const FxFile* file = nullptr;
    std::vector<StageJob> jobs;
    // From a reference's key string to its index in `jobs`.
    std::map<std::string, std::size_t> byKey;
};

// The job of a shader reference; -1 with `error` when it cannot be one.
int JobFor(StagePlan* plan, const FxShaderRef& ref, bool vertex, std::string* error) {
    // Example: vertex, "vs_2_0", "main" with arguments "1" and "a" gives "v:vs_2_0:main(1\0a\0)".
    std::string key = std::string(vertex ? "v:" : "p:") + ref.profile + ":" + ref.entry + "(";
    for (const std::string& a : ref.arguments) key += a + '\0';  // arguments may hold commas themselves
    key += ")";
    auto found = plan->byKey.find(key);
    // A reference seen before reuses its job without being checked again.
    if (found != plan->byKey.end()) return int(found->second);
    const std::string where = ref.where.file + "(" + std::to_string(ref.where.line) + "): ";
    if (ref.assembly) {
        *error = where + "assembly shaders cannot be run";
        return -1;
    }
    const std::string& profile = ref.profile;
    // The profile's first two letters must be "vs" for a vertex stage or "ps" for a pixel stage.
    const bool rightKind = profile.size() >= 2 && profile[0] == (vertex ? 'v' : 'p') && profile[1] == 's';
    if (!rightKind) {
        *error = where + "'" + profile + "' is no " + (vertex ? "vertex" : "pixel") + " shader profile";
        return -1;
    }
    StageJob job;
    job.vertex = vertex;
    std::string wrapError;
    // The job's future index names the wrapper, so each wrapper name is distinct.
    job.entry = Wrapper(*plan->file, ref, vertex, int(plan->jobs.size()), &job.wrapper, &wrapError);
    if (job.entry.empty()) {
        *error = where + wrapError;
        return -1;
    }
    // Recorded only after the wrapper is made, so a failing reference leaves no entry behind.
    plan->byKey[key] = plan->jobs.size();
    plan->jobs.push_back(std::move(job));
    return int(plan->jobs.size() - 1);
}

const FxShaderArray* FindShaderArray(const FxFile& file, const std::string& name) {
    for (const FxShaderArray& a : file.shaderArrays)
        if (a.name == name) return &a;
    return nullptr;
}

// The jobs a pass names for one shader kind (-1 for a null array element).
bool PassStages(StagePlan* plan, const FxShaderRef& ref, bool vertex, std::vector<int>* out, int* indexParameter,
                std::string* error) {
    // An absent or null shader adds no stage and is no error.
    if (!ref.present || ref.null) return true;
    const FxFile& file = *plan->file;
    auto add = [&](const FxShaderRef& r) {
        int job = JobFor(plan, r, vertex, error);
        if (job >= 0) out->push_back(job);
        return job >= 0;
    };
    // A plain reference is one job.
    if (ref.arrayName.empty()) return add(ref);
    const FxShaderArray* array = FindShaderArray(file, ref.arrayName);
    const std::string where = ref.where.file + "(" + std::to_string(ref.where.line) + "): ";
    if (!array || array->shaders.empty()) {
        *error = where + "no shader array '" + ref.arrayName + "'";
        return false;
    }
    // Indexed by a parameter: every element becomes a job (-1 for null elements), so positions in
    // `out` match the array's indices.
    if (!ref.indexParameter.empty()) {
        *indexParameter = ParameterIndex(file, ref.indexParameter);
        if (*indexParameter < 0) {
            *error = where + "no parameter '" + ref.indexParameter + "' to choose the shader";
            return false;
        }
        for (const FxShaderRef& element : array->shaders) {
            if (element.null)
                out->push_back(-1);
            else if (!add(element))
                return false;
        }
        return true;
    }
    // A fixed index must fall inside the array.
    if (ref.fixedIndex < 0 || std::size_t(ref.fixedIndex) >= array->shaders.size()) {
        *error = where + "shader index out of range";
        return false;
    }
    const FxShaderRef& element = array->shaders[std::size_t(ref.fixedIndex)];
    // A null element adds no stage and still succeeds.
    return element.null || add(element);
}

// Translates one job. The file's first shader is translated from the whole
// source, so a function that does not compile fails the file even where no
// pass calls it; the others only from what they reach. Should the cut fail
// to translate, the whole source does it again and has the last word.
void RunJob(const FxFile& file, const std::string& fileName, bool wholeFile, StageJob* job) {
    // Fresh code per job; the stage's results fill it as CrossCompile goes.
    auto code = std::make_shared<FxStageCode>();
    int removed = 0;
    if (!wholeFile) {
        // The cut keeps the functions the wrapper reaches; `removed` counts what was left out.
        const std::string cut = KeepReachableFunctions(file.hlsl, job->wrapper, &removed);
        std::string ignored;
        // Tried only when something was cut; its error is ignored since the whole source decides
        // below.
        if (removed > 0 && Translate(file, cut + job->wrapper, job->entry, job->vertex, fileName, code.get(), &ignored)) {
            job->code = std::move(code);
            return;
        }
        *code = FxStageCode();
    }
    // On failure `job->code` stays null and the error is kept for Compile to report.
    if (Translate(file, file.hlsl + job->wrapper, job->entry, job->vertex, fileName, code.get(), &job->error))
        job->code = std::move(code);
}

// Runs every job in file order. (Spread over threads they took less time on
// a free core, but LeakSanitizer's exit-time thread stop now and then
// crashed after glslang had run on threads that had ended.)
void RunJobs(const FxFile& file, const std::string& fileName, std::vector<StageJob>* jobs) {
    // Only the first job, i == 0, is translated from the whole source.
    for (std::size_t i = 0; i < jobs->size(); ++i) RunJob(file, fileName, i == 0, &(*jobs)[i]);
}

std::shared_ptr<const CompiledEffect> Compile(const std::string& text, const std::string& name, const D3DXMACRO* defines,
                                              LPD3DXINCLUDE include, std::string* error) {
    // The effect owns the parsed file, which plan and jobs point into.
    auto effect = std::make_shared<CompiledEffect>();
    Clock::time_point start = Clock::now();
    std::string preprocessed;
    if (!Preprocess(text, name, defines, include, &preprocessed, error)) return nullptr;
    FxError parseError;
    if (!ParseEffect(preprocessed, name, &effect->file, &parseError)) {
        *error = parseError.where.file + "(" + std::to_string(parseError.where.line) + "): " + parseError.message;
        return nullptr;
    }
    // The parse time also covers preprocessing.
    effect->parseMilliseconds = MillisecondsSince(start);
    start = Clock::now();
    const FxFile& file = effect->file;

    // Which stages each pass uses. A reference that cannot become a stage
    // stops the walk; the shaders named before it are still translated, so
    // that the first failure in file order is the one reported.
    struct PassJobs {
        std::vector<int> vertex, pixel;
        int vertexIndexParameter = -1, pixelIndexParameter = -1;
    };
    StagePlan plan;
    plan.file = &file;
    std::vector<std::vector<PassJobs>> passJobs(file.techniques.size());
    std::string planError;
    // A planning error ends both loops; passes of a failed technique after the bad one are not
    // planned.
    for (std::size_t t = 0; t < file.techniques.size() && planError.empty(); ++t) {
        // Techniques written for another effect compiler are not planned; they get a reason below.
        if (file.techniques[t].otherDialect) continue;
        for (const FxPass& p : file.techniques[t].passes) {
            PassJobs pass;
            if (!PassStages(&plan, p.vertexShader, true, &pass.vertex, &pass.vertexIndexParameter, &planError) ||
                !PassStages(&plan, p.pixelShader, false, &pass.pixel, &pass.pixelIndexParameter, &planError))
                break;
            passJobs[t].push_back(std::move(pass));
        }
    }
    RunJobs(file, name, &plan.jobs);
    // Jobs are in file order, so the first failing translation is reported, ahead of any planning
    // error.
    for (const StageJob& job : plan.jobs)
        if (!job.code) {
            *error = job.error;
            return nullptr;
        }
    if (!planError.empty()) {
        *error = planError;
        return nullptr;
    }

    bool anyUsable = false;
    // A -1 job, a null array element, becomes a null stage.
    auto stages = [&](const std::vector<int>& jobs, std::vector<std::shared_ptr<const FxStageCode>>* out) {
        for (int job : jobs) out->push_back(job < 0 ? nullptr : plan.jobs[std::size_t(job)].code);
    };
    for (std::size_t t = 0; t < file.techniques.size(); ++t) {
        FxTechniqueCode code;
        // Such a technique is kept with its reason and counts as unusable, so technique indices
        // still match the file.
        if (file.techniques[t].otherDialect) {
            code.reason = "technique '" + file.techniques[t].name + "' is written for another effect compiler";
            effect->techniques.push_back(code);
            continue;
        }
        for (const PassJobs& p : passJobs[t]) {
            FxPassCode pass;
            stages(p.vertex, &pass.vertex);
            stages(p.pixel, &pass.pixel);
            pass.vertexIndexParameter = p.vertexIndexParameter;
            pass.pixelIndexParameter = p.pixelIndexParameter;
            code.passes.push_back(std::move(pass));
        }
        // Every other technique is marked usable once its passes are filled in.
        code.usable = true;
        anyUsable = true;
        effect->techniques.push_back(std::move(code));
    }
    // A file with only other-dialect techniques is refused.
    if (!anyUsable) {
        *error = name + ": no technique this device can run";
        return nullptr;
    }
    effect->translateMilliseconds = MillisecondsSince(start);
    return effect;
}

// Example: A=1 and B with no definition give "A=1;B=;". The order of macros changes the text and
// so the cache key.
std::string MacroText(const D3DXMACRO* defines) {
    std::string s;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) s += std::string(m->Name) + "=" + (m->Definition ? m->Definition : "") + ";";
    return s;
}

}  // namespace

// Compiles with no include handler and bypasses the file cache.
std::shared_ptr<const CompiledEffect> CompileEffectText(const std::string& text, const std::string& name,
                                                        const D3DXMACRO* defines, std::string* error) {
    return Compile(text, name, defines, nullptr, error);
}

std::shared_ptr<const CompiledEffect> CompileEffectFile(const char* path, const D3DXMACRO* defines,
                                                        LPD3DXINCLUDE include, std::string* error) {
    // The resolved path is read; the path as given stays in the key and in messages.
    std::string resolved = win32::ResolvePath(path);
    std::vector<std::uint8_t> bytes;
    std::string readError;
    if (!formats::ReadFileBytes(resolved, bytes, readError)) {
        *error = std::string(path) + ": " + readError;
        return nullptr;
    }
    std::string text(bytes.begin(), bytes.end());
    // Included files are not part of the key: a file loaded by many objects
    // is the case worth caching, and includes rarely change during a run.
    CacheKey key{path, MacroText(defines), std::hash<std::string>()(text)};
    // With an include handler the cache is neither read nor filled, since the handler may give
    // different text each time.
    if (!include) {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto found = Cache().find(key);
        if (found != Cache().end()) return found->second;
    }
    // Compiled outside the lock: two callers missing at once both compile, and the later store
    // replaces the earlier.
    auto effect = Compile(text, path, defines, include, error);
    if (effect && !include) {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        Cache()[key] = effect;
    }
    return effect;
}

// Effects already handed out stay alive through their shared pointers; only later calls compile
// again.
void ClearEffectCache() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    Cache().clear();
}

// `block` must hold layout.size bytes; it is zeroed first, so bytes no leaf covers, and leaves
// whose parameter has no value or too few bytes, stay zero.
void PackBlock(const FxStageBlock& layout, const std::vector<std::vector<unsigned char>>& values, unsigned char* block) {
    std::memset(block, 0, layout.size);
    for (const FxUniformLeaf& leaf : layout.leaves) {
        // Leaves for parameters beyond `values` are skipped.
        if (leaf.parameter >= values.size()) continue;
        const std::vector<unsigned char>& value = values[leaf.parameter];
        auto word = [&](int r, int c, unsigned char* to) {
            // Reads the 4-byte word of HLSL element (r, c) from the packed value: packedOffset 16
            // with 4 columns puts (1, 2) at 16 + 6 * 4 = 40.
            std::size_t at = leaf.packedOffset + std::size_t(r * leaf.columns + c) * 4;
            if (at + 4 <= value.size()) std::memcpy(to, value.data() + at, 4);
        };
        // Scalars and vectors are consecutive 4-byte words from the leaf's block offset.
        if (leaf.rows == 1) {
            for (int c = 0; c < leaf.columns; ++c) {
                std::size_t to = leaf.blockOffset + std::size_t(c) * 4;
                if (to + 4 <= layout.size) word(0, c, block + to);
            }
            continue;
        }
        // HLSL element (r, c). glslang carries HLSL rows as GL columns, so
        // GL column r holds HLSL row r; a row-major GL member stores GL rows.
        for (int r = 0; r < leaf.rows; ++r)
            for (int c = 0; c < leaf.columns; ++c) {
                // Column-major with a 16-byte stride puts (1, 2) at blockOffset + 16 + 8 = 24;
                // row-major puts it at blockOffset + 2 * 16 + 4 = 36.
                std::size_t to = leaf.rowMajor ? leaf.blockOffset + std::size_t(c) * leaf.columnStride + std::size_t(r) * 4
                                               : leaf.blockOffset + std::size_t(r) * leaf.columnStride + std::size_t(c) * 4;
                // Words that would land past the block's size are skipped.
                if (to + 4 <= layout.size) word(r, c, block + to);
            }
    }
}

}  // namespace d3dx
