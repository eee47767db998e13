// The water's depth effect as shipped, drawn on the OpenGL back end: the red channel is the part
// of the view ray below the water level times its length and DepthFactor.x; ClipPlane cuts.

#include "Graphics/Effect.h"
#include "Graphics/EffectXmlReader.h"
#include "GLDeviceSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr UINT kDepthTargetSize = 16;

using WaterDepthPixels = GLDeviceSuite<kDepthTargetSize>;

TEST_F(WaterDepthPixels, RedIsTheRunBelowTheWaterTimesTheDepthFactorAndTheClipPlaneCuts)
{
    std::ifstream in(std::string(VELLMOOR_TEST_DATA_DIR) + "/../../assets/effects/WaterDepth.xml", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Effect effect;
    EffectXmlReader reader;
    ASSERT_TRUE(reader.ReadEffect(text.data(), text.size(), effect));
    ASSERT_TRUE(reader.GetMessages().empty()) << reader.GetMessages()[0];
    Technique& depth = effect.GetTechniques()[0];

    // World and view x projection are identities: a pixel's world point is its clip position.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    depth.GetVariable("ViewProjectionMatrix")->SetMatrix(identity);
    depth.GetVariable("WorldMatrix")->SetMatrix(identity);
    const float eyeZ = 10, waterZ = 5, pointZ = 0.5f, factor = 0.1f;
    depth.SetVector("EyePosition", 0, 0, eyeZ, 0);
    depth.SetVector("WaterPosition", 0, 0, waterZ, 0);
    depth.SetVector("DepthFactor", factor, 0, 0, 0);
    const float quad[4][3] = {{-1, 1, pointZ}, {1, 1, pointZ}, {-1, -1, pointZ}, {1, -1, pointZ}};
    const auto draw = [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        depth.BeginPass(0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        device->EndScene();
    };

    // The plane keeps what lies below the water level (z <= 5).
    depth.SetVector("ClipPlane", 0, 0, -1, waterZ);
    draw();
    const UINT centre = kDepthTargetSize / 2;
    const float x = (centre + 0.5f) / kDepthTargetSize * 2 - 1, y = 1 - (centre + 0.5f) / kDepthTargetSize * 2;
    const float length = std::sqrt(x * x + y * y + (eyeZ - pointZ) * (eyeZ - pointZ));
    const float above = (waterZ - eyeZ) / (pointZ - eyeZ);
    const float red = (1 - above) * factor * length;
    const testing_support::Rgb pixel = Pixel(centre, centre);
    EXPECT_NEAR(pixel.r, red, 2 / 255.0f);
    EXPECT_EQ(pixel.g, 0.0f);
    EXPECT_EQ(pixel.b, 0.0f);

    // Turned over, the plane keeps only what lies above the level: nothing is drawn.
    depth.SetVector("ClipPlane", 0, 0, 1, -waterZ);
    draw();
    const testing_support::Rgb cut = Pixel(centre, centre);
    EXPECT_EQ(cut.r, 0.0f);
}

}  // namespace
