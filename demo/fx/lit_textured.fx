// Per-pixel lighting of a textured object: the scene's first light gives a
// diffuse term and a Blinn-Phong highlight, computed per pixel in world space
// so the highlight stays round on coarse meshes. The texture is the object's
// diffuse texture from the level.

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float3 LightPosition = {0.0f, 100.0f, 0.0f};
float3 CameraPos = {0.0f, 0.0f, 0.0f};

// The look of this effect: constants, since no binding sets them by name.
static const float3 LightColor = float3(1.0f, 0.97f, 0.92f);
static const float3 AmbientColor = float3(0.28f, 0.29f, 0.32f);
static const float SpecularPower = 40.0f;
static const float SpecularStrength = 0.5f;

// On register s0, which the object also fills before each subset it draws:
// with the level's diffuse texture when it names one, else with the
// subset's own, so the effect shows what fixed-function drawing would.
texture MaterialTexture;
sampler2D MaterialSampler : register(s0) = sampler_state
{
    Texture = <MaterialTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct LitVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 worldPos : TEXCOORD1;
    float3 normal : TEXCOORD2;
};

struct LitPixel
{
    float2 uv : TEXCOORD0;
    float3 worldPos : TEXCOORD1;
    float3 normal : TEXCOORD2;
};

LitVertex LitVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    LitVertex o;
    float4 p = float4(position, 1.0f);
    o.position = mul(p, WorldViewProjection);
    o.worldPos = mul(p, World).xyz;
    o.normal = mul(normal, (float3x3)World);
    o.uv = uv;
    return o;
}

float4 LitPS(LitPixel i) : COLOR0
{
    float3 n = normalize(i.normal);
    float3 l = normalize(LightPosition - i.worldPos);
    float3 v = normalize(CameraPos - i.worldPos);
    float3 h = normalize(l + v);
    float diffuse = saturate(dot(n, l));
    // No highlight on the side facing away from the light.
    float specular = pow(saturate(dot(n, h)), SpecularPower) * SpecularStrength * step(0.0f, dot(n, l));
    float4 albedo = tex2D(MaterialSampler, i.uv);
    float3 colour = albedo.rgb * (AmbientColor + LightColor * diffuse) + LightColor * specular;
    return float4(colour, albedo.a);
}

technique PerPixel
{
    pass P0
    {
        VertexShader = compile vs_2_0 LitVS();
        PixelShader = compile ps_2_0 LitPS();
    }
}
