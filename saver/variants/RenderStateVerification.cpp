/*
 * Sets random states through the CGraphicsDevice cache and compares each with what the device
 * itself reports. kRenderStates and kStageStates list the state numbers drawn from, and the value
 * chosen depends on which group a number falls into. GetRandomRenderState and
 * GetRandomRenderStateValue are public, so other code can draw from the same tables.
 * VerifyDeviceStateCache runs rounds of 5000 mixed steps. Between rounds it sometimes pushes or
 * pops a state level, up to 9 deep.
 */
#include "saver/variants/RenderStateVerification.h"

#include "Foundation/Log.h"
#include "Utils/GraphicsDevice.h"
#include "platform/system/CrtRand.h"
#include "saver/variants/DeviceStateNames.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using platform::system::CrtRand;

constexpr DWORD kRenderStates[] = {7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,
                                   28,  29,  34,  35,  36,  37,  38,  48,  52,  53,  54,  55,  56,  57,
                                   58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139,
                                   140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157,
                                   158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171, 195};
// The count also appears as the modulo in GetRandomRenderState and in its header comment; the
// assert keeps the table in step with them.
static_assert(std::size(kRenderStates) == 69);

constexpr DWORD kStageStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28};
// Likewise for the modulo 17 in TextureStageStep.
static_assert(std::size(kStageStates) == 17);

// Scales rand values from 0 to 32767 into 0 to 1.
constexpr float kInverseRandMax = 1.0f / 32767.0f;

template <size_t N>
bool OneOf(const DWORD (&values)[N], DWORD value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// The bits of a random float from 0 to 1.
DWORD RandomFloatBits()
{
    const float value = static_cast<float>(CrtRand()) * kInverseRandMax;
    DWORD bits;
    // The float's bit pattern is passed as the DWORD, so 0.5f goes in as its bits rather than
    // being truncated to 0.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

DWORD RandomStageStateValue(DWORD type)
{
    switch (type) {
    case 1:
    // Values 1 to 24.
    case 4: return CrtRand() % 24 + 1;
    case 7:
    case 8:
    case 9:
    case 10:
    case 22:
    case 23: return RandomFloatBits();
    // Values 0 to 7; every other listed stage state gets 0 to 4.
    case 11: return CrtRand() & 7;
    default: return CrtRand() % 5;
    }
}

void TextureStageStep(CGraphicsDevice* cache, IDirect3DDevice9* device)
{
    // One of the first four stages.
    const DWORD stage = CrtRand() & 3;
    const DWORD type = kStageStates[CrtRand() % 17];
    const DWORD value = RandomStageStateValue(type);
    const auto stateType = static_cast<D3DTEXTURESTAGESTATETYPE>(type);
    cache->SetTextureStageState(stage, stateType, value);
    DWORD deviceValue = 0;
    // The same state is read from the device directly and from the cache. Only a difference is
    // logged, with both values as text.
    device->GetTextureStageState(stage, stateType, &deviceValue);
    const DWORD cached = cache->GetTextureStageState(stage, stateType);
    if (deviceValue != cached) {
        LogPrintf(g_Log,
                  "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                  stage, GetTextureStageStateName(type).c_str(), StateValueToText(cached).c_str(),
                  StateValueToText(deviceValue).c_str());
    }
}

void RenderStateStep(CGraphicsDevice* cache, IDirect3DDevice9* device)
{
    const D3DRENDERSTATETYPE state = GetRandomRenderState();
    const DWORD value = GetRandomRenderStateValue(state);
    cache->SetRenderState(state, value);
    DWORD deviceValue = 0;
    device->GetRenderState(state, &deviceValue);
    const DWORD cached = cache->GetRenderState(state);
    if (deviceValue != cached) {
        LogPrintf(g_Log, "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                  GetRenderStateName(state).c_str(), StateValueToText(cached).c_str(),
                  StateValueToText(deviceValue).c_str());
    }
}

}  // namespace

D3DRENDERSTATETYPE GetRandomRenderState()
{
    return static_cast<D3DRENDERSTATETYPE>(kRenderStates[CrtRand() % 69]);
}

DWORD GetRandomRenderStateValue(D3DRENDERSTATETYPE state)
{
    static constexpr DWORD kBooleans[] = {7,   14,  15,  16,  26,  27,  28,  29,  48,  52,  136,
                                          137, 141, 142, 143, 156, 157, 161, 163, 165, 167, 168};
    static constexpr DWORD kComparisons[] = {23, 25, 53, 54, 55, 56};
    static constexpr DWORD kWords[] = {24, 34, 57, 58, 59, 60, 139, 152, 162};
    static constexpr DWORD kFloats[] = {36, 37, 38, 154, 155, 158, 159, 160, 166, 170};
    const DWORD s = static_cast<DWORD>(state);
    // The groups share no state numbers. The eight table states 128 to 135 match no group and
    // always get 0.
    if (OneOf(kBooleans, s))
        return CrtRand() & 1;
    if (s == 8 || s == 9 || s == 22)
        return CrtRand() % 3 + 1;
    if (s == 19 || s == 20)
        return CrtRand() % 13 + 1;
    if (OneOf(kComparisons, s))
        return (CrtRand() & 7) + 1;
    if (OneOf(kWords, s)) {
        const DWORD high = static_cast<DWORD>(CrtRand());
        const DWORD low = static_cast<DWORD>(CrtRand());
        // high goes into the upper 16 bits: high 1 and low 2 give 0x00010002.
        return high << 16 | low;
    }
    if (s == 35 || s == 140)
        return CrtRand() & 3;
    if (OneOf(kFloats, s))
        return RandomFloatBits();
    if (s >= 145 && s <= 148)
        return CrtRand() % 3;
    if (s == 151)
        return (CrtRand() & 1) == 0 ? (CrtRand() & 1) + 255 : CrtRand() & 3;
    if (s == 171)
        return CrtRand() % 5 + 1;
    if (s == 195)
        return CrtRand() % 17;
    return 0;
}

void VerifyDeviceStateCache(unsigned rounds)
{
    CGraphicsDevice* cache = CGraphicsDevice::Instance();
    IDirect3DDevice9* device = cache->GetDevice();
    // Without a device nothing is set or pushed.
    if (!device)
        return;
    unsigned level = 0;
    for (unsigned round = 0; round < rounds; ++round) {
        for (int step = 0; step < 5000; ++step) {
            if (CrtRand() & 1)
                TextureStageStep(cache, device);
            else
                RenderStateStep(cache, device);
        }
        // About one round in ten changes level, half pushing and half popping. A push at level 9
        // or a pop at level 0 is skipped.
        if (CrtRand() % 10 == 0) {
            if (CrtRand() & 1) {
                if (level < 9) {
                    // level counts only the pushes made here, so the loop at the end pops exactly
                    // those.
                    cache->PushStates();
                    ++level;
                }
            } else if (level > 0) {
                cache->PopStates();
                --level;
            }
        }
    }
    // The caller gets the cache back at the level it had.
    for (; level > 0; --level)
        cache->PopStates();
}
