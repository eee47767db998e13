// Lights of a pack and the light system on the recording device: slots in list order, at most
// eight, disabled lights skipped, positions and directions from the world matrix.

#include "Scene/Light.h"

#include "Scene/Scene.pb.h"
#include "support/RecordingDeviceHolder.h"
#include "tools/packwriter/PackWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Row-major identity, passed as the parent matrix below.
const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// Packs one light with the given name, type and x position, range 12 and constant attenuation 0.8.
// Returns that light's message.
ScenePack::Light Message(const std::string& name, ScenePack::Light::Type type, float x)
{
    PackWriter::PackBuilder b;
    b.AddLight({.object = {.name = name, .keys = {{0, PackWriter::Translation(x, 0, 0)}}}, .type = type,
                .range = 12, .attenConst = 0.8f});
    return b.Pack().light(0);
}

TEST(Light, TypesTakeTheirFieldsAndTheWorldGivesPositionAndDirection)
{
    Light point(Message("P", ScenePack::Light::POINT, 0));
    EXPECT_EQ(point.GetType(), Object::kLight);
    EXPECT_EQ(point.d3dLight.Type, D3DLIGHT_POINT);
    EXPECT_EQ(point.d3dLight.Range, 12.0f);
    EXPECT_EQ(point.shaderRange, 12.0f);
    EXPECT_FLOAT_EQ(point.d3dLight.Attenuation0, 0.8f);
    Light spot(Message("S", ScenePack::Light::SPOT, 0));
    EXPECT_EQ(spot.d3dLight.Type, D3DLIGHT_SPOT);
    EXPECT_EQ(spot.shaderRange, 12.0f);
    Light sun(Message("D", ScenePack::Light::DIRECTIONAL, 0));
    EXPECT_EQ(sun.d3dLight.Type, D3DLIGHT_DIRECTIONAL);
    // A directional light has no range, so Range stays 0.
    EXPECT_EQ(sun.d3dLight.Range, 0.0f);

    // A constructed light is not enabled, so this update leaves the direction as it was.
    point.UpdateWorldMatrix(&kIdentity);
    EXPECT_EQ(point.d3dLight.Direction.z, 0.0f) << "a disabled light keeps its last matrix";
    point.enabled = true;
    point.UpdateWorldMatrix(&kIdentity);
    EXPECT_EQ(point.d3dLight.Position.x, 0.0f);
    // With an identity world the light points down -z.
    EXPECT_EQ(point.d3dLight.Direction.z, -1.0f);
}

TEST(LightSystem, AppliesTheFirstEightEnabledLightsInOrder)
{
    RecordingDeviceHolder holder;
    CGraphicsDevice* helper = CGraphicsDevice::Instance();
    std::vector<std::unique_ptr<Light>> owned;
    LightSystem system;
    // Light i sits at x = i, so a light's x position shows which light filled a device slot.
    for (int i = 0; i < 11; ++i) {
        owned.push_back(std::make_unique<Light>(Message("L" + std::to_string(i), ScenePack::Light::POINT,
                                                        static_cast<float>(i))));
        owned.back()->enabled = i != 1;  // A on, B off, C on ...
        owned.back()->UpdateWorldMatrix(&kIdentity);
        system.AddLight(owned.back().get());
    }
    // AddLight gives disabled lights -1 and numbers enabled ones in order, skipping the disabled
    // ones. L2 gets 1 because L1 is skipped, and so on up to L10 with 9.
    EXPECT_EQ(owned[1]->deviceIndex, -1);
    EXPECT_EQ(owned[2]->deviceIndex, 1);
    system.ApplyLights();
    EXPECT_EQ(helper->GetCurrentLightSystem(), &system);
    // Ten lights are enabled, but only the first eight are applied.
    EXPECT_EQ(helper->GetEnabledLightCount(), 8);
    ASSERT_EQ(system.GetAppliedLightCount(), 8);
    EXPECT_EQ(system.GetAppliedLights()[1], owned[2].get());
    // Slot 1 holds L2, at x = 2.
    EXPECT_EQ(helper->GetLightRecord(1).light.Position.x, 2.0f);
    EXPECT_EQ(owned[10]->deviceIndex, 9) << "not applied: keeps the index AddLight gave it";

    // Only L4 and L7 stay enabled for the second apply.
    for (int i = 0; i < 11; ++i)
        owned[static_cast<size_t>(i)]->enabled = i == 4 || i == 7;
    system.ApplyLights();
    EXPECT_EQ(helper->GetEnabledLightCount(), 2);
    EXPECT_EQ(system.GetAppliedLight(1).Position.x, 7.0f);
    // Slot 5 was enabled by the first apply and is switched off by this one.
    EXPECT_FALSE(helper->GetLightRecord(5).enabled);
    // The device state is global, so the current system and every light slot are reset for later
    // tests.
    helper->SetCurrentLightSystem(nullptr);
    for (DWORD i = 0; i < CGraphicsDevice::kLights; ++i)
        helper->LightEnable(i, FALSE);
}

}  // namespace
