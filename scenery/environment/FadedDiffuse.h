#pragma once
// The sun billboard's and the moon glow's effect: the diffuse effect whose alpha is also scaled by
// the map's alpha factor, so that their tuned alpha fades them. The shared Basic diffuse effect
// leaves that factor out, and every other material keeps it.

class Material;

inline constexpr const char* kFadedDiffuseEffect = "FadedDiffuse";

// Gives the material the faded effect when its only map is a diffuse (or diffuse-alpha) one, which
// that effect draws; any other material keeps its effect, with a log line naming it (its alpha
// factor then changes nothing on screen). True when the material was given the faded effect.
bool UseFadedDiffuseEffect(Material& material, const char* owner);
