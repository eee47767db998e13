// Set-ups of the city's travelling vehicles, moored yachts, balloons and helicopter, their frame
// step and their part of a camera switch. Boats and the helicopter cast and receive depth shadows;
// spray and the water's reflection join with their systems, the reflected objects kept meanwhile.
#include "scenery/Vellmoor.h"

#include "Graphics/Material.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Utils/Timer.h"
#include "scenery/vehicles/VehicleGroupsSetup.h"

#include <functional>

namespace {

// The object must be non-null. Null meshes and meshes without a material are skipped.
void ForEachPartMaterial(GeomObject* object, const std::function<void(Material&)>& action)
{
    for (Mesh* mesh : object->m_Meshes)
        if (Material* material = mesh ? mesh->GetMaterial() : nullptr)
            action(*material);
}

// Glass parts keep their own materials: "glass" anywhere in the name, case-sensitive.
bool IsGlassName(const std::string& name) { return name.find("glass") != std::string::npos; }

}  // namespace

void Vellmoor::LoadVehicleSounds()
{
    // One row per vehicle group: the sound file, whether it loops, the list that keeps the loaded
    // sounds, the tuning key and the default maximum distance.
    struct GroupSound {
        const char* group;
        const char* file;
        bool looped;
        std::vector<SoundObject*>* list;
        const char* key;
        float defaultMaxDistance;
    } const groups[] = {
        {"Liner", "Ship_Liner_01.ogg", false, &m_LinerSounds, "Sounds.Liner", 500},
        {"Boat", "Motorboat_01.ogg", true, &m_BoatSounds, "Sounds.Boat", 50},
        {"Plane", "plane.ogg", true, &m_PlaneSounds, "Sounds.Plane", 50},
    };
    for (const GroupSound& entry : groups) {
        const std::shared_ptr<CVehicleGroup> group = FindVehicleGroup(m_VehicleGroups, entry.group);
        // A group missing from the scene gets no sounds and no distance link.
        if (!group)
            continue;
        // The liner's one sound serves every liner; boats and planes have one each.
        SoundObject* shared = nullptr;
        // With three boats, each pass loads a fresh looped sound, so m_BoatSounds gets three
        // entries. With three liners, the first pass loads a non-looped sound and keeps it in
        // shared, and the next two reuse it, so m_LinerSounds holds one.
        for (const auto& vehicle : group->m_Vehicles) {
            SoundObject* sound = shared;
            if (!sound) {
                sound = LoadSound(entry.file, true);
                entry.list->push_back(sound);
                if (!entry.looped)
                    shared = sound;
            }
            // Each vehicle gets its own voice even when the sound is shared, and the sound is
            // attached to that vehicle's object.
            vehicle->m_pSound = m_pVehicleSounds->AddVoice(sound);
            vehicle->m_bSoundLooped = entry.looped;
            m_pVehicleSounds->Attach(sound, vehicle->m_pObject);
        }
        // Added after the loop so the link covers every sound loaded into the list.
        m_VehicleSoundLinks.push_back(LinkSoundDistances(m_TuningControl, entry.key, entry.defaultMaxDistance, *entry.list));
    }
}

void Vellmoor::InitVehicles()
{
    // make_unique here replaces any set that LoadTrainSounds created earlier, along with the
    // voices added to it.
    m_pVehicleSounds = std::make_unique<CVehicleSoundSet>();
    m_VehicleGroups = BuildVehicleGroups(*m_pMainScene, &m_TuningControl, {});
    LoadVehicleSounds();
    InitBoatSpray();
    for (const auto& group : m_VehicleGroups)
        for (GeomObject* object : group->CollectGeomObjects()) {
            object->EnableAmbient(false, false);
            const std::string& name = object->GetName();
            // The checks run in order. Names containing "glass" come first, so "Boat_glass" keeps
            // its material and gets no shadows. Next come names starting with "Boat". Then
            // anything without "sails" moves to the point-light effects, and sails are left as
            // they are.
            if (IsGlassName(name)) {
                // keeps its own material
            } else if (name.compare(0, 4, "Boat") == 0) {
                AddVehicleDepthShadows(object, true);
                ForEachPartMaterial(object, [this](Material& material) {
                    material.RegisterTuning(m_TuningControl, "Vehicles.Boat.Material.");
                });
            } else if (name.find("sails") == std::string::npos) {
                ForEachPartMaterial(object, [](Material& material) {
                    // A material shared with a boat that receives the depth shadows stays a receiver:
                    // the point-light effects have no projection form.
                    if (material.GetEffectState().GetTemplate().rfind("ProjectionDepthShadows", 0) != 0)
                        material.SetEffectNameTemplate("PointLight.*");
                });
            }
            // Every object reaches this list, glass and sails included. JoinWaterReflection later
            // adds the drawable ones to the water.
            m_WaterReflectedObjects.push_back(object);
        }
    // Warms up the groups using the scene's active camera at this moment.
    WarmUpVehicleGroups(m_VehicleGroups, m_pMainScene->m_pActiveCamera);
}

namespace {

// The filter and shown callbacks are moved in before Init, so they are in place when Init runs.
std::unique_ptr<CStaticVehicleGroup> MakeStaticGroup(Scene& scene, TuningControl& tuning, const char* prefix,
                                                     const char* positions, const char* models,
                                                     CStaticVehicleGroup::ModelFilter filter,
                                                     CStaticVehicleGroup::ModelShown shown = {})
{
    auto group = std::make_unique<CStaticVehicleGroup>();
    group->m_ModelFilter = std::move(filter);
    group->m_ModelShown = std::move(shown);
    group->Init(scene, &tuning, prefix, positions, models);
    return group;
}

// Every geometry child of a model with its part materials on "DiffuseBump" and their tuning.
bool PrepareBumpedModel(GeomObject* model, TuningControl& tuning, const std::string& materialPrefix)
{
    // Only direct children are visited, not deeper descendants.
    for (Object* child : model->GetChildren()) {
        if (child->GetType() != Object::kGeomObject)
            continue;
        auto* object = static_cast<GeomObject*>(child);
        ForEachPartMaterial(object, [&](Material& material) {
            material.SetEffectNameTemplate("DiffuseBump");
            material.RegisterTuning(tuning, materialPrefix);
        });
    }
    // Always true, so every model is accepted.
    return true;
}

}  // namespace

void Vellmoor::InitYachts()
{
    m_pYachts = MakeStaticGroup(*m_pMainScene, m_TuningControl, "Yacht", "Dummy_Yacht_static_\\d+_position",
                                "Dummy_Yacht_static_\\d+", [this](GeomObject* model) {
                                    // Each direct geometry child of a yacht loses its ambient and
                                    // joins the reflected list; the model is always accepted.
                                    for (Object* child : model->GetChildren()) {
                                        if (child->GetType() != Object::kGeomObject)
                                            continue;
                                        auto* object = static_cast<GeomObject*>(child);
                                        object->EnableAmbient(false, false);
                                        // JoinWaterReflection adds only the entries past its
                                        // counter, so yachts added after the water is set up are
                                        // picked up on its next call.
                                        m_WaterReflectedObjects.push_back(object);
                                    }
                                    return true;
                                });
}

void Vellmoor::InitBalloons()
{
    m_pBalloons = MakeStaticGroup(*m_pMainScene, m_TuningControl, "Vehicles.Balloons", "Dummy_Balloon_position_\\d+",
                                  "Dummy_Balloon_\\d+", [this](GeomObject* model) {
                                      return PrepareBumpedModel(model, m_TuningControl, "Vehicles.Balloons.Material.");
                                  });
}

void Vellmoor::InitHelicopter()
{
    m_pHelicopter = MakeStaticGroup(
        *m_pMainScene, m_TuningControl, "Vehicles.Helicopter", "Dummy_helicopter_position_\\d+", "Dummy_helicopter_\\d+",
        [this](GeomObject* model) {
            PrepareBumpedModel(model, m_TuningControl, "Vehicles.Helicopter.Material.");
            // Receivers after the bump template: it has no receiver form of its own.
            for (Object* child : model->GetChildren())
                if (child->GetType() == Object::kGeomObject) {
                    static_cast<GeomObject*>(child)->EnableAmbient(false, false);
                    AddVehicleDepthShadows(static_cast<GeomObject*>(child), true);
                }
            return true;
        },
        TurnToRandomHeading);
}

void Vellmoor::UpdateVehicles()
{
    // A single elapsed time is read and shared by every group this frame.
    const float step = GetGlobalTimer()->GetElapsedTime();
    for (const auto& group : m_VehicleGroups)
        group->Update(m_pMainScene->m_pActiveCamera, step);
    if (m_pTrain)
        m_pTrain->Update();
}

void Vellmoor::OnVehicleCameraSwitch()
{
    // Only the three static groups take part; the travelling groups and the train have no
    // camera-switch step here.
    for (CStaticVehicleGroup* group : {m_pYachts.get(), m_pHelicopter.get(), m_pBalloons.get()})
        if (group)
            group->OnCameraSwitch();
}

void Vellmoor::DeleteVehicles()
{
    // The vehicles, which hold voices from m_pVehicleSounds, are released before that set.
    m_VehicleGroups.clear();
    m_pTrain.reset();
    m_pYachts.reset();
    m_pHelicopter.reset();
    m_pBalloons.reset();
    m_VehicleSoundLinks.clear();
    m_pVehicleSounds.reset();
    // These lists hold only pointers. LoadVehicleSounds appends to them, so clearing them lets a
    // later load start empty.
    for (auto* list : {&m_LinerSounds, &m_BoatSounds, &m_PlaneSounds, &m_TrainSounds, &m_TrainHornSounds})
        list->clear();
    // m_WaterReflectedJoined is reset by DeleteWater, not here.
    m_WaterReflectedObjects.clear();
    m_pRailway = nullptr;
}
