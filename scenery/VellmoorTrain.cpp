// Set-ups of the city's train and railway: the train's materials and sounds, and the track's
// material on the "Rails" effect with the glass environment cube.
#include "scenery/Vellmoor.h"

#include "Graphics/Material.h"
#include "Scene/GeomObject.h"
#include "Scene/Mesh.h"

void Vellmoor::InitTrain()
{
    m_pTrain = BuildSceneTrain(*m_pMainScene);
    if (!m_pTrain)
        return;
    m_pTrain->Init(&m_TuningControl, "Vehicles.Train");
    for (GeomObject* object : m_pTrain->CollectObjects()) {
        object->EnableAmbient(false, false);
        // The glass too casts and receives: the glass set-up later finds it the glass effect's
        // receiver form. It keeps its own material tuning.
        AddVehicleDepthShadows(object, true);
        if (object->GetName().find("glass") != std::string::npos)
            continue;
        for (Mesh* mesh : object->m_Meshes)
            if (Material* material = mesh ? mesh->GetMaterial() : nullptr)
                material->RegisterTuning(m_TuningControl, "Vehicles.Train.Material.");
    }
    LoadTrainSounds();
}

void Vellmoor::LoadTrainSounds()
{
    if (!m_pVehicleSounds)
        m_pVehicleSounds = std::make_unique<CVehicleSoundSet>();
    SoundObject* steam = LoadSound("chuh_chuh.ogg", true);
    SoundObject* wheels = LoadSound("wheels_rails_3.ogg", true);
    SoundObject* idle = LoadSound("Steam_Train_Idle_01.ogg", true);
    m_TrainSounds = {steam, wheels, idle};
    m_TrainHornSounds = {LoadSound("steam_1.ogg", false), LoadSound("steam_2.ogg", false)};
    m_VehicleSoundLinks.push_back(LinkSoundDistances(m_TuningControl, "Sounds.Train", 50, m_TrainSounds));
    m_VehicleSoundLinks.push_back(LinkSoundDistances(m_TuningControl, "Sounds.TrainHorn", 50, m_TrainHornSounds));

    CTrain& train = *m_pTrain;
    train.m_pSteamSound = m_pVehicleSounds->AddVoice(steam);
    train.m_pWheelsSound = m_pVehicleSounds->AddVoice(wheels);
    train.m_pIdleSound = m_pVehicleSounds->AddVoice(idle);
    if (!train.m_pLocomotive)
        return;
    // The locomotive's root carries the sounds; without one they stay where they are.
    const Object* anchor = train.m_pLocomotive->m_pRoot;
    for (SoundObject* sound : m_TrainSounds)
        m_pVehicleSounds->Attach(sound, anchor);
    idle->SetVolume(0);
    idle->PlayBuffer(true);
    for (SoundObject* horn : m_TrainHornSounds) {
        m_pVehicleSounds->Attach(horn, anchor);
        train.m_HornSelector.Add(m_pVehicleSounds->AddVoice(horn));
    }
}

void Vellmoor::InitRails()
{
    m_pRailway = m_pMainScene->GetGeomObject("Railway_01");
    if (!m_pRailway)
        return;
    for (Mesh* mesh : m_pRailway->m_Meshes) {
        Material* material = mesh ? mesh->GetMaterial() : nullptr;
        if (!material || !material->GetEffectState().GetSlot(MaterialEffect::kEnvironmentAlpha).present)
            continue;
        // The track shines with the glass's surroundings, whatever environment its pack named.
        MaterialEffect& state = material->GetEffectState();
        state.GetEnvironmentMap().SetCubeTexture(m_pEnvironmentGlass);
        state.GetEnvironmentMap().SetCubeComplete(m_pEnvironmentGlass != nullptr);
        state.GetSlot(MaterialEffect::kEnvironment).present = true;
        material->SetEffectNameTemplate("Rails");
        material->RegisterTuning(m_TuningControl, "Rails.");
    }
}
