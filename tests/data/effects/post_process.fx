// A post-process pass on a full-screen quad, without a vertex shader of its
// own: the fixed-function vertex stage feeds it.
texture Source;
float4 Tint = {1.0f, 1.0f, 1.0f, 1.0f};

sampler SourceSampler = sampler_state {
    Texture = <Source>;
    MinFilter = POINT;
    MagFilter = POINT;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4 InvertPS(float2 uv : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(SourceSampler, uv);
    return float4((1.0 - c.rgb) * Tint.rgb, 1.0);
}

technique Invert {
    pass P0 {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 InvertPS();
        ZEnable = FALSE;
    }
}
