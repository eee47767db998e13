/*
 * Gates horn requests per car. A request must pass the car's pause, then a random draw, and then
 * take the selector's next horn sound.
 */
#include "scenery/vehicles/CarHorns.h"

#include "Utils/Timer.h"
#include "Utils/TuningControl.h"
#include "platform/system/CrtRand.h"
#include "scenery/vehicles/VehicleSound.h"

bool CarHorns::Request(std::size_t index, const Attach& attach)
{
    const float pause = m_pTuning ? m_pTuning->Get("Sounds.CarBeep.MinBeepDuration", 1.0f) : 1.0f;
    const float probability = m_pTuning ? m_pTuning->Get("Sounds.CarBeep.Probability", 1.0f) : 1.0f;
    const int64_t now = m_Now();
    const auto last = m_LastHorn.find(index);
    // The pause turns seconds into 100 ns units: with pause 1 and the last horn at 5e7, requests
    // fail until now passes 6e7.
    if (last != m_LastHorn.end() && now <= last->second + static_cast<int64_t>(static_cast<double>(pause) * 1e7))
        return false;
    const float r = static_cast<float>(platform::system::CrtRand()) * (1.0f / 32767.0f);
    // Written as a negated test, so a probability that is not a number also refuses.
    if (!(r < probability))
        return false;
    IVehicleSound* horn = m_Sounds.Next();
    if (!horn || horn->IsPlaying())
        return false;
    if (attach)
        attach(horn);
    horn->Play(false);
    // Only a horn that sounds restarts the pause.
    m_LastHorn[index] = now;
    return true;
}

int64_t SceneClockStamp() { return static_cast<int64_t>(GetGlobalTimer()->GetTime() * 1e7); }
