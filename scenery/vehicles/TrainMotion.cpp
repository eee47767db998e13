// The train's tuning, its state machine along the track, the station stop and its sounds.

#include "scenery/vehicles/Train.h"

#include "scenery/vehicles/VehicleSound.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStandingSpeed = 1.1920929e-7f;  // 2^-23: below it a braking train stands
// Below this speed the steam and wheel sounds are stopped.
constexpr float kSilentSpeed = 0.1f;

}  // namespace

void CTrain::Init(TuningControl* tuning, const std::string& prefix)
{
    // Without tuning the defaults stay, but the track, the units and the smoke systems are still
    // set up below.
    if (tuning) {
        const std::string& p = prefix;
        tuning->Get(p + ".Speed", m_CruisingSpeed);
        tuning->Get(p + ".Acceleration", m_Acceleration);
        tuning->Get(p + ".Deceleration", m_Deceleration);
        // OverridePosition above 0.5 makes Update show the train at RelPos times the track length
        // instead of at its own position.
        m_Links.emplace_back(tuning->AddParameterLink2(p + ".OverridePosition", p + ".RelPos", [this](float on, float r) {
            m_bOverridePosition = on > 0.5f;
            m_RelativePosition = r;
        }));
        m_Links.emplace_back(tuning->AddParameterLink3(p + ".Speed", p + ".Acceleration", p + ".Deceleration",
                                                       [this](float v, float a, float d) {
                                                           m_CruisingSpeed = v;
                                                           m_Acceleration = a;
                                                           m_Deceleration = d;
                                                       }));
        m_Links.emplace_back(tuning->AddParameterLink(p + ".TrainStopPosition", [this](float v) { m_StopPosition = v; }));
        tuning->Get(p + ".StopDuration", m_StopDuration);
        m_Links.emplace_back(tuning->AddParameterLink(p + ".StopDuration", [this](float v) { m_StopDuration = v; }));
        tuning->Get(p + ".Interval", m_Interval);
        m_Links.emplace_back(tuning->AddParameterLink(p + ".Interval", [this](float v) { m_Interval = v; }));
        tuning->Get(p + ".SteamSoundSpeed", m_SteamSoundFactor);
        tuning->Get(p + ".WheelsSoundSpeed", m_WheelsSoundFactor);
        m_Links.emplace_back(tuning->AddParameterLink2(p + ".SteamSoundSpeed", p + ".WheelsSoundSpeed",
                                                       [this](float steam, float wheels) {
                                                           m_SteamSoundFactor = steam;
                                                           m_WheelsSoundFactor = wheels;
                                                       }));
        tuning->Get(p + ".SignalDistance", m_SignalDistance);
        m_Links.emplace_back(tuning->AddParameterLink(p + ".SignalDistance", [this](float v) { m_SignalDistance = v; }));
        tuning->Get(p + ".HornToStartInterval", m_HornToStartInterval);
        m_Links.emplace_back(
            tuning->AddParameterLink(p + ".HornToStartInterval", [this](float v) { m_HornToStartInterval = v; }));
    }
    m_Track.RegisterTuning(tuning, prefix + ".Path");
    m_pLocomotive->RegisterTuning(tuning, prefix);
    CreateSmokeSystems();
    if (m_pTender)
        m_pTender->RegisterTuning(tuning, prefix);
    for (const auto& carriage : m_Carriages)
        carriage->RegisterTuning(tuning, prefix);
    if (!tuning)
        return;
    // The smoke tuning binds to the entries that CreateSmokeSystems made above.
    RegisterSmokeTuning(*tuning, prefix);
    // The smoke area and gravitation, read by the smoke systems.
    const std::string smoke = prefix + ".Smoke";
    m_Links.emplace_back(tuning->AddParameterLink3(smoke + ".Gravitation.x", smoke + ".Gravitation.y",
                                                   smoke + ".Gravitation.z", [this](float x, float y, float z) {
                                                       m_SmokeGravitation = D3DXVECTOR3(x, y, z);
                                                   }));
    m_Links.emplace_back(
        tuning->AddParameterLink(smoke + ".DrawInnerArea", [this](float v) { m_bDrawSmokeInnerArea = v > 0.5f; }));
    m_Links.emplace_back(tuning->AddParameterLink2(smoke + ".InnerRadius", smoke + ".OuterRadius", [this](float i, float o) {
        m_SmokeInnerRadius = i;
        m_SmokeOuterRadius = o;
    }));
    m_Links.emplace_back(tuning->AddParameterLink3(smoke + ".Center.x", smoke + ".Center.y", smoke + ".Center.z",
                                                   [this](float x, float y, float z) { m_SmokeCenter = D3DXVECTOR3(x, y, z); }));
}

float CTrain::GetStopTarget() const
{
    // The target is measured from the start of the current run, so when reversed the stop lies at
    // the length minus the stop position. With length 200, stop 60, coupling 10 and carriages 30,
    // forward gives 60 + 10 + 15 = 85 and reversed gives 140 + 10 + 15 = 165.
    const float stop = m_bReversed ? m_Track.GetLength() - m_StopPosition : m_StopPosition;
    return stop + m_CouplingLength + m_CarriagesLength * 0.5f;
}

void CTrain::Reverse()
{
    // Each run counts its distance from 0 at its own end and passes the direction to GetPoint. The
    // stop and the horn are armed again and the clock restarts for the run.
    m_Position = 0.0f;
    m_bReversed = !m_bReversed;
    m_Speed = 0.0f;
    m_bStopPending = true;
    m_Clock.SetTime(0.0f);
    m_State = kRunning;
    m_bHornPending = true;
    // Every unit takes the new direction, so its base rotation and truck angle flip with the
    // train's.
    auto turn = [this](Unit& unit) {
        unit.m_bReversed = m_bReversed;
        unit.ApplyBaseRotation();
        unit.ApplyTruckAngle();
    };
    turn(*m_pLocomotive);
    if (m_pTender)
        turn(*m_pTender);
    for (const auto& carriage : m_Carriages)
        turn(*carriage);
}

void CTrain::SoundHorn()
{
    m_bHornPending = false;
    // Even with no horns the pending flag has been cleared, so no retry happens this leg.
    if (m_HornSelector.m_Items.empty())
        return;
    if (IVehicleSound* horn = m_HornSelector.Next())
        horn->Play(false);
}

void CTrain::Update()
{
    // The clock is reset at each state change, so t is the time spent in the current state.
    const float t = static_cast<float>(m_Clock.GetTime());
    const float dt = m_Clock.GetElapsedTime();
    const float length = m_Track.GetLength();

    if (m_State == kWaitingAtEnd) {
        // The train waits at the start point for m_Interval seconds. An override ends the wait,
        // and after Reverse the same frame falls through into running.
        if (t <= m_Interval && !m_bOverridePosition) {
            m_pLocomotive->PlaceOnTrack(m_Track.GetPoint(0.0f, false));
            return;
        }
        Reverse();
    }
    if (m_State == kStanding) {
        // The train stands until m_StopDuration, and the horn sounds m_HornToStartInterval
        // earlier: 10 and 1 give the horn at 9 s.
        if (t >= m_StopDuration)
            m_State = kRunning;
        if (t >= m_StopDuration - m_HornToStartInterval && m_bHornPending)
            SoundHorn();
    }
    // Without deceleration there is no braking distance: the train skips the stop.
    if (m_bStopPending && m_Deceleration > 0.0f) {
        const float distance = std::fabs(GetStopTarget() - m_Position);
        const float v = m_Speed;
        const float d = m_Deceleration;
        // This reduces to v² / (2d): with v 5 and d 0.1 it is 250 - 125 = 125 units, so braking
        // starts once the target is that close.
        const float braking = v * (v / d) - (v / d) * (v / d) * (d * 0.5f);
        if (distance <= braking)
            m_State = kBraking;
        // The arrival horn sounds once, when the target comes within m_SignalDistance.
        if (distance <= m_SignalDistance && m_bHornPending)
            SoundHorn();
    }
    float speed = m_Speed;
    // Running adds dt times the acceleration until cruising speed, braking subtracts dt times the
    // deceleration, and standing holds 0.
    if (m_State == kRunning)
        speed = m_Speed < m_CruisingSpeed ? m_Speed + dt * m_Acceleration : m_Speed;
    else if (m_State == kBraking)
        speed = m_Speed > 0.0f ? m_Speed - dt * m_Deceleration : m_Speed;
    else
        speed = 0.0f;
    // A cruising speed of 0 or less keeps the train standing; never a clamp with bounds reversed.
    m_Speed = std::max(0.0f, std::min(speed, m_CruisingSpeed));
    if (std::isnan(m_Speed))
        m_Speed = 0.0f;
    // Once stopped, the clock restarts for the stop duration, and the horn is armed again for
    // departure.
    if (m_State == kBraking && m_Speed < kStandingSpeed) {
        m_State = kStanding;
        m_Clock.SetTime(0.0f);
        m_bStopPending = false;
        m_bHornPending = true;
    }
    // The position advances with the speed after this frame's change.
    m_Position += dt * m_Speed;
    // An override moves only what is shown; m_Position and the state machine carry on underneath.
    const float shown = m_bOverridePosition ? length * m_RelativePosition : m_Position;
    const TrackPoint point = m_Track.GetPoint(shown, m_bReversed);
    // Reaching the arc's end starts the wait, and the next run begins with Reverse from distance
    // 0.
    if (point.atEnd) {
        m_State = kWaitingAtEnd;
        m_Clock.SetTime(0.0f);
    }
    m_pLocomotive->PlaceOnTrack(point);
    m_pLocomotive->SetSpeed(m_Speed);
    UpdateSounds();
    if (m_pTender)
        m_pTender->SetSpeed(m_Speed);
    for (const auto& carriage : m_Carriages)
        carriage->SetSpeed(m_Speed);
}

void CTrain::UpdateSounds()
{
    const std::pair<IVehicleSound*, float> running[] = {{m_pSteamSound, m_SteamSoundFactor},
                                                        {m_pWheelsSound, m_WheelsSoundFactor}};
    for (const auto& [sound, factor] : running) {
        if (!sound)
            continue;
        // Below kSilentSpeed both running sounds stop, and Stop is called only when a buffer
        // exists.
        if (m_Speed < kSilentSpeed) {
            if (sound->HasBuffer())
                sound->Stop();
            continue;
        }
        if (!sound->HasBuffer() || !sound->IsPlaying())
            sound->Play(true);
        // Pitch scales with speed: a base of 44100 Hz at speed 2 with factor 0.3 gives 26460 Hz.
        // The value is then truncated and clamped to the vehicle sound range, with NaN counting as
        // 0.
        const double hz = static_cast<double>(sound->GetBaseFrequency()) * m_Speed * factor;
        const double clamped = std::clamp(std::isnan(hz) ? 0.0 : std::trunc(hz), static_cast<double>(kVehicleSoundMinFrequency),
                                          static_cast<double>(kVehicleSoundMaxFrequency));
        if (sound->HasBuffer())
            sound->SetFrequency(static_cast<uint32_t>(clamped));
    }
    if (m_pIdleSound && m_pSteamSound) {
        // A train that cannot move stands with the idle hiss at its full range.
        const float f = m_CruisingSpeed > 0.0f ? 1.0f - m_Speed / m_CruisingSpeed : 1.0f;
        m_pIdleSound->SetDistances(f * m_pSteamSound->GetMinDistance(), f * m_pSteamSound->GetMaxDistance());
    }
}
