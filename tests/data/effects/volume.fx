// A 3D texture read through a volume sampler, one slice chosen by a parameter.
texture3D Volume;
float Slice = 0.25f;

sampler3D VolumeSampler = sampler_state {
    Texture = <Volume>;
    MinFilter = POINT;
    MagFilter = POINT;
    AddressW = Clamp;
};

float4 SlicePS(float2 uv : TEXCOORD0) : COLOR0 {
    return tex3D(VolumeSampler, float3(uv, Slice));
}

technique Slices {
    pass P0 {
        VertexShader = NULL;
        PixelShader = compile ps_2_0 SlicePS();
    }
}
