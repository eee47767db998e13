sampler2D Base : register(s0);
float4 Tint : register(c2);
float4 main(float2 uv : TEXCOORD0, float4 col : COLOR0) : COLOR {
  float4 c = tex2D(Base, uv) * col;
  if (c.a < 0.5) clip(-1);
  return lerp(c, Tint, 0.25);
}
