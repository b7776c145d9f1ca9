/*
 * Turns the uniform tables of shader_interface.h into GLSL source and supplies the sampler,
 * varying and target names and the fix-up statements that every program shares. StructDeclarations
 * walks a table recursively, so each nested struct is declared before the struct or block that
 * uses it. DeclareBlock and DeclareUniforms then append the member lines. BindBlocks queries block
 * indices, so it needs a linked program. ClipFixup and AlphaTestFixup return statements to paste
 * at the end of a stage's main.
 */
#include "platform/d3d9/shader_interface.h"

namespace d3d9 {

namespace {

// A kStruct member takes its GLSL type name from the nested table; the return after the switch
// covers values outside the enum.
const char* TypeName(const UniformMember& m) {
    switch (m.type) {
        case UniformType::kVec4: return "vec4";
        case UniformType::kIVec4: return "ivec4";
        case UniformType::kMat4: return "mat4";
        case UniformType::kStruct: return m.structType->typeName;
    }
    return "vec4";
}

std::string MemberDeclaration(const UniformMember& m) {
    std::string s = std::string(TypeName(m)) + " " + m.name;
    // arraySize 0 means a single value; the lights member with 64 gives "FfLight lights[64];".
    if (m.arraySize > 0) s += "[" + std::to_string(m.arraySize) + "]";
    return s + ";\n";
}

std::string StructDeclarations(const UniformStruct& layout) {
    std::string s;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const UniformMember& m = layout.members[i];
        if (m.type != UniformType::kStruct) continue;
        // Recursing before this struct's own declaration puts a struct nested in a nested struct
        // first, as GLSL needs every type declared before use.
        s += StructDeclarations(*m.structType);
        s += std::string("struct ") + m.structType->typeName + " {\n";
        for (std::size_t k = 0; k < m.structType->count; ++k) s += "    " + MemberDeclaration(m.structType->members[k]);
        s += "};\n";
    }
    return s;
}

}  // namespace

// A mat4 is 16 four-byte floats and takes 64 bytes; vec4 and ivec4 are four 4-byte values, 16
// bytes.
std::size_t LeafBytes(const UniformLeaf& leaf) { return leaf.type == UniformType::kMat4 ? 64 : 16; }

std::string DeclareBlock(const UniformBlock& block) {
    std::string s = StructDeclarations(block.layout);
    s += std::string("layout(std140) uniform ") + block.name + " {\n";
    for (std::size_t i = 0; i < block.layout.count; ++i) s += "    " + MemberDeclaration(block.layout.members[i]);
    s += "}";
    // With a null instance the block has no instance name and its members are reached by bare
    // name.
    if (block.instance) s += std::string(" ") + block.instance;
    return s + ";\n";
}

std::string DeclareUniforms(const UniformStruct& uniforms) {
    std::string s = StructDeclarations(uniforms);
    for (std::size_t i = 0; i < uniforms.count; ++i) s += "uniform " + MemberDeclaration(uniforms.members[i]);
    return s;
}

std::string DeclareFixedUniform() {
    static_assert(kDrawMembers[0].structType == &kFixedStruct, "fxFixed is the first draw uniform");
    // A one-member table over kDrawMembers emits the FfFixed struct and then "uniform FfFixed
    // fxFixed;"; the static_assert keeps that first member the fixed struct.
    return DeclareUniforms(UniformStruct{"", kDrawMembers, 1, sizeof(FixedBlock)});
}

void BindBlocks(GLuint program) {
    const struct {
        const char* name;
        GLuint binding;
    } blocks[] = {{kLightsBlock.name, kLightsBlock.binding},
                  {kEffectVertexBlockName, kEffectVertexBlockBinding},
                  {kEffectPixelBlockName, kEffectPixelBlockBinding}};
    for (const auto& b : blocks) {
        GLuint index = glGetUniformBlockIndex(program, b.name);
        // A program that does not declare a block gets GL_INVALID_INDEX and is skipped, so
        // programs using only some of the blocks still bind.
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, b.binding);
    }
}

std::string EffectSamplerName(int unit) { return "fxSampler" + std::to_string(unit); }

// Every stage other than 0 maps to texture1.
const char* FixedSamplerName(int stage) { return stage == 0 ? "texture0" : "texture1"; }

std::string VaryingName(const std::string& base, int index) {
    // Only COLOR0, COLOR1 and TEXCOORD0 map to the fixed stage's names; anything else is built
    // from its parts, so TEXCOORD 1 gives "fxv_TEXCOORD1".
    if (base == "COLOR" && index == 0) return kDiffuseVarying;
    if (base == "COLOR" && index == 1) return kSpecularVarying;
    if (base == "TEXCOORD" && index == 0) return kTex0Varying;
    return "fxv_" + base + std::to_string(index);
}

std::string EffectTargetName(int index) { return "fxTarget" + std::to_string(index); }

std::string ClipFixup(const std::string& position) {
    const std::string p = position, f = kFixedInstance;
    // Direct3D 9 puts pixel centres on whole coordinates, GL on halves;
    // texture targets are drawn upside down so that row 0 is the image's top;
    // Direct3D clip depth runs 0..w, GL's -w..w.
    return "    " + p + ".xy += " + f + ".screen.xy * " + p + ".w;\n" +  //
           "    " + p + ".y *= " + f + ".screen.z;\n" +                 //
           "    " + p + ".z = 2.0 * " + p + ".z - " + p + ".w;\n";
}

// The alpha is rounded to 0..255, so 0.5 gives int(127.5 + 0.5) = 128. The function codes follow
// D3DCMP: 1 never passes, 2..7 compare, and any other code passes. With reference 128 and function
// 5 (greater), alpha 0.5 is discarded.
std::string AlphaTestFixup(const std::string& colour) {
    const std::string f = kFixedInstance;
    return "    if (" + f + ".alphaTest.x != 0.0) {\n"
           "        int fxA = int(clamp(" + colour + ".a, 0.0, 1.0) * 255.0 + 0.5), fxRef = int(" + f +
           ".alphaTest.z), fxF = int(" + f + ".alphaTest.y);\n"
           "        bool fxPass = fxF == 1 ? false : fxF == 2 ? fxA < fxRef : fxF == 3 ? fxA == fxRef :"
           " fxF == 4 ? fxA <= fxRef : fxF == 5 ? fxA > fxRef : fxF == 6 ? fxA != fxRef :"
           " fxF == 7 ? fxA >= fxRef : true;\n"
           "        if (!fxPass) discard;\n    }\n";
}

}  // namespace d3d9
