/*
 * Builds GLSL 3.30 source that reproduces the Direct3D 9 fixed-function pipeline for one
 * FixedFunctionKey. The vertex generator either undoes pretransformed screen coordinates or
 * transforms, lights, fogs and generates texture coordinates. The fragment generator runs the
 * enabled stages in order into cur or temp, then adds specular, fog and the alpha test. Both sides
 * build their interface from Varyings and StageTextured, so the vertex outputs and fragment inputs
 * match. ValidateFixedStages must pass first, since an operation Operation cannot express would
 * leave an empty expression in the fragment source.
 */
#include "platform/d3d9/GLFixedFunction.h"

#include <cstdio>

namespace platform::d3d9 {
namespace {

// Output longer than 255 characters is cut off by snprintf, and unused trailing arguments are
// ignored, so Format("vTex%d", 3) yields "vTex3".
std::string Format(const char* format, int a, int b = 0, int c = 0)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// COLOR1 and COLOR2 read the vertex diffuse or specular attribute; any other source,
// D3DMCS_MATERIAL included, uses the given uniform name.
const char* MaterialColor(uint8_t source, const char* material)
{
    switch (source) {
    case D3DMCS_COLOR1: return "aDiffuse";
    case D3DMCS_COLOR2: return "aSpecular";
    default: return material;
    }
}

// Stages that sample a texture get an interpolated coordinate set; the others get none, which
// keeps the varyings (and the rasteriser's work) small.
bool StageTextured(const FixedFunctionKey& key, int stage)
{
    // Stage processing ends at the first disabled stage, so a stage counts only if none up to and
    // including it is disabled: with stage 1 disabled, stage 2 gets no coordinate even with a
    // texture.
    for (int i = 0; i <= stage; ++i)
        if (key.Stages[i].ColorOp == D3DTOP_DISABLE)
            return false;
    return key.Stages[stage].Texture != 0;
}

// Called with "out" by the vertex generator and "in" by the fragment one, so names, order and
// qualifiers agree. Only the two colours can be flat. vFog exists for vertex fog, vEyeDepth for
// table fog, never both.
std::string Varyings(const FixedFunctionKey& key, const char* direction)
{
    const std::string dir = direction;
    const char* interp = key.Flat ? "flat " : "";
    std::string s = interp + dir + " vec4 vDiffuse;\n" + interp + dir + " vec4 vSpecular;\n";
    for (int i = 0; i < 8; ++i)
        if (StageTextured(key, i))
            s += dir + Format(" vec4 vTex%d;\n", i);
    if (key.FogMode && !key.FogTable)
        s += dir + " float vFog;\n";
    if (key.FogMode && key.FogTable)
        s += dir + " float vEyeDepth;\n";
    return s;
}

// True when the stage's expressions read texN: some colour or alpha argument selects the texture,
// or either operation is BLENDTEXTUREALPHA. A disabled stage never counts; without this the
// fragment stage sets texN to 1 instead of sampling.
bool StageUsesTexture(const FixedStageKey& s)
{
    auto refers = [](uint8_t arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    const bool colorOn = s.ColorOp != D3DTOP_DISABLE;
    return colorOn && (refers(s.ColorArg0) || refers(s.ColorArg1) || refers(s.ColorArg2) || refers(s.AlphaArg0) ||
                       refers(s.AlphaArg1) || refers(s.AlphaArg2) || s.ColorOp == D3DTOP_BLENDTEXTUREALPHA ||
                       s.AlphaOp == D3DTOP_BLENDTEXTUREALPHA);
}

}  // namespace

// The shader declares fixed attribute locations, every uniform any path may need, the Varyings
// outputs and one vec4 per shaderVaryings name. Its main then positions, clips, lights, fogs and
// generates coordinates in that order before filling those extra outputs.
std::string GenerateFixedVertexShader(const FixedFunctionKey& key, const std::vector<std::string>& shaderVaryings)
{
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPos;\nlayout(location = 1) in vec3 aNormal;\n"
         "layout(location = 2) in vec4 aDiffuse;\nlayout(location = 3) in vec4 aSpecular;\n";
    for (int i = 0; i < 8; ++i)
        s += Format("layout(location = %d) in vec4 aTex%d;\n", kAttrTexCoord0 + i, i);
    s += "uniform mat4 uWorld, uView, uProj, uWorldView, uNormalMatrix;\nuniform mat4 uTexMatrix[8];\n"
         "uniform vec4 uViewportPT;\nuniform vec2 uPosFixup;\nuniform vec4 uClipPlane[6];\n"
         "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n"
         "uniform vec4 uGlobalAmbient;\nuniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8];\n"
         "uniform vec4 uLightPosition[8], uLightDirection[8], uLightAttenuation[8], uLightSpot[8];\n"
         "uniform vec4 uFogParams;\n";
    s += Varyings(key, "out");
    for (const std::string& name : shaderVaryings)
        s += "out vec4 " + name + ";\n";
    s += "void main() {\n";
    // With a viewport at (0, 0) of size 640x480, pixel x = 320 maps to 0 and y = 0 to 1, the top
    // edge; multiplying by w = 1 / RHW lets the later divide return these values. A zero RHW is
    // taken as w = 1.
    if (key.PreTransformed) {
        // Screen position in pixels with reciprocal w: back to Direct3D clip space, keeping w for
        // perspective-correct interpolation.
        s += "  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;\n"
             "  vec4 clip = vec4((aPos.x - uViewportPT.x) * 2.0 / uViewportPT.z - 1.0,\n"
             "                   1.0 - (aPos.y - uViewportPT.y) * 2.0 / uViewportPT.w, aPos.z, 1.0) * w;\n"
             "  vec4 eye = vec4(0.0, 0.0, 0.0, 1.0);\n  vec3 normal = vec3(0.0, 0.0, 1.0);\n"
             "  vec4 worldPos = vec4(0.0);\n";
    } else {
        s += "  vec4 worldPos = uWorld * aPos;\n  vec4 eye = uWorldView * aPos;\n  vec4 clip = uProj * eye;\n";
        if (key.HasNormal) {
            s += "  vec3 normal = mat3(uNormalMatrix) * aNormal;\n";
            if (key.NormalizeNormals)
                s += "  normal = normalize(normal);\n";
        } else {
            // With a zero normal every dot product with L or the half vector is 0, so lights add
            // ambient but no diffuse or specular.
            s += "  vec3 normal = vec3(0.0);\n";
        }
    }
    // Direct3D samples at integer pixel positions and its y axis points down; the framebuffer
    // keeps Direct3D's row order, so only the half-pixel offset and the y sign change here.
    s += "  gl_Position = vec4(clip.x + clip.w * uPosFixup.x, -clip.y + clip.w * uPosFixup.y, clip.z, clip.w);\n";
    for (int i = 0; i < 6; ++i) {
        // ClipPlanes is a bitmask: 0b101 enables planes 0 and 2, each clipping where dot(plane,
        // world position) is negative.
        if (key.ClipPlanes & (1 << i))
            s += Format("  gl_ClipDistance[%d] = dot(uClipPlane[%d], worldPos);\n", i, i);
    }

    if (key.Lighting && !key.PreTransformed) {
        s += std::string("  vec4 mDiffuse = ") + MaterialColor(key.DiffuseSource, "uMatDiffuse") + ";\n";
        s += std::string("  vec4 mAmbient = ") + MaterialColor(key.AmbientSource, "uMatAmbient") + ";\n";
        s += std::string("  vec4 mSpecular = ") + MaterialColor(key.SpecularSource, "uMatSpecular") + ";\n";
        s += std::string("  vec4 mEmissive = ") + MaterialColor(key.EmissiveSource, "uMatEmissive") + ";\n";
        s += "  vec3 ambient = uGlobalAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
        s += key.LocalViewer ? "  vec3 toEye = -normalize(eye.xyz);\n" : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
        // LightTypes ends at the first zero, so a zero entry hides every light after it.
        for (int i = 0; i < 8 && key.LightTypes[i]; ++i) {
            s += "  {\n";
            if (key.LightTypes[i] == D3DLIGHT_DIRECTIONAL) {
                s += Format("    vec3 L = -normalize(uLightDirection[%d].xyz);\n    float att = 1.0;\n", i);
            } else {
                s += Format("    vec3 toLight = uLightPosition[%d].xyz - eye.xyz;\n    float d = length(toLight);\n"
                            "    vec3 L = toLight / max(d, 1e-20);\n", i);
                // Position w holds the range: beyond it att is 0, else 1 / (a.x + a.y d + a.z
                // d^2); a = (1, 0.5, 0) and d = 2 give 0.5. The floor keeps an all-zero
                // attenuation finite.
                s += Format("    vec4 a = uLightAttenuation[%d];\n"
                            "    float att = d > uLightPosition[%d].w ? 0.0 : 1.0 / max(a.x + a.y * d + a.z * d * d, 1e-20);\n",
                            i, i);
                // rho is the cosine between the spot axis and the light-to-vertex direction; sp.x
                // is the inner-cone cosine, sp.y the outer. At or below sp.y the light is cut off,
                // above sp.x it is full, between them it falls off with exponent a.w: sp = (0.9,
                // 0.7), rho = 0.8 and a.w = 1 give 0.5.
                if (key.LightTypes[i] == D3DLIGHT_SPOT) {
                    s += Format("    float rho = dot(-normalize(uLightDirection[%d].xyz), L);\n"
                                "    vec4 sp = uLightSpot[%d];\n", i, i);
                    s += "    if (rho <= sp.y) att = 0.0;\n"
                         "    else if (rho <= sp.x) att *= pow(clamp((rho - sp.y) / max(sp.x - sp.y, 1e-20), 0.0, 1.0), a.w);\n";
                }
            }
            s += Format("    ambient += att * uLightAmbient[%d].rgb;\n    float nl = dot(normal, L);\n", i);
            s += Format("    if (nl > 0.0) {\n      diffuse += att * nl * uLightDiffuse[%d].rgb;\n", i);
            if (key.SpecularEnable) {
                s += Format("      float nh = max(dot(normal, normalize(toEye + L)), 0.0);\n"
                            "      if (nh > 0.0) specular += att * pow(nh, uMatPower) * uLightSpecular[%d].rgb;\n",
                            i);
            }
            s += "    }\n  }\n";
        }
        // Lit colour is emissive + material ambient * ambient sum + material diffuse * diffuse
        // sum, clamped to 0..1, with the material diffuse alpha.
        s += "  vDiffuse = vec4(clamp(mEmissive.rgb + mAmbient.rgb * ambient + mDiffuse.rgb * diffuse, 0.0, 1.0),"
             " clamp(mDiffuse.a, 0.0, 1.0));\n";
        s += "  vSpecular = vec4(clamp(mSpecular.rgb * specular, 0.0, 1.0), 0.0);\n";
    } else {
        s += "  vDiffuse = aDiffuse;\n  vSpecular = aSpecular;\n";
    }
    // Zeroing here also reaches vary_COLOR1 and D3DTA_SPECULAR stage arguments, not only the final
    // add; pretransformed vertices keep their specular.
    if (!key.SpecularEnable && !key.PreTransformed)
        s += "  vSpecular.rgb = vec3(0.0);\n";

    // Fog factor per vertex, or the depth it is computed from per pixel.
    if (key.FogMode && key.FogTable)
        s += key.FogUseZ ? "  vEyeDepth = clip.z / clip.w;\n" : "  vEyeDepth = abs(eye.z);\n";
    // The factor is 1 for no fog and 0 for full fog colour; uFogParams holds start, end and
    // density in x, y and z. Linear fog with start 10, end 110 and distance 60 gives (110 - 60) /
    // 100 = 0.5. FogFromSpecular takes the specular alpha unclamped.
    if (key.FogMode && !key.FogTable) {
        if (key.FogFromSpecular) {
            s += "  vFog = aSpecular.a;\n";
        } else {
            s += key.FogRange ? "  float fd = length(eye.xyz);\n" : "  float fd = abs(eye.z);\n";
            if (key.FogMode == D3DFOG_LINEAR)
                s += "  vFog = (uFogParams.y - fd) / (uFogParams.y - uFogParams.x);\n";
            else if (key.FogMode == D3DFOG_EXP)
                s += "  vFog = exp(-fd * uFogParams.z);\n";
            else
                s += "  vFog = exp(-(fd * uFogParams.z) * (fd * uFogParams.z));\n";
            s += "  vFog = clamp(vFog, 0.0, 1.0);\n";
        }
    }

    for (int i = 0; i < 8; ++i) {
        const FixedStageKey& st = key.Stages[i];
        if (st.ColorOp == D3DTOP_DISABLE)
            break;
        if (!StageTextured(key, i))
            continue;
        std::string src;
        switch (st.TexGen) {
        // TexGen holds D3DTSS_TCI_* shifted right by 16, hence the shifted cases; any other value,
        // 0 included, reads a vertex coordinate set.
        case D3DTSS_TCI_CAMERASPACENORMAL >> 16: src = "vec4(normal, 1.0)"; break;
        case D3DTSS_TCI_CAMERASPACEPOSITION >> 16: src = "vec4(eye.xyz, 1.0)"; break;
        case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16:
            src = key.LocalViewer ? "vec4(reflect(normalize(eye.xyz), normal), 1.0)"
                                  : "vec4(reflect(vec3(0.0, 0.0, 1.0), normal), 1.0)";
            break;
        default: {
            const int set = st.TexIndex & 7;
            // Direct3D puts 1 right after the last given component, so a 2D set is (u, v, 1, 0)
            // and the matrix's third row translates it.
            switch (st.InputSize) {
            case 1: src = Format("vec4(aTex%d.x, 1.0, 0.0, 0.0)", set); break;
            case 2: src = Format("vec4(aTex%d.xy, 1.0, 0.0)", set); break;
            case 3: src = Format("vec4(aTex%d.xyz, 1.0)", set); break;
            case 4: src = Format("aTex%d", set); break;
            default: src = "vec4(0.0, 0.0, 0.0, 1.0)"; break;
            }
        }
        }
        if (st.TransformCount)
            s += Format("  vTex%d = uTexMatrix[%d] * ", i, i) + src + ";\n";
        else
            s += Format("  vTex%d = ", i) + src + ";\n";
    }
    // Unknown names get (0, 0, 0, 1); vary_FOG is the vertex fog factor, or 1 (no fog) when fog is
    // off or per pixel.
    for (const std::string& name : shaderVaryings) {
        std::string value = "vec4(0.0, 0.0, 0.0, 1.0)";
        // set stays -1 unless sscanf reads a number, e.g. "vary_TEXCOORD3" gives 3, and sets
        // outside 0..7 keep the default.
        int set = -1;
        if (name == "vary_COLOR0")
            value = "vDiffuse";
        else if (name == "vary_COLOR1")
            value = "vSpecular";
        else if (name == "vary_FOG")
            value = key.FogMode && !key.FogTable ? "vec4(vFog)" : "vec4(1.0)";
        else if (std::sscanf(name.c_str(), "vary_TEXCOORD%d", &set) == 1 && set >= 0 && set < 8)
            // A stage that samples has its coordinate computed above; the others pass the set through.
            value = StageTextured(key, set) ? Format("vTex%d", set) : Format("aTex%d", set);
        s += "  " + name + " = " + value + ";\n";
    }
    s += "}\n";
    return s;
}

namespace {

// The select bits pick the source, then COMPLEMENT wraps it as 1 - v, then ALPHAREPLICATE
// broadcasts alpha for colour arguments only. TEXTURE|COMPLEMENT|ALPHAREPLICATE on stage 0 thus
// gives 1 - tex0.a in every channel. Unknown selects read as 1.
std::string Arg(const FixedStageKey& st, uint8_t arg, int stage, bool alpha)
{
    std::string v;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: v = "vDiffuse"; break;
    case D3DTA_CURRENT: v = "cur"; break;
    case D3DTA_TEXTURE: v = Format("tex%d", stage); break;
    case D3DTA_TFACTOR: v = "uTextureFactor"; break;
    case D3DTA_SPECULAR: v = "vSpecular"; break;
    case D3DTA_TEMP: v = "temp"; break;
    case D3DTA_CONSTANT: v = Format("uStageConstant[%d]", stage); break;
    default: v = "vec4(1.0)"; break;
    }
    if (arg & D3DTA_COMPLEMENT)
        v = "(vec4(1.0) - " + v + ")";
    if ((arg & D3DTA_ALPHAREPLICATE) && !alpha)
        v = "vec4(" + v + ".a)";
    return v;
}

// The expression of one operation on vec4 arguments a0..a2; empty for what cannot be expressed.
std::string Operation(uint8_t op, int stage)
{
    // a0..a2 are fragment locals loaded just before each use; texN, vDiffuse, cur and
    // uTextureFactor are named directly. ADDSIGNED with a1 = 0.7 and a2 = 0.4 gives 0.6 before the
    // caller clamps. The empty string is what ValidateFixedStages tests.
    switch (op) {
    case D3DTOP_SELECTARG1: return "a1";
    case D3DTOP_SELECTARG2: return "a2";
    case D3DTOP_MODULATE: return "a1 * a2";
    case D3DTOP_MODULATE2X: return "a1 * a2 * 2.0";
    case D3DTOP_MODULATE4X: return "a1 * a2 * 4.0";
    case D3DTOP_ADD: return "a1 + a2";
    case D3DTOP_ADDSIGNED: return "a1 + a2 - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "(a1 + a2 - vec4(0.5)) * 2.0";
    case D3DTOP_SUBTRACT: return "a1 - a2";
    case D3DTOP_ADDSMOOTH: return "a1 + a2 - a1 * a2";
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(a2, a1, vDiffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return Format("mix(a2, a1, tex%d.a)", stage);
    case D3DTOP_BLENDFACTORALPHA: return "mix(a2, a1, uTextureFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return Format("a1 + a2 * (1.0 - tex%d.a)", stage);
    case D3DTOP_BLENDCURRENTALPHA: return "mix(a2, a1, cur.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return "a1 + a1.a * a2";
    case D3DTOP_MODULATECOLOR_ADDALPHA: return "a1 * a2 + vec4(a1.a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - a1.a) * a2 + a1";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - a1) * a2 + vec4(a1.a)";
    // Both colours are recentred to -0.5..0.5 and the dot scaled by 4, so (1, 0.5, 0.5) with
    // itself gives 1.
    case D3DTOP_DOTPRODUCT3: return "vec4(dot(a1.rgb - vec3(0.5), a2.rgb - vec3(0.5)) * 4.0)";
    case D3DTOP_MULTIPLYADD: return "a0 + a1 * a2";
    case D3DTOP_LERP: return "mix(a2, a1, a0)";
    default: return "";
    }
}

}  // namespace

// Checks stages in order up to the first disabled one and returns the first failure. An alpha
// operation is checked only when enabled, and arguments above D3DTA_CONSTANT, the highest source
// Arg maps, are rejected.
HRESULT ValidateFixedStages(const FixedFunctionKey& key)
{
    for (int i = 0; i < 8; ++i) {
        const FixedStageKey& st = key.Stages[i];
        if (st.ColorOp == D3DTOP_DISABLE)
            break;
        if (Operation(st.ColorOp, i).empty())
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (st.AlphaOp != D3DTOP_DISABLE && Operation(st.AlphaOp, i).empty())
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        for (uint8_t arg : {st.ColorArg0, st.ColorArg1, st.ColorArg2})
            if ((arg & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDCOLORARG;
        for (uint8_t arg : {st.AlphaArg0, st.AlphaArg1, st.AlphaArg2})
            if ((arg & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDALPHAARG;
    }
    return D3D_OK;
}

// A translated vertex shader feeding the fragment stage must write each of these: both colours
// always, vary_TEXCOORDn per stage StageTextured accepts, vary_FOG only for vertex fog.
std::vector<std::string> FixedFragmentVaryings(const FixedFunctionKey& key)
{
    std::vector<std::string> names = {"vary_COLOR0", "vary_COLOR1"};
    for (int i = 0; i < 8; ++i)
        if (StageTextured(key, i))
            names.push_back(Format("vary_TEXCOORD%d", i));
    if (key.FogMode && !key.FogTable)
        names.push_back("vary_FOG");
    return names;
}

std::string GenerateFixedFragmentShader(const FixedFunctionKey& key, bool fromVertexShader)
{
    std::string s = "#version 330 core\n";
    if (fromVertexShader) {
        // The stage's own names stand for the vertex shader's outputs; stage n samples TEXCOORDn.
        for (const std::string& name : FixedFragmentVaryings(key))
            s += "in vec4 " + name + ";\n";
        // The defines let the stage code below use one set of names on both paths; table fog then
        // reads window depth from gl_FragCoord.z.
        s += "#define vDiffuse vary_COLOR0\n#define vSpecular vary_COLOR1\n#define vFog vary_FOG.x\n"
             "#define vEyeDepth gl_FragCoord.z\n";
        for (int i = 0; i < 8; ++i)
            if (StageTextured(key, i))
                s += Format("#define vTex%d vary_TEXCOORD%d\n", i, i);
    } else {
        s += Varyings(key, "in");
    }
    s += "uniform vec4 uTextureFactor;\nuniform vec4 uStageConstant[8];\nuniform vec4 uFogColor;\n"
         "uniform vec4 uFogParams;\nuniform float uAlphaRef;\nlayout(location = 0) out vec4 fragColor;\n";
    for (int i = 0; i < 8; ++i) {
        const FixedStageKey& st = key.Stages[i];
        if (st.ColorOp == D3DTOP_DISABLE)
            break;
        if (st.Texture)
            s += Format(st.Texture == 2 ? "uniform samplerCube S%d;\n" : "uniform sampler2D S%d;\n", i);
    }
    // cur starts as the diffuse colour, so CURRENT in stage 0 reads diffuse; temp starts at zero.
    s += "void main() {\n  vec4 cur = vDiffuse;\n  vec4 temp = vec4(0.0);\n  vec4 a0, a1, a2;\n";
    for (int i = 0; i < 8; ++i) {
        const FixedStageKey& st = key.Stages[i];
        if (st.ColorOp == D3DTOP_DISABLE)
            break;
        // Otherwise texN is 1 so operations naming it still compile. Cube maps take three
        // components; projected 2D lookups divide by the component at Divisor (3 divides xy by w),
        // and Divisor 0 samples unprojected.
        if (st.Texture && StageUsesTexture(st)) {
            std::string coord;
            if (st.Texture == 2)
                coord = Format("vTex%d.xyz", i);
            else if (st.Projected && st.Divisor >= 1)
                coord = Format("vTex%d.xy / vTex%d[%d]", i, i, st.Divisor);
            else
                coord = Format("vTex%d.xy", i);
            s += Format("  vec4 tex%d = texture(S%d, ", i, i) + coord + ");\n";
        } else {
            s += Format("  vec4 tex%d = vec4(1.0);\n", i);
        }
        const std::string target = st.ResultTemp ? "temp" : "cur";
        // The colour result is computed and clamped before the alpha arguments overwrite a0..a2,
        // so reusing the three locals is harmless.
        s += "  a0 = " + Arg(st, st.ColorArg0, i, false) + "; a1 = " + Arg(st, st.ColorArg1, i, false) +
             "; a2 = " + Arg(st, st.ColorArg2, i, false) + ";\n";
        const std::string rgb = Format("rgb%d", i);
        s += "  vec3 " + rgb + " = clamp((" + Operation(st.ColorOp, i) + ").rgb, 0.0, 1.0);\n";
        std::string alpha;
        if (st.ColorOp == D3DTOP_DOTPRODUCT3) {
            alpha = rgb + ".r";  // the dot product goes to every channel
        } else if (st.AlphaOp == D3DTOP_DISABLE) {
            alpha = "cur.a";
        } else {
            s += "  a0 = " + Arg(st, st.AlphaArg0, i, true) + "; a1 = " + Arg(st, st.AlphaArg1, i, true) +
                 "; a2 = " + Arg(st, st.AlphaArg2, i, true) + ";\n";
            alpha = "clamp((" + Operation(st.AlphaOp, i) + ").a, 0.0, 1.0)";
        }
        s += "  " + target + " = vec4(" + rgb + ", " + alpha + ");\n";
    }
    if (key.SpecularEnable)
        s += "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    if (key.FogMode) {
        if (key.FogTable) {
            s += "  float fd = vEyeDepth, f;\n";
            if (key.FogMode == D3DFOG_LINEAR)
                s += "  f = (uFogParams.y - fd) / (uFogParams.y - uFogParams.x);\n";
            else if (key.FogMode == D3DFOG_EXP)
                s += "  f = exp(-fd * uFogParams.z);\n";
            else
                s += "  f = exp(-(fd * uFogParams.z) * (fd * uFogParams.z));\n";
            s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(f, 0.0, 1.0));\n";
        } else {
            s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
        }
    }
    // AlphaFunc 0 or ALWAYS emits no test. Alpha is rounded to 0..255, the scale of uAlphaRef: 0.5
    // becomes floor(128.0) = 128, so GREATEREQUAL with reference 128 keeps it. An unknown function
    // keeps every pixel.
    if (key.AlphaFunc && key.AlphaFunc != D3DCMP_ALWAYS) {
        // Direct3D compares the alpha as an 8-bit value with ALPHAREF.
        s += "  float aq = floor(cur.a * 255.0 + 0.5);\n";
        const char* keep = "true";
        switch (key.AlphaFunc) {
        case D3DCMP_NEVER: keep = "false"; break;
        case D3DCMP_LESS: keep = "aq < uAlphaRef"; break;
        case D3DCMP_EQUAL: keep = "aq == uAlphaRef"; break;
        case D3DCMP_LESSEQUAL: keep = "aq <= uAlphaRef"; break;
        case D3DCMP_GREATER: keep = "aq > uAlphaRef"; break;
        case D3DCMP_NOTEQUAL: keep = "aq != uAlphaRef"; break;
        case D3DCMP_GREATEREQUAL: keep = "aq >= uAlphaRef"; break;
        default: break;
        }
        s += std::string("  if (!(") + keep + ")) discard;\n";
    }
    s += "  fragColor = cur;\n}\n";
    return s;
}

}  // namespace platform::d3d9
