0float4x4 WorldViewProj : MatrixWorldViewProjection;
float4 Tint : TintColor = {0.25, 0.5, 0.75, 1};
float Strength : Strength = 2.0;
texture Bump : TextureBump;
textureCUBE Environment : TextureEnvironment;
sampler2D BumpSampler = sampler_state { Texture = <Bump>; MinFilter = Linear; MagFilter = Point; AddressU = Clamp; };
samplerCUBE EnvSampler = sampler_state { Texture = <Environment>; MipFilter = Linear; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) {
    VsOut o; o.pos = mul(pos, WorldViewProj); o.uv = uv; return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
    return tex2D(BumpSampler, uv) * Tint + texCUBE(EnvSampler, float3(uv, 1)) * Strength; }
float4 AddPS(float2 uv : TEXCOORD0) : COLOR0 { return Tint * Strength; }
technique main {
    pass p0 { ZWriteEnable = true; AlphaBlendEnable = false; CullMode = CCW;
              VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
#ifdef ADD_PASS
    pass p1 { AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; ZWriteEnable = false;
              VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 AddPS(); }
#endif
}
