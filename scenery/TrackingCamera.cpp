/*
 * Runs the tracking shot. PickTarget draws 0 to 99 against the high-priority percentage to decide
 * whether boats or cars are searched first, and FindSuitableTarget shuffles a list and takes the
 * first entry whose CanStart holds. SetTarget deactivates the previous target, starts the new
 * one's clock at minus its duration and places the camera behind it. Each frame Update blends the
 * camera's world position toward that spot and the shared look-at point toward the target's, with
 * weights scaled by elapsed time, and Aim writes the result into the camera's local matrix. When
 * the target's clock reaches 0, Update drops the target and reports the camera inactive.
 */
#include "scenery/TrackingCamera.h"

#include "Scene/Camera.h"
#include "Utils/Noise.h"
#include "platform/system/CrtRand.h"
#include "scenery/TuningNumbers.h"

#include <algorithm>
#include <cmath>

namespace {

// Z is up, so SideOf, the up offsets and Aim's up axis all derive from this vector.
const D3DXVECTOR3 kUp{0.0f, 0.0f, 1.0f};

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// Unit length, or (0, 0, 0) for a vector too short to give a direction.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    const float length = D3DXVec3Length(&v);
    // Returning a zero vector instead of dividing by a near-zero length is what lets Aim detect
    // the straight-up case.
    return length > 1e-6f ? v / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// A smoothing weight: a tuned factor that is not a number moves nothing.
float Weight(float value)
{
    // Clamps to [0, 1] so a blend never overshoots: an elapsed time of 0.5 with a factor of 0.1
    // gives 5, which clamps to 1 and jumps straight to the goal.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

// The side axis of a direction of travel.
D3DXVECTOR3 SideOf(const D3DXVECTOR3& forward)
{
    // Up × forward: forward (1, 0, 0) gives (0, 1, 0), so positive side values lie to the left of
    // travel. Forward straight up gives (0, 0, 0).
    return Normalised(Cross(kUp, forward));
}

}  // namespace

// ---- Target ---------------------------------------------------------------------------------------

CTrackingCamera::Target::Target(CTimer* clock) : m_Timer(clock) {}

CTrackingCamera::Target::~Target() = default;

void CTrackingCamera::Target::SetActive(bool active)
{
    // Deactivating leaves the clock as it is; only activation restarts it.
    m_bActive = active;
    if (active)
        m_Timer.SetTime(-m_Duration);
}

void CTrackingCamera::Target::DrawDuration()
{
    // The fraction of the random range lies in [0, 1]; with the defaults 10 and 15, a fraction of
    // 0.5 gives 12.5.
    m_Duration = m_DurationMin + static_cast<float>(platform::system::CrtRand()) /
                                     static_cast<float>(platform::system::kCrtRandMax) *
                                     (m_DurationMax - m_DurationMin);
}

D3DXVECTOR3 CTrackingCamera::Target::GetLookAtPoint()
{
    const D3DXVECTOR3 forward = GetDirection();
    // x is subtracted along forward, so a positive x lies behind the target.
    return GetPosition() - m_TargetOffset.x * forward + m_TargetOffset.y * SideOf(forward) + m_TargetOffset.z * kUp;
}

bool CTrackingCamera::Target::CarPathAllows(float distance, float maxSpeed, float duration, float pathLength,
                                            float skipStart, float skipEnd)
{
    // Example: distance 100, top speed 20 and duration 12 give 100 + 180 = 280, which fits on a
    // 400 path with skipEnd 40 (limit 360); 100 is also at least skipStart 30.
    return !(distance + 0.75f * duration * maxSpeed > pathLength - skipEnd) && !(distance < skipStart);
}

bool CTrackingCamera::Target::VehiclePathAllows(float distance, float speed, float duration, float pathLength,
                                                float skipStart, float skipEnd)
{
    // Example: distance 50, speed 5 and duration 10 give 100, within 200 − 40 = 160, and 50 ≥ 30
    // passes; the same vehicle at distance 20 fails the start skip.
    return distance + duration * speed <= pathLength - skipEnd && distance >= skipStart;
}

void CTrackingCamera::PathTarget::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // The base keys are registered first, then the skips.
    Target::RegisterTuning(tuning, prefix);
    tuning.Get(prefix + ".PathSkipStart", m_PathSkipStart);
    tuning.Get(prefix + ".PathSkipEnd", m_PathSkipEnd);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".PathSkipStart", prefix + ".PathSkipEnd",
                                                  [this](float start, float end) {
                                                      m_PathSkipStart = start;
                                                      m_PathSkipEnd = end;
                                                  }));
}

D3DXVECTOR3 CTrackingCamera::PathTarget::ForwardAxisOf(const D3DXMATRIX& world)
{
    // In the D3DX row-vector layout, the first row is the object's X axis in world space.
    D3DXVECTOR3 axis(world._11, world._12, world._13);
    D3DXVec3Normalize(&axis, &axis);
    return axis;
}

void CTrackingCamera::Target::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // Unlike the other keys, no Get seeds the offset first, so it stays (0, 0, 0) until this
    // link's callback runs.
    m_Links.emplace_back(tuning.AddParameterLink3(prefix + ".TargetOffset.x", prefix + ".TargetOffset.y",
                                                  prefix + ".TargetOffset.z", [this](float x, float y, float z) {
                                                      m_TargetOffset = {x, y, z};
                                                  }));
    tuning.Get(prefix + ".DurationMin", m_DurationMin);
    tuning.Get(prefix + ".DurationMax", m_DurationMax);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".DurationMin", prefix + ".DurationMax",
                                                  [this](float min, float max) {
                                                      m_DurationMin = min;
                                                      m_DurationMax = max;
                                                  }));
    // Back, side and up are read by ComputeCameraPosition as the distance behind along the
    // direction, along SideOf and along Z.
    tuning.Get(prefix + ".Displacement.Back", m_Displacement.x);
    tuning.Get(prefix + ".Displacement.Side", m_Displacement.y);
    tuning.Get(prefix + ".Displacement.Up", m_Displacement.z);
    m_Links.emplace_back(tuning.AddParameterLink3(prefix + ".Displacement.Back", prefix + ".Displacement.Side",
                                                  prefix + ".Displacement.Up", [this](float back, float side, float up) {
                                                      m_Displacement = {back, side, up};
                                                  }));
}

// ---- Camera ---------------------------------------------------------------------------------------

CTrackingCamera::CTrackingCamera(Camera* camera, CTimer* clock)
    : m_pCamera(camera), m_FieldOfView(camera ? camera->m_Fov * 57.295776f : 0.0f), m_Timer(clock)
{
}

CTrackingCamera::~CTrackingCamera() = default;

float CTrackingCamera::GetDuration()
{
    return m_pCurrentTarget ? m_pCurrentTarget->m_Duration : 0.0f;
}

std::shared_ptr<CTrackingCamera::Target> CTrackingCamera::FindSuitableTarget(
    const std::vector<std::shared_ptr<Target>>& targets)
{
    // The copy is shuffled so the caller's list keeps its order; each call seeds a fresh
    // generator.
    std::vector<std::shared_ptr<Target>> order = targets;
    std::mt19937 random(NewRandomSeed());
    std::shuffle(order.begin(), order.end(), random);
    // Null entries are skipped. Each CanStart may draw a new duration, so the chosen target's shot
    // uses the duration drawn in its successful call.
    for (const auto& target : order)
        if (target && target->CanStart())
            return target;
    return nullptr;
}

bool CTrackingCamera::PickTarget()
{
    // The current target is cleared only through SetTarget, which Update calls once the shot ends.
    if (m_pCurrentTarget)
        return false;
    std::mt19937 random(NewRandomSeed());
    const int draw = std::uniform_int_distribution<int>(0, 99)(random);
    // With 75, the draws 0 to 74 (75 of 100) search boats first. A value of 0 never puts boats
    // first and 100 always does; the other list is only a fallback.
    const bool boatFirst = draw < m_HighPriorityProbability;
    std::shared_ptr<Target> target = FindSuitableTarget(boatFirst ? m_BoatTargets : m_CarTargets);
    if (!target)
        target = FindSuitableTarget(boatFirst ? m_CarTargets : m_BoatTargets);
    const bool found = target != nullptr;
    SetTarget(std::move(target));
    return found;
}

void CTrackingCamera::SetTarget(std::shared_ptr<Target> target)
{
    // The old target is deactivated first, so a car's tracked flag drops before the next one
    // rises.
    if (m_pCurrentTarget)
        m_pCurrentTarget->SetActive(false);
    m_pCurrentTarget = std::move(target);
    if (!m_pCurrentTarget)
        return;
    m_pCurrentTarget->SetActive(true);
    // The camera is placed outright and the look-at point set directly, so Update's blending
    // starts from the new target instead of from the previous shot.
    if (m_pCamera)
        m_pCamera->SetPosition(ComputeCameraPosition());
    m_LookAtPoint = m_pCurrentTarget->GetLookAtPoint();
}

D3DXVECTOR3 CTrackingCamera::ComputeCameraPosition()
{
    if (!m_pCurrentTarget)
        return {0.0f, 0.0f, 0.0f};
    Target& target = *m_pCurrentTarget;
    const D3DXVECTOR3 look = target.GetLookAtPoint();
    const D3DXVECTOR3 forward = target.GetDirection();
    // Example: look-at (10, 0, 0), forward (1, 0, 0) and displacement (5, 1, 0.5) give (5, 1,
    // 0.5).
    return look - target.m_Displacement.x * forward + target.m_Displacement.y * SideOf(forward) +
           target.m_Displacement.z * kUp;
}

void CTrackingCamera::Aim(const D3DXVECTOR3& position)
{
    D3DXMATRIX& m = m_pCamera->m_LocalMatrix;
    const D3DXVECTOR3 dir = Normalised(m_LookAtPoint - position);
    // The right axis is dir × up; it is zero when the view runs along Z.
    const D3DXVECTOR3 right = Normalised(Cross(dir, kUp));
    // Looking (nearly) straight up or down has no right axis: the previous axes stay.
    if (right != D3DXVECTOR3(0.0f, 0.0f, 0.0f)) {
        // dir × (up × dir) equals up minus its part along dir, so this is world up made
        // perpendicular to the view.
        const D3DXVECTOR3 up = Normalised(Cross(dir, Cross(kUp, dir)));
        // The third row is −dir, so the camera's local Z axis points away from the look-at point.
        const D3DXVECTOR3 rows[3] = {right, up, -dir};
        for (unsigned r = 0; r < 3; ++r) {
            m(r, 0) = rows[r].x;
            m(r, 1) = rows[r].y;
            m(r, 2) = rows[r].z;
            m(r, 3) = 0.0f;
        }
    }
    // The translation row is written even when the axes are kept.
    m(3, 0) = position.x;
    m(3, 1) = position.y;
    m(3, 2) = position.z;
    m(3, 3) = 1.0f;
    if (m_pCamera->m_bExternallyControlled)
        m_pCamera->ReleaseExternalControl();
}

void CTrackingCamera::Update()
{
    // A missing camera, target or remaining time ends the shot; SetTarget(nullptr) deactivates the
    // target.
    if (!m_pCamera || !m_pCurrentTarget || !m_pCurrentTarget->HasTimeLeft()) {
        SetTarget(nullptr);
        m_bActive = false;
        return;
    }
    // Factors act per hundredth of the elapsed time: 0.0167 gives k ≈ 1.67 and a position weight
    // of 0.03 × 1.67 ≈ 0.05.
    const float k = 100.0f * m_Timer.GetElapsedTime();
    const D3DXVECTOR3 desiredLook = m_pCurrentTarget->GetLookAtPoint();
    const D3DXVECTOR3 desiredPosition = ComputeCameraPosition();
    const D3DXMATRIX& world = m_pCamera->m_WorldMatrix;
    // The present position comes from the world matrix's translation row, while Aim writes the
    // local matrix.
    const D3DXVECTOR3 present{world(3, 0), world(3, 1), world(3, 2)};
    const float a = Weight(k * m_PositionFactor);
    const float b = Weight(k * m_TargetFactor);
    // Each frame moves a fraction of the remaining gap, so the camera eases in and never passes
    // its goal.
    const D3DXVECTOR3 position = (1.0f - a) * present + a * desiredPosition;
    m_LookAtPoint = (1.0f - b) * m_LookAtPoint + b * desiredLook;
    Aim(position);
    m_bActive = true;
}

void CTrackingCamera::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    tuning.Get(prefix + ".PositionFactor", m_PositionFactor);
    tuning.Get(prefix + ".TargetFactor", m_TargetFactor);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".PositionFactor", prefix + ".TargetFactor",
                                                  [this](float position, float target) {
                                                      m_PositionFactor = position;
                                                      m_TargetFactor = target;
                                                  }));
    tuning.Get(prefix + ".FOV", m_FieldOfView);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".FOV", [this](float degrees) {
        m_FieldOfView = degrees;
        if (m_pCamera) {
            // The tuning and m_FieldOfView hold degrees; the camera takes radians (π/180).
            m_pCamera->m_Fov = degrees * 0.017453292f;
            m_pCamera->UpdateProjection();
        }
    }));
    tuning.Get(prefix + ".HighPrioProbability", 75.0f);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".HighPrioProbability", [this](float percent) {
        // Truncated, then clamped: 75.9 reads 75, 150 reads 100 and NaN reads 0.
        m_HighPriorityProbability = std::clamp(TruncateTuned(percent), 0, 100);
    }));
}
