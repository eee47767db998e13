0float4 VS(float4 p : POSITION) : POSITION { return p; }
texture T;
sampler S = sampler_state { Texture = <T>;
technique { pass { VertexShader = compile vs_2_0 VS();
