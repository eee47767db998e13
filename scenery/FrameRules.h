#pragma once
// The small rules of the scene's frame and start-up that need no device: colour packing, the
// start-up fade, the clock-hand angles, the fog states, the loading total and the settings
// defaults by hardware tier.

#include "platform/d3d9/D3D9.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Each component: 255 at or above 1, 0 at or below 0, else c x 255 + 0.5 truncated; packed ARGB.
D3DCOLOR PackColor(float r, float g, float b, float a);

// The start-up fade level at t seconds: sin(t / 3 x pi / 2) with the fraction rounded to a float.
float StartupFadeLevel(double seconds);

// Clock-hand angles (radians about the hands' X axes) for a time of day. The factors are 3.14 / 6
// and 3.14 / 30 in single precision: the tower's clock has always run that way.
struct ClockAngles {
    float hour = 0.0f;
    float minute = 0.0f;
};
ClockAngles ClockHandAngles(int hour, int minute, int second);

// The fog values read on the first frame, and the render states they give with a fog colour.
struct FogSettings {
    int mode = 0;  // 0 none, 1 exponential, 2 squared exponential, 3 linear
    float density = 0.0f;
    float linearStart = 0.0f;
    float linearEnd = 0.0f;
};
// Set every frame: a fixed list, no allocation.
struct FogStates {
    std::array<std::pair<D3DRENDERSTATETYPE, DWORD>, 5> states{};
    size_t count = 0;
    const std::pair<D3DRENDERSTATETYPE, DWORD>* begin() const { return states.data(); }
    const std::pair<D3DRENDERSTATETYPE, DWORD>* end() const { return states.data() + count; }
};
FogStates FogRenderStates(const FogSettings& fog, D3DCOLOR color);

// Settings defaults that depend on the graphics hardware.
struct HardwareInputs {
    unsigned videoMemoryMiB = 0;    // 0 when unknown
    int pixelShaderVersion = 0;     // major x 10 + minor
    unsigned vendorId = 0;          // PCI vendor of the first adapter
};
struct HardwareDefaults {
    int graphicsQuality = 0;  // 0 or 4 (the settings dialog's one check box)
    int useDesktopRes = 0;
    int modeWidth = 0;
    int modeHeight = 0;
    int modeFormat = 0;  // D3DFMT_X8R8G8B8 (22) or D3DFMT_R5G6B5 (23)
};
HardwareDefaults ChooseHardwareDefaults(const HardwareInputs& in);
