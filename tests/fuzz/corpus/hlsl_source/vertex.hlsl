float4x4 WorldViewProj : register(c0);
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VS_OUT main(float4 pos : POSITION, float2 uv : TEXCOORD0) {
  VS_OUT o; o.pos = mul(pos, WorldViewProj); o.uv = uv; o.col = float4(uv, 0, 1); return o;
}
