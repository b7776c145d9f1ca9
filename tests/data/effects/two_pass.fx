// Two passes: an opaque base, then a glow added on top. A third technique
// sets depth, culling and colour-mask states to see them taken and undone.
#include "common.fxh"

float4 BaseColour = {0.5f, 0.0f, 0.0f, 1.0f};
float4 GlowColour = {0.0f, 0.0f, 0.5f, 1.0f};

float4 PlainVS(float4 position : POSITION) : POSITION { return mul(position, WorldViewProj); }
float4 ColourPS(uniform float4 colour) : COLOR { return colour; }

technique BaseAndGlow {
    pass Base {
        VertexShader = compile vs_2_0 PlainVS();
        PixelShader = compile ps_2_0 ColourPS(BaseColour);
        ZEnable = TRUE;
        ZWriteEnable = TRUE;
        AlphaBlendEnable = FALSE;
    }
    pass Glow {
        VertexShader = compile vs_2_0 PlainVS();
        PixelShader = compile ps_2_0 ColourPS(GlowColour);
        ZFunc = LESSEQUAL;
        ZWriteEnable = FALSE;
        AlphaBlendEnable = TRUE;
        SrcBlend = ONE;
        DestBlend = ONE;
        BlendOp = ADD;
    }
}

technique MaskedNoDepth {
    pass P0 {
        VertexShader = compile vs_2_0 PlainVS();
        PixelShader = compile ps_2_0 ColourPS(BaseColour);
        ZEnable = FALSE;
        CullMode = CW;
        ColorWriteEnable = RED | ALPHA;
        FillMode = SOLID;
        Lighting = FALSE;
    }
}
