/*
 * Generates an HLSL wrapper around one shader entry point of a parsed effect file, turning its
 * Direct3D 9 style semantics into SV_ ones. WriteEntryWrapper finds the entry function and uses
 * Ports to flatten each varying parameter and the return value into leaf ports, descending through
 * structs and arrays. It then builds an input list, a prelude that copies inputs into locals and
 * calls the entry with its compile arguments, and an Out struct filled from the output ports. On
 * success it appends the wrapper to *source and returns its name; on failure it sets *error and
 * returns "".
 */
#include "platform/d3dx9/effect/entry_wrapper.h"

#include "platform/d3dx9/effect/limits.h"
#include "platform/d3dx9/effect/semantics.h"

#include <cctype>
#include <vector>

namespace d3dx {

namespace {

// Gives the component count of scalar and vector numeric types, such as float3 giving 3. Matrices
// (rows above 1) and non-numeric types give 0.
int Components(const std::string& type) {
    FxBaseType base;
    int rows = 1, columns = 1;
    if (!NumericType(type, &base, &rows, &columns)) return 0;
    return rows == 1 ? columns : 0;
}

// A value of `type` as a float4 varying, with Direct3D's defaults (0, 0, 0, 1) for missing components.
std::string ToFloat4(const std::string& expression, const std::string& type) {
    // For example, float2 uv becomes float4(uv, 0, 1). A type with 0 or 4 components is passed to
    // float4(...) whole.
    switch (Components(type)) {
        case 1: return "float4(" + expression + ", 0, 0, 1)";
        case 2: return "float4(" + expression + ", 0, 1)";
        case 3: return "float4(" + expression + ", 1)";
        default: return "float4(" + expression + ")";
    }
}


const FxStruct* FindStruct(const FxFile& file, const std::string& name) {
    for (const FxStruct& s : file.structs)
        if (s.name == name) return &s;
    return nullptr;
}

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

// Walks at most limits::kStructLeaves members in all (structs of structs
// fan out as fast as they nest); `*visits` counts them.
void Ports(const FxFile& file, const std::string& type, const std::string& semantic, const std::string& access,
           std::vector<Port>* out, std::size_t* visits, int arraySize = 0, int depth = 0) {
    // A struct that names itself (invalid, and left to the compiler to say so) must not recurse forever.
    if (depth > 8 || ++*visits > limits::kStructLeaves) return;
    // A struct expands into its members, each extending the access path, so p.light.dir is reached
    // as fxp0.light.dir. Each member passes on its own array size.
    if (const FxStruct* s = FindStruct(file, type)) {
        for (const FxStructMember& m : s->members)
            Ports(file, m.type, m.semantic, access + "." + m.name, out, visits, m.arraySize, depth + 1);
        return;
    }
    // A non-struct leaf without a semantic yields no port, so the wrapper neither reads nor writes
    // it.
    if (semantic.empty()) return;
    if (arraySize == 0) {
        out->push_back({type, semantic, access});
        return;
    }
    // An array of varyings takes consecutive semantics: taps[4] : TEXCOORD1 is TEXCOORD1..4.
    const SemanticName n = SplitSemantic(semantic);
    // At most 16 elements are expanded. taps[4] : TEXCOORD1 yields accesses [0]..[3] with
    // TEXCOORD1..TEXCOORD4.
    for (int k = 0; k < arraySize && k < 16; ++k)
        out->push_back({type, n.base + std::to_string(n.index + k), access + "[" + std::to_string(k) + "]"});
}

// Only index 0 counts as the clip position. POSITION1 is handled as an ordinary varying.
bool IsClipPosition(const SemanticName& n) {
    return (n.base == "POSITION" || n.base == "SV_POSITION") && n.index == 0;
}

}  // namespace

// Returns the wrapper's name, e.g. FxVertexMain3 for id 3. *source is changed only on success.
std::string WriteEntryWrapper(const FxFile& file, const FxShaderRef& ref, bool vertex, int id, std::string* source,
                              std::string* error) {
    const FxFunction* f = FindFunction(file, ref.entry);
    if (!f) {
        *error = "the shader function '" + ref.entry + "' does not exist";
        return "";
    }
    const std::string name = std::string(vertex ? "FxVertexMain" : "FxPixelMain") + std::to_string(id);
    // profile[3] is the major version digit: "vs_2_0" gives '2' (old), while "ps_3_0" does not.
    const bool oldProfile = ref.profile.size() >= 6 && ref.profile[3] < '3';  // vs_1_1 .. vs_2_x, ps_1_x .. ps_2_x
    std::string inputs, prelude, call, outputs, structBody;
    // The effect's start function runs first in the wrapper, before any parameter is declared or
    // copied.
    if (!file.startFunction.empty()) prelude += "    " + file.startFunction + "();\n";
    std::size_t argument = 0;
    int inputCount = 0, outputCount = 0;
    std::vector<Port> outs;
    std::size_t visits = 0;
    std::string callArgs;
    // Uniform parameters take the compile arguments in order. Varying parameters become locals
    // fxp0, fxp1 and so on, declared in the prelude and passed by name.
    for (std::size_t k = 0; k < f->parameters.size(); ++k) {
        const FxFunctionParameter& p = f->parameters[k];
        const std::string local = "fxp" + std::to_string(k);
        if (!callArgs.empty()) callArgs += ", ";
        if (p.IsUniform()) {
            if (argument < ref.arguments.size()) {
                callArgs += "(" + ref.arguments[argument++] + ")";
                continue;
            }
            // A uniform parameter without an argument reads the global of its name.
            callArgs += p.name;
            continue;
        }
        prelude += "    " + p.type + " " + local + (p.arraySize ? "[" + std::to_string(p.arraySize) + "]" : "") + ";\n";
        callArgs += local;
        // A pure out parameter yields outputs only. An inout parameter falls through and is also
        // read as an input.
        if (p.IsOutput()) {
            std::vector<Port> ports;
            Ports(file, p.type, p.semantic, local, &ports, &visits, p.arraySize);
            outs.insert(outs.end(), ports.begin(), ports.end());
            if (p.qualifiers.find("inout") == std::string::npos) continue;
        }
        std::vector<Port> ports;
        Ports(file, p.type, p.semantic, local, &ports, &visits, p.arraySize);
        for (const Port& port : ports) {
            SemanticName n = SplitSemantic(port.semantic);
            // Inputs are numbered fxi0, fxi1 and so on across all parameters, so their names never
            // collide.
            std::string input = "fxi" + std::to_string(inputCount++);
            if (!inputs.empty()) inputs += ", ";
            // Vertex inputs keep their declared type and semantic. Pixel inputs arrive as float4
            // and are cast, except VFACE, which becomes a +1/-1 sign from SV_IsFrontFace.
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
                inputs += "float4 " + input + " : " + port.semantic;
                prelude += "    " + port.access + " = (" + port.type + ")" + input + ";\n";
            }
        }
    }
    // Having more compile arguments than uniform parameters is an error. Having fewer is not, as
    // the extra uniforms read globals.
    if (argument < ref.arguments.size()) {
        *error = "'" + ref.entry + "' takes fewer uniform parameters than the " + std::to_string(ref.arguments.size()) +
                 " compile arguments";
        return "";
    }
    call = ref.entry + "(" + callArgs + ")";
    if (f->returnType != "void") {
        prelude += "    " + f->returnType + " fxr = " + call + ";\n";
        // The return value's ports come after all out parameters, so its outputs take the highest
        // member numbers.
        Ports(file, f->returnType, f->returnSemantic, "fxr", &outs, &visits);
    } else {
        prelude += "    " + call + ";\n";
    }
    // visits is shared by every Ports call, so the limit covers the whole interface. Ports stops
    // walking once it passes the limit, and this check reports that cut-off.
    if (visits > limits::kStructLeaves) {
        *error = "the inputs and outputs of '" + ref.entry + "' have more than " +
                 std::to_string(limits::kStructLeaves) + " struct members";
        return "";
    }
    // Outputs are named o0, o1 and so on. Each dropped output gives its number back, keeping the
    // numbering dense.
    for (const Port& port : outs) {
        SemanticName n = SplitSemantic(port.semantic);
        std::string member = "o" + std::to_string(outputCount++);
        if (vertex) {
            if (IsClipPosition(n)) {
                structBody += "    float4 " + member + " : SV_Position;\n";
                outputs += "    fxo." + member + " = " + ToFloat4(port.access, port.type) + ";\n";
            } else if (n.base == "PSIZE") {
                --outputCount;  // point sizes are not drawn
            } else {
                std::string value = ToFloat4(port.access, port.type);
                // Shader models below 3 clamp colour outputs to 0..1.
                if (n.base == "COLOR" && oldProfile) value = "saturate(" + value + ")";
                structBody += "    float4 " + member + " : " + n.base + std::to_string(n.index) + ";\n";
                outputs += "    fxo." + member + " = " + value + ";\n";
            }
        } else {
            // For pixel shaders, DEPTH becomes a float SV_Depth, and COLORn or SV_TARGETn becomes
            // SV_Targetn. Every other semantic is dropped.
            if (n.base == "DEPTH" || n.base == "SV_DEPTH") {
                structBody += "    float " + member + " : SV_Depth;\n";
                outputs += "    fxo." + member + " = (float)" + port.access + ";\n";
            } else if (n.base == "COLOR" || n.base == "SV_TARGET") {
                structBody += "    float4 " + member + " : SV_Target" + std::to_string(n.index) + ";\n";
                outputs += "    fxo." + member + " = " + ToFloat4(port.access, port.type) + ";\n";
            } else {
                --outputCount;
            }
        }
    }
    // outputCount holds only the outputs kept, so a vertex entry that writes only PSIZE is
    // rejected here.
    if (outputCount == 0) {
        *error = "'" + ref.entry + "' writes no " + (vertex ? "position" : "colour");
        return "";
    }
    *source += "\nstruct " + name + "Out {\n" + structBody + "};\n" + name + "Out " + name + "(" + inputs + ") {\n" +
               prelude + "    " + name + "Out fxo;\n" + outputs + "    return fxo;\n}\n";
    return name;
}

}  // namespace d3dx
