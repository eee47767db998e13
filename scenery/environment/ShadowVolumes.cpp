/*
 * Darkens whole objects as they come near shadow volumes. The controller collects spherical
 * volumes, one around each matching geometry object, and shadowed objects; each shadowed object
 * copies its first mesh's colours once, when it is made. Every Update gets each shadowed object's
 * factor at its position from FactorAt, which takes the darkest result over all volumes.
 * ApplyFactor then writes those base colours, scaled by the factor, into every mesh material of
 * the object. Objects that share a material without cloning all end up with the factor written
 * last. RegisterTuning links only the volumes present when it runs, so it belongs after they are
 * added.
 */
#include "scenery/environment/ShadowVolumes.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "Utils/GraphicsDevice.h"

#include <algorithm>
#include <cfloat>

namespace {

// Numbers the material copies across all controllers, so their names never collide.
unsigned long g_ShadowVolumeCopyCounter = 0;

// Alpha is kept, so darkening never changes a material's transparency.
D3DCOLORVALUE Darken(const D3DCOLORVALUE& color, float factor)
{
    return {color.r * factor, color.g * factor, color.b * factor, color.a};
}

}  // namespace

float CShadowVolume::Lighting(float distance) const
{
    // Equal distances make a hard edge: lit beyond it, dark at it and within.
    if (m_DarkeningStart == m_DarkeningEnd)
        return distance > m_DarkeningEnd ? 1.0f : 0.0f;
    // The ramp is linear between the two distances. With start 2 and end 1, a distance of 1.5
    // gives (1.5 - 1) / (2 - 1) = 0.5; a distance of 0.5 clamps to 0 and 3 clamps to 1. The equal
    // case is handled above because it would divide by zero here.
    return std::clamp((distance - m_DarkeningEnd) / (m_DarkeningStart - m_DarkeningEnd), 0.0f, 1.0f);
}

float CSphericalShadowVolume::Distance(const D3DXVECTOR3& point) const
{
    if (!m_pObject)
        return FLT_MAX;
    // The sphere's centre is the object's position moved by the tuned displacement, so the volume
    // can sit off the object's origin.
    const D3DXVECTOR3 offset = point - (*m_pObject->GetPosition() + m_Displacement);
    return D3DXVec3Length(&offset);
}

void CSphericalShadowVolume::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // Without an object the name part is empty, which gives keys such as
    // "<prefix>..Displacement.x".
    const std::string key = prefix + "." + (m_pObject ? m_pObject->GetName() : std::string()) + ".";
    m_Links.emplace_back(tuning.AddParameterLink3(key + "Displacement.x", key + "Displacement.y", key + "Displacement.z",
                                                  [this](float x, float y, float z) { m_Displacement = {x, y, z}; }));
    // The two darkening keys are read with defaults of 2 and 1 before they are linked; the
    // displacement keys get no such read.
    tuning.Get(key + "DarkeningStart", 2.0f);
    tuning.Get(key + "DarkeningEnd", 1.0f);
    m_Links.emplace_back(tuning.AddParameterLink2(key + "DarkeningStart", key + "DarkeningEnd", [this](float start, float end) {
        m_DarkeningStart = start;
        m_DarkeningEnd = end;
    }));
    // Only a volume made with its own light factor links a LightFactor key; otherwise the
    // controller's single key serves all volumes.
    if (m_bHasOwnLightFactor)
        m_Links.emplace_back(tuning.AddParameterLink(key + "LightFactor", [this](float factor) { m_LightFactor = factor; }));
}

CShadowedObject::CShadowedObject(GeomObject* object, Scene* scene, bool cloneMaterials) : m_pObject(object)
{
    // The base colours are copied from the first mesh's material before any cloning. ApplyFactor
    // always scales from this stored copy, so repeated factors never compound.
    if (Material* first = object->GetNumMeshes() > 0 ? object->GetMesh(0)->GetMaterial() : nullptr)
        m_Base = first->GetD3DMaterial();
    // The scene's table owns the copies: without a scene the meshes keep their materials.
    if (!cloneMaterials || !scene)
        return;
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i) {
        Material* material = object->GetMesh(i)->GetMaterial();
        if (!material)
            continue;
        // The counter goes up before it is used, so the first copy is "<name>_ShadVol1", and it
        // keeps counting across objects and controllers.
        ++g_ShadowVolumeCopyCounter;
        auto* copy = new Material(*material, FormatString("%s_ShadVol%lu", material->GetName().c_str(),
                                                          g_ShadowVolumeCopyCounter));
        scene->AddMaterial(copy);
        // Each mesh then draws with its own copy, so the colours that ApplyFactor writes reach
        // only this object.
        object->SetMeshMaterial(i, copy);
    }
}

void CShadowedObject::ApplyFactor(float factor) const
{
    // With no base colours nothing is written, and the meshes keep the colours they have.
    if (!m_Base)
        return;
    for (uint32_t i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        Material* material = m_pObject->GetMesh(i)->GetMaterial();
        if (!material)
            continue;
        D3DMATERIAL9& colors = material->GetD3DMaterial();
        colors.Diffuse = Darken(m_Base->Diffuse, factor);
        colors.Ambient = Darken(m_Base->Ambient, factor);
        colors.Specular = Darken(m_Base->Specular, factor);
        colors.Emissive = Darken(m_Base->Emissive, factor);
        colors.Power = m_Base->Power;
    }
}

CShadowVolumeController::CShadowVolumeController(bool perVolumeLightFactor)
    : m_bPerVolumeLightFactor(perVolumeLightFactor)
{
}

CShadowVolumeController::~CShadowVolumeController()
{
    m_ShadowedObjects.clear();
    m_Volumes.clear();
}

void CShadowVolumeController::AddSphericalVolumes(Scene* scene, const std::string& pattern)
{
    if (!scene)
        return;
    scene->MatchGeomObjects(pattern, [this](GeomObject* object) {
        // Each volume takes the per-volume choice made at construction. No check is made for an
        // object that already has a volume.
        auto volume = std::make_unique<CSphericalShadowVolume>();
        volume->m_pObject = object;
        volume->m_bHasOwnLightFactor = m_bPerVolumeLightFactor;
        m_Volumes.push_back(std::move(volume));
    });
}

void CShadowVolumeController::AddShadowedObjects(Scene* scene, const std::string& pattern, bool cloneMaterials)
{
    if (!scene || pattern.empty())
        return;
    scene->MatchGeomObjects(pattern, [&](GeomObject* object) {
        if (object->GetNumMeshes() > 0)
            m_ShadowedObjects.push_back(std::make_unique<CShadowedObject>(object, scene, cloneMaterials));
    });
}

void CShadowVolumeController::AddShadowedObject(Scene* scene, GeomObject* object, bool cloneMaterials,
                                                 bool withChildren)
{
    if (!object)
        return;
    if (object->GetNumMeshes() > 0)
        m_ShadowedObjects.push_back(std::make_unique<CShadowedObject>(object, scene, cloneMaterials));
    if (!withChildren)
        return;
    // Children are added with withChildren at its default of true, so the whole geometry subtree
    // is taken. An object without meshes is not added itself, but its children are still visited.
    for (Object* child : object->GetChildren())
        if (child && child->GetType() == Object::kGeomObject)
            AddShadowedObject(scene, static_cast<GeomObject*>(child), cloneMaterials);
}

void CShadowVolumeController::AddShadowedObjectList(Scene* scene, const std::vector<GeomObject*>& objects)
{
    // cloneMaterials is false here, so these objects darken any materials they share with other
    // objects.
    for (GeomObject* object : objects)
        AddShadowedObject(scene, object, false);
}

void CShadowVolumeController::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // With per-volume factors each volume registers its own LightFactor, so this shared key is
    // made only in the other case.
    if (!m_bPerVolumeLightFactor)
        m_Links.emplace_back(tuning.AddParameterLink(prefix + ".LightFactor", [this](float factor) { m_LightFactor = factor; }));
    for (const auto& volume : m_Volumes)
        volume->RegisterTuning(tuning, prefix);
}

float CShadowVolumeController::FactorAt(const D3DXVECTOR3& point) const
{
    float factor = 1.0f;
    for (const auto& volume : m_Volumes) {
        float t = volume->Lighting(volume->Distance(point));
        if (volume->m_bHasOwnLightFactor)
            t = (1 - t) * volume->m_LightFactor + t;
        if (!m_bPerVolumeLightFactor)
            t = (1 - t) * m_LightFactor + t;
        // The darkest volume wins rather than a product of all of them, so overlapping volumes
        // never darken more than any one volume alone.
        factor = std::min(factor, t);
    }
    return factor;
}

void CShadowVolumeController::Update()
{
    for (const auto& shadowed : m_ShadowedObjects)
        shadowed->ApplyFactor(FactorAt(*shadowed->m_pObject->GetPosition()));
}
