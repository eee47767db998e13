#pragma once
// Gradient noise, uniform random floats and the process-wide random engines.

#include <cstdint>
#include <random>

// Ken Perlin's improved noise (2002) in single precision; about -1..1, 0 at every lattice point.
float PerlinNoise3D(float x, float y, float z);

// Uniform from a to b, both included, from the C runtime's 15-bit rand().
float RandomFloat(float a, float b);
// The same for a given rand() result r (0..32767).
float RandomFloatOf(int r, float a, float b);

// Seeded once from the system's random device at start-up; each is used only by its owner.
extern std::mt19937 g_VehicleGroupsRandom;
extern std::mt19937 g_CarSystemRandom;
extern std::mt19937 g_HeadRotationRandom;

// The seed of a newly made random engine: from the system's random source, or after
// UseFixedRandomSeeds from a fixed sequence.
uint32_t NewRandomSeed();
// Testing mode: rand(), the engines above and every later NewRandomSeed start from fixed seeds, so
// two runs draw alike. Main thread, before the scene is built.
void UseFixedRandomSeeds();
