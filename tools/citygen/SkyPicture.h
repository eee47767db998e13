#pragma once
// The dusk sky as seen from the town: a colour for every direction, and the skybox's picture, one
// atlas of its six faces. At the horizon the sky takes the fog's colour of that heading; below it
// the sky carries on the open sea that the far plane cuts off, fading into that colour at the
// horizon, so that sea and sky join without a line.

#include <array>
#include <cstdint>

#include "Geometry.h"
#include "Images.h"

namespace CityGen {

// The fog controller's colours in the tuning file ("Fog.Controller.Points.<h>.R/G/B", h = 0, 45,
// ... 315, turned by "Fog.Controller.StartAngle"): headings in degrees clockwise from +x.
constexpr float kFogStartAngle = 25;
constexpr std::array<std::array<float, 3>, 8> kFogColours = {{{0.78f, 0.58f, 0.52f},
                                                              {0.64f, 0.52f, 0.53f},
                                                              {0.55f, 0.49f, 0.52f},
                                                              {0.47f, 0.44f, 0.51f},
                                                              {0.42f, 0.41f, 0.50f},
                                                              {0.46f, 0.43f, 0.51f},
                                                              {0.58f, 0.50f, 0.52f},
                                                              {0.82f, 0.60f, 0.50f}}};

// Where the sun's disc hangs (the sun's billboard and the lens flares' dummy).
constexpr V3 kSunPosition = {900, -30, 70};

// The harbour water's look in the tuning file: its deep colour ("Water.Refraction.FogColor.R/G/B"),
// the colour its reflection shows where it mirrors nothing ("Water.ReflectionTexture.BackgroundColor.
// r/g/b", the mean of the fog's colours, so that it strays from the horizon of any heading as little
// as it can) and the power of its Fresnel term ("Water.Reflection.FresnelPow").
constexpr std::array<float, 3> kSeaDeepColour = {0.08f, 0.2f, 0.25f};
constexpr std::array<float, 3> kSeaReflectionBackground = {0.59f, 0.5f, 0.515f};
constexpr float kSeaFresnelPower = 10;

// The fog's colour when the camera looks along the azimuth (radians from +x toward +y).
std::array<float, 3> FogColourAt(float azimuth);
// The open sea as the water draws it where the cameras' far plane cuts it off, seen the given angle
// (radians) below the horizon: from any height the cut lies at the angle whose slope the eye sees
// the water at there, so the sky below the horizon painted so carries the sea on without a step.
// The water's waves calm down towards the far plane ("Water.Bump.Attenuation_HiQuality.Min/Max"),
// so it meets the painted sea flat.
std::array<float, 3> FarSeaColour(float depression);
// The sky's colour (0xAARRGGBB) along the direction from the middle of the town.
uint32_t SkyColour(const V3& direction);

// The skybox's faces: four sides (cells 0-3 of the atlas's top row, in the order of SkyFaceCorners)
// and the top and the bottom (cells 0 and 1 of its bottom row).
constexpr int kSkyFaces = 6;
constexpr int kSkyCell = 256;
// The corners of face f of a cube of half-size h, as AddPanel takes them (counter-clockwise seen
// from inside): a bottom left, b bottom right, c top right, d top left of the face's picture.
std::array<V3, 4> SkyFaceCorners(int face, float h);
// The face's texture rectangle in the atlas (u0, v0, u1, v1), half a texel inside its cell so that
// no neighbour bleeds in.
std::array<float, 4> SkyFaceRect(int face);
Image SkyAtlas();

}  // namespace CityGen
