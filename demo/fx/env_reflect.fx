// Polished metal: the sky reflected about the surface normal, more of it at
// grazing angles (Schlick's Fresnel term), over a dark base lit by the
// scene's first light, with a sharp highlight from that light.
//
// Two ways to read the sky. "Reflect" looks the reflection up in a cube map.
// "ReflectFlat" reads a flat picture: what an object's reflection texture
// slot holds, since the level loads it as a flat texture, and a cube map
// file loaded so gives its first face (+X: sky above, horizon across the
// middle, ground below). The reflection's height picks the row and its
// sideways swing the column, so the sky shows on top of the object and the
// ground below.

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float3 CameraPos = {0.0f, 0.0f, 0.0f};
float3 LightPosition = {0.0f, 100.0f, 0.0f};

// The look of this effect: constants, since no binding sets them by name.
static const float3 BaseColor = float3(0.10f, 0.11f, 0.12f);
static const float3 ReflectTint = float3(0.92f, 0.94f, 0.97f);
static const float ReflectAtNormal = 0.55f;
static const float SpecularPower = 96.0f;

// Registers past s0: an object sets its own texture on stage 0 before each
// subset it draws, which would replace the sky there.
texture g_txEnvMap;
samplerCUBE EnvSampler : register(s1) = sampler_state
{
    Texture = <g_txEnvMap>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
};
sampler2D FlatEnvSampler : register(s2) = sampler_state
{
    Texture = <g_txEnvMap>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct EnvVertex
{
    float4 position : POSITION;
    float3 worldPos : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct EnvPixel
{
    float3 worldPos : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

EnvVertex EnvVS(float3 position : POSITION, float3 normal : NORMAL)
{
    EnvVertex o;
    float4 p = float4(position, 1.0f);
    o.position = mul(p, WorldViewProjection);
    o.worldPos = mul(p, World).xyz;
    o.normal = mul(normal, (float3x3)World);
    return o;
}

// The metal's own shading around whatever sky colour it reflects.
float4 Shade(EnvPixel i, float3 sky)
{
    float3 n = normalize(i.normal);
    float3 v = normalize(CameraPos - i.worldPos);
    float3 l = normalize(LightPosition - i.worldPos);
    float facing = 1.0f - saturate(dot(n, v));
    float fresnel = ReflectAtNormal + (1.0f - ReflectAtNormal) * facing * facing * facing * facing * facing;
    float diffuse = saturate(dot(n, l));
    float specular = pow(saturate(dot(reflect(-l, n), v)), SpecularPower) * step(0.0f, dot(n, l));
    float3 colour = BaseColor * (0.3f + 0.7f * diffuse) + sky * ReflectTint * fresnel + specular;
    return float4(colour, 1.0f);
}

float3 Reflection(EnvPixel i)
{
    return reflect(-normalize(CameraPos - i.worldPos), normalize(i.normal));
}

float4 EnvPS(EnvPixel i) : COLOR0
{
    return Shade(i, texCUBE(EnvSampler, Reflection(i)).rgb);
}

float4 FlatEnvPS(EnvPixel i) : COLOR0
{
    float3 r = Reflection(i);
    return Shade(i, tex2D(FlatEnvSampler, float2(0.5f + 0.5f * r.x, 0.5f - 0.5f * r.y)).rgb);
}

technique Reflect
{
    pass P0
    {
        VertexShader = compile vs_2_0 EnvVS();
        PixelShader = compile ps_2_0 EnvPS();
    }
}

technique ReflectFlat
{
    pass P0
    {
        VertexShader = compile vs_2_0 EnvVS();
        PixelShader = compile ps_2_0 FlatEnvPS();
    }
}
