// Opening and sharing the OpenAL output.

#include "platform/audio/ALContext.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <mutex>

#include "Foundation/Log.h"

namespace platform::audio {

namespace {
std::mutex g_ContextMutex;
std::weak_ptr<ALContext> g_Current;
}  // namespace

std::shared_ptr<ALContext> ALContext::Acquire()
{
    std::lock_guard lock(g_ContextMutex);
    if (auto current = g_Current.lock())
        return current;

    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return nullptr;
    // No effect sends: nothing here uses effect slots, and every one of the mixer's voices (256,
    // made with the context whatever the source counts asked) keeps filters and gains per send.
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context || !alcMakeContextCurrent(context)) {
        LogPrintf(g_Log, "OpenAL: no context on the output device\n");
        if (context)
            alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    // DirectSound's attenuation law: inverse distance, clamped to the minimum distance, per source.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);

    std::shared_ptr<ALContext> shared(new ALContext);
    shared->m_pDevice = device;
    shared->m_pContext = context;
    ALCint frequency = 0;
    alcGetIntegerv(device, ALC_FREQUENCY, 1, &frequency);
    if (frequency > 0)
        shared->m_MixFrequency = frequency;
    g_Current = shared;
    return shared;
}

ALContext::~ALContext()
{
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(m_pContext));
    alcCloseDevice(static_cast<ALCdevice*>(m_pDevice));
}

}  // namespace platform::audio
