#pragma once
// A DirectSound 8-shaped sound API with DirectSound's public names, flags, records and result codes,
// implemented on OpenAL Soft (DirectSoundAL.cpp).
// Implemented: device (caps, speaker configuration, cooperative level), primary buffer (volume,
//   format, 3D listener), secondary buffers (two-region Lock, play and write cursors, looping,
//   volume, frequency, status, Restore), 3D buffers (position, velocity, distances, mode),
//   duplicated static buffers (DuplicateSoundBuffer: one copy of the bytes, each duplicate with its
//   own play state, volume, frequency and 3D values, starting from the original's).
// Not implemented: pan, cones, effects, position notifications, duplicated streaming buffers
//   (DSERR_UNSUPPORTED), capture. Deferred 3D settings (DS3D_DEFERRED) are applied at once.
// Differs from DirectSound: a duplicated buffer written through Lock after duplication gets bytes of
//   its own; the buffers it was duplicated with keep playing the bytes they had.
// Refused as DirectSound refuses them: 3D control on a stereo buffer (DSERR_INVALIDPARAM) and
//   formats other than 8- or 16-bit PCM (DSERR_BADFORMAT). Without a sound device DirectSoundCreate8
//   fails with DSERR_NODRIVER, so callers take their silent path.
// Volumes are hundredths of a decibel (0 full, -10000 silent); vectors are DirectSound's
//   left-handed, Y-up coordinates.

#include "platform/d3d9/D3D9Types.h"

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
typedef WAVEFORMATEX* LPWAVEFORMATEX;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};

struct DS3DBUFFER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    FLOAT flMinDistance;
    FLOAT flMaxDistance;
    DWORD dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64);

struct DS3DLISTENER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    FLOAT flDistanceFactor;
    FLOAT flRolloffFactor;
    FLOAT flDopplerFactor;
};
static_assert(sizeof(DS3DLISTENER) == 64);

// Buffer creation flags.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;

constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
constexpr DWORD DSCAPS_CERTIFIED = 0x00000040;
constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

constexpr DWORD DSSPEAKER_DIRECTOUT = 0;
constexpr DWORD DSSPEAKER_HEADPHONE = 1;
constexpr DWORD DSSPEAKER_MONO = 2;
constexpr DWORD DSSPEAKER_QUAD = 3;
constexpr DWORD DSSPEAKER_STEREO = 4;
constexpr DWORD DSSPEAKER_SURROUND = 5;
constexpr DWORD DSSPEAKER_5POINT1 = 6;
constexpr DWORD DSSPEAKER_7POINT1 = 7;
constexpr DWORD DSSPEAKER_GEOMETRY_MIN = 5;
constexpr DWORD DSSPEAKER_GEOMETRY_NARROW = 10;
constexpr DWORD DSSPEAKER_GEOMETRY_WIDE = 20;
constexpr DWORD DSSPEAKER_GEOMETRY_MAX = 180;
constexpr DWORD DSSPEAKER_COMBINED(DWORD config, DWORD geometry) { return (config & 0xFF) | ((geometry & 0xFF) << 16); }
constexpr DWORD DSSPEAKER_CONFIG(DWORD value) { return value & 0xFF; }
constexpr DWORD DSSPEAKER_GEOMETRY(DWORD value) { return (value >> 16) & 0xFF; }

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr DWORD DS3DMODE_NORMAL = 0;
constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
constexpr DWORD DS3DMODE_DISABLE = 2;
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;
constexpr FLOAT DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
constexpr FLOAT DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
constexpr FLOAT DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
constexpr FLOAT DS3D_DEFAULTMINDISTANCE = 1.0f;
constexpr FLOAT DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DS_NO_VIRTUALIZATION = 0x0878000A;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046u);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// Interface identifiers accepted by QueryInterface.
extern const GUID IID_IDirectSoundBuffer;
extern const GUID IID_IDirectSoundBuffer8;
extern const GUID IID_IDirectSound3DBuffer;
extern const GUID IID_IDirectSound3DBuffer8;
extern const GUID IID_IDirectSound3DListener;
extern const GUID IID_IDirectSound3DListener8;
extern const GUID DS3DALG_DEFAULT;
extern const GUID GUID_NULL;

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** audio1, DWORD* bytes1, void** audio2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* audio1, DWORD bytes1, void* audio2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;
};
typedef IDirectSoundBuffer IDirectSoundBuffer8;

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetAllParameters(DS3DBUFFER* params) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    virtual HRESULT GetMinDistance(FLOAT* distance) = 0;
    virtual HRESULT SetMinDistance(FLOAT distance, DWORD apply) = 0;
    virtual HRESULT GetMaxDistance(FLOAT* distance) = 0;
    virtual HRESULT SetMaxDistance(FLOAT distance, DWORD apply) = 0;
    virtual HRESULT GetMode(DWORD* mode) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
};
typedef IDirectSound3DBuffer IDirectSound3DBuffer8;

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT GetAllParameters(DS3DLISTENER* params) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) = 0;
    virtual HRESULT SetPosition(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(FLOAT x, FLOAT y, FLOAT z, DWORD apply) = 0;
    virtual HRESULT SetOrientation(FLOAT xFront, FLOAT yFront, FLOAT zFront, FLOAT xTop, FLOAT yTop, FLOAT zTop,
                                   DWORD apply) = 0;
    virtual HRESULT SetDistanceFactor(FLOAT factor, DWORD apply) = 0;
    virtual HRESULT SetRolloffFactor(FLOAT factor, DWORD apply) = 0;
    virtual HRESULT SetDopplerFactor(FLOAT factor, DWORD apply) = 0;
    virtual HRESULT CommitDeferredSettings() = 0;
};
typedef IDirectSound3DListener IDirectSound3DListener8;

struct IDirectSound8 : IUnknown {
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;
    virtual HRESULT Compact() = 0;
};
typedef IDirectSound8* LPDIRECTSOUND8;

// Opens the default output device (device must be null: only the default one is offered).
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** ds, IUnknown* outer);

// Calls back once for the primary driver (null GUID, "Primary Sound Driver") and once per output
// device that OpenAL lists; stops when the callback returns FALSE.
typedef BOOL (*LPDSENUMCALLBACKA)(GUID* guid, LPCSTR description, LPCSTR module, void* context);
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// The symbolic name of a DirectSound result ("DSERR_BUFFERLOST"); "Unknown" for other codes.
const char* DSErrorString(HRESULT hr);

namespace platform::audio {

// Test switch: every buffer alive now reports DSERR_BUFFERLOST (its data is gone) until Restore
// succeeds; the next restoreFailures calls of Restore fail with DSERR_BUFFERLOST (-1: all of them).
void LoseAllBuffersForTesting(int restoreFailures);

// Test view: whether two secondary buffers play the same stored bytes (one is a duplicate of the other).
bool SharesSoundData(IDirectSoundBuffer* a, IDirectSoundBuffer* b);

}  // namespace platform::audio
