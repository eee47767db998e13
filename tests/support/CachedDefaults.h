#pragma once
// Checks that the graphics device helper's cached defaults are the device's own states.

#include "Utils/GraphicsDevice.h"

#include <gtest/gtest.h>

// Every entry the helper gives a default must match what the device itself starts with, or the
// first set of a state to its default would be skipped while the device holds something else.
inline void ExpectCachedDefaultsMatchDevice(IDirect3DDevice9* device)
{
    CGraphicsDevice* g = CGraphicsDevice::Instance();
    for (unsigned s = 0; s < CGraphicsDevice::kRenderStates; ++s) {
        const auto state = static_cast<D3DRENDERSTATETYPE>(s);
        const DWORD cached = g->GetRenderState(state);
        if (cached == 0 && s != D3DRS_ZENABLE)
            continue;  // entries without a default keep zero; the device's value is its own
        DWORD actual = 0;
        device->GetRenderState(state, &actual);
        EXPECT_EQ(cached, actual) << "render state " << s;
    }
    for (unsigned stage = 0; stage < CGraphicsDevice::kStages; ++stage)
        for (unsigned t = 1; t < D3DTSS_CONSTANT; ++t) {
            const auto type = static_cast<D3DTEXTURESTAGESTATETYPE>(t);
            DWORD actual = 0;
            if (FAILED(device->GetTextureStageState(stage, type, &actual)))
                continue;
            EXPECT_EQ(g->GetTextureStageState(stage, type), actual) << "stage " << stage << " type " << t;
        }
    for (unsigned sampler = 0; sampler < CGraphicsDevice::kSamplers; ++sampler)
        for (unsigned t = 1; t < CGraphicsDevice::kSamplerStates; ++t) {
            const auto type = static_cast<D3DSAMPLERSTATETYPE>(t);
            DWORD actual = 0;
            if (FAILED(device->GetSamplerState(sampler, type, &actual)))
                continue;
            EXPECT_EQ(g->GetSamplerState(sampler, type), actual) << "sampler " << sampler << " type " << t;
        }
}

