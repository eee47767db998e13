// The pond's tuning keys: defaults first, then the links, group by group.

#include "scenery/environment/WaterfallPond.h"

#include <initializer_list>
#include <utility>

namespace {

// Creates the keys the tuning file lacks with their defaults, in the order given.
void Defaults(TuningControl& tuning, const std::string& prefix,
              std::initializer_list<std::pair<const char*, float>> keys)
{
    for (const auto& [key, value] : keys)
        tuning.Get(prefix + key, value);
}

}  // namespace

// Every change to the named key goes to SetValue for the captured Value slot; the link is handed
// to Link, whose list LoadParameters clears.
void CWaterfallPond::LinkValue(const std::string& name, Value value)
{
    Link(m_Tuning->AddParameterLink(name, [this, value](float v) { SetValue(value, v); }));
}

void CWaterfallPond::LinkColor(const std::string& name, Value value)
{
    // Three keys are formed by appending R, G and B to the name: "Fog.Color" gives Fog.ColorR,
    // Fog.ColorG and Fog.ColorB. Alpha is always 1.
    Link(m_Tuning->AddParameterLink3(name + "R", name + "G", name + "B", [this, value](float r, float g, float b) {
        SetValue(value, D3DXVECTOR4(r, g, b, 1.0f));
    }));
}

// Three layers each get X and Y displacement keys, defaulting to 0.1, that drive bumpSpeed[k]. The
// attenuation keys depend on lowQuality: with p "Pond" and low quality they are
// "Pond.Bump.Attenuation_LowQuality.Min" and "...Max".
void CWaterfallPond::RegisterBumpParameters(const std::string& p)
{
    const std::string displ = p + ".Bump.TexCoord.Displ_";
    const char* const suffixes[3][2] = {{"X", "Y"}, {"2X", "2Y"}, {"3X", "3Y"}};
    for (const auto& layer : suffixes)
        for (const char* suffix : layer)
            m_Tuning->Get(displ + suffix, 0.1f);
    const std::string quality = lowQuality ? "LowQuality." : "HiQuality.";
    const std::string attenuation = p + ".Bump.Attenuation_" + quality;
    Defaults(*m_Tuning, p + ".Bump.TexCoord.", {{"Tile", 5}, {"Correction_X", 0.5f}, {"Correction_Y", 0.5f}});
    Defaults(*m_Tuning, attenuation, {{"Min", 0}, {"Max", 100000}});
    // k is captured by value so that each handler writes its own layer: row 1 links Displ_2X and
    // Displ_2Y to bumpSpeed[1].
    for (size_t k = 0; k < 3; ++k) {
        Link(m_Tuning->AddParameterLink(displ + suffixes[k][0], [this, k](float v) { bumpSpeed[k].x = v; }));
        Link(m_Tuning->AddParameterLink(displ + suffixes[k][1], [this, k](float v) { bumpSpeed[k].y = v; }));
    }
    LinkValue(p + ".Bump.TexCoord.Tile", BumpTexCoordTile);
    Link(m_Tuning->AddParameterLink2(p + ".Bump.TexCoord.Correction_X", p + ".Bump.TexCoord.Correction_Y",
                                     [this](float x, float y) { SetValue(BumpCorrection, D3DXVECTOR4(x, y, 0, 0)); }));
    LinkValue(attenuation + "Min", BumpAttenuationMin);
    LinkValue(attenuation + "Max", BumpAttenuationMax);
}

void CWaterfallPond::RegisterRefractionParameters(const std::string& p)
{
    const std::string r = p + ".Refraction.";
    Defaults(*m_Tuning, r,
             {{"Intensity", 0.2f}, {"DepthFactor", 0.0002f}, {"FogColor.R", 0}, {"FogColor.G", 1}, {"FogColor.B", 0},
              {"FogColor.A", 1}, {"ShadeColor.R", 0}, {"ShadeColor.G", 1}, {"ShadeColor.B", 0}});
    LinkValue(r + "Intensity", RefractIntensityPixel);
    LinkColor(r + "FogColor.", RefractFogColor);
    // depthFactor is a plain member that the depth pass's DepthFactor binding reads at the start
    // of each pass.
    Link(m_Tuning->AddParameterLink(r + "DepthFactor", [this](float v) { depthFactor = v; }));
    // No default is created for Attenuation, unlike the other keys in this group.
    Link(m_Tuning->AddParameterLink(r + "Attenuation", [this](float v) { SetValue(RefractAttenuation, v); }));
}

void CWaterfallPond::RegisterReflectionParameters(const std::string& p)
{
    const std::string r = p + ".Reflection.";
    Defaults(*m_Tuning, r,
             {{"Intensity", 0.1f}, {"FresnelPow", 3}, {"Color.R", 1}, {"Color.G", 0}, {"Color.B", 0}, {"Color.A", 1},
              {"Contrast", 1}, {"Brightness", 1}, {"PlanarVsCubemapFactor", 2}});
    LinkValue(r + "Intensity", ReflectIntensityPixel);
    LinkValue(r + "FresnelPow", FresnelPow);
    LinkColor(r + "Color.", ReflectShadeColor);
    LinkValue(r + "Contrast", ReflectionContrast);
    LinkValue(r + "Brightness", ReflectionBrightness);
    LinkValue(r + "PlanarVsCubemapFactor", PlanarVsCubemapFactor);
}

void CWaterfallPond::RegisterFrothCameraParameters(const std::string& p)
{
    const std::string c = p + ".Froth.Camera.";
    Defaults(*m_Tuning, c, {{"Width", 512}, {"Height", 512}, {"ShiftX", 0}, {"ShiftY", 0}});
    // Width and height default to 512 and go straight into frothCamera, not through SetValue.
    Link(m_Tuning->AddParameterLink(c + "Width", [this](float v) { frothCamera.width = v; }));
    Link(m_Tuning->AddParameterLink(c + "Height", [this](float v) { frothCamera.height = v; }));
    Link(m_Tuning->AddParameterLink(c + "ShiftX", [this](float v) { frothCamera.shiftX = v; }));
    Link(m_Tuning->AddParameterLink(c + "ShiftY", [this](float v) { frothCamera.shiftY = v; }));
}

// The prefix, tuning and fog flag are stored even when tuning is null, in which case the call only
// drops the old links. The bump keys always register. The fog keys are not prefixed, so every pond
// sees the same Fog.* values. Simple diffuse excludes the refraction, reflection and
// projection-scale groups.
void CWaterfallPond::LoadParameters(const std::string& prefix, TuningControl* tuning, bool waterFogParameters)
{
    // The earlier links go first: a pond registered twice would run every handler twice per change.
    m_Links.clear();
    m_TuningPrefix = prefix;
    m_Tuning = tuning;
    m_WaterFogParameters = waterFogParameters;
    if (!tuning)
        return;
    const std::string& p = prefix;
    RegisterBumpParameters(p);
    if (waterFogParameters) {
        Defaults(*tuning, "Fog.", {{"WaterDensity", 0.00001f}, {"ColorR", 1}, {"ColorG", 0}, {"ColorB", 0}});
        Link(tuning->AddParameterLink("Fog.WaterDensity", [this](float v) { SetValue(FogDensity, v); }));
        LinkColor("Fog.Color", FogColor);
    }
    // Froth camera keys exist only when both a froth texture and a froth target are set.
    if (frothTexture && frothTarget)
        RegisterFrothCameraParameters(p);
    // Values above 0.5 turn wireframe on: 1 turns it on and 0 turns it off.
    Link(tuning->AddParameterLink(p + ".WireframeMode", [this](float v) { wireframe = v > 0.5f; }));
    if (simpleDiffuse) {
        const std::string d = p + ".Diffuse.";
        Defaults(*tuning, d,
                 {{"Texture.Tiling_X", 1}, {"Texture.Tiling_Y", 1}, {"Texture.Speed_X", 0}, {"Texture.Speed_Y", 0},
                  {"Alpha", 0.7f}});
        Link(tuning->AddParameterLink(d + "Texture.Tiling_X", [this](float v) { diffuseTiling.x = v; }));
        Link(tuning->AddParameterLink(d + "Texture.Tiling_Y", [this](float v) { diffuseTiling.y = v; }));
        Link(tuning->AddParameterLink(d + "Texture.Speed_X", [this](float v) { diffuseSpeed.x = v; }));
        Link(tuning->AddParameterLink(d + "Texture.Speed_Y", [this](float v) { diffuseSpeed.y = v; }));
        Link(tuning->AddParameterLink(d + "Alpha", [this](float v) { diffuseAlpha = v; }));
    } else {
        if (refractionEnabled)
            RegisterRefractionParameters(p);
        // This link is made even when refraction is off; the ShadeColor defaults come from
        // RegisterRefractionParameters.
        LinkColor(p + ".Refraction.ShadeColor.", RefractShadeColor);
        RegisterReflectionParameters(p);
        const std::string s = p + ".ProjectionScale.";
        // Four keys default to 1, and a single handler then receives all four together.
        for (const char* axis : {"X", "Y", "Z", "W"})
            tuning->Get(s + axis, 1.0f);
        Link(tuning->AddParameterLink4(s + "X", s + "Y", s + "Z", s + "W", [this](float x, float y, float z, float w) {
            SetProjectionScale(x, y, z, w);
        }));
    }
    if (specularLightSource) {
        Defaults(*tuning, p + ".Specular.", {{"Power", 40}, {"Level", 2}, {"Intensity", 1}});
        LinkValue(p + ".Specular.Power", SpecularPower);
        LinkValue(p + ".Specular.Level", SpecularLevel);
        LinkValue(p + ".Specular.Intensity", SpecularIntensityPixel);
    }
    // The plane is recomputed at once, for whichever side m_ClipBelow held after the last depth
    // pass; each pass recomputes it anyway.
    Link(tuning->AddParameterLink(p + ".ClipPlaneShift", [this](float v) {
        clipPlaneShift = v;
        UpdateClipPlane();
    }));
}
