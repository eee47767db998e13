/*
 * Builds the vehicle groups from the scene. The shared centre object is required first, then
 * tuning defaults are seeded for the two arc families. Each group is made only when its vehicle
 * objects exist; it is registered with tuning under "Vehicles", then given its vehicles, sounds
 * and paths.
 */
#include "scenery/vehicles/VehicleGroupsSetup.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

std::vector<std::shared_ptr<CVehicleGroup>> BuildVehicleGroups(Scene& scene, TuningControl* tuning,
                                                               const VehicleGroupSounds& sounds)
{
    std::vector<std::shared_ptr<CVehicleGroup>> groups;
    // Both arc groups revolve about this object. Without it nothing is built, not even the spline
    // groups that never use it.
    GeomObject* centre = scene.GetGeomObject("Boats_center_01");
    if (!centre) {
        LogPrintf(g_Log, "Vehicles: the scene has no Boats_center_01, so no vehicle groups\n");
        return groups;
    }
    // These keys must exist before CreateArcPaths links "Vehicles.<group>.Path.PathCount" to the
    // arc count. For example, the liner gets one arc and the yachts three, all sharing one
    // displacement and minimum radius.
    if (tuning) {
        // Defaults the tuning file overrides.
        tuning->Get("Vehicles.Liner.Path.Displacement.x", -244.45f);
        tuning->Get("Vehicles.Liner.Path.Displacement.y", 216.51f);
        tuning->Get("Vehicles.Liner.Path.MinRadius", 426.0f);
        tuning->Get("Vehicles.Liner.Path.PathCount", 1.0f);
        tuning->Get("Vehicles.Yachts.Path.Displacement.x", -244.45f);
        tuning->Get("Vehicles.Yachts.Path.Displacement.y", 216.51f);
        tuning->Get("Vehicles.Yachts.Path.MinRadius", 426.0f);
        tuning->Get("Vehicles.Yachts.Path.PathCount", 3.0f);
    }
    // make registers tuning at once, because a group's RegisterTuning must precede every other
    // call on it and fixes the prefix its paths use.
    auto make = [&](const char* name) {
        auto group = std::make_shared<CVehicleGroup>(name);
        group->RegisterTuning(tuning, "Vehicles");
        groups.push_back(group);
        return group;
    };
    // Only the sound pointer and its looping flag are set; the sound stays owned by the caller.
    auto give = [](CVehicle& vehicle, IVehicleSound* sound, bool looped) {
        vehicle.m_pSound = sound;
        vehicle.m_bSoundLooped = looped;
    };
    if (GeomObject* liner = scene.GetGeomObject("Dummy_Liner_01")) {
        auto group = make("Liner");
        give(group->AddVehicle(liner), sounds.liner, false);
        group->CreateArcPaths("Path", centre);
    }
    // Either yacht may be missing. The group is made when at least one exists, and yachts get no
    // sound.
    GeomObject* yachts[] = {scene.GetGeomObject("Dummy_Yacht_01"), scene.GetGeomObject("Dummy_Yacht_02")};
    if (yachts[0] || yachts[1]) {
        auto group = make("Yachts");
        for (GeomObject* yacht : yachts)
            if (yacht)
                group->AddVehicle(yacht);
        group->CreateArcPaths("Path", centre);
    }
    if (GeomObject* boat = scene.GetGeomObject("Dummy_Boat_01")) {
        auto group = make("Boat");
        give(group->AddVehicle(boat), sounds.boat, true);
        // An open path, so a boat run ends as soon as it passes the path's end.
        group->AddSplinePath("Path", scene, "Instance[0-9]+#Boat_path_01", false);
    }
    if (GeomObject* plane = scene.GetGeomObject("Dummy_Plane_01")) {
        auto group = make("Plane");
        give(group->AddVehicle(plane), sounds.plane, true);
        // A looped path: a plane run ends only once past the end and out of view.
        group->AddSplinePath("Path", scene, "Instance[0-9]+#Plane_path_01", true);
    }
    return groups;
}
