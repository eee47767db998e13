/*
 * Adapts scene sound objects to IVehicleSound; each call does nothing, or returns zero or false,
 * when the voice has no sound. Anchors, owned by the set, make sounds follow objects. The set
 * keeps every voice and anchor alive as long as itself. On destruction it clears the attachment of
 * each sound it attached that is still listed in g_SoundObjects.
 */
#include "scenery/vehicles/VehicleSound.h"

#include <algorithm>

#include "D3DApplication/Sound/SoundObject.h"
#include "Scene/Object.h"

bool CSoundObjectVoice::HasBuffer() const
{
    // A sound object whose buffer was never created counts as having none.
    return m_pSound && m_pSound->m_pDSBuffer;
}

bool CSoundObjectVoice::IsPlaying()
{
    return m_pSound && m_pSound->IsPlaying();
}

void CSoundObjectVoice::Play(bool looped)
{
    if (m_pSound)
        m_pSound->PlayBuffer(looped);
}

void CSoundObjectVoice::Stop()
{
    if (m_pSound)
        m_pSound->Stop();
}

uint32_t CSoundObjectVoice::GetBaseFrequency() const
{
    return m_pSound ? m_pSound->m_dwFrequency : 0;
}

void CSoundObjectVoice::SetFrequency(uint32_t hz)
{
    // The frequency is set on the buffer itself, so a sound without a buffer is skipped.
    if (HasBuffer())
        m_pSound->m_pDSBuffer->SetFrequency(hz);
}

float CSoundObjectVoice::GetMinDistance() const
{
    return m_pSound ? m_pSound->m_fMinDistance : 0.0f;
}

float CSoundObjectVoice::GetMaxDistance() const
{
    return m_pSound ? m_pSound->m_fMaxDistance : 0.0f;
}

void CSoundObjectVoice::SetDistances(float minDistance, float maxDistance)
{
    if (m_pSound)
        m_pSound->SetObjectProperties(minDistance, maxDistance);
}

D3DXVECTOR3 CObjectSoundAnchor::GetPosition()
{
    return m_pObject ? *m_pObject->GetPosition() : D3DXVECTOR3(0, 0, 0);
}

CVehicleSoundSet::~CVehicleSoundSet()
{
    // Only sounds still alive: the application may have deleted its sounds first.
    for (SoundObject* sound : m_Attached)
        if (std::find(g_SoundObjects.begin(), g_SoundObjects.end(), sound) != g_SoundObjects.end())
            sound->m_pAttachedObject = nullptr;
}

IVehicleSound* CVehicleSoundSet::AddVoice(SoundObject* sound)
{
    // Each voice is owned by the set through unique_ptr, so the returned pointer stays valid as
    // the vector grows, until the set is destroyed.
    m_Voices.push_back(std::make_unique<CSoundObjectVoice>(sound));
    return m_Voices.back().get();
}

void CVehicleSoundSet::Attach(SoundObject* sound, const Object* object)
{
    if (!sound || !object)
        return;
    m_Anchors.push_back(std::make_unique<CObjectSoundAnchor>(object));
    // The sound keeps a raw pointer to the anchor, which is why the destructor detaches every
    // sound attached here.
    sound->m_pAttachedObject = m_Anchors.back().get();
    m_Attached.push_back(sound);
    sound->Update();
}

TuningControl::CScopedLink LinkSoundDistances(TuningControl& tuning, const std::string& key, float defaultMaxDistance,
                                              const std::vector<SoundObject*>& sounds)
{
    tuning.Get(key + ".MaxDist", defaultMaxDistance);
    // The list is captured by reference, so it must outlive the returned link.
    return tuning.AddParameterLink2(key + ".MinDist", key + ".MaxDist", [&sounds](float minimum, float maximum) {
        for (SoundObject* sound : sounds)
            sound->SetObjectProperties(minimum, maximum);
    });
}
