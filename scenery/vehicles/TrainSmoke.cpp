// The train's smoke: a particle system per smoke outlet of the locomotive, its tuning, and the
// per-frame blend of the open-air and tunnel options by where the outlet is and how fast the
// train runs.

#include "scenery/vehicles/Train.h"

#include "Foundation/Log.h"
#include "Scene/GeomObject.h"
#include "platform/system/Regex.h"

#include <algorithm>

CTrain::~CTrain()
{
    m_SmokeEntries.clear();
    if (m_pSmokeTexture)
        m_pSmokeTexture->Release();
}

void CTrain::CreateSmokeSystems()
{
    if (!m_pLocomotive || m_pLocomotive->m_SmokeDummies.empty())
        return;
    // The smoke still rises without its texture: its shape is lost, its colour and motion are not.
    if (!m_pSmokeTexture)
        LogPrintf(g_Log, "Train: no SmokeParticle.tga, the smoke is drawn without its texture\n");
    for (GeomObject* dummy : m_pLocomotive->m_SmokeDummies) {
        auto entry = std::make_unique<SmokeEntry>();
        entry->system = std::make_shared<CSmokeParticleSystem>();
        entry->system->m_Renderer.SetTexture(m_pSmokeTexture);
        entry->system->m_Emitter.m_Direction = D3DXVECTOR3(0, 0, 1);
        entry->system->m_Emitter.m_pSource = dummy;
        m_SmokeEntries.push_back(std::move(entry));
    }
    std::sort(m_SmokeEntries.begin(), m_SmokeEntries.end(), [](const auto& a, const auto& b) {
        return a->system->m_Emitter.m_pSource->GetName() < b->system->m_Emitter.m_pSource->GetName();
    });
}

std::optional<std::string> CTrain::SmokeTuningPrefix(const std::string& trainPrefix, const std::string& dummy)
{
    static const std::regex pattern = platform::system::MakeRegex("Dummy_train_smoke_\\d+_(\\d+)");
    std::smatch match;
    if (!platform::system::RegexMatch(dummy, match, pattern))
        return std::nullopt;
    return trainPrefix + ".Smoke" + match[1].str();
}

void CTrain::RegisterSmokeTuning(TuningControl& tuning, const std::string& prefix)
{
    for (const auto& entry : m_SmokeEntries) {
        const Object* source = entry->system->m_Emitter.m_pSource;
        const std::optional<std::string> p = source ? SmokeTuningPrefix(prefix, source->GetName()) : std::nullopt;
        if (!p)
            continue;
        entry->system->RegisterTuning(*p, tuning);
        for (auto& link : entry->inside.RegisterTuning(tuning, *p + "_Inside"))
            entry->links.push_back(std::move(link));
        for (auto& link : entry->outside.RegisterTuning(tuning, *p))
            entry->links.push_back(std::move(link));
    }
}

TParticleOptions CTrain::BlendSmokeOptions(const SmokeEntry& entry, const D3DXVECTOR3& position) const
{
    const D3DXVECTOR3 offset = position - m_SmokeCenter;
    const float d = D3DXVec3Length(&offset);
    const float span = m_SmokeOuterRadius - m_SmokeInnerRadius;
    // Equal radii leave no band to blend in: inside up to the radius, outside beyond it.
    const float t = span > 0.0f ? std::clamp((d - m_SmokeInnerRadius) / span, 0.0f, 1.0f)
                                : (d <= m_SmokeInnerRadius ? 0.0f : 1.0f);
    TParticleOptions o = TParticleOptions::Lerp(entry.inside, entry.outside, t);
    // A maximum speed of 0: the train never runs, so it counts as standing.
    const float e = m_CruisingSpeed > 0.0f ? std::clamp(m_Speed / m_CruisingSpeed, 0.0f, 1.0f) : 0.0f;
    const float g = 0.5f + 0.5f * e;
    o.ParticleLifeTimeFrom *= g;
    o.ParticleLifeTimeTo *= g;
    o.ParticleEndTransparenceTime *= g;
    const D3DXVECTOR3& tangent = m_pLocomotive->m_LastTrackPoint.tangent;
    o.ParticleWindDirectionX = -tangent.x;
    o.ParticleWindDirectionY = -tangent.y;
    o.ParticleWindDirectionZ = -tangent.z;
    o.ParticleWindSpeed = 2.0f * (1.0f - e);
    return o;
}

void CTrain::RenderSmoke(const Object* camera)
{
    CSmokeShared::Gravity() = m_SmokeGravitation;
    CSmokeShared::EyeObject() = camera;
    for (const auto& entry : m_SmokeEntries) {
        CSmokeParticleSystem& system = *entry->system;
        const Object* source = system.m_Emitter.m_pSource;
        system.m_Options = BlendSmokeOptions(*entry, source ? *source->GetPosition() : m_SmokeCenter);
        system.m_Renderer.SetEyeObject(camera);
        system.Update(system.m_Timer.GetElapsedTime());
        system.m_Renderer.Render();
    }
}
