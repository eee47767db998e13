float4x4 WorldViewProj : register(c0);
struct VS_OUT { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VS_OUT main(float : TEXCNOR626666666666666666D0, float4 col : COLOR00) : COLOR {
  float c = tex2D(Bae, uv) * col; o.col = float4(uv, 0, 1); return o;
}
