// Readable names of Direct3D values.
#include "platform/d3d9/names.h"

#include <gtest/gtest.h>

namespace {

// Each row pins the text a formatter gives, and the fallback differs by value kind. A known value
// reads as its Direct3D name without the prefix. An unknown cull mode and an ambient colour read
// as eight-digit hex. An unknown colour op or a plain coordinate index reads as decimal. Flag sets
// join names with "|", leftover bits follow in decimal ("TFACTOR|64"), and an empty set is "0". An
// unknown HRESULT is hex. Floats drop trailing zeros, keep the digits 1/3 needs (0.33333334) and
// switch to exponent form at 1e20.
TEST(Names, ValuesReadAsDirect3DNamesThem) {
    // Both columns are std::string, so EXPECT_EQ compares the text rather than two pointers; every
    // formatter call has already run when the array is built.
    struct Row { std::string actual, expected; } rows[] = {
        {d3d9::RenderStateName(D3DRS_CULLMODE), "CULLMODE"},
        {d3d9::RenderStateName(999), "999"},
        {d3d9::RenderStateValueText(D3DRS_CULLMODE, D3DCULL_NONE), "NONE"},
        {d3d9::RenderStateValueText(D3DRS_CULLMODE, 0x7FFFFFFF), "0x7FFFFFFF"},
        {d3d9::RenderStateValueText(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), "INVSRCALPHA"},
        {d3d9::RenderStateValueText(D3DRS_LIGHTING, 1), "TRUE"},
        {d3d9::RenderStateValueText(D3DRS_AMBIENT, 0xFF), "0x000000FF"},
        {d3d9::SamplerStateName(D3DSAMP_MIPFILTER), "MIPFILTER"},
        {d3d9::SamplerStateValueText(D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), "ANISOTROPIC"},
        {d3d9::SamplerStateValueText(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), "CLAMP"},
        {d3d9::TextureStageStateName(D3DTSS_ALPHAOP), "ALPHAOP"},
        {d3d9::TextureStageValueText(D3DTSS_ALPHAOP, D3DTOP_MODULATE), "MODULATE"},
        {d3d9::TextureStageValueText(D3DTSS_COLOROP, 99), "99"},
        {d3d9::TextureStageValueText(D3DTSS_COLORARG1, D3DTA_TEXTURE), "TEXTURE"},
        {d3d9::TextureStageValueText(D3DTSS_ALPHAARG2, D3DTA_CURRENT | D3DTA_COMPLEMENT), "CURRENT|COMPLEMENT"},
        {d3d9::TextureStageValueText(D3DTSS_COLORARG2, D3DTA_DIFFUSE), "DIFFUSE"},
        {d3d9::TextureStageValueText(D3DTSS_COLORARG1, D3DTA_TFACTOR | 0x40), "TFACTOR|64"},
        {d3d9::TextureStageValueText(D3DTSS_TEXCOORDINDEX, 1), "1"},
        {d3d9::TransformName(D3DTS_PROJECTION), "PROJECTION"},
        {d3d9::TransformName(D3DTS_WORLDMATRIX(1)), "WORLD1"},
        {d3d9::PrimitiveTypeName(D3DPT_TRIANGLESTRIP), "TRIANGLESTRIP"},
        {d3d9::FvfText(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), "XYZRHW|DIFFUSE"},
        {d3d9::FvfText(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), "XYZ|NORMAL|TEX1"},
        {d3d9::FvfText(0), "0"},
        {d3d9::FormatName(D3DFMT_DXT5), "DXT5"},
        {d3d9::FormatName(D3DFMT_R32F), "R32F"},
        {d3d9::UsageText(D3DUSAGE_RENDERTARGET), "RENDERTARGET"},
        {d3d9::UsageText(0), "0"},
        {d3d9::ClearFlagsText(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), "TARGET|ZBUFFER"},
        {d3d9::ClearFlagsText(D3DCLEAR_TARGET | 0x40), "TARGET|64"},
        {d3d9::ResultName(E_FAIL), "E_FAIL"},
        {d3d9::ResultName(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL"},
        {d3d9::ResultName(static_cast<HRESULT>(0x80070002u)), "0x80070002"},
        {d3d9::FloatText(0.222f), "0.222"},
        {d3d9::FloatText(100.0f), "100"},
        {d3d9::FloatText(-0.5f), "-0.5"},
        {d3d9::FloatText(1.0f / 3.0f), "0.33333334"},
        {d3d9::FloatText(1e20f), "1e+20"},
    };
    for (const Row& r : rows) {
        // All rows share one EXPECT_EQ, so the expected text is traced to tell which row failed.
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(r.actual, r.expected);
    }
}

}  // namespace
