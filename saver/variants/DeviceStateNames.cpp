/*
 * Turns Direct3D 9 state numbers and values into readable text for logs. Render-state and
 * texture-stage names come from two lookup maps, built on first use and shared by the name and
 * count functions. Because lookups go through operator[], each unknown number adds an empty-named
 * entry and raises the counts. Sampler, transform, value and matrix texts are computed on each
 * call with FormatString.
 */
#include "saver/variants/DeviceStateNames.h"

#include "Utils/GraphicsDevice.h"

#include <cstring>
#include <map>

namespace {

// A function-local static, so the map is built once on the first call and lives for the rest of
// the program. Returning a reference lets lookups insert into it.
std::map<DWORD, std::string>& RenderStateNames()
{
    static std::map<DWORD, std::string> names = {
        {7, "ZEnable"}, {8, "FillMode"}, {9, "ShadeMode"}, {14, "ZWriteEnable"}, {15, "AlphaTestEnable"},
        {16, "LastPixel"}, {19, "SrcBlend"}, {20, "DestBlend"}, {22, "CullMode"}, {23, "ZFunc"}, {24, "AlphaRef"},
        {25, "AlphaFunc"}, {26, "DitherEnable"}, {27, "AlphaBlendEnable"}, {28, "FogEnable"}, {29, "SpecularEnable"},
        {34, "FogColor"}, {35, "FogTableMode"}, {36, "FogStart"}, {37, "FogEnd"}, {38, "FogDensity"},
        {48, "RangeFogEnable"}, {52, "StencilEnable"}, {53, "StencilFail"}, {54, "StencilZFail"},
        {55, "StencilPass"}, {56, "StencilFunc"}, {57, "StencilRef"}, {58, "StencilMask"}, {59, "StencilWriteMask"},
        {60, "TextureFactor"}, {128, "Wrap0"}, {129, "Wrap1"}, {130, "Wrap2"}, {131, "Wrap3"}, {132, "Wrap4"},
        {133, "Wrap5"}, {134, "Wrap6"}, {135, "Wrap7"}, {136, "Clipping"}, {137, "Lighting"}, {139, "Ambient"},
        {140, "FogVertexMode"}, {141, "ColorVertex"}, {142, "LocalViewer"}, {143, "NormalizeNormals"},
        {145, "DiffuseMaterialSource"}, {146, "SpecularMaterialSource"}, {147, "AmbientMaterialSource"},
        {148, "EmissiveMaterialSource"}, {151, "VertexBlend"}, {152, "ClipPlaneEnable"}, {154, "PointSize"},
        {155, "PointSizeMin"}, {156, "PointSpriteEnable"}, {157, "PointScaleEnable"}, {158, "PointScaleA"},
        {159, "PointScaleB"}, {160, "PointScaleC"}, {161, "MultiSampleAntialias"}, {162, "MultiSampleMask"},
        {163, "PatchEdgeStyle"}, {165, "DebugMonitorToken"}, {166, "PointSizeMax"},
        {167, "IndexedVertexBlendEnable"}, {168, "ColorWriteEnable"}, {170, "TweenFactor"}, {171, "BlendOp"},
        {195, "DepthBias"},
    };
    return names;
}

std::map<DWORD, std::string>& StageStateNames()
{
    static std::map<DWORD, std::string> names = {
        {1, "ColorOp"}, {2, "ColorArg1"}, {3, "ColorArg2"}, {4, "AlphaOp"}, {5, "AlphaArg1"}, {6, "AlphaArg2"},
        {7, "BumpEnvMat00"}, {8, "BumpEnvMat01"}, {9, "BumpEnvMat10"}, {10, "BumpEnvMat11"}, {11, "TexCoordIndex"},
        {22, "BumpEnvLScale"}, {23, "BumpEnvLOffset"}, {24, "TextureTransformFlags"}, {26, "ColorArg0"},
        {27, "AlphaArg0"}, {28, "ResultArg"},
    };
    return names;
}

}  // namespace

std::string GetRenderStateName(DWORD state)
{
    return RenderStateNames()[state];
}

std::string GetTextureStageStateName(DWORD type)
{
    return StageStateNames()[type];
}

std::size_t GetRenderStateNameCount()
{
    return RenderStateNames().size();
}

std::size_t GetTextureStageStateNameCount()
{
    return StageStateNames().size();
}

std::string GetSamplerStateName(DWORD type)
{
    // Indexed by type - 1: type 1 gives "AddressU" and type 10 gives "MaxAnisotropy". The range
    // check keeps the index inside the ten entries.
    static const char* const kNames[] = {"AddressU",  "AddressV",  "AddressW",      "BorderColor", "MagFilter",
                                         "MinFilter", "MipFilter", "MipMapLodBias", "MaxMipLevel", "MaxAnisotropy"};
    if (type >= 1 && type <= 10)
        return kNames[type - 1];
    return FormatString("Undefined: %u", type);
}

std::string GetSamplerStateValueText(DWORD type, DWORD value)
{
    // Types 1-3 are address modes, 5-7 are filters, 8 is a float bias, and 4, 9 and 10 are raw
    // numbers. Any other type gives the same "Undefined: <n>" text as GetSamplerStateName.
    switch (type) {
    case 1:
    case 2:
    case 3: {
        const std::map<DWORD, std::string> modes = {
            {1, "Wrap"}, {2, "Mirror"}, {3, "Clamp"}, {4, "Border"}, {5, "MirrorOnce"}};
        const auto found = modes.find(value);
        // A value outside the table gives the empty string rather than an error text.
        return found == modes.end() ? std::string() : found->second;
    }
    case 5:
    case 6:
    case 7: {
        const std::map<DWORD, std::string> filters = {{0, "None"}, {1, "Point"}, {2, "Linear"}, {3, "Anisotropic"}};
        const auto found = filters.find(value);
        return found == filters.end() ? std::string() : found->second;
    }
    case 8: {
        float bias;
        // Reinterprets the DWORD's bits as a float rather than converting its numeric value, so
        // 0x3F800000 prints as "1.000000".
        std::memcpy(&bias, &value, sizeof bias);
        return FormatString("%f", bias);
    }
    case 4:
    case 9:
    // Prints eight hex digits with leading zeros; for example, 255 gives "0x000000ff".
    case 10: return FormatString("0x%08x", value);
    default: return FormatString("Undefined: %u", type);
    }
}

std::string GetTransformStateName(DWORD transform)
{
    if (transform == 2)
        return "View";
    if (transform == 3)
        return "Projection";
    // 16..23 give Texture0..Texture7.
    if (transform >= 16 && transform <= 23)
        return FormatString("Texture%u", transform - 16);
    if (transform == 256)
        return "World";
    // 257..259 give World1..World3, while 256 alone gives World.
    if (transform >= 257 && transform <= 259)
        return FormatString("World%u", transform - 256);
    return "Undefined";
}

std::string StateValueToText(DWORD value)
{
    // The cast to int shows large values as negatives: 0xFFFFFFFF gives "-1".
    return FormatString("%i", static_cast<int>(value));
}

std::string MatrixToText(const float matrix[16])
{
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += FormatString("%f", matrix[i]);
        // A newline follows every fourth value, including the last; a comma and space separate the
        // others.
        text += (i % 4 == 3) ? "\n" : ", ";
    }
    return text;
}
