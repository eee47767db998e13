// Set-up of the band on the stage and its restart after a camera switch.
#include "scenery/Vellmoor.h"

#include "Foundation/Log.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "platform/system/CrtRand.h"

namespace {

// A stage music track on the application's sound objects.
class SoundObjectStageTrack : public IStageTrack {
public:
    explicit SoundObjectStageTrack(SoundObject* sound) : m_pSound(sound) {}
    bool IsPlaying() override { return m_pSound->IsPlaying(); }
    void StopAndRewind() override
    {
        m_pSound->Stop();
        m_pSound->SetPlayPosition(0.0f);
    }
    float GetLengthSeconds() override { return m_pSound->m_fDuration; }
    float GetMaxDistance() override { return m_pSound->m_fMaxDistance; }
    void PlayLoopedFrom(float seconds) override
    {
        m_pSound->SetPlayPosition(seconds);
        m_pSound->PlayBuffer(true);
    }

private:
    SoundObject* m_pSound;
};

}  // namespace

void Vellmoor::InitBand()
{
    if (!m_pMainScene)
        return;
    m_Band.Init(*m_pMainScene, m_TuningControl,
                [this](Object* object, Object*& viewDirection) { PrepareBandObject(object, viewDirection); });
    LogPrintf(g_Log, "  band: %zu members\n", m_Band.GetMembers().size());
}

void Vellmoor::PrepareBandObject(Object* object, Object*& viewDirection)
{
    // The musicians cast and receive depth shadows (nothing happens without them).
    const bool onProcessor = ::PrepareBandObject(object, viewDirection, [this](GeomObject* geom) {
        AddUnitDepthShadowReceiver(geom);
        AddUnitDepthShadowCasters(geom);
    });
    if (onProcessor) {
        // The fallback for a musician whose effect has no bone palette.
        LogPrintf(g_Log, "  band: %s is skinned on the processor (its effect takes no bone matrices)\n",
                  object->GetName().c_str());
        m_Band.SkinOnProcessor(static_cast<GeomObject*>(object), m_pMainScene);
    }
}

void Vellmoor::RestartBand()
{
    const Camera* camera = m_pMainScene ? m_pMainScene->m_pActiveCamera : nullptr;
    std::vector<SoundObjectStageTrack> adapters;
    std::vector<IStageTrack*> tracks;
    adapters.reserve(m_StageMusic.size());
    for (SoundObject* sound : m_StageMusic)
        if (sound)
            tracks.push_back(&adapters.emplace_back(sound));
    const D3DXVECTOR3 eye = camera ? *camera->GetPosition() : D3DXVECTOR3(0, 0, 0);
    // Without music or stage the switch stays pending and is tried again next frame. The music
    // exists only with a sound device: its draws come from the sound's sequence.
    const platform::system::ScopedCrtSequence soundSequence(m_SoundRandomState);
    if (m_Band.RestartAfterSwitch(tracks, m_pMusicStage, eye) != CStageBand::Restart::kNothingToPlay)
        m_CameraUpdate.m_bCameraSwitched = false;
}
