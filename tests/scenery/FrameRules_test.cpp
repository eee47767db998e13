// The scene's small rules: settings defaults by hardware tier, colour packing, the start-up fade,
// clock-hand angles, fog states and the loading total.
#include "scenery/FrameRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

TEST(HardwareDefaults, TiersByVendorShaderAndMemory)
{
    struct Case {
        HardwareInputs in;
        HardwareDefaults out;
    } cases[] = {
        // {memory MiB, shader, vendor} -> {quality, desktop res, width, height, format}
        {{512, 20, 0x10DE}, {4, 1, 1024, 768, 22}},
        {{192, 20, 0x10DE}, {0, 1, 1024, 768, 22}},   // 3 reduced to 0, desktop res kept
        {{100, 14, 0x1002}, {0, 0, 1024, 768, 22}},   // 2 reduced
        {{64, 30, 0x8086}, {0, 0, 1024, 768, 22}},    // any vendor with shader 3.0; 1 reduced
        {{1024, 13, 0x10DE}, {0, 0, 800, 600, 22}},   // below 1.4 even for a known vendor
        {{1024, 11, 0x8086}, {0, 0, 800, 600, 22}},
        {{8, 30, 0x10DE}, {0, 0, 1024, 768, 23}},     // under 16 MiB: 16-bit colour in either tier
        {{8, 11, 0}, {0, 0, 800, 600, 23}},
        {{0, 0, 0}, {0, 0, 800, 600, 23}},            // nothing known yet (first run at start-up)
        {{0, 30, 0}, {0, 0, 1024, 768, 23}},
    };
    for (const Case& c : cases) {
        const HardwareDefaults d = ChooseHardwareDefaults(c.in);
        SCOPED_TRACE(testing::Message() << c.in.videoMemoryMiB << " MiB, shader " << c.in.pixelShaderVersion
                                        << ", vendor " << std::hex << c.in.vendorId);
        EXPECT_EQ(d.graphicsQuality, c.out.graphicsQuality);
        EXPECT_EQ(d.useDesktopRes, c.out.useDesktopRes);
        EXPECT_EQ(d.modeWidth, c.out.modeWidth);
        EXPECT_EQ(d.modeHeight, c.out.modeHeight);
        EXPECT_EQ(d.modeFormat, c.out.modeFormat);
    }
}

TEST(FrameRules, ColourPackingClampsAndRounds)
{
    EXPECT_EQ(PackColor(1.2f, 0.5f, -0.1f, 1.0f), 0xFFFF8000u);
    EXPECT_EQ(PackColor(0.0f, 1.0f, 0.999f, 0.0f), 0x0000FFFFu);
    EXPECT_EQ(PackColor(0.5882353f, 0.4862745f, 0.5450981f, 1.0f), 0xFF967C8Bu);
}

TEST(FrameRules, StartupFadeAndClockAngles)
{
    EXPECT_NEAR(StartupFadeLevel(1.5), 0.7071f, 1e-4f);
    EXPECT_FLOAT_EQ(StartupFadeLevel(0.0), 0.0f);
    EXPECT_NEAR(StartupFadeLevel(3.0), 1.0f, 1e-6f);

    const ClockAngles half = ClockHandAngles(3, 30, 0);
    EXPECT_FLOAT_EQ(half.hour, 1.8316668f);
    EXPECT_FLOAT_EQ(half.minute, 3.1400001f);  // 3.14 / 30 per minute, not pi / 30
    const ClockAngles noon = ClockHandAngles(12, 0, 30);
    EXPECT_FLOAT_EQ(noon.hour, 12 * 0.52333337f);
    EXPECT_FLOAT_EQ(noon.minute, 0.5f * 0.10466667f);
}

TEST(FrameRules, FogStatesByMode)
{
    auto bits = [](float f) {
        DWORD b = 0;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    const FogSettings base{0, 0.0005f, 10.0f, 900.0f};
    struct Case {
        int mode;
        std::map<D3DRENDERSTATETYPE, DWORD> states;
    } cases[] = {
        {0, {{D3DRS_FOGENABLE, 0}, {D3DRS_FOGCOLOR, 0xFF102030}, {D3DRS_FOGVERTEXMODE, 0}, {D3DRS_FOGDENSITY, bits(0.0005f)}}},
        {1, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF102030}, {D3DRS_FOGVERTEXMODE, 1}, {D3DRS_FOGDENSITY, bits(0.0005f)}}},
        {2, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF102030}, {D3DRS_FOGVERTEXMODE, 2}, {D3DRS_FOGDENSITY, bits(0.0005f)}}},
        {3, {{D3DRS_FOGENABLE, 1}, {D3DRS_FOGCOLOR, 0xFF102030}, {D3DRS_FOGVERTEXMODE, 3}, {D3DRS_FOGSTART, bits(10.0f)},
             {D3DRS_FOGEND, bits(900.0f)}}},
    };
    for (const Case& c : cases) {
        FogSettings fog = base;
        fog.mode = c.mode;
        std::map<D3DRENDERSTATETYPE, DWORD> set;
        for (const auto& [state, value] : FogRenderStates(fog, 0xFF102030))
            set[state] = value;
        EXPECT_EQ(set, c.states) << "mode " << c.mode;
    }
}

}  // namespace
