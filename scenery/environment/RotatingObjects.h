#pragma once
// Things that turn for ever: rotors, the Ferris wheel and its cabs, the carousel platform (each
// about its own Z axis, at a tuned speed with a little Perlin noise on it), and the carousel horses
// that rise and fall in two groups half a turn apart.
//
// Both run for days in single precision, so each step keeps its state bounded: a turned matrix
// has its rotation rows made orthogonal again at their set-up lengths (repeated products would
// let the scale drift by several per cent a day), and the horses' phase is wrapped into [0, 2 pi)
// (unwrapped, a float phase moves in coarse steps after a day and the horses jerk).

#include "platform/d3dx9/D3DX9Math.h"

#include <string>
#include <vector>

class Object;

namespace environment {

// The base name that objects share their tuning under: the part before a final "_<digits>" of the
// whole name, or the whole name ("Heliport_rotor_01" -> "Heliport_rotor").
std::string RotationBaseName(const std::string& name);

// Turns `local` by `angle` about its own Z axis (the turn applied on the local side), then makes
// its three rotation rows orthogonal again with the lengths given; the translation row stays.
void TurnAboutLocalZ(D3DXMATRIX& local, float angle, const float rowLengths[3]);

struct RotationRecord {
    Object* object = nullptr;
    float speed = 0.34906587f;       // radians per second (20 degrees per second until tuned)
    float speedChangeFrequency = 0;  // of the speed noise
    float speedMaxDelta = 0;         // radians per second, amplitude of the speed noise
    float rowLengths[3] = {1, 1, 1};  // the local matrix's row lengths at set-up

    explicit RotationRecord(Object* turned);
    // The three tuning values, all in degrees.
    void SetTuning(float speedDegrees, float frequencyDegrees, float maxDeltaDegrees);
    // One frame: t the timer's time, dt its frame time, in seconds.
    void Update(float t, float dt);
};

class CarouselHorses {
public:
    struct Group {
        std::vector<Object*> horses;
        std::vector<D3DXVECTOR3> basePositions;
        double phase = 0;  // radians, kept in [0, 2 pi)
        float speed = 1;   // radians per second
        float displacement = 0.3f;
    };

    // Horse n joins group n mod 2 with its local position as its base.
    void Add(Object* horse, unsigned number);
    void SetMotion(float speed, float displacement);
    void Update(float dt);
    bool Empty() const { return m_Groups[0].horses.empty() && m_Groups[1].horses.empty(); }
    // A horse's rise above its base at a phase.
    static float Rise(double phase, float displacement);

    Group m_Groups[2];

    CarouselHorses();
};

}  // namespace environment
