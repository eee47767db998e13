/*
 * Chooses the multi-material effect template for a material from its effect slots and pack
 * metadata, and sets the effect's colour ramp.
 */
#include "scenery/environment/MultiMaterials.h"

#include "Graphics/Material.h"

namespace environment {

namespace {

constexpr const char* kAlphaMaskTemplate = "MultiMaterial.*";

}  // namespace

std::optional<std::string> MultiMaterialTemplate(Material& material)
{
    MaterialEffect& effect = material.GetEffectState();
    // Only a material with a second diffuse slot, or one already on the alpha-mask template, gets
    // a template; any other gets none.
    if (!effect.GetSlot(MaterialEffect::kDiffuse2).present && effect.GetTemplate() != kAlphaMaskTemplate)
        return std::nullopt;
    // An alpha slot takes precedence over the metadata.
    if (effect.GetSlot(MaterialEffect::kAlpha).present)
        return kAlphaMaskTemplate;
    // Pack metadata is outside input: only the exact string value selects the vertex colours.
    const nlohmann::json& metadata = material.GetMetadata();
    const bool vertexColor = metadata.is_object() && metadata.contains("mixShaderMode") &&
                             metadata["mixShaderMode"].is_string() &&
                             metadata["mixShaderMode"].get<std::string>() == "VERTEXCOLOR_FACTOR";
    // A missing or non-string mixShaderMode, or any other value, falls back to the normal-Z mask
    // template.
    return vertexColor ? "MultiMaterial_VertexColor.*" : "MultiMaterial_NormalZMask.*";
}

void SetMaterialColorRamp(Material& material, float min, float max)
{
    Technique* technique = material.GetTechnique();
    // Nothing happens without a technique or when ColorRamp is unused; z and w are always 1.
    if (technique && technique->IsVariableUsed("ColorRamp"))
        technique->SetVector("ColorRamp", min, max, 1.0f, 1.0f);
}

}  // namespace environment
