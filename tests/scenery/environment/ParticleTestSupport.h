#pragma once
// What the particle tests share: a clock they move by hand and the seeded generator.

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <string>
#include "platform/system/CrtRand.h"

// A global timer that stands still until the test advances it.
class FakeTimer : public CTimer {
public:
    double GetTime() override { return time; }
    float GetElapsedTime() override { return elapsed; }
    void Advance(double seconds)
    {
        time += seconds;
        elapsed = static_cast<float>(seconds);
    }
    double time = 0.0;
    float elapsed = 0.0f;
};

// Every test starts from the same draws.
inline void SeedRand(unsigned seed = 1) { platform::system::CrtSrand(seed); }

// A tuning edit as the editor makes it: the value stored, then every link of the name called.
inline void Edit(TuningControl& tuning, const std::string& name, float value)
{
    tuning.Get(name, value) = value;
    tuning.CallParameterLinks(name);
}
