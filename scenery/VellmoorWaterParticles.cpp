// The city's spray: one system per waterfall curtain ("Emitter<d>_...") and one per boat emitter
// ("Boat_emitter_<n>"), their per-frame step and their end. The systems run on update threads of
// their own; those read nothing of the scene (the frame hands the emitter dummy over), but they
// must be joined before the dummies go.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/DXUtil.h"
#include "scenery/environment/WaterParticleSystem.h"

#include <cstdio>

namespace {

D3DXVECTOR3 WorldPosition(const Object& object)
{
    const D3DXMATRIX& world = object.m_WorldMatrix;
    return D3DXVECTOR3(world._41, world._42, world._43);
}

std::string Numbered(const char* format, int a, int b = 0)
{
    char name[64];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

}  // namespace

IDirect3DTexture9* Vellmoor::WaterParticleTexture()
{
    if (!m_pWaterParticleTexture && !m_bWaterParticleTextureMissing) {
        m_pWaterParticleTexture = DXUtil::LoadTexture("WaterParticle.tga");
        if (!m_pWaterParticleTexture) {
            LogPrintf(g_Log, "Water particles: no WaterParticle.tga, no spray\n");
            m_bWaterParticleTextureMissing = true;
        }
    }
    return m_pWaterParticleTexture;
}

void Vellmoor::AddWaterParticleSystem(const std::shared_ptr<CWaterParticleSystem>& system)
{
    // Every city system updates on its own thread (testing mode keeps it on the frame).
    const std::string& name = system->GetName();
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    m_TuningControl.Get(base + ".ThreadedUpdate", 1.0f) = 1.0f;
    system->SetTexture(m_pWaterParticleTexture);
    // Fewer particles at lower graphics quality: quality 4 appears at the tuned rate, 0 five times slower.
    system->SetAppearFactor(5.0f - static_cast<float>(SettingInt("GraphicsQuality")));
    system->Init(name, m_TuningControl);
    system->PreWarm(50);
    m_WaterParticleSystems.push_back(system);
}

void Vellmoor::InitWaterParticles()
{
    if (!WaterParticleTexture())
        return;
    for (int d = 1;; ++d) {
        if (!m_pMainScene->GetGeomObject(Numbered("Emitter%02d_main01", d)))
            break;
        auto system = std::make_shared<CWaterParticleSystem>(Numbered("WaterParticles%02d", d));
        for (int m = 1;; ++m) {
            const GeomObject* main = m_pMainScene->GetGeomObject(Numbered("Emitter%02d_main%02d", d, m));
            const GeomObject* first = m_pMainScene->GetGeomObject(Numbered("Emitter%02d_vector01_%02d", d, m));
            const GeomObject* second = m_pMainScene->GetGeomObject(Numbered("Emitter%02d_vector02_%02d", d, m));
            if (!main || !first || !second)
                break;
            system->AddPathPoints(WorldPosition(*main), WorldPosition(*first), WorldPosition(*second));
        }
        AddWaterParticleSystem(system);
    }
}

void Vellmoor::InitBoatSpray()
{
    if (!FindVehicleGroup(m_VehicleGroups, "Boat"))
        return;
    for (int n = 1;; ++n) {
        const GeomObject* emitter = m_pMainScene->GetGeomObject(Numbered("Boat_emitter_%02d", n));
        if (!emitter || !WaterParticleTexture())
            break;
        // All wakes share one name and so one set of tuning keys.
        auto system = std::make_shared<CWaterParticleSystem>("Vehicles.Boat.WaterParticles");
        system->SetSourceObject(emitter);
        AddWaterParticleSystem(system);
    }
}

void Vellmoor::UpdateWaterParticles()
{
    if (m_WaterParticleSystems.empty())
        return;
    Camera* camera = m_pMainScene->m_pActiveCamera;
    if (camera)
        camera->UpdateFrustum();
    for (const auto& system : m_WaterParticleSystems)
        system->RenderFrame(camera);
}

void Vellmoor::DeleteWaterParticles()
{
    // Joins the update threads; the wakes' dummies and the texture go after.
    m_WaterParticleSystems.clear();
    if (m_pWaterParticleTexture)
        m_pWaterParticleTexture->Release();
    m_pWaterParticleTexture = nullptr;
    m_bWaterParticleTextureMissing = false;
}
