/*
 * Drives one shared green, yellow, red cycle over lamp objects found by name. The constructor
 * collects each light's colour lamps, and RegisterTuning links the three durations. Update
 * advances the cycle time by dt and pushes the resulting phase to the crosswalks and lamps, so it
 * must be called every frame. Null lamps are skipped by Show.
 */
#include "scenery/vehicles/TrafficLight.h"

#include "Scene/GeomObject.h"
#include "Scene/ObjectPattern.h"
#include "Scene/Scene.h"
#include "scenery/vehicles/Crosswalk.h"

#include <cmath>

namespace {

void Show(GeomObject* lamp, bool visible)
{
    if (lamp)
        lamp->SetVisible(visible, true);
}

}  // namespace

TrafficLight::TrafficLight(const Scene* scene, const std::string& carLightName, const std::string& pedestrianLightName)
{
    if (!scene)
        return;
    scene->MatchGeomObjects(carLightName + "_[0-9]+", [&](GeomObject* light) {
        const std::string& name = light->GetName();
        m_CarLamps.push_back({scene->GetGeomObject(name + "_red"), scene->GetGeomObject(name + "_yellow"),
                              scene->GetGeomObject(name + "_green")});
    });
    scene->MatchGeomObjects(pedestrianLightName + "_[0-9]+", [&](GeomObject* light) {
        const std::string& name = light->GetName();
        m_PedestrianLamps.push_back({scene->GetGeomObject(name + "_green"), scene->GetGeomObject(name + "_red")});
    });
}

void TrafficLight::RegisterTuning(TuningControl* tuning, const std::string& prefix)
{
    if (!tuning)
        return;
    const std::string red = prefix + ".RedDuration";
    const std::string green = prefix + ".GreenDuration";
    const std::string yellow = prefix + ".YellowDuration";
    tuning->Get(red, m_fRedDuration);
    tuning->Get(green, m_fGreenDuration);
    tuning->Get(yellow, m_fYellowDuration);
    m_TuningLink = tuning->AddParameterLink3(red, green, yellow, [this](float r, float g, float y) {
        m_fRedDuration = r;
        m_fGreenDuration = g;
        m_fYellowDuration = y;
        // A time of 0 puts the cycle back at the start of green.
        m_fTime = 0.0f;
    });
}

void TrafficLight::Update(float dt)
{
    const float green = m_fGreenDuration;
    // These are the cumulative phase ends: with the defaults 10, 1 and 5, green lasts to 10,
    // yellow to 11 and red to 16.
    const float yellow = green + m_fYellowDuration;
    const float red = yellow + m_fRedDuration;
    // fmod wraps the time into one period: at 15.5 plus a dt of 1 with a period of 16, the time
    // becomes 0.5, which is green again.
    m_fTime = std::fmod(m_fTime + dt, m_fGreenDuration + m_fRedDuration + m_fYellowDuration);
    int32_t light = Crosswalk::kLightYellow;
    // Written as "does not exceed": a time of not-a-number (durations summing to 0) reads green.
    if (!(m_fTime > green)) {
        m_ePhase = kGreen;
        light = Crosswalk::kLightGreen;
    } else if (!(m_fTime > yellow)) {
        m_ePhase = kYellow;
        light = Crosswalk::kLightYellow;
    } else if (!(m_fTime > red)) {
        m_ePhase = kRed;
        light = Crosswalk::kLightRed;
    } else {
        // kNone switches every car lamp off.
        m_ePhase = kNone;
    }
    for (const auto& crosswalk : m_Crosswalks)
        if (crosswalk)
            crosswalk->m_nLight = light;
    for (const CarLamps& lamps : m_CarLamps) {
        Show(lamps.red, m_ePhase == kRed);
        Show(lamps.yellow, m_ePhase == kYellow);
        Show(lamps.green, m_ePhase == kGreen);
    }
    for (const PedestrianLamps& lamps : m_PedestrianLamps) {
        // Pedestrians see green only during the cars' red; their red lamp shows in every other
        // phase, yellow and kNone included.
        Show(lamps.green, m_ePhase == kRed);
        Show(lamps.red, m_ePhase != kRed);
    }
}
