samplerCUBE Sky : register(s1);
float4 main(float3 dir : TEXCOORD1, float2 vpos : VPOS) : COLOR0 {
  float4 s = 0; for (int i = 0; i < 4; ++i) s += texCUBE(Sky, dir * (i + 1));
  return s / 4;
}
