// Set-up of the city's people: the people's pack, one unit controller for the main walk surface
// and one for each small enclosed surface (park, helipad, station platforms), every person wired
// into the fade controllers, the shadow hand-offs and the head rotation, the crosswalks of the road
// traffic listening to the main crowd, and the people's tuning; with "ShowPeople" 0 only the pack,
// hidden. Also the people's frame and camera-switch steps and their teardown.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "scenery/people/HeadRotation.h"
#include "scenery/people/PathFindingSwitch.h"
#include "scenery/people/Unit.h"
#include "scenery/people/UnitController.h"
#include "scenery/people/UnitManager.h"
#include "scenery/vehicles/CarSystem.h"
#include "scenery/vehicles/SceneMotion.h"

#include <functional>
#include <set>

namespace {

const char kMainSurface[] = "Unit_walk_01";
const char kPeopleMarker[] = "Unit_teen_m_summer_01_01";
const char* const kEnclosedSurfaces[] = {"Unit_walk_park_01",    "Unit_walk_helipad_01", "Unit_walk_station_01",
                                         "Unit_walk_station_02", "Unit_walk_station_03", "Unit_walk_station_04",
                                         "Unit_walk_station_05", "Unit_walk_station_06"};
const char kHeadRotationPrefix[] = "Units.HeadRotation";

// The head of a person: the last object in walk order whose name holds "viewdirection_dummy".
Object* FindHeadDummy(Object* model)
{
    Object* head = nullptr;
    model->ForEachDescendant([&](Object* object) {
        if (object->GetName().find("viewdirection_dummy") != std::string::npos)
            head = object;
    });
    return head;
}

std::set<const Object*> ObjectsOf(const Scene& scene)
{
    std::set<const Object*> objects;
    for (const auto& [name, object] : scene.m_Objects)
        objects.insert(object);
    return objects;
}

// Hides every geometry object the scene registered after the snapshot.
void HideObjectsLoadedSince(const Scene& scene, const std::set<const Object*>& before)
{
    for (const auto& [name, object] : scene.m_Objects)
        if (object && object->IsGeomObject() && !before.count(object))
            static_cast<GeomObject*>(object)->SetVisible(false, false);
}

bool IsStatic(const CUnit& unit)
{
    auto it = unit.m_Variables.find("isStatic");
    return it != unit.m_Variables.end() && it->second == "true";
}

}  // namespace

void Vellmoor::InitUnits()
{
    // A scene set up again after its deletion gets fresh fade controllers.
    if (!m_pUnitsVisibility)
        m_pUnitsVisibility = std::make_unique<StaticVisibilityController>();
    if (!m_pStaticUnitsVisibility)
        m_pStaticUnitsVisibility = std::make_unique<StaticVisibilityController>();
    Scene& scene = *m_pMainScene;
    const std::set<const Object*> before = ObjectsOf(scene);
    scene.LoadScenePack(kUnitsPack, this);
    if (SettingInt("ShowPeople") == 0) {
        // Nobody walks them: the people's models and surfaces would stand about in the city.
        HideObjectsLoadedSince(scene, before);
        return;
    }
    if (!scene.GetGeomObject(kMainSurface))
        return;
    std::vector<Object*> targets;
    scene.MatchGeomObjects(".*UnitTarget.*", [&](GeomObject* target) { targets.push_back(target); });

    // The head turns toward the targets; the modifier is applied by the head's parent.
    auto addHeadRotation = [&](Object* head) {
        if (!head || !head->GetParent())
            return;
        auto modifier = std::make_unique<CameraAwareTargetedHeadRotationModifier>(head);
        head->GetParent()->AddModifier(modifier.get());
        modifier->RegisterTuning(m_TuningControl, kHeadRotationPrefix);
        for (Object* target : targets)
            modifier->AddTarget(target);
        m_HeadModifiers.push_back({head->GetParent(), std::move(modifier)});
    };
    // One line per controller: its surface and how many people it runs.
    auto logPeople = [](UnitController& controller, const char* surface) {
        const UnitManager* manager = controller.GetManager();
        LogPrintf(g_Log, "  people on %s: %u\n", surface,
                  manager ? static_cast<unsigned>(manager->GetUnits().size()) : 0u);
    };
    auto forEachUnit = [](UnitController& controller, const std::function<void(CUnit&)>& f) {
        if (UnitManager* manager = controller.GetManager())
            for (const auto& unit : std::vector<std::shared_ptr<CUnit>>(manager->GetUnits()))
                if (unit && unit->m_pModelDummy)
                    f(*unit);
    };

    // The city's crowd needs its first model; the enclosed surfaces' people come without it.
    if (scene.GetGeomObject(kPeopleMarker)) {
        m_pUnitController = std::make_unique<UnitController>();
        m_pUnitController->Init(&scene, &m_TuningControl, scene.GetGeomObject(kMainSurface), "Units.lua");
        forEachUnit(*m_pUnitController, [&](CUnit& unit) {
            unit.m_vUserAngles.z = D3DX_PI;
            Object* head = FindHeadDummy(unit.m_pModelDummy);
            const bool isStatic = IsStatic(unit);
            unit.m_pModelDummy->ForEachDescendant([&](Object* object) { RegisterUnitObject(object, isStatic); });
            addHeadRotation(head);
        });
        logPeople(*m_pUnitController, kMainSurface);

        if (m_pCarSystem)
            m_pCarSystem->InitCrosswalks(m_pUnitController->GetProxy());

        m_UnitTuningLinks.emplace_back(m_TuningControl.AddParameterLink3(
            "Units.Ambient.r", "Units.Ambient.g", "Units.Ambient.b", [this](float r, float g, float b) {
                if (m_pUnitController)
                    m_pUnitController->SetAmbient(r, g, b, 1.0f);
            }));
    }

    for (const char* name : kEnclosedSurfaces) {
        GeomObject* surface = scene.GetGeomObject(name);
        if (!surface)
            continue;
        auto controller = std::make_unique<UnitController>();
        controller->Init(&scene, &m_TuningControl, surface, "EnclosedUnits.lua");
        forEachUnit(*controller, [&](CUnit& unit) {
            Object* head = FindHeadDummy(unit.m_pModelDummy);
            unit.m_pModelDummy->ForEachDescendant([&](Object* object) {
                if (!object->IsGeomObject())
                    return;
                auto* geom = static_cast<GeomObject*>(object);
                m_pUnitsVisibility->AddObject(geom, true);
                AddUnitDepthShadowReceiver(geom);
                AddUnitDepthShadowCasters(geom);
            });
            addHeadRotation(head);
        });
        logPeople(*controller, name);
        UnitController* enclosed = controller.get();
        const std::string prefix = std::string("Units.People.") + name + ".Ambient.";
        m_UnitTuningLinks.emplace_back(m_TuningControl.AddParameterLink3(
            prefix + "r", prefix + "g", prefix + "b",
            [enclosed](float r, float g, float b) { enclosed->SetAmbient(r, g, b, 1.0f); }));
        m_EnclosedUnitControllers.push_back(std::move(controller));
    }

    // The walk surfaces are navigation meshes: all of them leave the scene's registry and render
    // queue (the controllers keep them), so none is drawn.
    std::vector<GeomObject*> surfaces;
    scene.MatchGeomObjects("Unit_walk_01|Unit_walk_park_01|Unit_walk_helipad_01|Unit_walk_station_0[1-6]",
                              [&](GeomObject* surface) { surfaces.push_back(surface); });
    for (GeomObject* surface : surfaces) {
        for (Object* child : std::vector<Object*>(surface->GetChildren()))
            if (surface->GetParent())
                surface->GetParent()->Link(child);
        if (surface->GetParent())
            surface->GetParent()->RemoveChild(surface);
        scene.RemoveObject(surface);
        m_UnregisteredWalkSurfaces.emplace_back(surface);
    }

    // The shipped people walk straightened paths: a tuning file without the key gets them too.
    m_TuningControl.Get("Units.UseAltPathFindingAlgorithm", 1.0f);
    m_UnitTuningLinks.emplace_back(m_TuningControl.AddParameterLink(
        "Units.UseAltPathFindingAlgorithm", [](float value) { Units::g_UseAltPathFindingAlgorithm = value; }));
    m_UnitTuningLinks.emplace_back(m_TuningControl.AddParameterLink(
        "Units.UseAltCollisionAlgorithm", [](float value) { Units::g_UseAltCollisionAlgorithm = value; }));
    m_pUnitsVisibility->RegisterTuning(m_TuningControl, "Units.VisibilityController");
    m_pStaticUnitsVisibility->RegisterTuning(m_TuningControl, "Units.StaticVisibilityController");
}

void Vellmoor::RegisterUnitObject(Object* object, bool isStatic)
{
    if (!object || !object->IsGeomObject())
        return;
    auto* geom = static_cast<GeomObject*>(object);
    AddUnitShadowVolume(geom);
    AddUnitDepthShadowReceiver(geom);
    AddUnitDepthShadowCasters(geom);
    (isStatic ? m_pStaticUnitsVisibility : m_pUnitsVisibility)->AddObject(geom, false);
}

void Vellmoor::UpdateUnits()
{
    if (m_pUnitController)
        m_pUnitController->Update();
    for (const auto& controller : m_EnclosedUnitControllers)
        controller->Update();
    Camera* camera = m_pMainScene ? m_pMainScene->m_pActiveCamera : nullptr;
    if (m_pUnitsVisibility)
        m_pUnitsVisibility->Update(camera, true);
    if (m_pStaticUnitsVisibility)
        m_pStaticUnitsVisibility->Update(camera, true);
}

void Vellmoor::NotifyUnitsCameraChanged()
{
    if (m_pUnitController)
        m_pUnitController->OnCameraChanged();
    for (const auto& controller : m_EnclosedUnitControllers)
        controller->OnCameraChanged();
}

void Vellmoor::JumpUnitsVisibility(Camera* camera)
{
    if (m_pUnitsVisibility)
        m_pUnitsVisibility->Update(camera, false);
    if (m_pStaticUnitsVisibility)
        m_pStaticUnitsVisibility->Update(camera, false);
}

void Vellmoor::RegisterPeopleSkinTuning()
{
    // The enclosed surfaces' people first, the main crowd last; a skin material shared by several
    // people gets its links once per person.
    std::vector<UnitController*> groups;
    for (const auto& controller : m_EnclosedUnitControllers)
        groups.push_back(controller.get());
    groups.push_back(m_pUnitController.get());
    for (UnitController* group : groups) {
        UnitManager* manager = group ? group->GetManager() : nullptr;
        if (!manager)
            continue;
        for (const auto& unit : manager->GetUnits()) {
            GeomObject* person = unit ? unit->m_pGeomObject : nullptr;
            if (!person)
                continue;
            for (Mesh* mesh : person->m_Meshes) {
                Material* material = mesh ? mesh->GetMaterial() : nullptr;
                // The shadow volumes' copies of the skin stand for it.
                if (material && (material->GetName() == "DiffuseSkin" ||
                                 material->GetName().rfind("DiffuseSkin_ShadVol", 0) == 0))
                    material->RegisterTuning(m_TuningControl, "Units.Material.");
            }
        }
    }
}

void Vellmoor::DeleteUnits()
{
    // The crosswalks listening to the main controller's proxy let go of it by themselves, whenever
    // the road traffic goes.
    m_UnitTuningLinks.clear();
    m_pUnitsVisibility.reset();
    m_pStaticUnitsVisibility.reset();
    for (HeadModifier& head : m_HeadModifiers)
        RemoveModifier(head.head, head.modifier.get());
    m_HeadModifiers.clear();
    m_EnclosedUnitControllers.clear();
    m_pUnitController.reset();
    m_UnregisteredWalkSurfaces.clear();
}
