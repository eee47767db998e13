// State names and texts, and the state-cache verification against the recording device: a device
// that answers truthfully gives no error line, one that misreports a state gives the error line.

#include "VariantTestSupport.h"
#include "saver/variants/DeviceStateNames.h"
#include "saver/variants/RenderStateVerification.h"
#include "support/ForwardingDevice.h"
#include "support/LogCount.h"
#include "platform/system/Regex.h"

#include <string>

namespace {

using testing_support::LogCount;
using variant_test::DeviceTest;

TEST(DeviceStateNames, NamesAndValueTexts)
{
    struct Case {
        std::string actual;
        std::string expected;
    };
    // MatrixToText prints this one row per line, with six decimals per value.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float half = 0.5f;
    // The value for sampler state 8 is a float carried in a DWORD. The bits of 0.5 are copied in,
    // and the text shows 0.500000.
    DWORD halfBits;
    std::memcpy(&halfBits, &half, 4);
    // Unknown state numbers read as Undefined with the number, and a value with no name for its
    // state gives an empty text. Sampler state 4 shows its value in hex, and StateValueToText
    // reads 0xFFFFFFFF as signed.
    const Case cases[] = {
        {GetRenderStateName(7), "ZEnable"},
        {GetRenderStateName(195), "DepthBias"},
        {GetRenderStateName(167), "IndexedVertexBlendEnable"},
        {GetTextureStageStateName(28), "ResultArg"},
        {GetTextureStageStateName(24), "TextureTransformFlags"},
        {GetSamplerStateName(11), "Undefined: 11"},
        {GetSamplerStateName(8), "MipMapLodBias"},
        {GetSamplerStateValueText(0, 1), "Undefined: 0"},
        {GetSamplerStateValueText(1, 6), ""},
        {GetSamplerStateValueText(3, 5), "MirrorOnce"},
        {GetSamplerStateValueText(5, 3), "Anisotropic"},
        {GetSamplerStateValueText(8, halfBits), "0.500000"},
        {GetSamplerStateValueText(4, 0xff00ff00), "0xff00ff00"},
        {GetTransformStateName(260), "Undefined"},
        {GetTransformStateName(17), "Texture1"},
        {GetTransformStateName(259), "World3"},
        {StateValueToText(0xFFFFFFFF), "-1"},
        {MatrixToText(identity),
         "1.000000, 0.000000, 0.000000, 0.000000\n0.000000, 1.000000, 0.000000, 0.000000\n"
         "0.000000, 0.000000, 1.000000, 0.000000\n0.000000, 0.000000, 0.000000, 1.000000\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);

    EXPECT_EQ(GetRenderStateNameCount(), 69u);
    EXPECT_EQ(GetTextureStageStateNameCount(), 17u);
    // Asking for the name of a render state that has none adds an entry, which raises the count
    // from 69 to 70.
    EXPECT_EQ(GetRenderStateName(1), "");
    EXPECT_EQ(GetRenderStateNameCount(), 70u) << "an unknown number is remembered with an empty name";
}

// Reports fog colours one off from what it holds.
class MisreportingDevice : public ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    // Only the fog colour is misreported, with its lowest bit flipped, so exactly one kind of
    // state differs between the cache and the device.
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        const HRESULT hr = m_pInner->GetRenderState(state, value);
        if (state == D3DRS_FOGCOLOR)
            *value ^= 1;
        return hr;
    }
};

class RenderStateVerification : public DeviceTest {};

TEST_F(RenderStateVerification, ATruthfulDeviceGivesNoErrorAndTheLevelsAreClosed)
{
    holder.device->SetRecordCalls(false);
    CGraphicsDevice* cache = CGraphicsDevice::Instance();
    // One level is pushed first, so the check below can see whether the verification restores the
    // level it found.
    cache->PushStates();
    // Counts the error lines already present, so only lines written by the verification are
    // compared.
    const size_t errors = LogCount("Error: ");
    VerifyDeviceStateCache(60);
    EXPECT_EQ(LogCount("Error: "), errors);
    EXPECT_EQ(cache->GetStateLevel(), 1u) << "the verification leaves the level it found";
    cache->PopStates();
}

TEST_F(RenderStateVerification, AMisreportedStateGivesTheErrorLine)
{
    holder.device->SetRecordCalls(false);
    MisreportingDevice liar(holder.device);
    CGraphicsDevice* cache = CGraphicsDevice::Instance();
    cache->SetDevice(&liar);
    const size_t start = g_Log.Position();
    VerifyDeviceStateCache(4);
    // The cache goes back to the real device before any check, so a failed expectation cannot
    // leave the misreporting device in place.
    cache->SetDevice(holder.device);

    const std::string log = g_Log.TextSince(start);
    const std::regex line = platform::system::MakeRegex(
        R"(Error: ([A-Za-z]+) values not equal\(State: ([A-Za-z]+); ManagerValue: (-?\d+); DeviceValue: (-?\d+)\)\n)");
    size_t found = 0;
    for (const std::smatch& m : platform::system::RegexSearchAll(log, line)) {
        EXPECT_EQ(m[1].str(), "RenderState");
        EXPECT_EQ(m[2].str(), "FogColor");
        // The device's value is the cache's value with its lowest bit flipped.
        EXPECT_EQ(std::stoll(m[3].str()) ^ 1, std::stoll(m[4].str()));
        ++found;
    }
    size_t errors = 0;
    // Every "Error: " in the new log text is counted, so an error line of any other form would
    // push this total above the regex matches.
    for (size_t at = log.find("Error: "); at != std::string::npos; at = log.find("Error: ", at + 1))
        ++errors;
    EXPECT_EQ(errors, found) << "every error line has the expected form";
    EXPECT_GT(found, 0u);
}

}  // namespace
