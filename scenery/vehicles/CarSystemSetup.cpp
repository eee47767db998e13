/*
 * Sorts the scene's car models into four kinds by name, hides the objects they hang under,
 * collects each kind's parking positions and hands the kinds to the car system before Init runs.
 * The moving counts are read from tuning once. Each parking group's visible range stays linked to
 * two tuning values for as long as the system keeps the link. Warm-up then advances the traffic
 * and the object tree together.
 */
#include "scenery/vehicles/CarSystemSetup.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"
#include "scenery/vehicles/CarSystem.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Tuned counts are truncated toward zero; a negative one counts as none.
uint64_t TunedCount(float value)
{
    // The negated test also sends NaN to zero, and the cap keeps the cast below the uint64 limit;
    // for example 2.7 gives 2 and -1 gives 0.
    if (!(value > 0.0f))
        return 0;
    return static_cast<uint64_t>(std::min(value, 1.0e18f));
}

// Only the exact name Pickup_03_02 is a firetruck, so other pickups and sedans such as Pickup_01
// or Sedan_02 fall to General.
const char* KindOfModel(const std::string& name)
{
    if (name.compare(0, 3, "Bus") == 0)
        return "Bus";
    if (name.compare(0, 6, "Police") == 0)
        return "Police";
    if (name == "Pickup_03_02")
        return "Firetruck";
    return "General";
}

std::vector<Object*> MatchingObjects(const Scene& scene, const std::string& pattern)
{
    std::vector<Object*> objects;
    scene.MatchGeomObjects(pattern, [&](GeomObject* object) { objects.push_back(object); });
    return objects;
}

// Objects that are not geometry, and a missing parent, are left alone.
void Hide(Object* object)
{
    if (object && object->GetType() == Object::kGeomObject)
        static_cast<GeomObject*>(object)->SetVisible(false, true);
}

}  // namespace

std::vector<std::string> SetUpCarSystem(CarSystem& cars, Scene& scene, TuningControl& tuning)
{
    std::map<std::string, CarKind> kinds;
    for (const char* name : {"General", "Police", "Bus", "Firetruck"})
        kinds[name].m_Name = name;

    // The clones are shown, never the models they come from.
    std::vector<std::string> models;
    // Names like Sedan_04 or Pickup_03_02 match; each one is added to its kind's selector and to
    // the returned list, and the object it hangs under is hidden.
    scene.MatchGeomObjects("(Pickup|Sedan|Police|Bus)_[0-9]+(_[0-9]+)?", [&](GeomObject* model) {
        kinds[KindOfModel(model->GetName())].m_Models.Add(model->GetName());
        models.push_back(model->GetName());
        Hide(model->GetParent());
    });
    if (models.empty())
        LogPrintf(g_Log, "Cars: no car models in the scene; the roads stay empty\n");

    const float numCars = tuning.Get("CarSystem.numCars", 30.0f);
    // A tuned 150 is clamped to 100, and 12.9 gives 12 moving general cars.
    kinds["General"].m_nMovingCount = TunedCount(std::clamp(numCars, 0.0f, 100.0f));
    for (const char* kind : {"Bus", "Police", "Firetruck"})
        kinds[kind].m_nMovingCount = 1;

    // General groups 01, 02, ... up to the first number without positions.
    std::vector<std::string> generalKeys;
    // Keys are two digits from 01 on (three from 100); the first number without positions ends the
    // list, so positions under 01, 02 and 04 yield only groups 01 and 02.
    for (unsigned long k = 1;; ++k) {
        char key[24];
        std::snprintf(key, sizeof key, "%02lu", k);
        std::vector<Object*> positions = MatchingObjects(scene, std::string("Car_static_position_") + key + "_[0-9]+");
        if (positions.empty())
            break;
        kinds["General"].m_Groups[key].m_Positions = std::move(positions);
        generalKeys.push_back(key);
    }
    // The other kinds have a single group 01, which stays empty when the scene has no such
    // positions.
    kinds["Bus"].m_Groups["01"].m_Positions = MatchingObjects(scene, "Bus_static_position_[0-9]+");
    kinds["Firetruck"].m_Groups["01"].m_Positions = MatchingObjects(scene, "Firetruck_static_position_[0-9]+");
    kinds["Police"].m_Groups["01"].m_Positions = MatchingObjects(scene, "Police_static_position_[0-9]+");

    for (const char* kind : {"General", "Bus", "Police", "Firetruck"})
        cars.AddStaticKind(kinds[kind]);

    // The inner callback copies kind and group and holds cars by reference, so it stays valid
    // after this function returns; the system itself keeps the link.
    auto linkRange = [&](const std::string& key, const std::string& kind, const std::string& group) {
        cars.KeepTuningLink(tuning.AddParameterLink2(key + ".MinVisible", key + ".MaxVisible",
                                                     [&cars, kind, group](float min, float max) {
                                                         cars.SetStaticVisibleRange(kind, group, TunedCount(min),
                                                                                    TunedCount(max));
                                                     }));
    };
    linkRange("CarSystem.Bus", "Bus", "*");
    linkRange("CarSystem.Firetruck", "Firetruck", "*");
    linkRange("CarSystem.Police", "Police", "*");
    for (const std::string& key : generalKeys)
        linkRange("CarSystem.General_" + key, "General", key);

    cars.Init(&scene);
    cars.RegisterTuning(&tuning, "CarSystem");
    return models;
}

void WarmUpCarSystem(CarSystem& cars, Scene& scene)
{
    // Thirty seconds of simulated traffic in total; a scene without a root still advances its
    // cars.
    for (int i = 0; i < 300; ++i) {
        cars.Update(0.1f, 0.05f);
        if (scene.m_pRoot)
            scene.m_pRoot->Update();
    }
}
