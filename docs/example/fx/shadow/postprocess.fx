// Post-processing of the finished scene picture, drawn over the whole screen:
// dark outlines where the brightness changes sharply, a filmic colour grade
// (more contrast, warm highlights, cool shadows, a little more saturation)
// and a vignette that darkens the corners.
//
// The screen quad's vertices are already in clip space, so they pass
// through unchanged.

texture Texture;
sampler2D SceneSampler = sampler_state
{
    Texture = <Texture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

// The look of this effect: constants, since no binding sets them by name.
static const float2 TexelSize = float2(0.00125f, 0.0016667f);  // one texel of the 800 x 600 scene picture
static const float OutlineStrength = 0.85f;
static const float VignetteStrength = 0.6f;
static const float Saturation = 1.2f;

struct QuadVertex
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

QuadVertex PostVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadVertex o;
    o.position = float4(position.xy, 0.0f, 1.0f);
    o.uv = uv;
    return o;
}

float Luminance(float3 c)
{
    return dot(c, float3(0.299f, 0.587f, 0.114f));
}

float4 PostPS(float2 uv : TEXCOORD0) : COLOR0
{
    float3 c = tex2D(SceneSampler, uv).rgb;
    float left = Luminance(tex2D(SceneSampler, uv - float2(TexelSize.x, 0.0f)).rgb);
    float right = Luminance(tex2D(SceneSampler, uv + float2(TexelSize.x, 0.0f)).rgb);
    float up = Luminance(tex2D(SceneSampler, uv - float2(0.0f, TexelSize.y)).rgb);
    float down = Luminance(tex2D(SceneSampler, uv + float2(0.0f, TexelSize.y)).rgb);
    float edge = saturate((abs(right - left) + abs(down - up)) * 3.0f - 0.15f);
    c *= 1.0f - edge * OutlineStrength;

    float y = Luminance(c);
    c = lerp(float3(y, y, y), c, Saturation);
    c = saturate(c);
    c = lerp(c, c * c * (3.0f - 2.0f * c), 0.6f);                        // S-curve contrast
    c *= lerp(float3(0.88f, 0.97f, 1.08f), float3(1.08f, 1.0f, 0.88f), y); // cool shadows, warm lights

    float2 fromCentre = (uv - 0.5f) * float2(1.0f, 0.75f) * 2.0f;
    float vignette = 1.0f - VignetteStrength * smoothstep(0.45f, 1.25f, dot(fromCentre, fromCentre));
    return float4(saturate(c * vignette), 1.0f);
}

technique a_POST
{
    pass P0
    {
        VertexShader = compile vs_3_0 PostVS();
        PixelShader = compile ps_3_0 PostPS();
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = false;
        CullMode = None;
    }
}
