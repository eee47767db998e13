// The harbour's water surface. Pass 0 draws the water colour: the refraction of what lies below,
// fading to RefractFogColor (a little lighter on the waves' sunward faces) with the depth the
// depth pass measured, mixed by a Fresnel term with the planar reflection and the environment
// cube, all shifted by three scrolling layers of one bump texture. With USE_SPECULAR_LIGHTSOURCE
// the same pass adds the first light's highlight: one pass
// reads the bump layers once, where a second, additive pass would read them again and blend.
// PlanarVsCubemapFactor moves the mirror from the planar reflection (0) to the cube (1); Contrast
// and Brightness are factors, 1 leaves the reflection as it is.
// Work the current values make invisible is compiled out: USE_PLANAR_REFLECTION_ONLY (while
// PlanarVsCubemapFactor is 0) and USE_CUBEMAP_REFLECTION_ONLY (while it is 1) drop the other
// reflection's lookup; USE_TWO_BUMP_LAYERS (low quality) drops the third bump layer.
// The surface comes pre-transformed to world space, so MatrixWorld is the identity and
// MatrixWorldViewProjection the camera's view x projection.

float4x4 MatrixWorld : MatrixWorld;
float4x4 MatrixWorldViewProjection : MatrixWorldViewProjection;

float4 BumpTexCoordDispl1 : BumpTexCoordDispl1;
float4 BumpTexCoordDispl2 : BumpTexCoordDispl2;
float4 BumpTexCoordDispl3 : BumpTexCoordDispl3;
float BumpTexCoordTile : BumpTexCoordTile = 0.05;
float4 BumpCorrection : BumpCorrection = {0.5, 0.5, 0.5, 0};
float BumpAttenuationMin : BumpAttenuationMin = 0;
float BumpAttenuationMax : BumpAttenuationMax = 1000000;

float RefractAttenuation : RefractAttenuation = 1;
float4 RefractFogColor : RefractFogColor = {0.1, 0.25, 0.3, 1};
#ifdef USE_REFRACTION_TEXTURE
float RefractIntensityPixel : RefractIntensityPixel = 0.02;
float4 RefractShadeColor : RefractShadeColor = {1, 1, 1, 1};
#endif

float ReflectIntensityPixel : ReflectIntensityPixel = 0.02;
float4 ReflectShadeColor : ReflectShadeColor = {1, 1, 1, 1};
float FresnelPow : FresnelPow = 4;
float ReflectionContrast : ReflectionContrast = 1;
float ReflectionBrightness : ReflectionBrightness = 1;
float PlanarVsCubemapFactor : PlanarVsCubemapFactor = 0.8;

float4 ProjectionScale : ProjectionScale = {0.5, 0.5, 1, 1};
float4 ProjectionShift : ProjectionShift = {0, 0, 0, 0};

float4 EyePosition : EyePosition;
float FogDensity2 : FogDensity2 = 0;
float4 FogColor : FogColor;

#if defined(USE_SPECULAR_LIGHTSOURCE) || defined(USE_SPECULAR_PLANAR_TEXTURE)
float SpecularIntensityPixel : SpecularIntensityPixel = 1;
#endif
#ifdef USE_SPECULAR_LIGHTSOURCE
float4 LightPosition : LightPosition;
float4 LightColor : LightColor;
float SpecularPower : SpecularPower = 64;
float SpecularLevel : SpecularLevel = 1;
#endif

texture TextureBump : TextureBump;
textureCUBE TextureEnvironment : TextureEnvironment;
texture TextureReflection : TextureReflection;
texture TextureDepth : TextureDepth;
#ifdef USE_REFRACTION_TEXTURE
texture TextureRefraction : TextureRefraction;
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
texture TextureSpecular : TextureSpecular;
#endif
#ifdef USE_REFLECTION_DEPTH_TEXTURE
texture TextureReflectionDepth : TextureReflectionDepth;
#endif

sampler2D BumpSampler = sampler_state { Texture = <TextureBump>; MinFilter = Linear; MagFilter = Linear;
                                        MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
samplerCUBE EnvironmentSampler = sampler_state { Texture = <TextureEnvironment>; MinFilter = Linear;
                                                 MagFilter = Linear; MipFilter = Linear; };
sampler2D ReflectionSampler = sampler_state { Texture = <TextureReflection>; MinFilter = Linear;
                                              MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler2D DepthSampler = sampler_state { Texture = <TextureDepth>; MinFilter = Point; MagFilter = Point;
                                         MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#ifdef USE_REFRACTION_TEXTURE
sampler2D RefractionSampler = sampler_state { Texture = <TextureRefraction>; MinFilter = Linear;
                                              MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif
#ifdef USE_SPECULAR_PLANAR_TEXTURE
sampler2D SpecularSampler = sampler_state { Texture = <TextureSpecular>; MinFilter = Linear; MagFilter = Linear;
                                            MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif
#ifdef USE_REFLECTION_DEPTH_TEXTURE
sampler2D ReflectionDepthSampler = sampler_state { Texture = <TextureReflectionDepth>; MinFilter = Point;
                                                   MagFilter = Point; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
#endif

// What the pixel shaders read; the vertex shader writes the same and the position.
struct WaterPixel {
    float4 screen : TEXCOORD0;   // clip-space position
    float4 bump01 : TEXCOORD1;   // the first two bump layers' coordinates
    float2 bump2 : TEXCOORD2;
    float3 world : TEXCOORD3;
};
struct WaterVertex {
    float4 position : POSITION;
    float4 screen : TEXCOORD0;
    float4 bump01 : TEXCOORD1;
    float2 bump2 : TEXCOORD2;
    float3 world : TEXCOORD3;
};

WaterVertex WaterVS(float4 position : POSITION)
{
    WaterVertex o;
    float3 world = mul(position, MatrixWorld).xyz;
    o.position = mul(float4(world, 1), MatrixWorldViewProjection);
    o.screen = o.position;
    float2 tiled = world.xy * BumpTexCoordTile;
    o.bump01 = float4(tiled + BumpTexCoordDispl1.xy, tiled * 1.7 + BumpTexCoordDispl2.xy);
    o.bump2 = tiled * 0.6 + BumpTexCoordDispl3.xy;
    o.world = world;
    return o;
}

// The water's normal from the bump layers, flattened with distance.
float3 BumpNormal(WaterPixel i, float eyeDistance)
{
#ifdef USE_TWO_BUMP_LAYERS
    float2 mean = (tex2D(BumpSampler, i.bump01.xy).xy + tex2D(BumpSampler, i.bump01.zw).xy) * 0.5;
#else
    float2 mean = (tex2D(BumpSampler, i.bump01.xy).xy + tex2D(BumpSampler, i.bump01.zw).xy +
                   tex2D(BumpSampler, i.bump2).xy) * (1.0 / 3);
#endif
    float2 slope = (mean - BumpCorrection.xy) * 2;
    float range = max(BumpAttenuationMax - BumpAttenuationMin, 0.001);
    slope *= 1 - saturate((eyeDistance - BumpAttenuationMin) / range);
    return normalize(float3(slope, 1));
}

// Texture coordinates of the water's screen point: the reflection is drawn mirrored, so only the
// refraction and depth lookups flip y.
float2 ScreenCoordinates(float4 screen)
{
    return (screen.xy / screen.w + ProjectionShift.xy) * ProjectionScale.xy;
}

float FogFactor(float eyeDistance)
{
    return exp(-eyeDistance * eyeDistance * FogDensity2);
}

float4 WaterPS(WaterPixel i) : COLOR0
{
    float3 toEye = EyePosition.xyz - i.world;
    float eyeDistance = length(toEye);
    float3 v = toEye / max(eyeDistance, 0.001);
    float3 n = BumpNormal(i, eyeDistance);
    float2 base = ScreenCoordinates(i.screen);
    float2 below = float2(base.x + 0.5, 0.5 - base.y);
    float2 above = base + 0.5;

    float depth = tex2D(DepthSampler, below).r;
    float murk = saturate(depth * RefractAttenuation);
    // Deep water is not one flat colour: the faces of the waves turned east, to the low sun, show
    // a little lighter, so the sea keeps its waves seen from straight above too.
    float3 deep = RefractFogColor.rgb * (1 + 0.6 * n.x);
#ifdef USE_REFRACTION_TEXTURE
    // The waves shift the view below; where the shifted view meets nothing under the water (the
    // land above it on screen, or open water), it would bring the murk into the shallows in spots:
    // the unshifted view is read there.
    float2 shifted = below + n.xy * RefractIntensityPixel;
    float2 through = saturate(tex2D(DepthSampler, shifted).r * RefractAttenuation) < 1 ? shifted : below;
    float3 refracted = tex2D(RefractionSampler, through).rgb * RefractShadeColor.rgb;
    refracted = lerp(refracted, deep, murk);
#else
    float3 refracted = deep;
#endif

    float2 mirrorShift = n.xy * ReflectIntensityPixel;
#ifdef USE_REFLECTION_DEPTH_TEXTURE
    // Drawn through the mirrored camera, as the reflection is: read where the reflection is read.
    mirrorShift *= saturate(tex2D(ReflectionDepthSampler, above).r);
#endif
#if defined(USE_CUBEMAP_REFLECTION_ONLY)
    float3 reflected = texCUBE(EnvironmentSampler, reflect(-v, n)).rgb;
#elif defined(USE_PLANAR_REFLECTION_ONLY)
    float3 reflected = tex2D(ReflectionSampler, above + mirrorShift).rgb;
#else
    float3 planar = tex2D(ReflectionSampler, above + mirrorShift).rgb;
    float3 cube = texCUBE(EnvironmentSampler, reflect(-v, n)).rgb;
    float3 reflected = lerp(planar, cube, PlanarVsCubemapFactor);
#endif
    reflected = saturate(((reflected - 0.5) * ReflectionContrast + 0.5) * ReflectionBrightness) * ReflectShadeColor.rgb;

    float fresnel = pow(1 - saturate(dot(v, n)), FresnelPow);
    float3 color = lerp(refracted, reflected, saturate(fresnel));
#ifdef USE_SPECULAR_PLANAR_TEXTURE
    color += tex2D(SpecularSampler, above + mirrorShift).rgb * SpecularIntensityPixel;
#endif
    float fog = FogFactor(eyeDistance);
    // Clamped as the target would clamp it before the highlight is added to it.
    float3 water = saturate(lerp(FogColor.rgb, color, fog));
#ifdef USE_SPECULAR_LIGHTSOURCE
    float3 h = normalize(normalize(LightPosition.xyz - i.world) + v);
    float highlight = pow(saturate(dot(n, h)), SpecularPower) * SpecularLevel * SpecularIntensityPixel;
    water += saturate(LightColor.rgb * highlight * fog);
#endif
    return float4(water, 1);
}

// Shader model 3: with the highlight in it, the one pass outgrows ps_2_0's instruction count.
technique main {
    pass water {
        AlphaBlendEnable = false; AlphaTestEnable = false; FogEnable = false; ZWriteEnable = true;
        VertexShader = compile vs_3_0 WaterVS();
        PixelShader = compile ps_3_0 WaterPS();
    }
}
