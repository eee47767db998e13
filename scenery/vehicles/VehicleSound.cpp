#include "scenery/vehicles/VehicleSound.h"

#include "D3DApplication/Sound/SoundObject.h"


bool CSoundObjectVoice::HasBuffer() const
{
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
