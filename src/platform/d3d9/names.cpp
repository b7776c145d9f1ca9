/*
 * Turns Direct3D 9 enum values, flag words, floats and HRESULTs into short readable text for
 * diagnostics. Each enum kind has a static table of value-name pairs, searched in order. NameOr
 * falls back to NumberText when no entry matches, so an unknown value still prints as a number.
 * Flag words are split by Flags, and the *ValueText functions choose which table to read a state's
 * value through, based on the state type.
 */
#include "platform/d3d9/names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d3d9 {

namespace {

// One entry of a lookup table. Names are string literals, so returned pointers stay valid for the
// whole run.
struct Named {
    DWORD value;
    const char* name;
};

template <std::size_t N>
const char* Find(const Named (&table)[N], DWORD value) {
    for (const Named& n : table)
        if (n.value == value) return n.name;
    return nullptr;
}

template <std::size_t N>
std::string NameOr(const Named (&table)[N], DWORD value) {
    const char* name = Find(table, value);
    return name ? name : NumberText(value);
}

// Names each table entry whose bits are all set and removes those bits, in table order.
// Zero-valued entries are skipped because they would match every word. Leftover bits are appended
// as one number; a word of 0 gives "0". For example, RENDERTARGET together with one unnamed bit
// prints as "RENDERTARGET|" followed by that bit's number.
template <std::size_t N>
std::string Flags(const Named (&table)[N], DWORD flags) {
    std::string out;
    for (const Named& n : table) {
        if (n.value && (flags & n.value) == n.value) {
            if (!out.empty()) out += '|';
            out += n.name;
            flags &= ~n.value;
        }
    }
    // The leftover number is also printed when nothing matched, so the result is never empty.
    if (flags || out.empty()) {
        if (!out.empty()) out += '|';
        out += NumberText(flags);
    }
    return out;
}

// The render states this table names; any other state prints as its number through NameOr.
const Named kRenderStates[] = {
    {D3DRS_ZENABLE, "ZENABLE"}, {D3DRS_FILLMODE, "FILLMODE"}, {D3DRS_SHADEMODE, "SHADEMODE"},
    {D3DRS_ZWRITEENABLE, "ZWRITEENABLE"}, {D3DRS_ALPHATESTENABLE, "ALPHATESTENABLE"},
    {D3DRS_SRCBLEND, "SRCBLEND"}, {D3DRS_DESTBLEND, "DESTBLEND"}, {D3DRS_CULLMODE, "CULLMODE"},
    {D3DRS_ZFUNC, "ZFUNC"}, {D3DRS_ALPHAREF, "ALPHAREF"}, {D3DRS_ALPHAFUNC, "ALPHAFUNC"},
    {D3DRS_DITHERENABLE, "DITHERENABLE"}, {D3DRS_ALPHABLENDENABLE, "ALPHABLENDENABLE"},
    {D3DRS_FOGENABLE, "FOGENABLE"}, {D3DRS_SPECULARENABLE, "SPECULARENABLE"},
    {D3DRS_STENCILENABLE, "STENCILENABLE"}, {D3DRS_TEXTUREFACTOR, "TEXTUREFACTOR"},
    {D3DRS_CLIPPING, "CLIPPING"}, {D3DRS_LIGHTING, "LIGHTING"}, {D3DRS_AMBIENT, "AMBIENT"},
    {D3DRS_COLORVERTEX, "COLORVERTEX"}, {D3DRS_LOCALVIEWER, "LOCALVIEWER"},
    {D3DRS_NORMALIZENORMALS, "NORMALIZENORMALS"}, {D3DRS_DIFFUSEMATERIALSOURCE, "DIFFUSEMATERIALSOURCE"},
    {D3DRS_SPECULARMATERIALSOURCE, "SPECULARMATERIALSOURCE"}, {D3DRS_AMBIENTMATERIALSOURCE, "AMBIENTMATERIALSOURCE"},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EMISSIVEMATERIALSOURCE"}, {D3DRS_POINTSIZE, "POINTSIZE"},
    {D3DRS_MULTISAMPLEANTIALIAS, "MULTISAMPLEANTIALIAS"}, {D3DRS_COLORWRITEENABLE, "COLORWRITEENABLE"},
    {D3DRS_BLENDOP, "BLENDOP"}, {D3DRS_SCISSORTESTENABLE, "SCISSORTESTENABLE"},
    {D3DRS_ANTIALIASEDLINEENABLE, "ANTIALIASEDLINEENABLE"}, {D3DRS_SRGBWRITEENABLE, "SRGBWRITEENABLE"},
    {D3DRS_SEPARATEALPHABLENDENABLE, "SEPARATEALPHABLENDENABLE"},
};

const Named kCull[] = {{D3DCULL_NONE, "NONE"}, {D3DCULL_CW, "CW"}, {D3DCULL_CCW, "CCW"}};
const Named kFill[] = {{D3DFILL_POINT, "POINT"}, {D3DFILL_WIREFRAME, "WIREFRAME"}, {D3DFILL_SOLID, "SOLID"}};
const Named kShade[] = {{D3DSHADE_FLAT, "FLAT"}, {D3DSHADE_GOURAUD, "GOURAUD"}};
const Named kBlend[] = {
    {D3DBLEND_ZERO, "ZERO"}, {D3DBLEND_ONE, "ONE"}, {D3DBLEND_SRCCOLOR, "SRCCOLOR"},
    {D3DBLEND_INVSRCCOLOR, "INVSRCCOLOR"}, {D3DBLEND_SRCALPHA, "SRCALPHA"}, {D3DBLEND_INVSRCALPHA, "INVSRCALPHA"},
    {D3DBLEND_DESTALPHA, "DESTALPHA"}, {D3DBLEND_INVDESTALPHA, "INVDESTALPHA"}, {D3DBLEND_DESTCOLOR, "DESTCOLOR"},
    {D3DBLEND_INVDESTCOLOR, "INVDESTCOLOR"}, {D3DBLEND_SRCALPHASAT, "SRCALPHASAT"},
};
const Named kBlendOp[] = {{D3DBLENDOP_ADD, "ADD"}, {D3DBLENDOP_SUBTRACT, "SUBTRACT"},
                          {D3DBLENDOP_REVSUBTRACT, "REVSUBTRACT"}, {D3DBLENDOP_MIN, "MIN"}, {D3DBLENDOP_MAX, "MAX"}};
const Named kCmp[] = {{D3DCMP_NEVER, "NEVER"}, {D3DCMP_LESS, "LESS"}, {D3DCMP_EQUAL, "EQUAL"},
                      {D3DCMP_LESSEQUAL, "LESSEQUAL"}, {D3DCMP_GREATER, "GREATER"}, {D3DCMP_NOTEQUAL, "NOTEQUAL"},
                      {D3DCMP_GREATEREQUAL, "GREATEREQUAL"}, {D3DCMP_ALWAYS, "ALWAYS"}};
const Named kMcs[] = {{D3DMCS_MATERIAL, "MATERIAL"}, {D3DMCS_COLOR1, "COLOR1"}, {D3DMCS_COLOR2, "COLOR2"}};
// Used for every on/off render state. Any value other than 0 or 1 prints as its number, so a stray
// value stays visible instead of being read as TRUE.
const Named kBool[] = {{0, "FALSE"}, {1, "TRUE"}};

const Named kSamplerStates[] = {
    {D3DSAMP_ADDRESSU, "ADDRESSU"}, {D3DSAMP_ADDRESSV, "ADDRESSV"}, {D3DSAMP_ADDRESSW, "ADDRESSW"},
    {D3DSAMP_BORDERCOLOR, "BORDERCOLOR"}, {D3DSAMP_MAGFILTER, "MAGFILTER"}, {D3DSAMP_MINFILTER, "MINFILTER"},
    {D3DSAMP_MIPFILTER, "MIPFILTER"}, {D3DSAMP_MIPMAPLODBIAS, "MIPMAPLODBIAS"}, {D3DSAMP_MAXMIPLEVEL, "MAXMIPLEVEL"},
    {D3DSAMP_MAXANISOTROPY, "MAXANISOTROPY"},
};
const Named kFilter[] = {{D3DTEXF_NONE, "NONE"}, {D3DTEXF_POINT, "POINT"}, {D3DTEXF_LINEAR, "LINEAR"},
                         {D3DTEXF_ANISOTROPIC, "ANISOTROPIC"}};
const Named kAddress[] = {{D3DTADDRESS_WRAP, "WRAP"}, {D3DTADDRESS_MIRROR, "MIRROR"}, {D3DTADDRESS_CLAMP, "CLAMP"},
                          {D3DTADDRESS_BORDER, "BORDER"}};

const Named kStageStates[] = {
    {D3DTSS_COLOROP, "COLOROP"}, {D3DTSS_COLORARG1, "COLORARG1"}, {D3DTSS_COLORARG2, "COLORARG2"},
    {D3DTSS_ALPHAOP, "ALPHAOP"}, {D3DTSS_ALPHAARG1, "ALPHAARG1"}, {D3DTSS_ALPHAARG2, "ALPHAARG2"},
    {D3DTSS_TEXCOORDINDEX, "TEXCOORDINDEX"}, {D3DTSS_TEXTURETRANSFORMFLAGS, "TEXTURETRANSFORMFLAGS"},
    {D3DTSS_COLORARG0, "COLORARG0"}, {D3DTSS_ALPHAARG0, "ALPHAARG0"}, {D3DTSS_RESULTARG, "RESULTARG"},
    {D3DTSS_CONSTANT, "CONSTANT"},
};
const Named kTextureOps[] = {
    {D3DTOP_DISABLE, "DISABLE"}, {D3DTOP_SELECTARG1, "SELECTARG1"}, {D3DTOP_SELECTARG2, "SELECTARG2"},
    {D3DTOP_MODULATE, "MODULATE"}, {D3DTOP_MODULATE2X, "MODULATE2X"}, {D3DTOP_MODULATE4X, "MODULATE4X"},
    {D3DTOP_ADD, "ADD"}, {D3DTOP_ADDSIGNED, "ADDSIGNED"}, {D3DTOP_ADDSIGNED2X, "ADDSIGNED2X"},
    {D3DTOP_SUBTRACT, "SUBTRACT"}, {D3DTOP_ADDSMOOTH, "ADDSMOOTH"}, {D3DTOP_BLENDDIFFUSEALPHA, "BLENDDIFFUSEALPHA"},
    {D3DTOP_BLENDTEXTUREALPHA, "BLENDTEXTUREALPHA"}, {D3DTOP_BLENDFACTORALPHA, "BLENDFACTORALPHA"},
    {D3DTOP_BLENDTEXTUREALPHAPM, "BLENDTEXTUREALPHAPM"}, {D3DTOP_BLENDCURRENTALPHA, "BLENDCURRENTALPHA"},
    {D3DTOP_PREMODULATE, "PREMODULATE"}, {D3DTOP_MODULATEALPHA_ADDCOLOR, "MODULATEALPHA_ADDCOLOR"},
    {D3DTOP_MODULATECOLOR_ADDALPHA, "MODULATECOLOR_ADDALPHA"},
    {D3DTOP_MODULATEINVALPHA_ADDCOLOR, "MODULATEINVALPHA_ADDCOLOR"},
    {D3DTOP_MODULATEINVCOLOR_ADDALPHA, "MODULATEINVCOLOR_ADDALPHA"}, {D3DTOP_BUMPENVMAP, "BUMPENVMAP"},
    {D3DTOP_BUMPENVMAPLUMINANCE, "BUMPENVMAPLUMINANCE"}, {D3DTOP_DOTPRODUCT3, "DOTPRODUCT3"},
    {D3DTOP_MULTIPLYADD, "MULTIPLYADD"}, {D3DTOP_LERP, "LERP"},
};
const Named kArgSelectors[] = {
    {D3DTA_DIFFUSE, "DIFFUSE"}, {D3DTA_CURRENT, "CURRENT"}, {D3DTA_TEXTURE, "TEXTURE"}, {D3DTA_TFACTOR, "TFACTOR"},
    {D3DTA_SPECULAR, "SPECULAR"}, {D3DTA_TEMP, "TEMP"}, {D3DTA_CONSTANT, "CONSTANT"},
};
// Modifier bits that may sit above a texture argument's selector field.
const Named kArgModifiers[] = {{D3DTA_COMPLEMENT, "COMPLEMENT"}, {D3DTA_ALPHAREPLICATE, "ALPHAREPLICATE"}};

const Named kPrimitives[] = {{D3DPT_POINTLIST, "POINTLIST"}, {D3DPT_LINELIST, "LINELIST"},
                             {D3DPT_LINESTRIP, "LINESTRIP"}, {D3DPT_TRIANGLELIST, "TRIANGLELIST"},
                             {D3DPT_TRIANGLESTRIP, "TRIANGLESTRIP"}, {D3DPT_TRIANGLEFAN, "TRIANGLEFAN"}};

const Named kFormats[] = {
    {D3DFMT_UNKNOWN, "UNKNOWN"}, {D3DFMT_R8G8B8, "R8G8B8"}, {D3DFMT_A8R8G8B8, "A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "X8R8G8B8"}, {D3DFMT_R5G6B5, "R5G6B5"}, {D3DFMT_X1R5G5B5, "X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "A1R5G5B5"}, {D3DFMT_A4R4G4B4, "A4R4G4B4"}, {D3DFMT_A8, "A8"},
    {D3DFMT_A8B8G8R8, "A8B8G8R8"}, {D3DFMT_X8B8G8R8, "X8B8G8R8"}, {D3DFMT_L8, "L8"}, {D3DFMT_A8L8, "A8L8"},
    {D3DFMT_D16, "D16"}, {D3DFMT_D24S8, "D24S8"}, {D3DFMT_D24X8, "D24X8"}, {D3DFMT_INDEX16, "INDEX16"},
    {D3DFMT_INDEX32, "INDEX32"}, {D3DFMT_R16F, "R16F"}, {D3DFMT_G16R16F, "G16R16F"},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F"}, {D3DFMT_R32F, "R32F"}, {D3DFMT_G32R32F, "G32R32F"},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F"},
    {D3DFMT_DXT1, "DXT1"}, {D3DFMT_DXT3, "DXT3"}, {D3DFMT_DXT5, "DXT5"},
};
const Named kPools[] = {{D3DPOOL_DEFAULT, "DEFAULT"}, {D3DPOOL_MANAGED, "MANAGED"}, {D3DPOOL_SYSTEMMEM, "SYSTEMMEM"}};
const Named kUsage[] = {{D3DUSAGE_RENDERTARGET, "RENDERTARGET"}, {D3DUSAGE_DEPTHSTENCIL, "DEPTHSTENCIL"},
                        {D3DUSAGE_WRITEONLY, "WRITEONLY"}, {D3DUSAGE_DYNAMIC, "DYNAMIC"}};
const Named kClear[] = {{D3DCLEAR_TARGET, "TARGET"}, {D3DCLEAR_ZBUFFER, "ZBUFFER"}, {D3DCLEAR_STENCIL, "STENCIL"}};
const Named kFvfBits[] = {{D3DFVF_NORMAL, "NORMAL"}, {D3DFVF_PSIZE, "PSIZE"}, {D3DFVF_DIFFUSE, "DIFFUSE"},
                          {D3DFVF_SPECULAR, "SPECULAR"}};
const Named kLights[] = {{D3DLIGHT_POINT, "POINT"}, {D3DLIGHT_SPOT, "SPOT"}, {D3DLIGHT_DIRECTIONAL, "DIRECTIONAL"}};
// Failure HRESULTs are negative, so each entry is stored as its DWORD bit pattern to compare with
// the DWORD-cast result in ResultName.
const Named kResults[] = {
    {DWORD(S_OK), "S_OK"}, {DWORD(S_FALSE), "S_FALSE"}, {DWORD(E_FAIL), "E_FAIL"},
    {DWORD(E_OUTOFMEMORY), "E_OUTOFMEMORY"}, {DWORD(E_INVALIDARG), "E_INVALIDARG"}, {DWORD(E_NOTIMPL), "E_NOTIMPL"},
    {DWORD(D3DERR_INVALIDCALL), "D3DERR_INVALIDCALL"}, {DWORD(D3DERR_NOTAVAILABLE), "D3DERR_NOTAVAILABLE"},
    {DWORD(D3DERR_OUTOFVIDEOMEMORY), "D3DERR_OUTOFVIDEOMEMORY"}, {DWORD(D3DERR_NOTFOUND), "D3DERR_NOTFOUND"},
};

}  // namespace

// Small values read best in decimal, while large ones are usually masks or packed codes. For
// example, 300 gives "300" and 0x12345 gives "0x00012345". The 16-byte buffer fits the 11
// characters of the hex form.
std::string NumberText(DWORD value) {
    char text[16];
    if (value < 0x10000)
        std::snprintf(text, sizeof text, "%u", unsigned(value));
    else
        std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// Always the full 8-digit hex form; used for colours and codes where the bytes matter.
std::string HexText(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

// Feeds snprintf's float output back through strtof to find the shortest text that gives the same
// float back.
std::string FloatText(float value) {
    char text[32];
    // The fewest digits that read back as the same float; exponent form only
    // for very large or very small magnitudes ("100", not "1e+02").
    const float magnitude = value < 0 ? -value : value;
    // In this range %g switches to exponent form at no precision up to 9, because the decimal
    // exponent stays between -4 and 6. So plain magnitudes always end in plain text.
    const bool plain = magnitude == 0.0f || (magnitude >= 1e-4f && magnitude < 1e7f);
    // Nine significant digits are enough for any finite float to come back exactly, so the loop
    // stops by then. If nothing matches, as with NaN, which never compares equal, the text is the
    // 9-digit form. For example, 0.1f stops at "0.1". For 100, "1e+02" comes back exact but has an
    // exponent, so it is refused until 3 digits give "100". 1e8f accepts "1e+08" at once.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value && (!plain || !std::strchr(text, 'e'))) break;
    }
    return text;
}

std::string RenderStateName(D3DRENDERSTATETYPE state) { return NameOr(kRenderStates, state); }

// Picks the table that fits the state's value type. AMBIENT and TEXTUREFACTOR hold packed colours,
// so they print in hex. States not listed print through NumberText.
std::string RenderStateValueText(D3DRENDERSTATETYPE state, DWORD value) {
    switch (state) {
        case D3DRS_CULLMODE: return NameOr(kCull, value);
        case D3DRS_FILLMODE: return NameOr(kFill, value);
        case D3DRS_SHADEMODE: return NameOr(kShade, value);
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND: return NameOr(kBlend, value);
        case D3DRS_BLENDOP: return NameOr(kBlendOp, value);
        case D3DRS_ZFUNC:
        case D3DRS_ALPHAFUNC: return NameOr(kCmp, value);
        case D3DRS_DIFFUSEMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE:
        case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_EMISSIVEMATERIALSOURCE: return NameOr(kMcs, value);
        case D3DRS_AMBIENT:
        case D3DRS_TEXTUREFACTOR: return HexText(value);
        case D3DRS_ZENABLE:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_DITHERENABLE:
        case D3DRS_ALPHABLENDENABLE:
        case D3DRS_FOGENABLE:
        case D3DRS_SPECULARENABLE:
        case D3DRS_STENCILENABLE:
        case D3DRS_CLIPPING:
        case D3DRS_LIGHTING:
        case D3DRS_COLORVERTEX:
        case D3DRS_LOCALVIEWER:
        case D3DRS_NORMALIZENORMALS:
        case D3DRS_MULTISAMPLEANTIALIAS:
        case D3DRS_SCISSORTESTENABLE:
        case D3DRS_ANTIALIASEDLINEENABLE:
        case D3DRS_SRGBWRITEENABLE:
        case D3DRS_SEPARATEALPHABLENDENABLE: return NameOr(kBool, value);
        default: return NumberText(value);
    }
}

std::string SamplerStateName(D3DSAMPLERSTATETYPE type) { return NameOr(kSamplerStates, type); }

// Filters and address modes print by name; BORDERCOLOR is a packed colour, so it prints in hex.
std::string SamplerStateValueText(D3DSAMPLERSTATETYPE type, DWORD value) {
    switch (type) {
        case D3DSAMP_MAGFILTER:
        case D3DSAMP_MINFILTER:
        case D3DSAMP_MIPFILTER: return NameOr(kFilter, value);
        case D3DSAMP_ADDRESSU:
        case D3DSAMP_ADDRESSV:
        case D3DSAMP_ADDRESSW: return NameOr(kAddress, value);
        case D3DSAMP_BORDERCOLOR: return HexText(value);
        default: return NumberText(value);
    }
}

std::string TextureStageStateName(D3DTEXTURESTAGESTATETYPE type) { return NameOr(kStageStates, type); }

std::string TextureStageValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    switch (type) {
        case D3DTSS_COLOROP:
        case D3DTSS_ALPHAOP: return NameOr(kTextureOps, value);
        case D3DTSS_COLORARG0:
        case D3DTSS_COLORARG1:
        case D3DTSS_COLORARG2:
        case D3DTSS_ALPHAARG0:
        case D3DTSS_ALPHAARG1:
        case D3DTSS_ALPHAARG2:
        case D3DTSS_RESULTARG: {
            // A selector and its modifiers: "TEXTURE|COMPLEMENT"; bits without a name stay a number.
            std::string out = NameOr(kArgSelectors, value & D3DTA_SELECTMASK);
            const DWORD rest = value & ~D3DTA_SELECTMASK;
            if (rest) out += "|" + Flags(kArgModifiers, rest);
            return out;
        }
        case D3DTSS_CONSTANT: return HexText(value);
        default: return NumberText(value);
    }
}

// Checked in this order: the fixed names first, then the eight texture matrices, then world matrix
// n at D3DTS_WORLD + n for n from 1 to 255, shown as "WORLDn". Anything else prints as a number.
std::string TransformName(D3DTRANSFORMSTATETYPE type) {
    if (type == D3DTS_WORLD) return "WORLD";
    if (type == D3DTS_VIEW) return "VIEW";
    if (type == D3DTS_PROJECTION) return "PROJECTION";
    if (type >= D3DTS_TEXTURE0 && type < D3DTS_TEXTURE0 + 8) return "TEXTURE" + std::to_string(type - D3DTS_TEXTURE0);
    if (type > D3DTS_WORLD && type < D3DTS_WORLD + 256) return "WORLD" + std::to_string(type - D3DTS_WORLD);
    return NumberText(type);
}

std::string PrimitiveTypeName(D3DPRIMITIVETYPE type) { return NameOr(kPrimitives, type); }

std::string FvfText(DWORD fvf) {
    std::string out;
    // The position field is a small enumeration, not flags, so it is compared whole. A nonzero
    // value other than XYZ and XYZRHW prints in hex.
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) out = "XYZ";
    else if (position == D3DFVF_XYZRHW) out = "XYZRHW";
    else if (position) out = HexText(position);
    DWORD rest = fvf & ~D3DFVF_POSITION_MASK;
    for (const Named& n : kFvfBits) {
        if (rest & n.value) {
            if (!out.empty()) out += '|';
            out += n.name;
            rest &= ~n.value;
        }
    }
    // The texture count is a field, not a flag. For example, XYZ with diffuse colour and two
    // texture sets prints "XYZ|DIFFUSE|TEX2".
    DWORD tex = (rest & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    rest &= ~D3DFVF_TEXCOUNT_MASK;
    if (tex) {
        if (!out.empty()) out += '|';
        out += "TEX" + std::to_string(tex);
    }
    // Bits no step above consumed are kept visible in hex.
    if (rest) {
        if (!out.empty()) out += '|';
        out += HexText(rest);
    }
    // An all-zero FVF would otherwise print as an empty string.
    return out.empty() ? "0" : out;
}

std::string FormatName(D3DFORMAT format) { return NameOr(kFormats, format); }
std::string PoolName(D3DPOOL pool) { return NameOr(kPools, pool); }
// Flags names set bits in kUsage order and appends any unnamed bits as a number.
std::string UsageText(DWORD usage) { return usage ? Flags(kUsage, usage) : "0"; }
std::string ClearFlagsText(DWORD flags) { return flags ? Flags(kClear, flags) : "0"; }
std::string LightTypeName(D3DLIGHTTYPE type) { return NameOr(kLights, type); }

// Unknown codes always print in hex rather than through NumberText, so failure codes show their
// full bit pattern.
std::string ResultName(HRESULT result) {
    const char* name = Find(kResults, DWORD(result));
    return name ? name : HexText(DWORD(result));
}

}  // namespace d3d9
