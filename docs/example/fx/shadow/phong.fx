// Phong shading per pixel: ambient, diffuse and a specular highlight from the
// light at LightPos, seen from View_Pos, on a neutral clay-coloured surface,
// so the shape and the light read clearly whatever the textures are.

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

struct PhongVertex
{
    float4 position : POSITION;
    float3 worldPos : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct PhongPixel
{
    float3 worldPos : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

PhongVertex PhongVS(float3 position : POSITION, float3 normal : NORMAL)
{
    PhongVertex o;
    float4 p = float4(position, 1.0f);
    o.position = mul(p, mat_World_View_Proj);
    o.worldPos = mul(p, matWorld).xyz;
    o.normal = mul(normal, (float3x3)matWorld);
    return o;
}

float4 PhongPS(PhongPixel i) : COLOR0
{
    float3 n = normalize(i.normal);
    float3 l = normalize(LightPos.xyz - i.worldPos);
    float3 v = normalize(View_Pos.xyz - i.worldPos);
    float diffuse = saturate(dot(n, l));
    float3 r = reflect(-l, n);
    float specular = pow(saturate(dot(r, v)), Shininess) * SpecularStrength * step(0.0f, dot(n, l));
    float3 colour = SurfaceColor * (AmbientColor + LightColor * diffuse) + LightColor * specular;
    return float4(colour, 1.0f);
}

technique Phong
{
    pass P0
    {
        VertexShader = compile vs_2_0 PhongVS();
        PixelShader = compile ps_2_0 PhongPS();
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
    }
}
