float4x4 WorldViewProj : regis pos : POSITION; float3 uv : TEX: regis pos : POSITION; float3 uv : TEXCOORD0; floa
  VS_OUT o; o.pos = ml }
