// Shadow pass: the scene from the camera, each pixel projected into the
// light's depth map (matTexture takes it to map coordinates) and compared
// with the depth stored there. White is lit, black is in shadow. Four
// neighbouring texels are compared and blended by their distance (2 x 2
// percentage-closer filtering), so shadow edges are not blocky; a small depth
// bias keeps lit surfaces from shadowing themselves (acne).

float4x4 mat_world_view_proj;
float4x4 matTexture;
float SHADOW_MAP_SIZE = 1024.0f;
// The look of this effect: constants, since no binding sets them by name.
static const float DepthBias = 0.001f;
static const float MaxSlopeBias = 0.02f;

texture DepthMap;
// Register 1: the objects drawn inside this pass set their own texture on
// stage 0 (none, or their material's), which would replace the depth map.
sampler2D DepthSampler : register(s1) = sampler_state
{
    Texture = <DepthMap>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct ShadowVertex
{
    float4 position : POSITION;
    float4 mapCoord : TEXCOORD0;
};

ShadowVertex ShadowVS(float3 position : POSITION)
{
    ShadowVertex o;
    float4 p = float4(position, 1.0f);
    o.position = mul(p, mat_world_view_proj);
    o.mapCoord = mul(p, matTexture);
    return o;
}

// 1 where the stored depth is not nearer to the light than `depth`.
float Lit(float2 uv, float depth, float bias)
{
    return step(depth - bias, tex2D(DepthSampler, uv).r);
}

float4 ShadowPS(float4 mapCoord : TEXCOORD0) : COLOR0
{
    float2 uv = mapCoord.xy / mapCoord.w;
    float depth = mapCoord.z / mapCoord.w;
    float texel = 1.0f / SHADOW_MAP_SIZE;
    // How fast the receiver's depth changes across the map (its slope seen
    // from the light): the filter reads texels up to one away, where a
    // surface at a grazing angle lies deeper than at this pixel, so the bias
    // grows with that slope or the surface shadows itself in stripes (acne).
    float3 dx = ddx(float3(uv, depth));
    float3 dy = ddy(float3(uv, depth));
    float det = dx.x * dy.y - dx.y * dy.x;
    float2 slope = abs(det) > 1e-12f
        ? float2(dy.y * dx.z - dx.y * dy.z, dx.x * dy.z - dy.x * dx.z) / det
        : float2(0.0f, 0.0f);
    float bias = DepthBias + min((abs(slope.x) + abs(slope.y)) * texel * 1.5f, MaxSlopeBias);
    float2 t = uv * SHADOW_MAP_SIZE - 0.5f;
    float2 f = frac(t);
    float2 base = (t - f + 0.5f) * texel;
    float s00 = Lit(base, depth, bias);
    float s10 = Lit(base + float2(texel, 0.0f), depth, bias);
    float s01 = Lit(base + float2(0.0f, texel), depth, bias);
    float s11 = Lit(base + float2(texel, texel), depth, bias);
    float lit = lerp(lerp(s00, s10, f.x), lerp(s01, s11, f.x), f.y);
    // Outside the light's map, or beyond its far plane, nothing casts a shadow.
    float2 inside = step(0.0f, uv) * step(uv, 1.0f);
    float covered = inside.x * inside.y * step(depth, 1.0f);
    lit = lerp(1.0f, lit, covered);
    return float4(lit, lit, lit, 1.0f);
}

technique Shadow_ShadowMap
{
    pass P0
    {
        VertexShader = compile vs_3_0 ShadowVS();
        PixelShader = compile ps_3_0 ShadowPS();
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
    }
}
