/*
 * Turns a head bone toward a look target and back to rest on each Apply. Apply reads m_LookTimer,
 * set to speed -1: a time above 0 means a look is held, and below -m_fRest the virtual
 * ChooseLookDirection picks the next target and DrawRest draws the next rest.
 * ComputeTargetRotation turns GetTargetPosition into a yaw-then-pitch quaternion in the
 * reference's axes, and Apply slerps the held rotation toward it. The subclasses change only how a
 * target is picked and where it lies, and each RegisterTuning calls its base first so every layer
 * binds its own keys.
 */
#include "scenery/people/HeadRotation.h"

#include "Scene/Camera.h"
#include "Utils/Noise.h"
#include "platform/system/CrtRand.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// The tuning's angle limits are in degrees; this converts them to radians.
constexpr float kDegrees = 0.017453292f;

std::normal_distribution<float>& PitchDistribution()
{
    // One distribution is shared by every head, so its cached state carries across calls until
    // ResetHeadPitchDraws clears it.
    static std::normal_distribution<float> distribution(0.0f, 0.1f);
    return distribution;
}

float R01()
{
    return static_cast<float>(platform::system::CrtRand()) * 3.0518509e-05f;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &rotation);
    return out;
}

// The signed angle from a to b about axis.
float AngleAbout(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& axis)
{
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Dot(&cross, &axis), D3DXVec3Dot(&a, &b));
}

}  // namespace

float NextHeadPitchDraw()
{
    return PitchDistribution()(g_HeadRotationRandom);
}

void ResetHeadPitchDraws()
{
    PitchDistribution().reset();
}

bool IsInViewCone(const D3DXVECTOR3& point, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float angle,
                  float minimum, float maximum)
{
    const D3DXVECTOR3 to = point - origin;
    const float distance = D3DXVec3Length(&to);
    // The range test is negated so that a NaN distance is rejected too.
    if (!(distance >= minimum && distance <= maximum))
        return false;
    const D3DXVECTOR3 unit = Normalized(to);
    // This compares cosines, so direction must be a unit vector: an angle of 60 passes points
    // whose unit offset has a dot of at least 0.5 with it.
    return D3DXVec3Dot(&unit, &direction) >= std::cos(angle * kDegrees);
}

// m_bHasReference is fixed here from whether a reference was given, and it picks the axis layout
// in AxesOf.
HeadRotationModifier::HeadRotationModifier(Object* reference) : m_pReference(reference), m_bHasReference(reference)
{
    m_LookTimer.SetSpeed(-1.0f);
    // With time 0 and m_fRest 0, the first look is chosen as soon as the time drops below 0.
    m_LookTimer.SetTime(0.0f);
}

HeadRotationModifier::Axes HeadRotationModifier::AxesOf(const Object* reference) const
{
    const D3DXMATRIX& m = reference->m_WorldMatrix;
    const D3DXVECTOR3 x(m._11, m._12, m._13), y(m._21, m._22, m._23), z(m._31, m._32, m._33);
    // Forward is always the matrix's first row. With a reference, the yaw axis is the third row
    // and pitch the second; without one they swap.
    return Axes{Normalized(x), Normalized(m_bHasReference ? z : y), Normalized(m_bHasReference ? y : z)};
}

void HeadRotationModifier::DrawRest()
{
    // A uniform blend between the limits by R01; it sets how far below 0 the timer must go before
    // the next look.
    m_fRest = m_fMinRest + R01() * (m_fMaxRest - m_fMinRest);
}

void HeadRotationModifier::StartLook()
{
    // A positive time, so Apply sees m_bLooking until it runs out.
    m_LookTimer.SetTime(m_fMinLookTime + R01() * (m_fMaxLookTime - m_fMinLookTime));
}

void HeadRotationModifier::Apply(Object* object)
{
    if (!object || !object->IsVisible())
        return;
    Object* reference = m_pReference ? m_pReference : object;
    // Brings the reference's world matrix up to date against the head's before its axes and
    // position are read.
    if (reference != object)
        reference->UpdateWorldMatrix(&object->m_WorldMatrix);
    const float t = static_cast<float>(m_LookTimer.GetTime());
    m_bLooking = t > 0.0f;
    // Below -m_fRest the rest is over: pick the next look, then draw the next rest.
    if (t < -m_fRest) {
        ChooseLookDirection(reference);
        DrawRest();
    }
    bool out = false;
    const D3DXQUATERNION target = ComputeTargetRotation(reference, &out);
    // A look beyond a limit is cut short: at time 0 the next Apply reads m_bLooking false, and the
    // head returns toward rest.
    if (out)
        m_LookTimer.SetTime(0.0f);
    D3DXQUATERNION blended;
    // Moves a fixed fraction of the remaining turn per call: with 0.02, each Apply closes 2% of
    // the angle left, so the head eases in and out.
    D3DXQuaternionSlerp(&blended, &m_CurrentRotation, &target, m_fRotationSpeedFactor);
    m_CurrentRotation = blended;

    D3DXMATRIX rotation, frame = object->m_WorldMatrix, inverse;
    D3DXMatrixRotationQuaternion(&rotation, &m_CurrentRotation);
    // frame keeps only the head's axes. For row vectors, frame·rotation·inverse·world equals
    // frame·rotation·translation, so the head's axes turn by the rotation about its own position.
    frame._41 = frame._42 = frame._43 = 0.0f;
    if (!D3DXMatrixInverse(&inverse, nullptr, &frame))
        return;  // a degenerate head frame cannot be turned
    object->m_WorldMatrix = frame * rotation * inverse * object->m_WorldMatrix;
}

D3DXQUATERNION HeadRotationModifier::ComputeTargetRotation(Object* reference, bool* outOfLimits)
{
    *outOfLimits = false;
    D3DXQUATERNION identity(0, 0, 0, 1);
    const D3DXVECTOR3 target = m_bLooking ? GetTargetPosition() : D3DXVECTOR3(0, 0, 0);
    // When not looking, the target is the zero vector, which returns identity and slerps the head
    // back to rest; a target within about 0.03 of the world origin is treated the same.
    if (D3DXVec3Dot(&target, &target) < 0.001f)
        return identity;
    const Axes axes = AxesOf(reference);
    const D3DXVECTOR3 d = Normalized(target - *reference->GetPosition());
    // The signed yaw from forward to the target about the yaw axis; pitch is then measured in the
    // frame turned by that yaw.
    const float yaw = AngleAbout(axes.forward, d, axes.yaw);
    D3DXQUATERNION q1, q2, result;
    D3DXQuaternionRotationAxis(&q1, &axes.yaw, yaw);
    if (std::fabs(yaw) > m_fHorizLimit * kDegrees)
        *outOfLimits = true;
    const D3DXVECTOR3 f1 = Rotated(axes.forward, axes.yaw, yaw);
    const D3DXVECTOR3 a1 = Rotated(axes.pitch, axes.yaw, yaw);
    const float pitch = AngleAbout(f1, d, a1);
    D3DXQuaternionRotationAxis(&q2, &a1, pitch);
    if (std::fabs(pitch) > m_fVertLimit * kDegrees)
        *outOfLimits = true;
    // In D3DX order this is q1 followed by q2: yaw about the reference's axis, then pitch about
    // the yawed pitch axis.
    D3DXQuaternionMultiply(&result, &q1, &q2);
    return result;
}

void HeadRotationModifier::ChooseLookDirection(Object* reference)
{
    const float h = m_fHorizLimit * kDegrees;
    const float yaw = static_cast<float>(platform::system::CrtRand()) * h * 6.103702e-05f - h;
    Axes axes = AxesOf(reference);
    const D3DXVECTOR3 forward = Rotated(axes.forward, axes.yaw, yaw);
    const D3DXVECTOR3 pitchAxis = Rotated(axes.pitch, axes.yaw, yaw);
    // Pitch is a fraction of the vertical limit: with deviation 0.1, a draw of 0.1 and limit 60
    // tilt 6 degrees, and the clamp caps the tilt at 57.
    const float x = std::clamp(NextHeadPitchDraw(), -0.95f, 0.95f);
    const D3DXVECTOR3 look = Rotated(forward, pitchAxis, m_fVertLimit * x * kDegrees);
    // The look point sits 100 units out along the chosen direction, giving GetTargetPosition a
    // fixed point to aim at.
    m_LookPoint = *reference->GetPosition() + 100.0f * look;
    StartLook();
}

D3DXVECTOR3 HeadRotationModifier::GetTargetPosition()
{
    return m_LookPoint;
}

void HeadRotationModifier::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    // Get reads each key into its field first; the links then keep the fields in step with later
    // edits.
    tuning.Get(prefix + ".MinLookTime", m_fMinLookTime);
    tuning.Get(prefix + ".MaxLookTime", m_fMaxLookTime);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".MinLookTime", prefix + ".MaxLookTime",
                                                  [this](float low, float high) {
                                                      m_fMinLookTime = low;
                                                      m_fMaxLookTime = high;
                                                  }));
    tuning.Get(prefix + ".NextTargetIntervalMin", m_fMinRest);
    tuning.Get(prefix + ".NextTargetIntervalMax", m_fMaxRest);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".NextTargetIntervalMin", prefix + ".NextTargetIntervalMax",
                                                  [this](float low, float high) {
                                                      m_fMinRest = low;
                                                      m_fMaxRest = high;
                                                      // Redraws the current rest so a changed range takes
                                                      // effect before the next look.
                                                      DrawRest();
                                                  }));
    tuning.Get(prefix + ".RotationSpeedFactor", m_fRotationSpeedFactor);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".RotationSpeedFactor",
                                                 [this](float value) { m_fRotationSpeedFactor = value; }));
    tuning.Get(prefix + ".HorizAngleLimit", m_fHorizLimit);
    tuning.Get(prefix + ".VertAngleLimit", m_fVertLimit);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".HorizAngleLimit", prefix + ".VertAngleLimit",
                                                  [this](float horizontal, float vertical) {
                                                      m_fHorizLimit = horizontal;
                                                      m_fVertLimit = vertical;
                                                  }));
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".DrawDebugInfo",
                                                 [this](float value) { m_bDrawDebugInfo = value > 0.5f; }));
}

Object* TargetedHeadRotationModifier::SelectTarget(Object* reference, int group)
{
    // group is not range-checked; the calls in this file pass 0, 1 and 2, within m_Groups[3].
    CRandomSelector<Object*>& selector = m_Groups[group];
    if (selector.m_Items.empty())
        return nullptr;
    const Axes axes = AxesOf(reference);
    // Up to 10 draws. A null, hidden or out-of-cone candidate uses up a draw, so a group with few
    // acceptable targets can still yield null.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Object* candidate = selector.Next();
        if (candidate && candidate->IsVisible() &&
            IsInViewCone(*candidate->GetPosition(), *reference->GetPosition(), axes.forward, m_fTargetAngleLimit,
                         m_fTargetMinDistance, m_fTargetMaxDistance))
            return candidate;
    }
    return nullptr;
}

bool TargetedHeadRotationModifier::ChooseTargetOrRandomLook(Object* reference)
{
    // Group 0 is always tried first. Group 2 is tried only when R01 exceeds m_fHighGroupThreshold,
    // about 3 times in 10 at the default 0.7. Group 1, which AddTarget fills, comes last.
    m_pCurrentTarget = SelectTarget(reference, 0);
    if (!m_pCurrentTarget && R01() > m_fHighGroupThreshold)
        m_pCurrentTarget = SelectTarget(reference, 2);
    if (!m_pCurrentTarget)
        m_pCurrentTarget = SelectTarget(reference, 1);
    if (!m_pCurrentTarget)
        HeadRotationModifier::ChooseLookDirection(reference);
    return m_pCurrentTarget != nullptr;
}

void TargetedHeadRotationModifier::ChooseLookDirection(Object* reference)
{
    // Only a chosen target starts a look here, because the random fallback already did; a second
    // StartLook would draw its time again.
    if (ChooseTargetOrRandomLook(reference))
        StartLook();
}

D3DXVECTOR3 TargetedHeadRotationModifier::GetTargetPosition()
{
    // Without a held target, the head aims at m_LookPoint from the last random look.
    return m_pCurrentTarget ? *m_pCurrentTarget->GetPosition() : m_LookPoint;
}

void TargetedHeadRotationModifier::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    HeadRotationModifier::RegisterTuning(tuning, prefix);
    tuning.Get(prefix + ".TargetAngleLimit", m_fTargetAngleLimit);
    tuning.Get(prefix + ".TargetMinDistance", m_fTargetMinDistance);
    tuning.Get(prefix + ".TargetMaxDistance", m_fTargetMaxDistance);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".TargetAngleLimit",
                                                 [this](float value) { m_fTargetAngleLimit = value; }));
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".TargetMinDistance", prefix + ".TargetMaxDistance",
                                                  [this](float low, float high) {
                                                      m_fTargetMinDistance = low;
                                                      m_fTargetMaxDistance = high;
                                                  }));
    // The file's value is the chance of trying group 2; the field keeps its complement, the
    // threshold R01 must exceed.
    tuning.Get(prefix + ".LowPriorityGroupProbability", 1.0f - m_fHighGroupThreshold);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".LowPriorityGroupProbability",
                                                 [this](float value) { m_fHighGroupThreshold = 1.0f - value; }));
}

void CameraAwareTargetedHeadRotationModifier::ChooseLookDirection(Object* reference)
{
    // u is drawn on every call, whether or not a camera exists.
    const float u = R01();
    const Axes axes = AxesOf(reference);
    // The camera is tracked with probability m_fCameraTrackingProbability, and only when it lies
    // in the reference's view cone. That test uses the targets' angle limit but the camera
    // distances; otherwise the targeted choice runs.
    m_bTrackingCamera = m_fCameraTrackingProbability > u && g_pCurrentCamera &&
                        IsInViewCone(*g_pCurrentCamera->GetPosition(), *reference->GetPosition(), axes.forward,
                                     m_fTargetAngleLimit, m_fCameraMinDistance, m_fCameraMaxDistance);
    if (m_bTrackingCamera || ChooseTargetOrRandomLook(reference))
        StartLook();
}

D3DXVECTOR3 CameraAwareTargetedHeadRotationModifier::GetTargetPosition()
{
    // Checked again because the camera can be gone while the look is held; the target or the look
    // point then takes over.
    if (m_bTrackingCamera && g_pCurrentCamera)
        return *g_pCurrentCamera->GetPosition();
    return TargetedHeadRotationModifier::GetTargetPosition();
}

void CameraAwareTargetedHeadRotationModifier::RegisterTuning(TuningControl& tuning, const std::string& prefix)
{
    TargetedHeadRotationModifier::RegisterTuning(tuning, prefix);
    tuning.Get(prefix + ".CameraMinDistance", m_fCameraMinDistance);
    tuning.Get(prefix + ".CameraMaxDistance", m_fCameraMaxDistance);
    m_Links.emplace_back(tuning.AddParameterLink2(prefix + ".CameraMinDistance", prefix + ".CameraMaxDistance",
                                                  [this](float low, float high) {
                                                      m_fCameraMinDistance = low;
                                                      m_fCameraMaxDistance = high;
                                                  }));
    tuning.Get(prefix + ".CameraTrackingProbability", m_fCameraTrackingProbability);
    m_Links.emplace_back(tuning.AddParameterLink(prefix + ".CameraTrackingProbability",
                                                 [this](float value) { m_fCameraTrackingProbability = value; }));
}
