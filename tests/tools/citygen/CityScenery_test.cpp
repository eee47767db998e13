// The city's scenery as a viewer sees it: a dusk sky whose horizon takes the fog's colour and which
// carries the open sea on below it, far tree cards that show the trees they stand for and keep away
// from every flight, and an island whose shore runs down under the sea on every side.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "CameraRules.h"
#include "Layout.h"
#include "Shapes.h"
#include "SkyPicture.h"
#include "TheCity.h"
#include "Trees.h"
#include "TuningValues.h"

namespace {

using CityGen::V3;

std::array<float, 3> Channels(uint32_t argb)
{
    return {float((argb >> 16) & 0xFF) / 255, float((argb >> 8) & 0xFF) / 255, float(argb & 0xFF) / 255};
}

float Brightness(uint32_t argb)
{
    const auto c = Channels(argb);
    return (c[0] + c[1] + c[2]) / 3;
}

V3 Direction(float azimuthDegrees, float elevationDegrees)
{
    const float a = azimuthDegrees * CityGen::kPi / 180, e = elevationDegrees * CityGen::kPi / 180;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}

TEST(CityScenery, EverySkyFaceCarriesAGradientAndTheSkyboxIsOneDrawOfSixFaces)
{
    const CityGen::Image atlas = CityGen::SkyAtlas();
    const struct {
        int face;
        const char* name;
        float minimumRange;  // of the brightness over the face
    } kFaces[] = {{0, "south", 0.12f}, {1, "east", 0.12f}, {2, "north", 0.12f}, {3, "west", 0.12f}, {4, "top", 0.05f}, {5, "bottom", 0.05f}};
    for (const auto& face : kFaces) {
        const auto [u0, v0, u1, v1] = CityGen::SkyFaceRect(face.face);
        float low = 1, high = 0;
        for (int y = int(v0 * float(atlas.height)); y < int(v1 * float(atlas.height)); ++y)
            for (int x = int(u0 * float(atlas.width)); x < int(u1 * float(atlas.width)); ++x) {
                const float b = Brightness(atlas.pixels[size_t(y) * size_t(atlas.width) + size_t(x)]);
                low = std::min(low, b), high = std::max(high, b);
            }
        EXPECT_GT(high - low, face.minimumRange) << face.name << " face is flat";
    }
    const auto& objects = TheCity().skybox.Pack().geomobject();
    ASSERT_EQ(objects.size(), 1);
    ASSERT_EQ(objects[0].meshframe(0).mesh_size(), 1);
    EXPECT_EQ(objects[0].meshframe(0).mesh(0).numindices(), 6 * 6);
    EXPECT_EQ(objects[0].meshframe(0).mesh(0).materialname(), "Sky");
}

TEST(CityScenery, TheSkyMeetsTheFogAtTheHorizonCarriesTheSeaOnBelowItAndDeepensToBlueAbove)
{
    // The far plane cuts the open sea off below the horizon, at the angle whose slope the eye sees
    // the water at there, whatever the camera's height: below the horizon the sky is the sea as the
    // water draws it at that slope, from the water's own values in the tuning file (its deep colour,
    // its reflection's background, its Fresnel term), so no step shows where the water ends. At the
    // horizon it fades into the fog's colour of that heading without a line.
    const auto tuning = TuningValues();
    std::array<float, 3> deep{}, background{};
    for (int c = 0; c < 3; ++c) {
        deep[size_t(c)] = tuning.at(std::string("Water.Refraction.FogColor.") + "RGB"[c]);
        background[size_t(c)] = tuning.at(std::string("Water.ReflectionTexture.BackgroundColor.") + "rgb"[c]);
    }
    const float fresnelPower = tuning.at("Water.Reflection.FresnelPow");
    // The water's waves have calmed where the far plane cuts it: it meets the painted sea flat.
    EXPECT_LE(tuning.at("Water.Bump.Attenuation_HiQuality.Max"), tuning.at("ControlledCamera.FarPlane"));
    for (float azimuth : {60.0f, 100.0f, 150.0f, 200.0f, 250.0f, 300.0f}) {
        SCOPED_TRACE("azimuth " + std::to_string(int(azimuth)));
        const auto fog = CityGen::FogColourAt(azimuth * CityGen::kPi / 180);
        const auto horizon = Channels(CityGen::SkyColour(Direction(azimuth, 0)));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(horizon[size_t(c)], fog[size_t(c)], 0.03f) << "channel " << c;
        // From a camera 10 m over the sea to one 400 m up (the far plane 1500 m away).
        for (float depression : {2.0f, 4.0f, 8.0f, 15.0f}) {
            const float fresnel = std::pow(1 - std::sin(depression * CityGen::kPi / 180), fresnelPower);
            // Mean over a few degrees of heading: the waves make the sea lighter and darker in patches.
            std::array<float, 3> sky{};
            for (float turn = -4; turn <= 4; turn += 0.5f) {
                const auto at = Channels(CityGen::SkyColour(Direction(azimuth + turn, -depression)));
                for (int c = 0; c < 3; ++c)
                    sky[size_t(c)] += at[size_t(c)] / 17;
            }
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(sky[size_t(c)], deep[size_t(c)] + (background[size_t(c)] - deep[size_t(c)]) * fresnel, 0.03f)
                    << depression << " degrees below the horizon, channel " << c;
        }
        // Across the horizon in steps of a twentieth of a degree (a pixel of a 1280 x 720 picture
        // or less) the colour changes by a little at a time.
        for (float elevation = -3; elevation < 1; elevation += 0.05f) {
            const auto a = Channels(CityGen::SkyColour(Direction(azimuth, elevation)));
            const auto b = Channels(CityGen::SkyColour(Direction(azimuth, elevation + 0.05f)));
            for (int c = 0; c < 3; ++c)
                ASSERT_LT(std::fabs(a[size_t(c)] - b[size_t(c)]), 0.025f) << "a line at elevation " << elevation << ", channel " << c;
        }
        const auto high = Channels(CityGen::SkyColour(Direction(azimuth, 80)));
        EXPECT_GT(high[2], high[0]);
        EXPECT_LT(Brightness(CityGen::SkyColour(Direction(azimuth, 80))), Brightness(CityGen::SkyColour(Direction(azimuth, 0))));
    }
    // Towards the sun the horizon glows brighter than on the far side.
    const V3 sun = CityGen::kSunPosition;
    const float sunAzimuth = std::atan2(sun[1], sun[0]) * 180 / CityGen::kPi;
    EXPECT_GT(Brightness(CityGen::SkyColour(Direction(sunAzimuth, 3))), Brightness(CityGen::SkyColour(Direction(sunAzimuth + 180, 3))) + 0.15f);
}

TEST(CityScenery, TheSkysFogColoursAreTheTuningFilesFogController)
{
    const auto tuning = TuningValues();
    EXPECT_FLOAT_EQ(tuning.at("Fog.Controller.StartAngle"), CityGen::kFogStartAngle);
    for (size_t i = 0; i < CityGen::kFogColours.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const std::string key = "Fog.Controller.Points." + std::to_string(45 * i) + "." + "RGB"[c];
            EXPECT_FLOAT_EQ(tuning.at(key), CityGen::kFogColours[i][size_t(c)]) << key;
        }
}

TEST(CityScenery, TreeCardsShowTheirTreeAtItsSizeAndStandFarFromEveryFlight)
{
    int cards = 0;
    for (const auto& object : TheCity().imposters.Pack().geomobject()) {
        const std::string& name = object.object().name();
        if (name.rfind("Tree_", 0) != 0)
            continue;
        ++cards;
        ASSERT_EQ(object.meshframe(0).mesh_size(), 1) << name;
        const auto& mesh = object.meshframe(0).mesh(0);
        EXPECT_EQ(mesh.materialname(), "Tree_card_01") << name;
        CityGen::Bounds bounds;
        ASSERT_TRUE(CityGen::WorldBounds(object, &bounds));
        // As tall as a near tree at its scale (0.8 to 1.3), a little more for its soft edge.
        const float height = bounds.high[2] - bounds.low[2];
        EXPECT_GE(height, 0.8f * CityGen::ShapeOf(CityGen::TreeKind::Fir).Height()) << name;
        EXPECT_LE(height, 1.3f * 1.1f * CityGen::ShapeOf(CityGen::TreeKind::Pine).Height()) << name;
    }
    EXPECT_GT(cards, 40);
    EXPECT_EQ(CityGen::ImpostorFaults(TheCity()), std::vector<std::string>{});
    // The card's picture: clear round the tree, the crown solid in its middle.
    const CityGen::Image atlas = CityGen::TreeCardAtlas();
    for (int cell = 0; cell < CityGen::kTreeCardCells; ++cell) {
        const int left = cell * atlas.width / CityGen::kTreeCardCells, width = atlas.width / CityGen::kTreeCardCells;
        auto alpha = [&](float s, float t) {
            return atlas.pixels[size_t(t * float(atlas.height)) * size_t(atlas.width) + size_t(left + int(s * float(width)))] >> 24;
        };
        EXPECT_EQ(alpha(0.02f, 0.5f), 0u) << "cell " << cell;
        EXPECT_EQ(alpha(0.98f, 0.02f), 0u) << "cell " << cell;
        EXPECT_EQ(alpha(0.5f, 0.5f), 255u) << "cell " << cell;
        EXPECT_EQ(alpha(0.5f, 0.995f), 255u) << "cell " << cell << ": the trunk's foot";
    }
}

TEST(CityScenery, ACardNearAFlightIsAFault)
{
    // A card put at some height above a group camera's first eye (the flights keep their height).
    const V3 eye = CityGen::GroupCameraEyes(TheCity()).front();
    const struct {
        float above;
        bool fault;
    } kCases[] = {{10, true}, {CityGen::kImpostorNearDistance - 20, true}, {CityGen::kImpostorNearDistance + 60, false}};
    for (const auto& c : kCases) {
        CityGen::City city;
        city.cameras = TheCity().cameras;
        CityGen::AddGeom(city.imposters, "Tree_999_Imposter", CityGen::Translate(CityGen::Add(eye, {0, 0, c.above})),
                         {CityGen::TreeCard(CityGen::TreeKind::Fir, 1, 0)});
        CityGen::AddGeom(city.imposters, "Above_test_Imposter", CityGen::Translate(eye), {CityGen::TreeCard(CityGen::TreeKind::Fir, 1, 0)});
        const auto faults = CityGen::ImpostorFaults(city);
        EXPECT_EQ(faults.size(), c.fault ? 1u : 0u) << c.above << " m above the eye";
        if (!faults.empty()) {
            EXPECT_EQ(faults[0].rfind("Tree_999_Imposter is within ", 0), 0u) << faults[0];
        }
    }
}

TEST(CityScenery, TheIslandsEdgeLiesUnderTheSeaOnEverySideAndItsShoreWanders)
{
    // The ground's mesh reaches from (-420, -140) to (160, 340): along each of its edges the ground
    // lies under the water, so that no side of it shows.
    const struct {
        const char* side;
        V3 from, to;
    } kEdges[] = {{"west", {-420, -140, 0}, {-420, 340, 0}},
                  {"east", {160, -140, 0}, {160, 340, 0}},
                  {"south", {-420, -140, 0}, {160, -140, 0}},
                  {"north", {-420, 340, 0}, {160, 340, 0}}};
    for (const auto& edge : kEdges)
        for (float t = 0; t <= 1; t += 1.0f / 96) {
            const V3 p = CityGen::Add(edge.from, CityGen::Mul(CityGen::Sub(edge.to, edge.from), t));
            EXPECT_LT(CityGen::GroundHeight(p[0], p[1]), -1.0f) << edge.side << " edge at (" << p[0] << ", " << p[1] << ")";
        }
    // Where the land meets the water along lines across the west and the north shores: not on one
    // straight line.
    auto waterline = [](V3 start, V3 step) {
        for (int i = 0; i < 400; ++i, start = CityGen::Add(start, step))
            if (CityGen::GroundHeight(start[0], start[1]) < 0)
                return start;
        return start;
    };
    float westLow = 1e9f, westHigh = -1e9f, northLow = 1e9f, northHigh = -1e9f;
    for (float y = -20; y <= 280; y += 10) {
        const float x = waterline({-300, y, 0}, {-0.5f, 0, 0})[0];
        westLow = std::min(westLow, x), westHigh = std::max(westHigh, x);
    }
    for (float x = -380; x <= 100; x += 10) {
        const float y = waterline({x, 250, 0}, {0, 0.5f, 0})[1];
        northLow = std::min(northLow, y), northHigh = std::max(northHigh, y);
    }
    EXPECT_GT(westHigh - westLow, 8);
    EXPECT_GT(northHigh - northLow, 8);
    // The town itself stays on its level, the quay's shore straight.
    EXPECT_FLOAT_EQ(CityGen::GroundHeight(-60, 100), CityGen::kCityLevel);
    for (float y : {0.0f, 40.0f, 80.0f})
        EXPECT_FLOAT_EQ(CityGen::GroundHeight(CityGen::kLandEast, y), CityGen::kCityLevel) << y;
}

}  // namespace
