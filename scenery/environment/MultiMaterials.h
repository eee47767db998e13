#pragma once
// Multimaterials: materials that blend two diffuse maps. The effect family follows the maps and
// the material's metadata; the blend factor is stretched by a colour ramp [Min, Max].

#include <optional>
#include <string>

class Material;

namespace environment {

// The effect-name template a multimaterial takes, or nothing when the material is not one (it has
// no second diffuse map and its template is not the multimaterial one already).
std::optional<std::string> MultiMaterialTemplate(Material& material);

// Sets the technique's "ColorRamp" to (min, max, 1, 1) when the material's technique reads it.
void SetMaterialColorRamp(Material& material, float min, float max);

}  // namespace environment
