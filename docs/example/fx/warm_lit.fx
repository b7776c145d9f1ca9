// The example effect of docs/scene-folder.md: each subset's own texture, lit
// per pixel by the scene's first light in a warm colour over a dim ambient
// term. A side facing away from the light shows its texture at 0.3 of its
// brightness, a side facing it at (1.0, 0.85, 0.7).

// Set by the viewer before every draw, under these names (docs/effects.md).
float4x4 WorldViewProjection;
float4x4 World;
float3 LightPosition = {0.0f, 0.0f, 0.0f};

// The effect's own look: the level cannot set parameters, so constants do.
static const float3 Ambient = float3(0.3f, 0.3f, 0.3f);
static const float3 LightColour = float3(0.7f, 0.55f, 0.4f);

// Register s0 holds each subset's texture while the subset is drawn: the
// material's own here, or the level's diffuse_texture when it gives one.
sampler2D SubsetTexture : register(s0) = sampler_state
{
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct WarmVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 worldPos : TEXCOORD1;
    float3 normal : TEXCOORD2;
};

WarmVertex WarmVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    WarmVertex o;
    float4 p = float4(position, 1.0f);
    o.position = mul(p, WorldViewProjection);
    o.worldPos = mul(p, World).xyz;
    o.normal = normal;  // World only moves an object, so normals stay as they are
    o.uv = uv;
    return o;
}

float4 WarmPS(float2 uv : TEXCOORD0, float3 worldPos : TEXCOORD1, float3 normal : TEXCOORD2) : COLOR0
{
    float3 toLight = normalize(LightPosition - worldPos);
    float lit = saturate(dot(normalize(normal), toLight));
    float3 albedo = tex2D(SubsetTexture, uv).rgb;
    return float4(albedo * (Ambient + LightColour * lit), 1.0f);
}

float4 UnlitPS(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(SubsetTexture, uv).rgb, 1.0f);
}

// The first technique is the one drawn when the effect list names none
// that the file has.
technique Unlit
{
    pass P0
    {
        VertexShader = compile vs_2_0 WarmVS();
        PixelShader = compile ps_2_0 UnlitPS();
    }
}

technique Warm
{
    pass P0
    {
        VertexShader = compile vs_2_0 WarmVS();
        PixelShader = compile ps_2_0 WarmPS();
    }
}
