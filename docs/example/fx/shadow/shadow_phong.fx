// Phong shading per pixel, as phong.fx, with the shadow pass's result: the
// screen-sized shadow mask (white lit, black shadowed) is read at this
// pixel's place on the screen and takes away the light's diffuse and
// specular terms where the light is blocked; ambient light stays.

float4x4 mat_World_View_Proj;
float4x4 matWorld;
float4 View_Pos = {0.0f, 0.0f, 0.0f, 1.0f};
float4 LightPos = {0.0f, 100.0f, 0.0f, 1.0f};

// The look of this effect: constants, since no binding sets them by name.
static const float3 SurfaceColor = float3(0.74f, 0.71f, 0.66f);
static const float3 LightColor = float3(1.0f, 0.98f, 0.94f);
static const float3 AmbientColor = float3(0.22f, 0.23f, 0.26f);
static const float Shininess = 48.0f;
static const float SpecularStrength = 0.6f;

texture ShadowMap;
// Register 1: each object sets its own texture on stage 0 while it draws
// inside the pass, which would replace the shadow mask.
sampler2D ShadowSampler : register(s1) = sampler_state
{
    Texture = <ShadowMap>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct ShadowPhongVertex
{
    float4 position : POSITION;
    float3 worldPos : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float4 screen : TEXCOORD2;  // the clip position again: the pixel stage cannot read POSITION
};

struct ShadowPhongPixel
{
    float3 worldPos : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float4 screen : TEXCOORD2;
};

ShadowPhongVertex ShadowPhongVS(float3 position : POSITION, float3 normal : NORMAL)
{
    ShadowPhongVertex o;
    float4 p = float4(position, 1.0f);
    o.position = mul(p, mat_World_View_Proj);
    o.worldPos = mul(p, matWorld).xyz;
    o.normal = mul(normal, (float3x3)matWorld);
    o.screen = o.position;
    return o;
}

float4 ShadowPhongPS(ShadowPhongPixel i) : COLOR0
{
    // Clip space to texture space: y goes down in textures.
    float2 uv = i.screen.xy / i.screen.w * float2(0.5f, -0.5f) + 0.5f;
    float shadow = tex2D(ShadowSampler, uv).r;
    float3 n = normalize(i.normal);
    float3 l = normalize(LightPos.xyz - i.worldPos);
    float3 v = normalize(View_Pos.xyz - i.worldPos);
    float diffuse = saturate(dot(n, l));
    float3 r = reflect(-l, n);
    float specular = pow(saturate(dot(r, v)), Shininess) * SpecularStrength * step(0.0f, dot(n, l));
    float3 colour = SurfaceColor * (AmbientColor + LightColor * diffuse * shadow) + LightColor * specular * shadow;
    return float4(colour, 1.0f);
}

technique Shadow_Phong
{
    pass P0
    {
        VertexShader = compile vs_2_0 ShadowPhongVS();
        PixelShader = compile ps_2_0 ShadowPhongPS();
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
    }
}
