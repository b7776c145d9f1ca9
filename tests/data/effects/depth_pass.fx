// Depth as seen from a light into a single-channel floating-point target
// (R32F), the first pass of shadow mapping.
#include "common.fxh"

void DepthVS(float4 position : POSITION, out float4 clip : POSITION, out float2 depth : TEXCOORD0) {
    clip = mul(position, WorldViewProj);
    depth = clip.zw;
}

float4 DepthPS(float2 depth : TEXCOORD0) : COLOR {
    return depth.x / depth.y;
}

technique Depth {
    pass P0 {
        VertexShader = compile vs_2_0 DepthVS();
        PixelShader = compile ps_2_0 DepthPS();
        ZEnable = TRUE;
        CullMode = NONE;
    }
}
