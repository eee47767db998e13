#pragma once
// A clock that moves only when told: a tenth of a second (or the given step) per Step.

#include "Utils/Timer.h"

namespace testing_support {

class StepClock : public CTimer {
public:
    explicit StepClock(double step = 0.1) : m_Step(step) {}
    double GetTime() override { return m_Time; }
    void SetTime(float time) override { m_Time = time; }
    void Step() { m_Time += m_Step; }

private:
    double m_Time = 0;
    double m_Step;
};

}  // namespace testing_support
