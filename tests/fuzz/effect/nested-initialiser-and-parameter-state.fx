float4 c < string n = "a"; > = { {1, 2}, -(3 * 4), normalize(float3(0,0,0)) };
technique T { pass { ZEnable = <c>; } }
