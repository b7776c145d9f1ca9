// Per-pixel diffuse lighting of a textured mesh.
#include "common.fxh"

float3 LightDir = {0.0f, 0.0f, -1.0f};        // towards the light, world space
float4 LightColour = {1.0f, 1.0f, 1.0f, 1.0f};
float4 Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
texture DiffuseMap;

sampler2D DiffuseSampler = sampler_state {
    Texture = <DiffuseMap>;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct LitOut {
    float4 Position : POSITION;
    float2 Uv : TEXCOORD0;
    float3 Normal : TEXCOORD1;
};

LitOut LitVS(MeshIn input) {
    LitOut o;
    o.Position = mul(input.Position, WorldViewProj);
    o.Normal = mul(input.Normal, (float3x3)World);
    o.Uv = input.Uv;
    return o;
}

float4 LitPS(LitOut input) : COLOR0 {
    float3 n = normalize(input.Normal);
    float diffuse = saturate(dot(n, normalize(LightDir)));
    float4 texel = tex2D(DiffuseSampler, input.Uv);
    return float4(texel.rgb * (Ambient.rgb + LightColour.rgb * diffuse), texel.a);
}

technique PerPixel {
    pass P0 {
        VertexShader = compile vs_2_0 LitVS();
        PixelShader = compile ps_2_0 LitPS();
        CullMode = NONE;
    }
}
