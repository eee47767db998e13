#pragma once
// A stress test of the device state cache: random render-state and texture-stage-state values set
// through the cache, each read back from the device, every disagreement logged ("Error: ..."),
// while recording levels open and close at random. The device must answer state reads (not a pure
// device). A diagnostic run, never part of a frame.

#include "platform/d3d9/D3D9.h"

// One of the 69 render states of the name table, by rand() % 69 in numeric order.
D3DRENDERSTATETYPE GetRandomRenderState();
// A random value in the state's range (0 for a state without one).
DWORD GetRandomRenderStateValue(D3DRENDERSTATETYPE state);

// rounds of 5,000 steps each; the levels it opened are closed again before it returns.
void VerifyDeviceStateCache(unsigned rounds = 1000);
