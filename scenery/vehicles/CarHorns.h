#pragma once
// The horns of the moving cars: a car sounds its horn at most once per "Sounds.CarBeep.
// MinBeepDuration" seconds, with the chance "Sounds.CarBeep.Probability", on the next horn sound of
// the selector, and only when that sound is not playing already.

#include "scenery/vehicles/RandomSelector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

class IVehicleSound;
class TuningControl;

class CarHorns {
public:
    // Time stamps in 100-nanosecond units.
    using Clock = std::function<int64_t()>;
    // Places a horn sound at the car before it plays.
    using Attach = std::function<void(IVehicleSound* horn)>;

    CarHorns(TuningControl* tuning, Clock now) : m_pTuning(tuning), m_Now(std::move(now)) {}

    void AddSound(IVehicleSound* sound) { m_Sounds.Add(sound); }
    // Car `index` starts with a horn just sounded: its first horn waits the minimum pause.
    void ResetCar(std::size_t index) { m_LastHorn[index] = m_Now(); }
    // The horn request of car `index`; true when a horn sounded.
    bool Request(std::size_t index, const Attach& attach);

    CRandomSelector<IVehicleSound*> m_Sounds;
    std::map<std::size_t, int64_t> m_LastHorn;

private:
    TuningControl* m_pTuning;
    Clock m_Now;
};

// The scene timer's seconds as 100-nanosecond time stamps: scene time in testing mode.
int64_t SceneClockStamp();
