// Shared by the project's test effects: the transforms every one of them takes.
float4x4 World : World;
float4x4 WorldViewProj : WorldViewProjection;

struct MeshIn {
    float4 Position : POSITION;
    float3 Normal : NORMAL;
    float2 Uv : TEXCOORD0;
};
