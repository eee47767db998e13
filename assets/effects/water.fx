// The plain water surface: one scrolling bump layer shifts the planar reflection and the
// refraction; the refraction fades to RefractFogColor with depth; a Fresnel term mixes the two.
// Pass 1 (USE_SPECULAR_LIGHTSOURCE) adds the first light's highlight. Same parameters as
// JapaneseWater.fx, fewer of them read.

float4x4 MatrixWorldViewProjection : MatrixWorldViewProjection;
float4 BumpTexCoordDispl1 : BumpTexCoordDispl1;
float BumpTexCoordTile : BumpTexCoordTile = 0.05;
float4 BumpCorrection : BumpCorrection = {0.5, 0.5, 0.5, 0};
float RefractAttenuation : RefractAttenuation = 1;
float4 RefractFogColor : RefractFogColor = {0.1, 0.25, 0.3, 1};
float ReflectIntensityPixel : ReflectIntensityPixel = 0.02;
float4 ReflectShadeColor : ReflectShadeColor = {1, 1, 1, 1};
float FresnelPow : FresnelPow = 4;
float4 ProjectionScale : ProjectionScale = {0.5, 0.5, 1, 1};
float4 ProjectionShift : ProjectionShift = {0, 0, 0, 0};
float4 EyePosition : EyePosition;
#ifdef USE_SPECULAR_LIGHTSOURCE
float4 LightPosition : LightPosition;
float4 LightColor : LightColor;
float SpecularPower : SpecularPower = 64;
float SpecularLevel : SpecularLevel = 1;
#endif

texture TextureBump : TextureBump;
texture TextureReflection : TextureReflection;
texture TextureDepth : TextureDepth;
sampler2D BumpSampler = sampler_state { Texture = <TextureBump>; MinFilter = Linear; MagFilter = Linear;
                                        MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D ReflectionSampler = sampler_state { Texture = <TextureReflection>; MinFilter = Linear;
                                              MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D DepthSampler = sampler_state { Texture = <TextureDepth>; MinFilter = Point; MagFilter = Point;
                                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#ifdef USE_REFLECTION_DEPTH_TEXTURE
texture TextureReflectionDepth : TextureReflectionDepth;
sampler2D ReflectionDepthSampler = sampler_state { Texture = <TextureReflectionDepth>; MinFilter = Point;
                                                   MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif
#ifdef USE_REFRACTION_TEXTURE
float RefractIntensityPixel : RefractIntensityPixel = 0.02;
texture TextureRefraction : TextureRefraction;
sampler2D RefractionSampler = sampler_state { Texture = <TextureRefraction>; MinFilter = Linear;
                                              MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

// What the pixel shaders read; the vertex shader writes the same and the position.
struct WaterPixel {
    float4 screen : TEXCOORD0;
    float2 bump : TEXCOORD1;
    float3 world : TEXCOORD2;
};
struct WaterVertex {
    float4 position : POSITION;
    float4 screen : TEXCOORD0;
    float2 bump : TEXCOORD1;
    float3 world : TEXCOORD2;
};

WaterVertex WaterVS(float4 position : POSITION)
{
    WaterVertex o;
    o.position = mul(position, MatrixWorldViewProjection);
    o.screen = o.position;
    o.bump = position.xy * BumpTexCoordTile + BumpTexCoordDispl1.xy;
    o.world = position.xyz;
    return o;
}

float3 BumpNormal(float2 uv)
{
    return normalize(float3((tex2D(BumpSampler, uv).xy - BumpCorrection.xy) * 2, 1));
}

float4 WaterPS(WaterPixel i) : COLOR0
{
    float3 v = normalize(EyePosition.xyz - i.world);
    float3 n = BumpNormal(i.bump);
    float2 base = (i.screen.xy / i.screen.w + ProjectionShift.xy) * ProjectionScale.xy;
    float2 below = float2(base.x + 0.5, 0.5 - base.y);
    float2 mirrorShift = n.xy * ReflectIntensityPixel;
#ifdef USE_REFLECTION_DEPTH_TEXTURE
    // Close above the water the mirror image moves less with the waves.
    mirrorShift *= saturate(tex2D(ReflectionDepthSampler, base + 0.5).r);
#endif
    float3 reflected = tex2D(ReflectionSampler, base + 0.5 + mirrorShift).rgb * ReflectShadeColor.rgb;
#ifdef USE_REFRACTION_TEXTURE
    float murk = saturate(tex2D(DepthSampler, below).r * RefractAttenuation);
    float3 refracted = lerp(tex2D(RefractionSampler, below + n.xy * RefractIntensityPixel).rgb, RefractFogColor.rgb, murk);
#else
    float3 refracted = RefractFogColor.rgb;
#endif
    float fresnel = pow(1 - saturate(dot(v, n)), FresnelPow);
    return float4(lerp(refracted, reflected, saturate(fresnel)), 1);
}

#ifdef USE_SPECULAR_LIGHTSOURCE
float4 HighlightPS(WaterPixel i) : COLOR0
{
    float3 v = normalize(EyePosition.xyz - i.world);
    float3 h = normalize(normalize(LightPosition.xyz - i.world) + v);
    float highlight = pow(saturate(dot(BumpNormal(i.bump), h)), SpecularPower) * SpecularLevel;
    return float4(LightColor.rgb * highlight, 1);
}
#endif

technique main {
    pass water {
        AlphaBlendEnable = false; AlphaTestEnable = false; FogEnable = false; ZWriteEnable = true;
        VertexShader = compile vs_2_0 WaterVS();
        PixelShader = compile ps_2_0 WaterPS();
    }
#ifdef USE_SPECULAR_LIGHTSOURCE
    pass highlight {
        AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; AlphaTestEnable = false; FogEnable = false;
        ZWriteEnable = false; ZFunc = LessEqual;
        VertexShader = compile vs_2_0 WaterVS();
        PixelShader = compile ps_2_0 HighlightPS();
    }
#endif
}
