// Polished metal: the sky cube map reflected about the surface normal, more
// of it at grazing angles (Schlick's Fresnel term), over a dark base lit by
// the scene's first light, with a sharp highlight from that light.

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float3 CameraPos = {0.0f, 0.0f, 0.0f};
float3 LightPosition = {0.0f, 100.0f, 0.0f};

// The look of this effect: constants, since no binding sets them by name.
static const float3 BaseColor = float3(0.10f, 0.11f, 0.12f);
static const float3 ReflectTint = float3(0.92f, 0.94f, 0.97f);
static const float ReflectAtNormal = 0.55f;
static const float SpecularPower = 96.0f;

texture g_txEnvMap;
samplerCUBE EnvSampler = sampler_state
{
    Texture = <g_txEnvMap>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Clamp;
    AddressV = Clamp;
    AddressW = Clamp;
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

float4 EnvPS(EnvPixel i) : COLOR0
{
    float3 n = normalize(i.normal);
    float3 v = normalize(CameraPos - i.worldPos);
    float3 l = normalize(LightPosition - i.worldPos);
    float3 r = reflect(-v, n);
    float3 sky = texCUBE(EnvSampler, r).rgb;
    float facing = 1.0f - saturate(dot(n, v));
    float fresnel = ReflectAtNormal + (1.0f - ReflectAtNormal) * facing * facing * facing * facing * facing;
    float diffuse = saturate(dot(n, l));
    float specular = pow(saturate(dot(reflect(-l, n), v)), SpecularPower) * step(0.0f, dot(n, l));
    float3 colour = BaseColor * (0.3f + 0.7f * diffuse) + sky * ReflectTint * fresnel + specular;
    return float4(colour, 1.0f);
}

technique Reflect
{
    pass P0
    {
        VertexShader = compile vs_2_0 EnvVS();
        PixelShader = compile ps_2_0 EnvPS();
    }
}
