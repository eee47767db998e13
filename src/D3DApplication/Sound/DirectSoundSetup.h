#pragma once
// The process's DirectSound device, primary buffer and listener, and their start and end.

#include <string>

#include "platform/audio/DirectSound.h"
#include "platform/d3dx9/D3DX9Math.h"

extern IDirectSound8* g_pDS;                    // null until InitDirectSound succeeds
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener8* g_pDSListener;
extern DS3DLISTENER g_dsListenerParams;         // the application sets it every frame
extern D3DXVECTOR3 g_vListenerPosition;         // scene coordinates; distance falloff is measured from it
extern LONG g_lPrimaryVolume;
extern DSCAPS g_dsCaps;

// Creates the device, logs what it finds, sets the priority level, makes the 44.1 kHz 16-bit
// stereo primary buffer and its 3D listener. S_OK, or the failing call's result after its log line.
HRESULT InitDirectSound(HWND window);

// Restores the primary buffer's volume and releases the primary buffer, the listener and the device,
// each after its log line.
void ShutdownDirectSound();

// The sentence for the device's speaker configuration ("unknown speaker config" without a device).
std::string GetSoundDeviceSpeakerConfig();
