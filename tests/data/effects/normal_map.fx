// A tangent-space normal map lit by one directional light. The mesh brings
// no tangents: a flat tangent frame is given as parameters.
#include "common.fxh"

float3 Tangent = {1.0f, 0.0f, 0.0f};
float3 Binormal = {0.0f, 1.0f, 0.0f};
float3 LightDir = {0.0f, 0.0f, -1.0f};
texture NormalMap;

sampler NormalSampler = sampler_state {
    Texture = <NormalMap>;
    MinFilter = POINT;
    MagFilter = POINT;
};

struct BumpOut {
    float4 Position : POSITION;
    float2 Uv : TEXCOORD0;
    float3 Light : TEXCOORD1;  // tangent space
};

BumpOut BumpVS(MeshIn input) {
    BumpOut o;
    o.Position = mul(input.Position, WorldViewProj);
    float3 n = normalize(mul(input.Normal, (float3x3)World));
    float3x3 toTangent = float3x3(Tangent, Binormal, n);
    o.Light = mul(toTangent, normalize(LightDir));
    o.Uv = input.Uv;
    return o;
}

float4 BumpPS(BumpOut input) : COLOR {
    float3 n = tex2D(NormalSampler, input.Uv).xyz * 2.0 - 1.0;
    float d = saturate(dot(normalize(n), normalize(input.Light)));
    return float4(d, d, d, 1.0);
}

technique Bumped {
    pass P0 {
        VertexShader = compile vs_2_0 BumpVS();
        PixelShader = compile ps_2_0 BumpPS();
    }
}
