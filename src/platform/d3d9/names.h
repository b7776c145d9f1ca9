// Direct3D values as readable text, for the recording device's call log and
// for error messages. Each function gives the symbolic name where the value
// has one for that parameter and the number otherwise: small numbers in
// decimal, large ones (and colours) as 0x%08X. So CULLMODE set to 1 reads
// "NONE", set to 0x7FFFFFFF (no cull mode) "0x7FFFFFFF".
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <string>

namespace d3d9 {

std::string NumberText(DWORD value);     // "3", "0x7FFFFFFF"
std::string HexText(DWORD value);        // "0xFF666666"
std::string FloatText(float value);      // shortest form that reads back the same: "0.222", "1", "-11.5"

std::string RenderStateName(D3DRENDERSTATETYPE state);             // "CULLMODE"
std::string RenderStateValueText(D3DRENDERSTATETYPE state, DWORD value);  // "NONE", "TRUE", "0xFF000000"
std::string SamplerStateName(D3DSAMPLERSTATETYPE type);            // "MINFILTER"
std::string SamplerStateValueText(D3DSAMPLERSTATETYPE type, DWORD value); // "ANISOTROPIC", "CLAMP"
std::string TextureStageStateName(D3DTEXTURESTAGESTATETYPE type);  // "ALPHAOP"
std::string TextureStageValueText(D3DTEXTURESTAGESTATETYPE type, DWORD value);  // "MODULATE", "TEXTURE|COMPLEMENT"
std::string TransformName(D3DTRANSFORMSTATETYPE type);             // "WORLD", "VIEW", "PROJECTION"
std::string PrimitiveTypeName(D3DPRIMITIVETYPE type);              // "TRIANGLESTRIP"
std::string FvfText(DWORD fvf);                                    // "XYZRHW|DIFFUSE", "XYZ|TEX1"
std::string FormatName(D3DFORMAT format);                          // "A8R8G8B8", "DXT1", "INDEX16"
std::string PoolName(D3DPOOL pool);                                // "DEFAULT", "MANAGED"
std::string UsageText(DWORD usage);                                // "0", "RENDERTARGET"
std::string ClearFlagsText(DWORD flags);                           // "TARGET|ZBUFFER"
std::string LightTypeName(D3DLIGHTTYPE type);                      // "SPOT"
std::string ResultName(HRESULT result);                            // "S_OK", "D3DERR_INVALIDCALL", "0x80070057"

}  // namespace d3d9
