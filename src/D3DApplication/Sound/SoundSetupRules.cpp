/*
 * Pure rules for sound set-up: each returns its result and changes no DirectSound object, and only
 * MetreDistanceFactor logs, when it refuses.
 */
#include "D3DApplication/Sound/SoundSetupRules.h"

#include <cmath>
#include <cstring>

#include "Foundation/Log.h"

int SoundReaderKindForName(const char* name)
{
    if (!name)
        return 1;
    const size_t length = std::strlen(name);
    // A name shorter than 5 characters, even ".wav" itself, goes to the Ogg reader; the test is
    // case-sensitive, so ".Wav" also gives 1.
    if (length < 5)
        return 1;
    const char* ext = name + length - 4;
    return std::strcmp(ext, ".wav") == 0 || std::strcmp(ext, ".WAV") == 0 ? 0 : 1;
}

bool MetreDistanceFactor(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float* factor)
{
    const float dx = p2.x - p1.x, dy = p2.y - p1.y, dz = p2.z - p1.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float f = 1.0f / distance;
    // The division comes first: coinciding markers give distance 0 and an infinite f, and a NaN
    // distance fails the first test.
    if (!(distance > 0.0f) || !std::isfinite(f)) {
        LogPrintf(g_Log, " SetDistanceFactor: the metre markers coincide; the default distance factor stays\n");
        return false;
    }
    *factor = f;
    return true;
}

uint32_t ScaledSoundsVolume(int percent, int soundsVolumePercentage)
{
    const float v = static_cast<float>(percent) * 0.01f * static_cast<float>(soundsVolumePercentage);
    // Example: 80 percent at an effect volume of 50 gives 40; a negative product becomes 0.
    return v > 0.0f ? static_cast<uint32_t>(v) : 0u;
}

DS3DLISTENER ListenerAtCamera(const DS3DLISTENER& current, const D3DXVECTOR3& position, const D3DMATRIX& view,
                              const D3DXVECTOR3& up)
{
    DS3DLISTENER listener = current;
    listener.dwSize = sizeof(DS3DLISTENER);
    listener.vPosition = {position.x, position.z, position.y};
    listener.vVelocity = {0.0f, 0.0f, 0.0f};
    listener.vOrientFront = {view._13, view._33, view._23};
    listener.vOrientTop = {up.x, up.z, up.y};
    listener.flDopplerFactor = 0.0f;
    return listener;
}
