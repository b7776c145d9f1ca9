// Depth pass of shadow mapping: the scene seen from the light, each pixel's
// depth (0 at the light's near plane, 1 at its far plane) written into the
// red channel of a 32-bit float target, which the shadow pass compares with.

float4x4 mat_light_world_view_proj;

struct DepthVertex
{
    float4 position : POSITION;
    float2 depth : TEXCOORD0;  // clip z and w, divided per pixel
};

DepthVertex DepthVS(float3 position : POSITION)
{
    DepthVertex o;
    o.position = mul(float4(position, 1.0f), mat_light_world_view_proj);
    o.depth = o.position.zw;
    return o;
}

float4 DepthPS(float2 depth : TEXCOORD0) : COLOR0
{
    float d = depth.x / depth.y;
    return float4(d, d, d, 1.0f);
}

technique Shadow_Depth
{
    pass P0
    {
        VertexShader = compile vs_2_0 DepthVS();
        PixelShader = compile ps_2_0 DepthPS();
        ZEnable = true;
        ZWriteEnable = true;
        AlphaBlendEnable = false;
        // Both faces, so thin and open meshes cast their shadow too.
        CullMode = None;
    }
}
