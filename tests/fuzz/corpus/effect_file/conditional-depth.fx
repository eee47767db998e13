#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 0
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 1
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 2
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 3
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 4
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 5
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 6
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 7
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 8
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 9
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 10
#if defined(USE_SPECULAR_PLANAR_TEXTURE) || 11
#define SCALE(v) (v)
#elif 0
#define SCALE(v) (-v)
#endif
#endif
#endif
#endif
#endif
#endif
#endif
#endif
#endif
#endif
#endif
#endif
#ifndef COLOR
#ifdef USE_REFRACTION_TEXTURE
#define COLOR(uv) float4(uv, 1, 1)
#else
#define COLOR(uv) float4(uv, 0, 1)
#endif
#endif
#undef NOTHING
#line 40
float4x4 WorldViewProj : MatrixWorldViewProjection;
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut VS(float4 pos : POSITION, float2 uv : TEXCOORD0) { VsOut o; o.pos = mul(pos, WorldViewProj); o.uv = SCALE(uv); return o; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return COLOR(uv); }
technique main { pass p0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
