// Environment reflection from a cube map, tinted.
#include "common.fxh"

float3 Eye = {0.0f, 0.0f, -4.0f};
float4 Tint = {1.0f, 1.0f, 1.0f, 1.0f};
textureCUBE EnvironmentMap;

samplerCUBE EnvironmentSampler = sampler_state {
    Texture = <EnvironmentMap>;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
};

void ReflectVS(MeshIn input, out float4 position : POSITION, out float3 reflected : TEXCOORD0) {
    position = mul(input.Position, WorldViewProj);
    float3 worldPosition = mul(input.Position, World).xyz;
    float3 normal = normalize(mul(input.Normal, (float3x3)World));
    reflected = reflect(normalize(worldPosition - Eye), normal);
}

float4 ReflectPS(float3 reflected : TEXCOORD0) : COLOR {
    return texCUBE(EnvironmentSampler, reflected) * Tint;
}

technique Reflect {
    pass P0 {
        VertexShader = compile vs_2_0 ReflectVS();
        PixelShader = compile ps_2_0 ReflectPS();
    }
}
