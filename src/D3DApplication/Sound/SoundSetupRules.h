#pragma once
// The application's sound set-up rules that stand on their own: which reader a sound name gets,
// the listener's distance factor from the scene's two metre markers, the effect volume scaling,
// and the listener record for a camera. The application shell calls them.

#include <cstdint>

#include "platform/audio/DirectSound.h"
#include "platform/d3dx9/D3DX9Math.h"

// 0 (wave) when the name has at least 5 characters and ends in ".wav" or ".WAV"; otherwise 1 (Ogg).
int SoundReaderKindForName(const char* name);

// The factor 1 / |p2 - p1| for two markers one metre apart in the scene. Markers that coincide
// (or give no finite factor) leave the factor alone: false, after a log line.
bool MetreDistanceFactor(const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float* factor);

// trunc(percent x 0.01 x the user's effect volume), in float.
uint32_t ScaledSoundsVolume(int percent, int soundsVolumePercentage);

// The listener at a camera: the scene is Z up, DirectSound Y up, so every vector is (x, z, y).
// front is the view matrix's third column (the camera's forward axis); velocity and Doppler are 0;
// the distance and rolloff factors are kept.
DS3DLISTENER ListenerAtCamera(const DS3DLISTENER& current, const D3DXVECTOR3& position, const D3DMATRIX& view,
                              const D3DXVECTOR3& up);
