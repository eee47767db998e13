#define SCALE(v) ((v) * 2.0)
#define MIX(a, b, t) lerp(a, b, t)
#define COLOR(uv) MIX(float4(uv, 0, 1), float4(1, 1, 1, 1), 0.5)
float4x4 WorldViewProj : MatrixWorldViewProjection;
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) { VsOut o; o.pos = mul(pos, WorldViewProj); o.uv = SCALE(uv); return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return COLOR(uv); }
technique main { pass p0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
