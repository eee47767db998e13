// The car clones' parts, sorted by name: blob shadows and head-light beams are drawn on the road
// right after it, glass and bodies reflect the glass cube, lamps are never darkened.
#include "scenery/Vellmoor.h"

#include "scenery/FirstMeshMaterial.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "platform/system/Regex.h"


using platform::system::MakeRegex;
using platform::system::RegexMatch;

namespace {

bool Has(const std::string& name, const char* part) { return name.find(part) != std::string::npos; }

// Every car clone's GeomObject, in name order.
std::vector<GeomObject*> CarCloneParts(Scene& scene)
{
    static const std::regex kClone = MakeRegex(".*_CarClone(Static)?_[0-9]+", std::regex::ECMAScript);
    std::vector<GeomObject*> parts;
    for (const auto& [name, object] : scene.m_Objects)
        if (object && object->GetType() == Object::kGeomObject && RegexMatch(name, kClone))
            parts.push_back(static_cast<GeomObject*>(object));
    return parts;
}

// The material a part is dressed through. A part without a mesh or whose first mesh has no material
// cannot be dressed: it is left as it is, with a log line, and the traffic runs on.
Material* CarPartMaterial(const GeomObject& part)
{
    Material* material = FirstMeshMaterial(part);
    if (!material)
        LogPrintf(g_Log, "Warning: car part %s has no mesh with a material; left undressed\n", part.GetName().c_str());
    return material;
}

void ReflectCube(Material& material, IDirect3DCubeTexture9* cube)
{
    MaterialEffect& state = material.GetEffectState();
    state.GetEnvironmentMap().SetCubeTexture(cube);
    state.GetEnvironmentMap().SetCubeComplete(cube != nullptr);
    state.GetSlot(MaterialEffect::kEnvironment).present = true;
}

}  // namespace

void Vellmoor::InitCarMaterials()
{
    // Shadows and beams lie on the road: drawn right after it, out of the scene's own list.
    auto drawOnRoad = [this](GeomObject& part, Material& material, const char* effect, const char* tuning) {
        material.SetEffectNameTemplate(effect);
        material.RegisterTuning(m_TuningControl, tuning);
        RemoveObjectPartsFromList(m_pMainScene->m_RenderQueue, part);
        AddObjectPartsToList(m_RenderersBeforeScene, part);
    };
    for (GeomObject* part : CarCloneParts(*m_pMainScene)) {
        const std::string name = part->GetName();
        if (Has(name, "bb2_"))
            continue;  // light billboards belong to the halo group
        if (Has(name, "shadow")) {
            Material* material = CarPartMaterial(*part);
            if (!material)
                continue;
            drawOnRoad(*part, *material, "BlobShadow", "Car.Shadows.");
            m_CarTuningLinks.emplace_back(m_TuningControl.AddParameterLink("Car.Shadows.DepthBias", [part](float bias) {
                part->m_DepthBias = FloatBits(bias);
                part->m_bDepthBiasOverride = true;
            }));
        } else if (Has(name, "glass")) {
            Material* material = CarPartMaterial(*part);
            if (!material)
                continue;
            ReflectCube(*material, m_pEnvironmentGlass);
            material->SetEffectNameTemplate("SpecularGlass");
            material->RegisterTuning(m_TuningControl, "Car.Glass.");
            m_CarGlassMaterials.insert(material);
        } else if (Has(name, "light")) {
            part->m_AmbientColor = 0xffffffffu;
            part->m_bAmbientOverride = true;
        } else if (!Has(name, "beam")) {
            // The body and every other part: all meshes reflect the glass cube and, with depth
            // shadows, take the receiver form of that effect before their tuning is linked.
            for (Mesh* mesh : part->m_Meshes) {
                Material* material = mesh ? mesh->GetMaterial() : nullptr;
                // Materials are shared by name: one another set-up has put on an effect family of
                // its own (the vehicles' "PointLight.*") keeps it, as that family has no
                // environment variant.
                if (!material || material->GetEffectState().GetTemplate() != "Basic.*")
                    continue;
                ReflectCube(*material, m_pEnvironmentGlass);
                if (m_pUnitsDepthShadows) {
                    material->GetEffectState().GetSlot(MaterialEffect::kProjection).present = true;
                    material->SetEffectNameTemplate("ProjectionDepthShadows_.*");
                }
                material->RegisterTuning(m_TuningControl, "Car.Body.");
            }
            part->EnableAmbient(false, true);
        } else {
            Material* material = CarPartMaterial(*part);
            if (!material)
                continue;
            drawOnRoad(*part, *material, "CarBeam", "Car.Beam.");
        }
    }
}

void Vellmoor::InitCarShadowRoles()
{
    // Bodies and the other solid parts receive and cast depth shadows; the glass, drawn see-through
    // by its own effect, neither (no receiver form of it exists) and keeps its tuning on whatever
    // technique the warm-up's frames settled on.
    for (GeomObject* part : CarCloneParts(*m_pMainScene)) {
        const std::string name = part->GetName();
        if (Has(name, "bb2_") || Has(name, "shadow") || Has(name, "light") || Has(name, "beam"))
            continue;
        if (!Has(name, "glass")) {
            AddVehicleDepthShadows(part, true);
            continue;
        }
        if (Material* material = CarPartMaterial(*part)) {
            material->RegisterTuning(m_TuningControl, "Car.Glass.");
            m_CarGlassMaterials.insert(material);
        }
    }
}
