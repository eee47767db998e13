// The city's turning things: rotors, wheels and the carousel platform turn about their own Z axes
// at tuned speeds; the carousel horses rise and fall in two groups half a turn apart.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"
#include "Scene/ObjectPattern.h"
#include "Utils/Timer.h"

#include <cstdio>

// Every geometry object whose name contains "rotor", "Rotation" or "rotation" gets a rotation
// record and three tuning links. The carousel platform, "Carousel_rotation_01_export", matches the
// lowercase form, so it turns as one of these records.
void Vellmoor::InitRotationObjects()
{
    m_Rotations.reserve(m_pMainScene->m_Objects.size());
    m_pMainScene->MatchGeomObjects(".*rotor.*|.*(R|r)otation.*", [this](GeomObject* object) {
        m_Rotations.emplace_back(object);
        // Records never move after this: the reserve above covers every object of the scene.
        environment::RotationRecord* record = &m_Rotations.back();
        // For a base name B, the keys are RotationObjects.B.speed,
        // RotationObjects.B.speedChangeFreq and RotationObjects.B.speedMaxDelta.
        const std::string prefix = "RotationObjects." + environment::RotationBaseName(object->GetName()) + ".";
        // The callback holds a raw record pointer, which is valid only because m_Rotations is
        // never reallocated after the reserve.
        m_TuningLinks.emplace_back(m_TuningControl.AddParameterLink3(
            prefix + "speed", prefix + "speedChangeFreq", prefix + "speedMaxDelta",
            [record](float speed, float frequency, float maxDelta) { record->SetTuning(speed, frequency, maxDelta); }));
    });
    // The carousel is set up after the rotations, so its platform's record already exists.
    InitCarousel();
}

void Vellmoor::InitCarousel()
{
    if (GeomObject* platform = m_pMainScene->GetGeomObject("Carousel_rotation_01_export"))
        platform->EnableAmbient(false, true);
    // Numbering starts at 1 and stops at the first missing name, so a gap ends the search: with
    // horses 01, 02 and 04, only two are added.
    for (unsigned number = 1;; ++number) {
        char name[32];
        // %02u pads to two digits: number 3 gives "Carousel_horse_03", while 100 gives
        // "Carousel_horse_100".
        std::snprintf(name, sizeof name, "Carousel_horse_%02u", number);
        GeomObject* horse = m_pMainScene->GetGeomObject(name);
        if (!horse)
            break;
        // Only the first mesh's material is registered under the "Horses." prefix.
        if (Mesh* part = horse->GetMesh(0); part && part->GetMaterial())
            part->GetMaterial()->RegisterTuning(m_TuningControl, "Horses.");
        else
            LogPrintf(g_Log, "  %s has no material: its shine is not tuned\n", name);
        horse->EnableAmbient(false, true);
        m_CarouselHorses.Add(horse, number);
    }
    // The defaults are a speed of 1.0 and a displacement of 0.3; the link below passes later
    // changes to the horses.
    m_TuningControl.Get("CarouselHorses.Speed", 1.0f);
    m_TuningControl.Get("CarouselHorses.Displacement", 0.3f);
    m_TuningLinks.emplace_back(m_TuningControl.AddParameterLink2(
        "CarouselHorses.Speed", "CarouselHorses.Displacement",
        [this](float speed, float displacement) { m_CarouselHorses.SetMotion(speed, displacement); }));
}

void Vellmoor::UpdateRotationObjects()
{
    // With no rotation records and no horses, the frame costs nothing.
    if (m_Rotations.empty() && m_CarouselHorses.Empty())
        return;
    CTimer* timer = GetGlobalTimer();
    const float t = static_cast<float>(timer->GetTime());
    // Records get both the total time t and the frame step dt, while the horses advance by dt
    // alone.
    const float dt = timer->GetElapsedTime();
    for (environment::RotationRecord& record : m_Rotations)
        record.Update(t, dt);
    m_CarouselHorses.Update(dt);
}
