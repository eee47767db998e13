// Set-up of the city's harbour water. It mirrors what stands above it
// and shows what lies below: the water object leaves the scene (the water draws it), underwater
// objects are seen only through it, above-water objects only in its reflection.
#include "scenery/Vellmoor.h"

#include "scenery/FirstMeshMaterial.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectList.h"
#include "Scene/ObjectPattern.h"
#include "scenery/environment/FarObject.h"
#include "scenery/environment/ShallowWater.h"

namespace {

constexpr const char* kWaterObject = "Water_01";

// The water's passes draw an object with its own meshes: one without meshes has nothing to draw, and
// meshes skinned on the graphics card have no bone matrices there.
bool DrawableInWater(const GeomObject* object)
{
    if (!object)
        return false;
    for (uint32_t i = 0; i < object->GetNumMeshes(); ++i)
        if (!object->GetMesh(i)->m_bHardwareSkinning)
            return true;
    return false;
}

// The material of the object's first mesh; null, logged, for an object without one.
Material* WaterMaterialOf(GeomObject* object, const char* use)
{
    Material* material = FirstMeshMaterial(*object);
    if (!material)
        LogPrintf(g_Log, "Water: %s has no mesh with a material; no %s\n", object->GetName().c_str(), use);
    return material;
}

}  // namespace

void Vellmoor::InitWaterSpecularLayer()
{
    GeomObject* water = m_pMainScene->GetGeomObject(kWaterObject);
    if (!water || !m_pUnitsDepthShadows || !WaterMaterialOf(water, "specular layer"))
        return;
    GeomObject* clone = GeomObject::Clone(water, "_spec", m_pMainScene, nullptr, false, false, false, false);
    if (!clone)
        return;
    // Made outside the scene's lists: the scene never draws it, the frame draws it after the water.
    m_pMainScene->RemoveObject(clone);
    m_pWaterSpecularLayer.reset(clone);
    Material* material = clone->GetMesh(0)->GetMaterial();
    material->SetEffectNameTemplate("WaterSpec");
    m_pUnitsDepthShadows->SetupReceiver(clone);
    // The receiver set-up chooses among its own effects; the layer keeps its own, which reads the
    // same shadow values.
    material->SetEffectNameTemplate("WaterSpec");
    if (material->NeedsRefresh())
        material->Refresh();
    if (material->GetTechnique())
        material->RegisterTuning(m_TuningControl, "Water.");
    m_pObjectAfterWater = clone;
}

void Vellmoor::InitWater()
{
    InitWaterSpecularLayer();
    m_pWater = std::make_unique<ShallowWater>();
    ShallowWater& water = *m_pWater;
    GeomObject* object = m_pMainScene->GetGeomObject(kWaterObject);
    if (!object) {
        LogPrintf(g_Log, "FAILED to find water object: %s\n", kWaterObject);
        water.quality = ShallowWater::Off;
        return;
    }

    if (GeomObject* cube = m_pMainScene->GetGeomObject("Water_cubemap")) {
        RemoveObjectPartsFromList(m_pMainScene->m_RenderQueue, *cube);
        if (Material* material = WaterMaterialOf(cube, "cube map colour")) {
            material->SetEffectNameTemplate("WaterCubemap");
            if (material->GetTechnique())
                material->RegisterTuning(m_TuningControl, "Water.CubemapColor.");
        }
    }

    water.quality = m_bWaterHighQuality ? ShallowWater::Hi : ShallowWater::Low;
    water.waterObject = water.simpleWaterObject = object;
    water.UpdateClipPlanes();
    water.environmentTexture = m_pEnvironmentWaterfall;
    water.bumpTexture = m_pBumpTexture;
    if (!m_pUnitsDepthShadows) {
        // Without the depth shadows' specular layer the highlight comes from the scene's light.
        water.pond.specularLightSource = true;
        water.pond.lightSystem = m_pMainScene->GetLightSystem();
        water.pond.needsPrepare = true;
    }
    water.pond.effectFileName = "JapaneseWater.fx";
    water.pond.specularPlanar = false;
    water.pond.reflectionDepthEnabled = false;
    water.mirrorReflectedToPond = false;
    water.Init(&m_TuningControl, "Water");
    water.reflectionFogEnabled = true;
    if (water.quality == ShallowWater::Off)
        return;  // the water object stays in the scene, its texture scrolling

    // The water draws the object from here on. Its children stay with its parent, which the scene
    // owns with them.
    if (Object* parent = object->GetParent()) {
        for (Object* child : std::vector<Object*>(object->GetChildren())) {
            object->RemoveChild(child);
            parent->Link(child);
        }
        parent->RemoveChild(object);
    }
    m_pMainScene->RemoveObject(object);
    m_pWaterObject.reset(object);

    Scene& scene = *m_pMainScene;
    m_pUnderwaterList = std::make_unique<CObjectList>(&scene);
    m_pUnderwaterList->m_Filter = [&water](GeomObject* candidate) {
        if (!DrawableInWater(candidate))
            return false;
        water.AddUnderwaterObject(candidate);
        return true;
    };
    m_pUnderwaterList->Load("UnderwaterObjects.txt");
    scene.MatchGeomObjects("Underwater.*", [&](GeomObject* candidate) {
        water.AddUnderwaterObject(candidate);
        RemoveObjectPartsFromList(scene.m_RenderQueue, *candidate);
    });
    m_pAbovewaterList = std::make_unique<CObjectList>(&scene);
    m_pAbovewaterList->m_Filter = [&water](GeomObject* candidate) {
        if (!DrawableInWater(candidate))
            return false;
        water.AddReflectedObject(candidate, false);
        return true;
    };
    m_pAbovewaterList->Load("AbovewaterObjects.txt");

    water.reflectionCallbacks.emplace_back([this] { RenderWaterReflectionExtras(); });
    JoinWaterReflectionScene();
    scene.MatchGeomObjects("Abovewater_.*", [&](GeomObject* candidate) {
        water.AddReflectedObject(candidate, false);
        RemoveObjectPartsFromList(scene.m_RenderQueue, *candidate);
    });
    JoinWaterReflection();
}

void Vellmoor::JoinWaterReflectionScene()
{
    if (!m_pWater || m_pWater->quality == ShallowWater::Off || !m_pReflectionScene)
        return;
    ShallowWater& water = *m_pWater;
    GeomObject* sky = m_pReflectionScene->GetGeomObject("Reflection_Skybox01");
    if (sky && !sky->m_bFar) {
        m_pReflectionSky = std::make_unique<FarObject>(sky);
        m_pReflectionSky->m_ObjectPriority = 0;
        m_pReflectionSky->m_bDisableClipPlanes = true;
        water.reflectionList.push_back(m_pReflectionSky.get());
        // The sky is as far as anything gets: the reflection's fog would only veil it.
        sky->m_bFogEnableOverride = true;
        sky->m_bFogEnable = false;
        sky->m_bFar = true;
    }
    m_pReflectionScene->MatchGeomObjects(".*", [&](GeomObject* candidate) {
        if (!candidate->m_bFar)
            water.AddReflectedObject(candidate, false);
    });
}

void Vellmoor::JoinWaterReflection()
{
    if (!m_pWater || m_pWater->quality == ShallowWater::Off)
        return;
    // The vehicles and moored yachts, set up before and after the water: each joins once, and is
    // mirrored in its own materials (paint, glass, lights), not in plain copies.
    for (; m_WaterReflectedJoined < m_WaterReflectedObjects.size(); ++m_WaterReflectedJoined) {
        GeomObject* object = m_WaterReflectedObjects[m_WaterReflectedJoined];
        if (DrawableInWater(object))
            m_pWater->AddReflectedObject(object, true);
    }
}

void Vellmoor::RenderWaterReflectionExtras()
{
    // The halos as the main pass draws them: faded for this frame's view (the fading of the frame
    // comes after the water's passes), those faded to black left out.
    UpdateHaloFading();
    CollectDrawnHalos();
    SortAndRenderQueue(m_DrawnHaloRenderers);
    m_InstancedHalos.Render();
    m_Impostors.Render();
    m_AboveWaterImpostors.Render();
}

void Vellmoor::RenderWaterTextures()
{
    if (m_pWater)
        m_pWater->RenderTextures(m_pMainScene->m_pActiveCamera);
}

void Vellmoor::RenderWater()
{
    if (m_pWater)
        m_pWater->Render();
}

void Vellmoor::DeleteWater()
{
    // The water's entries point at scene objects and vehicles: it goes before them.
    m_pReflectionSky.reset();
    m_pUnderwaterList.reset();
    m_pAbovewaterList.reset();
    m_pWater.reset();
    m_WaterReflectedJoined = 0;
    m_pObjectAfterWater = nullptr;
    m_pWaterSpecularLayer.reset();
    m_pWaterObject.reset();
}
