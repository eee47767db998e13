// Set-up of the city's road traffic: the car models sorted into kinds, the parking positions of
// each kind, the car system built and warmed up; its frame step and its part of a camera switch.
#include "scenery/Vellmoor.h"

#include "D3DApplication/Sound/SoundObject.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/Noise.h"
#include "Utils/Timer.h"
#include "platform/system/CrtRand.h"
#include "scenery/CarSounds.h"
#include "scenery/SceneCameras.h"
#include "scenery/vehicles/Car.h"
#include "scenery/vehicles/CarSystem.h"
#include "scenery/vehicles/CarSystemSetup.h"

void Vellmoor::InitCars()
{
    // The system is created before the scene check, so the later steps find a system even when
    // there is no main scene.
    m_pCarSystem = std::make_unique<CarSystem>();
    if (!m_pMainScene)
        return;
    Scene& scene = *m_pMainScene;
    CarSystem& cars = *m_pCarSystem;
    const std::vector<std::string> models = SetUpCarSystem(cars, scene, m_TuningControl);
    // A model root stays hidden, whatever the cloning did.
    for (const std::string& name : models) {
        const GeomObject* model = scene.GetGeomObject(name);
        Object* parent = model ? model->GetParent() : nullptr;
        // Only a GeomObject parent that itself has a parent is hidden, so a model hung directly
        // under the scene root leaves the root visible.
        if (parent && parent->GetParent() && parent->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(parent)->SetVisible(false, true);
    }
    // Reads the shadow depth bias with its default before InitCarMaterials links that same
    // parameter to every shadow part.
    m_TuningControl.Get("Car.Shadows.DepthBias", -0.0008f);
    InitCarMaterials();

    // The roads are drawn on their own, before the scene.
    for (const char* name : {"Road_01", "Road_crosswalk_01"})
        if (GeomObject* road = scene.GetGeomObject(name)) {
            RemoveObjectPartsFromList(scene.m_RenderQueue, *road);
            m_ObjectsBeforeScene.push_back(road);
        }

    // The warm-up comes after the materials are set and before InitCarShadowRoles, whose glass
    // tuning is registered on the technique the warm-up's frames settled on.
    WarmUpCarSystem(cars, scene);
    InitCarShadowRoles();
    InitCarSounds();
}

D3DXVECTOR3 CarSoundPlace::GetPosition() { return m_pCar->GetFrontAxlePosition(); }

CarSoundSet::~CarSoundSet()
{
    // Each sound is stopped and its attachment cleared, so no sound keeps pointing at a
    // CarSoundPlace owned by this set once the set is gone.
    for (const auto& voice : voices)
        if (voice->m_pSound) {
            voice->m_pSound->Stop();
            voice->m_pSound->m_pAttachedObject = nullptr;
        }
}

void Vellmoor::InitCarSounds()
{
    // Each engine voice is bound to a car, so without the car system there is nothing to voice.
    if (!m_bUpdateSounds || !m_pCarSystem)
        return;
    m_TuningControl.Get("Sounds.CarEngine.MinDist", 1.0f);
    m_TuningControl.Get("Sounds.CarEngine.MaxDist", 1000.0f);
    m_pCarSounds = std::make_unique<CarSoundSet>(&m_TuningControl);
    CarSoundSet& sounds = *m_pCarSounds;
    // 40 characters hold the longest name built below, such as carengine07_mono.ogg with 20
    // characters plus the terminator.
    char name[40];
    for (int i = 1; i <= 4; ++i) {
        std::snprintf(name, sizeof name, "carbeep0%i_mono.ogg", i);
        sounds.voices.push_back(std::make_unique<CSoundObjectVoice>(LoadSound(name, false)));
        sounds.horns.AddSound(sounds.voices.back().get());
        sounds.hornSounds.push_back(sounds.voices.back()->m_pSound);
    }
    {
        // While this scope lives, the engine choice and pitch draws run on m_SoundRandomState; the
        // beep hook opens the same scope for its own draws.
        const platform::system::ScopedCrtSequence soundSequence(m_SoundRandomState);
        CRandomSelector<std::string> engines;
        for (int i = 1; i <= 7; ++i) {
            std::snprintf(name, sizeof name, "carengine0%i_mono.ogg", i);
            engines.Add(name);
        }
        const float freqMin = m_TuningControl.Get("Sounds.CarEngine.FreqMin", 25000.0f);
        const float freqFactor = m_TuningControl.Get("Sounds.CarEngine.FreqRandFactor", 1.2f);
        const float freqRange = m_TuningControl.Get("Sounds.CarEngine.FreqRange", 60000.0f);
        const auto& cars = m_pCarSystem->m_Cars;
        for (std::size_t i = 0; i < cars.size(); ++i) {
            Car& car = *cars[i];
            SoundObject* engine = LoadSound(engines.Next().c_str(), true);
            sounds.voices.push_back(std::make_unique<CSoundObjectVoice>(engine));
            car.m_pEngineSound = sounds.voices.back().get();
            // Example: FreqMin 25000 and factor 1.2 give a base pitch drawn between 25000 and
            // 30000.
            car.m_fEngineFrequencyBase = RandomFloat(freqMin, freqMin * freqFactor);
            car.m_fEngineFrequencyRange = freqRange;
            // Only a car with a front axle gets a place, since CarSoundPlace reads that axle's
            // position; other engines play without an attached place.
            if (car.m_pFrontAxle) {
                sounds.places.push_back(std::make_unique<CarSoundPlace>(&car));
                engine->m_pAttachedObject = sounds.places.back().get();
                engine->Update();
            }
            // Each engine loops from the start at volume 0.
            engine->SetVolume(0);
            engine->PlayBuffer(true);
            // Horn slot i matches index i in m_Cars, and the beep hook requests with the same
            // index.
            sounds.horns.ResetCar(i);
            // The hook captures the car's index and its engine. The selected horn is attached to
            // the engine's place, and stays unattached when the engine has none.
            car.m_BeepHook = [this, i, engine] {
                const platform::system::ScopedCrtSequence soundSequence(m_SoundRandomState);
                m_pCarSounds->horns.Request(i, [engine](IVehicleSound* horn) {
                    SoundObject* sound = static_cast<CSoundObjectVoice*>(horn)->m_pSound;
                    if (!sound || !engine->m_pAttachedObject)
                        return;
                    sound->m_pAttachedObject = engine->m_pAttachedObject;
                    sound->Update();
                });
            };
        }
    }
    // The cars exist now: their engines get their pitch and every scene sound its distances.
    ApplySoundTuning();
}

void Vellmoor::UpdateCars()
{
    if (!m_pCarSystem)
        return;
    // Each frame the car system gets the switch camera and then steps with the elapsed time and
    // 0.01 times the timer speed.
    m_pCarSystem->SetCamera(g_pSwitchCamera);
    CTimer* timer = GetGlobalTimer();
    m_pCarSystem->Update(timer->GetElapsedTime(), 0.01f * timer->GetSpeed());
}

void Vellmoor::DeleteCars()
{
    // The cars' hooks reach into the sound set: the cars go first.
    m_pCarSystem.reset();
    m_pCarSounds.reset();
    m_CarTuningLinks.clear();
    m_CarGlassMaterials.clear();
    // The before-scene lists hold the road and the car parts moved there by InitCars and
    // InitCarMaterials, so they are emptied with the cars.
    m_RenderersBeforeScene.clear();
    m_ObjectsBeforeScene.clear();
}
