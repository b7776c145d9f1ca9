/*
 * Translates one HLSL shader stage of an effect into GLSL 3.30. Translate parses and links the
 * source with glslang and emits SPIR-V with the optimiser off. It regenerates the SPIR-V with the
 * optimiser on only when NeedsLegalisation flags the module or CrossCompile rejects it.
 * CrossCompile limits SPIRV-Cross to the variables the entry point reaches, renames stage inputs
 * and outputs by semantic, records the parameter block's layout through FlattenMember and assigns
 * sampler units before compiling to text. The text is then patched with scalar any/all overloads,
 * row-major array overloads, the fixed uniform declaration and a clip-position or alpha-test
 * fixup.
 */
#include "platform/d3dx9/effect/translate.h"

#include "platform/d3dx9/effect/glslang_setup.h"
#include "platform/d3dx9/effect/limits.h"
#include "platform/d3dx9/effect/semantics.h"

#include "platform/d3d9/shader_interface.h"
#include "platform/d3d9/vertex_format.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/build_info.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace d3dx {

namespace {

// Owns the SPIRV-Cross context for one CrossCompile call. Destroying the context frees the parsed
// IR and the compiler made from it, so every early return releases them.
struct CrossContext {
    spvc_context context = nullptr;
    ~CrossContext() {
        if (context) spvc_context_destroy(context);
    }
};

// Every scalar counts as four bytes whatever its base type, so packed sizes are in 32-bit units: a
// float3 advances the packed offset by 12.
std::size_t ScalarBytes(spvc_basetype) { return 4; }

// Walks a block member's type, appending a leaf for every scalar, vector and matrix.
void FlattenMember(spvc_compiler compiler, spvc_type_id typeId, std::size_t blockOffset, std::size_t* packed,
                   std::size_t parameter, bool rowMajor, std::size_t matrixStride, std::size_t arrayStride,
                   std::vector<FxUniformLeaf>* leaves, int depth) {
    // Caps recursion at depth 16 and the leaf list at 65536 entries, so a deeply nested or huge
    // type cannot run away. Anything past the caps is dropped without an error.
    if (depth > 16 || leaves->size() > 65536) return;
    spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
    unsigned dims = spvc_type_get_num_array_dimensions(type);
    // Each element is flattened at its own block offset, e * arrayStride past the array's start,
    // while the packed offset keeps growing. For float4 x[3] with stride 16, the leaves sit at
    // block offsets 0, 16 and 32 and at packed offsets 0, 16 and 32. No more than 4096 elements
    // are walked.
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
    // Struct members recurse with the member's offset, array stride and matrix stride taken from
    // the containing struct type. The member's own RowMajor decoration replaces the rowMajor value
    // passed in.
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
    // A scalar, vector or matrix becomes one leaf, recording where it sits in the block and where
    // it sits in the packed parameter data.
    FxUniformLeaf leaf;
    leaf.parameter = parameter;
    leaf.blockOffset = blockOffset;
    leaf.packedOffset = *packed;
    unsigned vecSize = spvc_type_get_vector_size(type), columns = spvc_type_get_columns(type);
    // Anything not a floating-point type counts as integer, including bool.
    leaf.integer = base != SPVC_BASETYPE_FP32 && base != SPVC_BASETYPE_FP16 && base != SPVC_BASETYPE_FP64;
    // Example: a GL mat3x4 has 3 columns of vec4, so it gives rows 3 and columns 4, HLSL's
    // float3x4. A matrix stride of zero falls back to 16 bytes.
    if (columns > 1) {
        // GL's matrix has `columns` columns of `vecSize`; HLSL's shape is the transpose.
        leaf.rows = int(columns);
        leaf.columns = int(vecSize);
        leaf.rowMajor = rowMajor;
        leaf.columnStride = matrixStride ? matrixStride : 16;
    } else {
        leaf.rows = 1;
        leaf.columns = int(vecSize);
    }
    *packed += std::size_t(leaf.rows * leaf.columns) * ScalarBytes(base);
    leaves->push_back(leaf);
}


// Whether a module still needs glslang's HLSL legalisation before SPIRV-Cross
// can write GLSL from it: HLSL lets samplers and textures be passed to
// functions, kept in locals and structs and assigned, which GLSL does not;
// the legaliser inlines and forwards them away. Anything holding an opaque
// type outside UniformConstant storage (a global sampler) says so.
bool NeedsLegalisation(const std::vector<unsigned>& spirv) {
    // Fewer than five words cannot hold the SPIR-V header, so the module is treated as needing the
    // legalised path.
    if (spirv.size() < 5) return true;
    // Header word 3 is the id bound, which sizes the table. Ids at or past the bound are never
    // marked.
    std::vector<std::uint8_t> opaque(spirv[3], 0);  // by result id: 1 opaque or holds one
    auto isOpaque = [&](unsigned id) { return id < opaque.size() && opaque[id]; };
    for (std::size_t at = 5; at < spirv.size();) {
        // Each instruction's first word holds its word count in the high 16 bits and its opcode in
        // the low 16.
        const unsigned words = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
        // A zero count or an instruction running past the end means a malformed stream, which is
        // sent to the legalised path.
        if (words == 0 || at + words > spirv.size()) return true;
        const unsigned* w = &spirv[at];
        switch (op) {
            case SpvOpTypeImage:
            case SpvOpTypeSampler:
            case SpvOpTypeSampledImage:
                // Opaque types are marked by result id. Because SPIR-V declares types before they
                // are used, later arrays, structs, pointers and function types can test their
                // operands against this table.
                if (w[1] < opaque.size()) opaque[w[1]] = 1;
                break;
            case SpvOpTypeArray:
            case SpvOpTypeRuntimeArray:
                // An array of opaque elements is itself opaque, so the mark spreads to nested
                // arrays.
                if (words >= 3 && isOpaque(w[2]) && w[1] < opaque.size()) opaque[w[1]] = 1;
                break;
            // A struct holding an opaque member cannot be expressed in GLSL, so legalisation is
            // needed at once.
            case SpvOpTypeStruct:
                for (unsigned m = 2; m < words; ++m)
                    if (isOpaque(w[m])) return true;
                break;
            case SpvOpTypePointer:
                if (words >= 4 && isOpaque(w[3])) {
                    // A pointer to an opaque type in any other storage class, such as Private or
                    // Function, is a sampler kept outside uniform storage. A UniformConstant
                    // pointer is marked so that a function type taking it is caught below.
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

bool CrossCompile(const FxFile& file, const std::vector<unsigned>& spirv, const std::string& entry, bool vertex,
                  const std::string& fileName, FxStageCode* out, std::string* error);

// HLSL's any() and all() take scalars too; glslang passes the scalar on and
// GLSL's take vectors only. Calls go to overloads that take both.
void ScalarReductions(std::string* glsl) {
    // Renames every call to any( or all( that is not preceded by an identifier character or '.':
    // "any(x)" becomes "fx_any(x)", while "my_any(" and "v.any(" are left alone.
    bool used = false;
    for (const char* name : {"any", "all"}) {
        const std::string call = std::string(name) + "(";
        // After a replacement, the search resumes at at + 1 and finds the "any(" inside the new
        // "fx_any(". The '_' before it rejects that match, so the same call is never renamed
        // twice.
        for (std::size_t at = glsl->find(call); at != std::string::npos; at = glsl->find(call, at + 1)) {
            const char before = at ? (*glsl)[at - 1] : ' ';
            if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.') continue;
            glsl->replace(at, call.size(), std::string("fx_") + call);
            used = true;
        }
    }
    if (!used) return;
    std::string helpers;
    for (const char* name : {"any", "all"}) {
        // The bool overload returns its argument, and the bvec2 to bvec4 overloads forward to
        // GLSL's built-in. Both names get all four overloads, even if only one was used.
        helpers += std::string("bool fx_") + name + "(bool b) { return b; }\n";
        for (int n = 2; n <= 4; ++n)
            helpers += std::string("bool fx_") + name + "(bvec" + std::to_string(n) + " b) { return " + name + "(b); }\n";
    }
    // The helpers go right after the first line, the #version directive. Without a newline they go
    // at the very start.
    const std::size_t version = glsl->find('\n');
    glsl->insert(version == std::string::npos ? 0 : version + 1, helpers);
}

}  // namespace

// Combines glslang's compile-time version, SPIRV-Tools' version details, SPIRV-Cross's runtime
// version and commit, and kTranslationRevision. A change to any of them changes the string.
std::string TranslatorVersion() {
    unsigned major = 0, minor = 0, patch = 0;
    spvc_get_version(&major, &minor, &patch);
    return "glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." + std::to_string(GLSLANG_VERSION_MINOR) + "." +
           std::to_string(GLSLANG_VERSION_PATCH) + GLSLANG_VERSION_FLAVOR + "; " + spvSoftwareVersionDetailsString() +
           "; SPIRV-Cross " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + " " +
           spvc_get_commit_revision_and_timestamp() + "; revision " + std::to_string(kTranslationRevision);
}

bool Translate(const FxFile& file, const std::string& source, const std::string& entry, bool vertex,
               const std::string& fileName, FxStageCode* out, std::string* error) {
    EnsureGlslang();
    const EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    SetUp(shader, stage);
    const char* text = source.c_str();
    // glslang takes int lengths, so the length is clamped to the int maximum; anything past that
    // is not parsed.
    const int length = int(std::min<std::size_t>(source.size(), 0x7FFFFFFF));
    const char* names = fileName.c_str();
    // Passes a single string together with the file name, so diagnostics carry that name.
    shader.setStringsWithLengthsAndNames(&text, &length, &names, 1);
    shader.setEntryPoint(entry.c_str());
    // Parses with default version 100 and forward compatibility off. On failure, only the first
    // error FirstError picks from the log is reported.
    if (!shader.parse(GetDefaultResources(), 100, false, kMessages)) {
        *error = FirstError(shader.getInfoLog(), fileName);
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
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
        // The first pass has the optimiser off. The second turns it on, so glslang's optimiser,
        // including its HLSL legalisation passes, runs over the module.
        options.disableOptimizer = !legalise;
        spv::SpvBuildLogger logger;
        glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &options);
        if (spirv.empty()) {
            *error = fileName + ": '" + entry + "' produced no code";
            return false;
        }
        // A module that needs legalisation skips CrossCompile on the first pass and goes straight
        // to the second.
        if (!legalise && NeedsLegalisation(spirv)) continue;
        FxStageCode code;
        // If CrossCompile fails on the first pass, the loop tries the legalised module. *error
        // keeps the message from the last failed attempt.
        if (CrossCompile(file, spirv, entry, vertex, fileName, &code, error)) {
            *out = std::move(code);
            return true;
        }
    }
    // Both passes failed, and *error holds the second CrossCompile's message.
    return false;
}

namespace {

// SPIRV-Cross reads a row-major matrix of the parameter block through an
// identity function, spvWorkaroundRowMajor, declared for single matrices
// only; an array of them passed whole (a skinning palette) needs the same
// for arrays. One overload for each array of matrices the GLSL declares.
void AddRowMajorArrayWorkarounds(std::string* glsl) {
    // Does nothing unless SPIRV-Cross emitted its row-major helper.
    const std::string helper = "spvWorkaroundRowMajor(";
    const std::size_t first = glsl->find(helper);
    if (first == std::string::npos) return;
    // The overloads are inserted at the start of the line where the helper first appears, so they
    // come before it is used.
    std::size_t lineStart = glsl->rfind('\n', first);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    std::vector<std::string> added;
    std::string overloads;
    // Looks for declarations of the form "mat4 bones[60];". That one yields the overload "mat4[60]
    // spvWorkaroundRowMajor(mat4 wrap[60]) { return wrap; }".
    for (std::size_t at = glsl->find("mat"); at != std::string::npos; at = glsl->find("mat", at + 3)) {
        // A "mat" preceded by an identifier character, as in "format", is part of a longer name.
        if (at > 0 && (std::isalnum(static_cast<unsigned char>((*glsl)[at - 1])) || (*glsl)[at - 1] == '_')) continue;
        std::size_t e = at + 3;
        while (e < glsl->size() && (std::isdigit(static_cast<unsigned char>((*glsl)[e])) || (*glsl)[e] == 'x')) ++e;
        // Needs at least one digit or 'x' after "mat" and then a space, which rejects "material"
        // and "mat (".
        if (e == at + 3 || e >= glsl->size() || (*glsl)[e] != ' ') continue;
        const std::string type = glsl->substr(at, e - at);
        std::size_t name = e + 1;
        while (name < glsl->size() && (std::isalnum(static_cast<unsigned char>((*glsl)[name])) || (*glsl)[name] == '_')) ++name;
        if (name == e + 1 || name >= glsl->size() || (*glsl)[name] != '[') continue;
        const std::size_t close = glsl->find("];", name);
        const std::string count = close == std::string::npos ? "" : glsl->substr(name + 1, close - name - 1);
        // The count must be one to five decimal digits. Arrays sized by an expression or constant
        // name get no overload.
        if (count.empty() || count.size() > 5 || count.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string array = type + "[" + count + "]";
        // Each type and count pair gets a single overload, because repeated identical overloads
        // would not compile.
        if (std::find(added.begin(), added.end(), array) != added.end()) continue;
        added.push_back(array);
        overloads += array + " spvWorkaroundRowMajor(" + type + " wrap[" + count + "]) { return wrap; }\n";
    }
    glsl->insert(lineStart, overloads);
}

bool CrossCompile(const FxFile& file, const std::vector<unsigned>& spirv, const std::string& entry, bool vertex,
                  const std::string& fileName, FxStageCode* out, std::string* error) {
    CrossContext cross;
    if (spvc_context_create(&cross.context) != SPVC_SUCCESS) {
        *error = "out of memory";
        return false;
    }
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    // With TAKE_OWNERSHIP the compiler takes over the parsed IR, and both are freed when the
    // context is destroyed.
    if (spvc_context_parse_spirv(cross.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(cross.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS) {
        *error = fileName + ": '" + entry + "': " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    spvc_compiler_options opts = nullptr;
    spvc_compiler_create_compiler_options(compiler, &opts);
    // Targets desktop GLSL 330 without the 420pack extension, so no binding qualifiers are written
    // and units are assigned apart from the text.
    spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, opts);

    // Only what the entry point reaches: an unlegalised module still declares
    // the samplers and inputs of functions it never calls.
    spvc_resources resources = nullptr;
    spvc_set active = nullptr;
    // Restricting the compiler and the reflected resources to the active set keeps unreachable
    // samplers out of the sampler checks below.
    if (spvc_compiler_get_active_interface_variables(compiler, &active) != SPVC_SUCCESS ||
        spvc_compiler_set_enabled_interface_variables(compiler, active) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources_for_active_variables(compiler, &resources, active) != SPVC_SUCCESS) {
        *error = fileName + ": '" + entry + "': " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    const spvc_reflected_resource* list = nullptr;
    std::size_t count = 0;
    // Parameters by name, looked up once per block member and sampler.
    std::unordered_map<std::string, int> parameters;
    parameters.reserve(file.parameters.size());
    // With duplicate parameter names, emplace keeps the first index.
    for (std::size_t i = 0; i < file.parameters.size(); ++i) parameters.emplace(file.parameters[i].name, int(i));
    auto parameterIndex = [&](const char* name) {
        // A member with no name maps to -1, the same as an unknown name.
        auto found = name ? parameters.find(name) : parameters.end();
        return found == parameters.end() ? -1 : found->second;
    };

    // Stage inputs and outputs: renamed and relocated by semantic.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationUserSemantic);
        std::string sem = semantic ? semantic : "";
        if (vertex) {
            // A vertex input's location comes from its semantic. A semantic with no known location
            // has its Location removed, leaving the choice to the GL linker.
            int location = d3d9::AttributeLocationOfSemantic(sem.c_str());
            if (location >= 0)
                spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(location));
            else
                spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
            spvc_compiler_set_name(compiler, list[i].id, ("fxa_" + Upper(sem)).c_str());
        } else {
            // Pixel inputs lose their locations and are named by VaryingName, the same naming
            // vertex outputs get below, so the two stages are linked by name.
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
            // A pixel output's location and name follow the index SplitSemantic takes from its
            // semantic.
            SemanticName n = SplitSemantic(sem);
            spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(n.index));
            spvc_compiler_set_name(compiler, list[i].id, d3d9::EffectTargetName(n.index).c_str());
            // renderTargets is one more than the highest target index written: writing targets 0
            // and 2 gives 3.
            out->renderTargets = std::max(out->renderTargets, n.index + 1);
        }
    }

    // The parameters' block.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (std::size_t i = 0; i < count; ++i) {
        spvc_type blockType = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
        std::size_t size = 0;
        spvc_compiler_get_declared_struct_size(compiler, blockType, &size);
        // The block's declared size, padding included, must fit the device's limit.
        if (size > limits::kUniformBlockBytes) {
            *error = fileName + ": '" + entry + "' reads " + std::to_string(size) +
                     " bytes of parameters, more than the device's " + std::to_string(limits::kUniformBlockBytes);
            return false;
        }
        // With more than one uniform block, the last one's size is kept, and every block's leaves
        // go into the same list.
        out->block.size = size;
        unsigned members = spvc_type_get_num_member_types(blockType);
        for (unsigned m = 0; m < members; ++m) {
            const char* memberName = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
            int parameter = parameterIndex(memberName);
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
            // packed restarts at zero for each member, so a leaf's packed offset counts from the
            // start of its own parameter's data.
            std::size_t packed = 0;
            FlattenMember(compiler, memberId, offset, &packed, std::size_t(parameter), rowMajor, mStride, aStride,
                          &out->block.leaves, 0);
        }
        // The block type and instance get fixed per-stage names, and their binding and set
        // decorations are removed.
        spvc_compiler_set_name(compiler, list[i].base_type_id,
                               vertex ? d3d9::kEffectVertexBlockName : d3d9::kEffectPixelBlockName);
        spvc_compiler_set_name(compiler, list[i].id,
                               vertex ? d3d9::kEffectVertexBlockInstance : d3d9::kEffectPixelBlockInstance);
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationDescriptorSet);
    }

    // Samplers: units in declaration order from 0 for the pixel stage (as
    // Direct3D numbers a shader's sampler registers), from 12 for the
    // vertex stage's texture reads; register(sN) keeps N.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    std::vector<std::pair<int, std::size_t>> used;  // parameter, resource
    for (std::size_t i = 0; i < count; ++i) {
        int parameter = parameterIndex(list[i].name);
        // Each sampled image the entry point reaches must be an effect parameter, or the stage
        // fails.
        if (parameter < 0) {
            *error = fileName + ": '" + entry + "' samples '" + (list[i].name ? list[i].name : "?") +
                     "', which is no sampler of the effect";
            return false;
        }
        used.push_back({parameter, i});
    }
    // Sorting by parameter index gives sampler units in the order the file declares the
    // parameters.
    std::sort(used.begin(), used.end());
    int next = vertex ? 12 : 0;
    for (const auto& u : used) {
        const FxParameter& p = file.parameters[std::size_t(u.first)];
        // Only pixel samplers keep an explicit register, and a register does not advance next.
        // Vertex samplers ignore registers and count up from 12.
        int unit = p.samplerRegister >= 0 && !vertex ? p.samplerRegister : next++;
        // Units above 15 fail, which leaves the vertex stage four units, 12 to 15.
        if (unit > 15) {
            *error = fileName + ": '" + entry + "' uses more samplers than there are texture units";
            return false;
        }
        out->samplers.push_back({std::size_t(u.first), unit});
        // Each sampler is renamed after its unit.
        spvc_compiler_set_name(compiler, list[u.second].id, d3d9::EffectSamplerName(unit).c_str());
        spvc_compiler_unset_decoration(compiler, list[u.second].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(compiler, list[u.second].id, SpvDecorationDescriptorSet);
    }

    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || !glsl) {
        *error = fileName + ": '" + entry + "': " + spvc_context_get_last_error_string(cross.context);
        return false;
    }
    out->glsl = glsl;
    out->vertex = vertex;
    // The text patches run in this order: the any/all overloads, then the row-major array
    // overloads, then the fixed uniform declaration and the stage fixup.
    ScalarReductions(&out->glsl);
    AddRowMajorArrayWorkarounds(&out->glsl);
    // The device's fxFixed, for the conventions applied below.
    std::size_t version = out->glsl.find('\n');
    // The declaration goes after the first line. If there is no newline, npos + 1 wraps to 0 and
    // it goes at the start.
    out->glsl.insert(version + 1, d3d9::DeclareFixedUniform());
    // The stage fixups go before the last closing brace in the text, the end of the last function
    // SPIRV-Cross writes.
    std::size_t last = out->glsl.rfind('}');
    if (last == std::string::npos) {
        *error = fileName + ": '" + entry + "': unexpected translation";
        return false;
    }
    const std::string target0 = d3d9::EffectTargetName(0);
    if (vertex) {
        // The clip position as the fixed-function stage makes it.
        out->glsl.insert(last, d3d9::ClipFixup("gl_Position"));
    } else if (out->glsl.find(target0) != std::string::npos) {
        // Direct3D's alpha test stays a device state under pixel shaders of
        // these shader models: the 8-bit alpha of target 0 against ALPHAREF.
        out->glsl.insert(last, d3d9::AlphaTestFixup(target0));
    }
    return true;
}


}  // namespace

}  // namespace d3dx
