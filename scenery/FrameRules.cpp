/*
 * Device-free frame rules built from plain arithmetic. Colour packing hands off to the environment
 * packer, and the fade and clock angles are closed-form. Fog states are appended to a fixed array
 * in the order the device receives them. The hardware defaults pick a tier first, then quality,
 * resolution and format.
 */
#include "scenery/FrameRules.h"

#include "scenery/environment/PackedColor.h"

#include <cmath>

D3DCOLOR PackColor(float r, float g, float b, float a)
{
    return environment::PackArgb(r, g, b, a);
}

float StartupFadeLevel(double seconds)
{
    // At 1.5 s the fraction is 0.5 and the level is sin(pi/4), about 0.71; at 3 s it reaches 1,
    // and past 3 s the sine falls again.
    const float fraction = static_cast<float>(seconds * (1.0 / 3.0));
    return std::sin(fraction * 1.5707964f);
}

ClockAngles ClockHandAngles(int hour, int minute, int second)
{
    ClockAngles angles;
    // Minutes add a fraction of the hour: 3:30 gives (3 + 0.5) x 0.5233, about 1.83 radians.
    angles.hour = (static_cast<float>(hour) + static_cast<float>(minute) * 0.016666668f) * 0.52333337f;
    angles.minute = (static_cast<float>(minute) + static_cast<float>(second) * 0.016666668f) * 0.10466667f;
    return angles;
}

FogStates FogRenderStates(const FogSettings& fog, D3DCOLOR color)
{
    FogStates out;
    // Linear fog adds five states, which fills the array exactly; every other mode adds four.
    auto add = [&out](D3DRENDERSTATETYPE state, DWORD value) { out.states[out.count++] = {state, value}; };
    add(D3DRS_FOGENABLE, fog.mode != 0 ? TRUE : FALSE);
    add(D3DRS_FOGCOLOR, color);
    add(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(fog.mode));
    // Only mode 3 uses start and end; every other mode, 0 included, gets the density.
    if (fog.mode == 3) {
        add(D3DRS_FOGSTART, FloatBits(fog.linearStart));
        add(D3DRS_FOGEND, FloatBits(fog.linearEnd));
    } else {
        add(D3DRS_FOGDENSITY, FloatBits(fog.density));
    }
    return out;
}

HardwareDefaults ChooseHardwareDefaults(const HardwareInputs& in)
{
    HardwareDefaults out;
    const bool knownVendor = in.vendorId == 0x10DE || in.vendorId == 0x1002;
    // High tier means one of the two listed vendors with shader 1.4 or better, or any adapter with
    // shader 3.0.
    const bool highTier = (knownVendor && in.pixelShaderVersion >= 14) || in.pixelShaderVersion >= 30;
    if (highTier) {
        out.useDesktopRes = 0;
        if (in.videoMemoryMiB > 256) {
            out.graphicsQuality = 4;
            out.useDesktopRes = 1;
        } else if (in.videoMemoryMiB > 128) {
            out.graphicsQuality = 3;
            out.useDesktopRes = 1;
        } else if (in.videoMemoryMiB > 64) {
            out.graphicsQuality = 2;
        } else {
            out.graphicsQuality = 1;
        }
        out.modeWidth = 1024;
        out.modeHeight = 768;
    } else {
        // The low tier's quality 1 does not survive: the step below turns every value other than 4
        // into 0.
        out.graphicsQuality = in.pixelShaderVersion >= 14 && in.videoMemoryMiB > 64 ? 1 : 0;
        out.modeWidth = 800;
        out.modeHeight = 600;
        out.useDesktopRes = 0;
    }
    // Under 16 MiB the 16-bit format is chosen, otherwise the 32-bit one.
    out.modeFormat = in.videoMemoryMiB < 16 ? 23 : 22;
    // The settings dialog shows the quality as one check box: 4 ticked, 0 not.
    if (out.graphicsQuality != 4)
        out.graphicsQuality = 0;
    return out;
}
