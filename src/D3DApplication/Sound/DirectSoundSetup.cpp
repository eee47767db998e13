/*
 * Holds the process-wide DirectSound objects as globals and brings them up and down.
 * InitDirectSound first drops any previous objects and logs the devices and capabilities. It then
 * creates, in order, the device, the primary buffer and its 3D listener, releasing everything at
 * the first failure. The primary buffer's starting volume is saved so ShutdownDirectSound can put
 * it back before releasing. The speaker-config text can be read whenever the device exists.
 */
#include "D3DApplication/Sound/DirectSoundSetup.h"

#include "Foundation/Log.h"

IDirectSound8* g_pDS = nullptr;
IDirectSoundBuffer* g_pDSBPrimary = nullptr;
IDirectSound3DListener8* g_pDSListener = nullptr;
DS3DLISTENER g_dsListenerParams{};
D3DXVECTOR3 g_vListenerPosition{0.0f, 0.0f, 0.0f};
LONG g_lPrimaryVolume = 0;
DSCAPS g_dsCaps{};

namespace {

// Enumeration callback: logs each device's description and module, and returns TRUE so enumeration
// continues through every device.
BOOL LogSoundDevice(GUID*, LPCSTR description, LPCSTR module, void*)
{
    LogPrintf(g_Log, " Sound device: %s\n", description);
    LogPrintf(g_Log, " Device module: %s\n", module);
    return TRUE;
}

void LogSoundDeviceCaps()
{
    // dwSize must be set before GetCaps; if GetCaps fails, the zeroed caps are still logged, so
    // every count reads 0.
    g_dsCaps = {};
    g_dsCaps.dwSize = sizeof(DSCAPS);
    const HRESULT hr = g_pDS->GetCaps(&g_dsCaps);
    if (FAILED(hr))
        LogPrintf(g_Log, "  GetSoundDeviceBufferCaps error: GetCaps returned %s\n", DSErrorString(hr));
    LogPrintf(g_Log, " Sound device parameters:\n");
    const struct {
        DWORD flag;
        const char* text;
    } lines[] = {
        {DSCAPS_EMULDRIVER, "  is being emulated through the waveform-audio functions\n"},
        {DSCAPS_PRIMARY16BIT, "  supports primary sound buffers with 16-bit samples\n"},
        {DSCAPS_PRIMARYSTEREO, "  supports stereo primary buffers\n"},
        {DSCAPS_SECONDARY16BIT, "  supports hardware-mixed secondary sound buffers with 16-bit samples\n"},
        {DSCAPS_SECONDARYSTEREO, "  supports hardware-mixed stereo secondary buffers\n"},
    };
    // Only the flags present in dwFlags get a line.
    for (const auto& line : lines)
        if (g_dsCaps.dwFlags & line.flag)
            LogPrintf(g_Log, "%s", line.text);
    LogPrintf(g_Log, "  supports sample rates from %u Hz to %u Hz\n", g_dsCaps.dwMinSecondarySampleRate,
              g_dsCaps.dwMaxSecondarySampleRate);
    LogPrintf(g_Log, "  number of unallocated static buffers %u\n", g_dsCaps.dwFreeHwMixingStaticBuffers);
    LogPrintf(g_Log, "  maximum number of static buffers %u\n", g_dsCaps.dwMaxHwMixingStaticBuffers);
    LogPrintf(g_Log, "  number of unallocated 3-D buffers %u\n", g_dsCaps.dwFreeHw3DStaticBuffers);
    LogPrintf(g_Log, "  maximum number of static 3-D buffers %u\n", g_dsCaps.dwMaxHw3DStaticBuffers);
}

// Releases the listener, the primary buffer and the device in that order and nulls all three, so
// it works on a partly built set and can run again safely.
void ReleaseAll()
{
    if (g_pDSListener)
        g_pDSListener->Release();
    if (g_pDSBPrimary)
        g_pDSBPrimary->Release();
    if (g_pDS)
        g_pDS->Release();
    g_pDSListener = nullptr;
    g_pDSBPrimary = nullptr;
    g_pDS = nullptr;
}

}  // namespace

std::string GetSoundDeviceSpeakerConfig()
{
    if (!g_pDS)
        return "unknown speaker config";
    DWORD config = 0;
    const HRESULT hr = g_pDS->GetSpeakerConfig(&config);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  GetSoundDeviceSpeakerConfig error: GetSpeakerConfig returned %s\n", DSErrorString(hr));
        return "unknown speaker config";
    }
    // DSSPEAKER_CONFIG takes the configuration out of the packed value; for stereo,
    // DSSPEAKER_GEOMETRY takes the arc in degrees.
    switch (DSSPEAKER_CONFIG(config)) {
    case DSSPEAKER_DIRECTOUT: return "The audio is passed through directly, without being configured for speakers.";
    case DSSPEAKER_HEADPHONE: return "The audio is played through headphones.";
    case DSSPEAKER_MONO: return "The audio is played through a single speaker.";
    case DSSPEAKER_QUAD: return "The audio is played through quadraphonic speakers.";
    case DSSPEAKER_STEREO: {
        std::string text = "The audio is played through stereo speakers.\n";
        const DWORD arc = DSSPEAKER_GEOMETRY(config);
        // Only these four arc values get a sentence; any other geometry leaves just the stereo
        // line.
        if (arc == 5 || arc == 10 || arc == 20 || arc == 180)
            text += "The speakers are directed over an arc of " + std::to_string(arc) + " degrees.";
        return text;
    }
    case DSSPEAKER_SURROUND: return "The audio is played through surround speakers.";
    case DSSPEAKER_5POINT1:
        return "The audio is played through a speaker arrangement of five surround speakers with a subwoofer.";
    case DSSPEAKER_7POINT1:
        return "The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.";
    default: return "unknown speaker config";
    }
}

HRESULT InitDirectSound(HWND window)
{
    // Calling Init again releases the earlier objects first instead of overwriting their pointers.
    ReleaseAll();
    DirectSoundEnumerateA(&LogSoundDevice, nullptr);
    HRESULT hr = DirectSoundCreate8(nullptr, &g_pDS, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: DirectSoundCreate8 returned %s\n", DSErrorString(hr));
        g_pDS = nullptr;
        return hr;
    }
    LogSoundDeviceCaps();
    LogPrintf(g_Log, "%s\n", GetSoundDeviceSpeakerConfig().c_str());

    hr = g_pDS->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: SetCooperativeLevel returned %s\n", DSErrorString(hr));
        ReleaseAll();
        return hr;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned %s\n",
                  DSErrorString(hr));
        // The primary buffer is retried once with only the volume-control flag removed; the 3D
        // flag stays.
        desc.dwFlags &= ~DSBCAPS_CTRLVOLUME;
        hr = g_pDS->CreateSoundBuffer(&desc, &g_pDSBPrimary, nullptr);
        if (FAILED(hr)) {
            LogPrintf(g_Log, "  InitDirectSound error: CreateSoundBuffer returned %s\n", DSErrorString(hr));
            g_pDSBPrimary = nullptr;
            ReleaseAll();
            return hr;
        }
    }
    // The 3D listener is obtained from the primary buffer, which was created with DSBCAPS_CTRL3D
    // in both attempts.
    hr = g_pDSBPrimary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&g_pDSListener));
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: QueryInterface( IID_IDirectSound3DListener8 ) returned %s\n",
                  DSErrorString(hr));
        g_pDSListener = nullptr;
        ReleaseAll();
        return hr;
    }
    g_dsListenerParams = {};
    g_dsListenerParams.dwSize = sizeof(DS3DLISTENER);
    // The listener's current parameters seed g_dsListenerParams, and the listener position
    // restarts at the origin.
    g_pDSListener->GetAllParameters(&g_dsListenerParams);
    g_vListenerPosition = {0.0f, 0.0f, 0.0f};

    // PCM, 2 channels, 44100 Hz, 16 bits: block align is 2 × 2 = 4 bytes and the average rate is
    // 44100 × 4 = 176400 bytes per second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    hr = g_pDSBPrimary->SetFormat(&format);
    if (FAILED(hr)) {
        LogPrintf(g_Log, "  InitDirectSound error: SetFormat returned %s\n", DSErrorString(hr));
        ReleaseAll();
        return hr;
    }
    // Reset before GetVolume so a failed read leaves 0 rather than an earlier level;
    // ShutdownDirectSound restores this value.
    g_lPrimaryVolume = 0;
    g_pDSBPrimary->GetVolume(&g_lPrimaryVolume);
    return S_OK;
}

void ShutdownDirectSound()
{
    // The saved primary volume goes back before anything is released.
    if (g_pDSBPrimary)
        g_pDSBPrimary->SetVolume(g_lPrimaryVolume);
    if (g_pDSBPrimary) {
        LogPrintf(g_Log, " Release g_pDSBPrimary\n");
        g_pDSBPrimary->Release();
        g_pDSBPrimary = nullptr;
    }
    if (g_pDSListener) {
        LogPrintf(g_Log, " Release g_pDSListener\n");
        g_pDSListener->Release();
        g_pDSListener = nullptr;
    }
    if (g_pDS) {
        LogPrintf(g_Log, " Release g_pDS\n");
        g_pDS->Release();
        g_pDS = nullptr;
    }
}
