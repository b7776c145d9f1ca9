// The contract between the device and its programs (shader_interface.h),
// checked against the GL compiler: the declarations the tables write must
// give the offsets and types the device writes its bytes at, and draw
// uniforms must reach each program even when programs alternate.
#include "draw_helpers.h"
#include "offscreen_device.h"
#include "picture.h"

#include "platform/d3d9/fixed_function.h"
#include "platform/d3d9/shader_interface.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

namespace render_test {
namespace {

GLenum GlType(d3d9::UniformType type) {
    switch (type) {
        case d3d9::UniformType::kIVec4: return GL_INT_VEC4;
        case d3d9::UniformType::kMat4: return GL_FLOAT_MAT4;
        default: return GL_FLOAT_VEC4;
    }
}

// An active uniform's offset (-1 for the default block) and type, or false when the program has no such uniform.
bool Introspect(GLuint program, const std::string& name, GLint* offset, GLint* type) {
    const char* names[] = {name.c_str()};
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, names, &index);
    if (index == GL_INVALID_INDEX) return false;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, offset);
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, type);
    return true;
}

// Every leaf of `layout` as GL names it (prefix + member, array elements
// 0 and 1 of struct arrays so the stride is checked too), with its offset.
void CheckLayout(GLuint program, const std::string& prefix, const d3d9::UniformStruct& layout, std::size_t base,
                 bool block) {
    for (std::size_t i = 0; i < layout.count; ++i) {
        const d3d9::UniformMember& m = layout.members[i];
        if (m.type == d3d9::UniformType::kStruct && m.arraySize == 0) {
            CheckLayout(program, prefix + m.name + ".", *m.structType, base + m.offset, block);
            continue;
        }
        if (m.type == d3d9::UniformType::kStruct) {
            for (int element = 0; element < 2 && element < m.arraySize; ++element)
                CheckLayout(program, prefix + m.name + "[" + std::to_string(element) + "].", *m.structType,
                            base + m.offset + std::size_t(element) * m.structType->size, block);
            continue;
        }
        const std::string name = prefix + m.name;
        GLint offset = -2, type = 0;
        ASSERT_TRUE(Introspect(program, name, &offset, &type)) << name << " is not in the program";
        EXPECT_EQ(GLenum(type), GlType(m.type)) << name;
        if (block) {
            EXPECT_EQ(offset, GLint(base + m.offset)) << name << ": the device writes it elsewhere";
        } else {
            EXPECT_EQ(offset, -1) << name << " should be a plain uniform";
            EXPECT_GE(glGetUniformLocation(program, name.c_str()), 0) << name;
        }
    }
}

void CheckBlock(GLuint program, const d3d9::UniformBlock& block) {
    SCOPED_TRACE(block.name);
    const GLuint index = glGetUniformBlockIndex(program, block.name);
    ASSERT_NE(index, GL_INVALID_INDEX);
    GLint size = 0, binding = -1;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_BINDING, &binding);
    EXPECT_EQ(std::size_t(size), block.layout.size) << "the bytes the device uploads";
    EXPECT_EQ(GLuint(binding), block.binding);
    CheckLayout(program, block.instance ? std::string(block.name) + "." : std::string(), block.layout, 0, true);
}

class ShaderInterface : public ::testing::Test {
protected:
    void SetUp() override {
        if (!offscreen_.Open(32, 32, D3DMULTISAMPLE_NONE)) END_TEST_WITHOUT_GL();
    }
    OffscreenDevice offscreen_;
};

// The lit fixed-function program declares everything of the table: each block
// member where the device writes it, each draw uniform a plain uniform of its type.
TEST_F(ShaderInterface, TheDriverLaysTheBlocksOutAsTheTablesSay) {
    const d3d9::FixedFunctionKey key = d3d9::KeyFor(
        d3d9::LayoutOfFvf(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1), true, true, nullptr);
    std::string log;
    const GLuint program =
        d3d9::LinkProgram(d3d9::FixedVertexStageSource(key), d3d9::FixedPixelStageSource(key), "test", &log);
    ASSERT_NE(program, 0u) << log;
    for (const d3d9::UniformBlock* block : d3d9::kDeviceBlocks) CheckBlock(program, *block);
    CheckLayout(program, "", d3d9::kDrawUniforms, 0, false);
    // What the device sets, leaf by leaf, is what the declaration holds at the same place.
    for (const d3d9::UniformLeaf& leaf : d3d9::kDrawLeaves) {
        GLint offset = 0, type = 0;
        ASSERT_TRUE(Introspect(program, leaf.name, &offset, &type)) << leaf.name;
        EXPECT_EQ(GLenum(type), GlType(leaf.type)) << leaf.name;
    }
    glDeleteProgram(program);
}

// Each leaf the device sets lies inside DrawUniforms, where the declaration's
// member of that name is, and no two overlap.
TEST(ShaderInterfaceTables, LeavesCoverTheDeclaredMembersWithoutOverlap) {
    std::size_t covered = 0;
    for (const d3d9::UniformLeaf& leaf : d3d9::kDrawLeaves) {
        EXPECT_LE(leaf.offset + d3d9::LeafBytes(leaf), sizeof(d3d9::DrawUniforms)) << leaf.name;
        for (const d3d9::UniformLeaf& other : d3d9::kDrawLeaves) {
            if (&other == &leaf) continue;
            const bool apart = other.offset >= leaf.offset + d3d9::LeafBytes(leaf) ||
                               leaf.offset >= other.offset + d3d9::LeafBytes(other);
            EXPECT_TRUE(apart) << leaf.name << " and " << other.name;
        }
        covered += d3d9::LeafBytes(leaf);
    }
    EXPECT_EQ(covered, sizeof(d3d9::DrawUniforms)) << "every byte of DrawUniforms reaches GL";
}

// The varyings and samplers the interface names are what the fixed stages
// declare, so an effect stage written with those names links with them.
TEST_F(ShaderInterface, TheFixedStagesUseTheNamesOfTheInterface) {
    const d3d9::FixedFunctionKey key =
        d3d9::KeyFor(d3d9::LayoutOfFvf(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), false, true, nullptr);
    const std::string vertex = d3d9::FixedVertexStageSource(key), pixel = d3d9::FixedPixelStageSource(key);
    for (const auto& semantic : {std::make_pair("COLOR", 0), std::make_pair("COLOR", 1), std::make_pair("TEXCOORD", 0)}) {
        const std::string name = d3d9::VaryingName(semantic.first, semantic.second);
        EXPECT_NE(vertex.find("out vec4 " + name + ";"), std::string::npos) << name;
        EXPECT_NE(pixel.find("in vec4 " + name + ";"), std::string::npos) << name;
    }
    EXPECT_EQ(d3d9::VaryingName("TEXCOORD", 3), "fxv_TEXCOORD3") << "the rest travel under their semantic";
    EXPECT_NE(pixel.find(std::string("uniform sampler2D ") + d3d9::FixedSamplerName(0) + ";"), std::string::npos);
}

struct ColourVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    D3DCOLOR colour;
};

struct ColourTexVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1: another program
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};

// Draw uniforms are per program in GL: a program that sat out while the
// world matrix changed must still draw with the matrix of its own draw.
TEST_F(ShaderInterface, ProgramsThatTakeTurnsEachDrawWithTheCurrentTransform) {
    IDirect3DDevice9* d = offscreen_.Device();
    DrawWithoutMultisampling(d);
    SetIdentityTransforms(d);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetTexture(0, nullptr);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    // A small square at the centre of clip space, moved by the world matrix into one of four corners.
    auto moveTo = [&](float x, float y) {
        D3DMATRIX world{};
        world._11 = world._22 = world._33 = world._44 = 1.0f;
        world._41 = x, world._42 = y;
        d->SetTransform(D3DTS_WORLD, &world);
    };
    const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    const float at[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    for (int i = 0; i < 4; ++i) {
        moveTo(at[i][0], at[i][1]);
        const D3DCOLOR c = colours[i];
        if (i % 2 == 0) {
            const ColourVertex quad[4] = {{-0.2f, -0.2f, 0.5f, c}, {-0.2f, 0.2f, 0.5f, c}, {0.2f, -0.2f, 0.5f, c},
                                          {0.2f, 0.2f, 0.5f, c}};
            d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex));
        } else {
            const ColourTexVertex quad[4] = {{-0.2f, -0.2f, 0.5f, c, 0, 0}, {-0.2f, 0.2f, 0.5f, c, 0, 0},
                                             {0.2f, -0.2f, 0.5f, c, 0, 0}, {0.2f, 0.2f, 0.5f, c, 0, 0}};
            d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourTexVertex));
        }
    }
    d->EndScene();
    const Picture p = offscreen_.ReadBackBuffer();
    const int corners[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
    for (int i = 0; i < 4; ++i) {
        const Rgba px = p.At(corners[i][0], corners[i][1]);
        EXPECT_EQ(int(px.r), int((colours[i] >> 16) & 0xFF)) << "square " << i;
        EXPECT_EQ(int(px.g), int((colours[i] >> 8) & 0xFF)) << "square " << i;
        EXPECT_EQ(int(px.b), int(colours[i] & 0xFF)) << "square " << i;
    }
    EXPECT_EQ(int(p.At(16, 16).r), 0) << "nothing left at the centre";
}

}  // namespace
}  // namespace render_test
