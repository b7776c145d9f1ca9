// A light record set in one piece with SetValue, laid out as Direct3D's
// D3DLIGHT9 (104 bytes), and a vertex shader chosen from an array by an
// integer parameter, as skinning effects choose theirs by bone count.
struct Light {
    int Type;
    float4 Diffuse;
    float4 Specular;
    float4 Ambient;
    float3 Position;
    float3 Direction;
    float Range;
    float Falloff;
    float Attenuation0, Attenuation1, Attenuation2;
    float Theta;
    float Phi;
};

Light SceneLight;
int Variant = 0;
float4x4 WorldViewProj;

// Shows the record: red from Diffuse, green from Direction.z, blue from Phi,
// black unless it is a spot light (type 2).
float4 RecordPS() : COLOR0 {
    float show = SceneLight.Type == 2 ? 1.0 : 0.0;
    return float4(SceneLight.Diffuse.r, SceneLight.Direction.z, SceneLight.Phi, 1.0) * show;
}

void ShiftVS(float4 position : POSITION, out float4 clip : POSITION, uniform float shift) {
    clip = mul(position, WorldViewProj);
    clip.x += shift * clip.w;  // a quarter of the screen per half unit
}

VertexShader Variants[3] = {
    compile vs_2_0 ShiftVS(-0.5),
    compile vs_2_0 ShiftVS(0.0),
    compile vs_2_0 ShiftVS(0.5),
};

technique Record {
    pass P0 {
        VertexShader = (Variants[Variant]);
        PixelShader = compile ps_2_0 RecordPS();
    }
}

// No shader at all: drawn by the fixed function with the pass's states.
technique FixedFunction {
    pass P0 {
        Lighting = FALSE;
        AlphaBlendEnable = TRUE;
        SrcBlend = ONE;
        DestBlend = ONE;
    }
}
